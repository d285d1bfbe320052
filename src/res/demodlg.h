#pragma once
// A dialog with one control of every kind the window layer builds: the window tests
// drive it and the screenshot script shows it.
#include "platform/gui/dlgtemplate.h"

enum : int {
    DEMO_DIALOG = 900,
    IDC_DEMO_EDIT = 901,
    IDC_DEMO_MULTI = 902,
    IDC_DEMO_PASSWORD = 903,
    IDC_DEMO_READONLY = 904,
    IDC_DEMO_CHECK = 905,
    IDC_DEMO_CHECK3 = 906,
    IDC_DEMO_PUSHLIKE = 907,
    IDC_DEMO_RADIO1 = 908,
    IDC_DEMO_RADIO2 = 909,
    IDC_DEMO_LIST = 910,
    IDC_DEMO_COMBO = 911,
    IDC_DEMO_REPORT = 912,
    IDC_DEMO_LABEL = 913,
    IDC_DEMO_CENTER = 914,
    IDC_DEMO_GROUP = 915,
    IDC_DEMO_HIDDEN = 916,
};

extern const DlgTemplate DEMO_DLG_TEMPLATE;

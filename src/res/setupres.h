#pragma once
// Resources of the settings dialogs: setup (103), about (112), detail and log (115),
// password change (118), absence messages (127) and URLs (128). The absence dialog takes
// the main window's accelerators (table 124, res/menus.h).
#include "platform/gui/dlgtemplate.h"

enum : int {
    SETUP_DIALOG = 103,
    ABOUT_DIALOG = 112,
    LOG_DIALOG = 115,
    PASSWORDCHANGE_DIALOG = 118,
    ABSENCE_DIALOG = 127,
    URL_DIALOG = 128,
};

// Setup dialog.
enum : int {
    SETUP_SECRET = 1004,
    SETUP_NOBEEP = 1015,
    SETUP_OPENCHECK = 1017,
    SETUP_QUOTE = 1018,
    SETUP_TARGETLIST = 1020,
    SETUP_TARGETDEL = 1024, // "<="
    SETUP_TARGETADD = 1025, // "=>"
    SETUP_NOPOPUP = 1026,
    SETUP_TARGETEDIT = 1033,
    SETUP_NICKNAME = 1034,
    SETUP_LOGDLG = 1057,
    SETUP_PASSWORDDLG = 1068,
    SETUP_DIALUP = 1070,
    SETUP_AUTOSTART = 1210, // start at login
    SETUP_GROUPNAME = 1081,
    SETUP_URLDLG = 1090,
    SETUP_APPLY = 1130, // "应用" in every settings dialog
};

// Detail and log dialog.
enum : int {
    LOG_ABNORMALBUTTON = 1006,
    LOG_ONECLICK = 1007,
    LOG_FILEBUTTON = 1019,
    LOG_ICONBUTTON = 1021,
    LOG_REVICONBUTTON = 1022,
    LOG_SOUNDBUTTON = 1032,
    LOG_NOERASE = 1054,
    LOG_ABSENCENONPOPUP = 1056,
    LOG_LOGCHECK = 1060,
    LOG_MSGMINIMIZE = 1061,
    LOG_FILE = 1062,
    LOG_PASSWDLOG = 1063,
    LOG_GROUP = 1065,
    LOG_ICON = 1066,
    LOG_REVICON = 1067,
    LOG_NICKNAMECHECK = 1071, // three states
    LOG_IPADDR = 1074,
    LOG_SOUND = 1075,
    LOG_QUOTESTR = 1083,
    LOG_HOTKEY = 1129,
    LOG_UILANG_DESKTOP = 1200, // the UILanguage radios, in the order of its values
    LOG_UILANG_CHINESE = 1201,
    LOG_UILANG_ENGLISH = 1202,
    LOG_HISTORYON = 1210,
    LOG_HISTORYCLEAR = 1211,
    LOG_NOTIFY_NEVER = 1212, // the NotifyMode radios, in the order of its values
    LOG_NOTIFY_HIDDEN = 1213,
    LOG_NOTIFY_ALWAYS = 1214,
};

// Absence, URL, password and about dialogs.
enum : int {
    ABOUT_WEBLINK = 105,
    ABSENCE_TEXT = 1023,
    ABSENCE_LIST = 1118,
    ABSENCE_HEAD = 1122,
    ABSENCE_INITIAL = 1132,
    URL_BROWSE = 1025,
    URL_SHELLEXEC = 1059,
    URL_PROGRAM = 1082,
    URL_DEFAULT = 1092,
    URL_LIST = 1093,
    PASSWORD_NEW = 1035,
    PASSWORD_CONFIRM = 1036,
    PASSWORD_OLD = 1077,
};

extern const DlgTemplate SETUP_DLG_TEMPLATE;
extern const DlgTemplate ABOUT_DLG_TEMPLATE;
extern const DlgTemplate LOG_DLG_TEMPLATE;
extern const DlgTemplate PASSWORDCHANGE_DLG_TEMPLATE;
extern const DlgTemplate ABSENCE_DLG_TEMPLATE;
extern const DlgTemplate URL_DLG_TEMPLATE;

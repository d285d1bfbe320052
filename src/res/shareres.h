#pragma once
// Resources of the attachment dialogs: the attachment list of a send window (159) and
// the transfer monitor (161).
#include "platform/gui/dlgtemplate.h"

enum : int {
    SHARE_DIALOG = 159,
    SHARESTAT_DIALOG = 161,
};

// Controls.
enum : int {
    IDC_SHAREDELETE = 1024,    // "删除"
    IDC_SHAREADDFILE = 1158,   // "添加文件"
    IDC_SHARELIST = 1161,      // the attachments of the send window
    IDC_SHAREADDFOLDER = 1163, // "添加文件夹"
    IDC_SHARESTATOPT = 1165,   // refuse changed files
    IDC_SHARESTATLIST = 1166,  // the offered messages
};

extern const DlgTemplate SHARE_DLG_TEMPLATE;
extern const DlgTemplate SHARESTAT_DLG_TEMPLATE;

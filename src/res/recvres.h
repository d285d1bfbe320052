#pragma once
// Resources of the receive window family: the receive window (106), the password prompt
// (117), the notice box (120), the font and window-size menus (122, 123), the transfer
// result dialogs (160, 162) and the save dialog's row. Their
// accelerators are the main window's table 124 (res/menus.h).
#include "platform/gui/dlgtemplate.h"
#include "platform/gui/menu.h"

enum : int {
    RECEIVE_DIALOG = 106,
    PASSWORD_DIALOG = 117,
    NOTICE_DIALOG = 120,
    RECVFONT_MENU = 122,
    RECVSIZE_MENU = 123,
    TRANSFER_FAILED_DIALOG = 160,
    TRANSFER_DONE_DIALOG = 162,
};

// Controls.
enum : int {
    IDC_QUOTE = 1018,        // "引用原文"
    IDC_PASSWORD = 1027,     // password edit
    IDC_HEAD = 1029,         // sender label
    IDC_HEAD2 = 1030,        // arrival time
    IDC_RECVEDIT = 1031,     // message text
    IDC_ENVELOPE = 1052,     // sealed envelope button
    IDC_RECVFRAME = 1053,    // head group box
    IDC_NOTICETEXT = 1073,   // notice box text
    IDC_ATTACHBUTTON = 1158, // attachments: names, progress, abort
    IDC_OPENFOLDER = 1163,   // "打开文件夹"
    IDC_RESULTTEXT = 1164,   // transfer totals
    IDC_OPENFILE = 1167,     // "打开文件"
    IDC_RETRY = 4,           // "重试"
    IDC_SAVEPREV = 2000,     // save dialog row: "前一个"
    IDC_SAVENEXT = 2001,     // "后一个"
    IDC_SAVEALL = 2002,      // "全部 (%s / %d 文件)"
    IDC_SAVELINE = 2003,     // the entry shown
};

// Commands of the menus and accelerators.
enum : int {
    IDM_STORESIZE = 10015,    // "存储为默认值"
    IDM_DEFAULTSIZE = 10016,  // "恢复默认值（临时）"
    IDM_EDITFONT = 10018,     // "消息正文..."
    IDM_DEFAULTFONT = 10019,  // "恢复默认值"
    IDM_HIDEALL = 10021,      // Ctrl+D
    IDM_SAVEPOS = 10023,      // "固定窗口位置"
    IDM_HEADFONT = 10034,     // "消息来自..."
    IDM_CLOSENOTICES = 10035, // Ctrl+Alt+D
    IDM_FIND = 10037,         // Ctrl+F
    IDM_HISTORY = 10038,      // "聊天记录": the history window at this peer
    IDM_SELECTALL = 30036,    // Ctrl+A
};

extern const DlgTemplate RECV_DLG_TEMPLATE;
extern const DlgTemplate PASSWORD_DLG_TEMPLATE;
extern const DlgTemplate NOTICE_DLG_TEMPLATE;
extern const DlgTemplate TRANSFER_FAILED_TEMPLATE;
extern const DlgTemplate TRANSFER_DONE_TEMPLATE;
// The row that the save dialog adds below the chooser's file list.
extern const DlgTemplate SAVE_ROW_TEMPLATE;

// Appends the history item, the popups of menus 122 and 123 and item 10023 to menu;
// checked marks the item.
void AppendRecvSettingsMenu(HMENU menu, bool savePosChecked);

// Menu 123 (window size), shared by the receive and send windows; the caller owns it.
HMENU MakeSizeMenu();

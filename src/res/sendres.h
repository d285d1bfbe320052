#pragma once
// Resources of the send window family: the send window (101), the list display settings
// (144), the find dialog (158) and the send window's font menu (121). The window size
// menu (123) and accelerator table 124 are shared with the receive windows.
#include "platform/gui/dlgtemplate.h"
#include "platform/gui/menu.h"
#include "res/recvres.h"

enum : int {
    SEND_DIALOG = 101,
    SENDFONT_MENU = 121,
    LVSETTINGS_DIALOG = 144,
    FIND_DIALOG = 158,
};

// Controls of the send window.
enum : int {
    IDC_SENDEDIT = 1001,  // message text
    IDC_SECRET = 1004,    // "封装"
    IDC_LOCK = 1005,      // "上锁"
    IDC_HOSTLIST = 1045,  // peer list
    IDC_MEMBERCNT = 1051, // count label
    IDC_REFRESH = 1064,   // "刷新"
    IDC_SEPARATE = 1091,  // splitter bar
};

// Controls of the list display settings.
enum : int {
    IDC_LVS_USER = 1076,
    IDC_LVS_IPADDR = 1074,
    IDC_LVS_HOST = 1078,
    IDC_LVS_PRIORITY = 1079,
    IDC_LVS_GROUP = 1080,
    IDC_LVS_GLIDLINE = 1145,
    IDC_LVS_GROUPKEY = 1108,
    IDC_LVS_BYNAME = 1109,
    IDC_LVS_BYADDR = 1110,
    IDC_LVS_BYHOST = 1111,
    IDC_LVS_FOLDCASE = 1113,
    IDC_LVS_INVSECOND = 1115,
    IDC_LVS_INVGROUPS = 1117,
};

// Controls of the find dialog.
enum : int {
    IDC_FIND_CANCEL = 1142,
    IDC_FIND_ALL = 1153,
    IDC_FIND_TEXT = 1155,
};

// Commands of the send window's menus.
enum : int {
    IDM_ADDFILES = 109,      // "传送文件"
    IDM_ADDFOLDER = 110,     // "传送文件夹"
    IDM_LISTFONT = 10017,    // "名单显示..."
    IDM_LVSETTINGS = 10024,  // "列表显示设置..."
    IDM_SAVECOLUMNS = 10036, // "保存列表顺序"
    IDM_PRIORITY_RESET = 11100,
    IDM_SHOW_HIDDEN = 11101,
    IDM_PRIORITY_BASE = 11110, // + 10 n: priority step n
    IDM_PRIORITY_END = 19999,
    IDM_GROUP_BASE = 20000, // + k: the k-th group of the list
};

extern const DlgTemplate SEND_DLG_TEMPLATE;
extern const DlgTemplate LVSETTINGS_DLG_TEMPLATE;
extern const DlgTemplate FIND_DLG_TEMPLATE;

// The window items of the send window (system menu and the end of the list menu): find,
// the two attach items, a separator, save list order, menus 121 and 123, fix position
// (checked when savePosChecked) and list display settings.
void AppendSendWindowItems(HMENU menu, bool savePosChecked);

/*
 * Builds the main menu and the shared shortcut table in code and registers the Qt icon resources.
 * LoadMainMenu makes a new menu at each call, while LoadMainAccel hands out one lasting table.
 */
#include "res/menus.h"

#include <QtGlobal>

HMENU LoadMainMenu() {
    const struct {
        UINT flags;
        UINT id;
        const char *text;
    } items[] = {
        {MF_STRING, MENU_DELALLNOTICE, "删除所有提示窗口"},
        {MF_STRING, MENU_SHOWALL, "将窗口置于最前端"},
        {MF_SEPARATOR, 0, ""},
        {MF_STRING, MENU_SETUP, "服务设置..."},
        {MF_STRING, MENU_ABOUT, "关于..."},
        {MF_STRING, MENU_LOGVIEW, "查看通信记录"},
        {MF_STRING, MENU_HISTORY, "聊天记录"},
        {MF_SEPARATOR, 0, ""},
        {MF_SEPARATOR, 0, ""},
        {MF_STRING, MENU_EXIT, "退出Tessaly"},
    };
    HMENU menu = CreatePopupMenu();
    for (const auto &item : items)
        AppendMenu(menu, item.flags, item.id, item.text);
    return menu;
}

// Ctrl+Alt+D sends 10035, not the menu's 10034: the receive windows use this table too, and there
// 10034 is IDM_HEADFONT.
HACCEL LoadMainAccel() {
    static const AccelTable table{
        {FVIRTKEY | FCONTROL, 'A', 30036}, // select all (receive windows)
        {FVIRTKEY | FCONTROL, 'D', MENU_HIDE},
        {FVIRTKEY | FCONTROL | FALT, 'D', MENU_DELALLNOTICE_KEY},
        {FVIRTKEY | FCONTROL, 'F', 10037}, // find (send windows)
    };
    return &table;
}

void InitIconResources() {
    // Qt requires this macro to stand in a function outside any namespace.
    Q_INIT_RESOURCE(icons);
}

#pragma once
// Pop-up menus built from (id, text, flags) items. A tracked menu reports the chosen
// item as WM_COMMAND (WM_SYSCOMMAND for a window's system menu); highlighting an item
// sends WM_MENUSELECT, and WM_INITMENUPOPUP goes out before the menu opens.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

enum : UINT {
    MF_STRING = 0x0000,
    MF_GRAYED = 0x0001,
    MF_DISABLED = 0x0002,
    MF_CHECKED = 0x0008,
    MF_POPUP = 0x0010,
    MF_MENUBARBREAK = 0x0020, // starts a new column (with a bar)
    MF_MENUBREAK = 0x0040,    // starts a new column
    MF_BYPOSITION = 0x0400,
    MF_SEPARATOR = 0x0800,
    MF_BYCOMMAND = 0x0000,
    MF_UNCHECKED = 0x0000,
    MF_ENABLED = 0x0000,
};

enum : UINT { TPM_LEFTALIGN = 0x0000, TPM_RIGHTBUTTON = 0x0002, TPM_RETURNCMD = 0x0100 };

struct Menu;
using HMENU = Menu *;

struct MenuItem {
    UINT id = 0;
    std::string text; // UTF-8; "\t" separates a shortcut text
    UINT flags = 0;
    std::unique_ptr<Menu> sub; // MF_POPUP
};

struct Menu {
    std::vector<MenuItem> items;
};

HMENU CreatePopupMenu();
void DestroyMenu(HMENU menu);
// For MF_POPUP, idOrSub is the HMENU of the submenu, which the menu then owns.
bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t idOrSub, std::string_view text);
// position: index with MF_BYPOSITION, else before the item with that command (-1: end).
bool InsertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t idOrSub,
                std::string_view text);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position); // 0xFFFFFFFF for a submenu or none
HMENU GetSubMenu(HMENU menu, int position);
// item is looked up by command (searching submenus) or with MF_BYPOSITION by index;
// the previous state is returned, or -1 when there is no such item.
int CheckMenuItem(HMENU menu, UINT item, UINT flags);
int EnableMenuItem(HMENU menu, UINT item, UINT flags);
std::string GetMenuString(HMENU menu, UINT item, UINT flags);

// Shows menu at screen position x, y for owner and waits for the choice. With
// TPM_RETURNCMD gives the chosen id (0: none); otherwise posts WM_COMMAND to owner and
// gives true when something was chosen.
int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner);

// The window's system menu (created on first use with minimise and close); revert
// rebuilds it from scratch. Its items arrive as WM_SYSCOMMAND; it opens on a context
// request on the window's background and on Alt+Space.
HMENU GetSystemMenu(HWND h, bool revert);
bool TrackSystemMenu(HWND h, int x, int y);

// Tests choose instead of a user: the handler gets the menu and gives the chosen id
// (0: dismissed); the menu is then never shown. An empty handler removes it.
using MenuTestHandler = std::function<UINT(HMENU menu)>;
void SetMenuTestHandler(MenuTestHandler handler);

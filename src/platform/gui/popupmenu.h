#pragma once
// Pop-up menus built from (id, text, flags) items. The chosen item arrives at the owner
// as WM_COMMAND with its id, as a menu choice does. Texts are UTF-8.
#include <functional>
#include <string>
#include <vector>

#include "platform/winmsg.h"

enum : unsigned {
    MF_STRING = 0x0,
    MF_GRAYED = 0x1,
    MF_CHECKED = 0x8,
    MF_POPUP = 0x10,
    MF_SEPARATOR = 0x800,
};

struct PopupMenu {
    struct Item {
        int id = 0;
        std::string text;
        unsigned flags = MF_STRING;
        std::vector<Item> sub; // MF_POPUP
    };
    std::vector<Item> items;

    void Append(int id, std::string text, unsigned flags = MF_STRING) {
        items.push_back({id, std::move(text), flags, {}});
    }
    void AppendSeparator() { items.push_back({0, {}, MF_SEPARATOR, {}}); }
    void AppendPopup(std::string text, const PopupMenu &sub) {
        items.push_back({0, std::move(text), MF_POPUP, sub.items});
    }
    // The item with id anywhere in the menu, or nullptr.
    const Item *Find(int id) const;
};

// Shows menu at the screen position and waits for a choice (a nested loop). The chosen
// id is sent to owner as WM_COMMAND and returned; 0 when nothing was chosen.
int TrackPopupMenu(const PopupMenu &menu, POINT pos, HWND owner);

// Tests answer menus here instead of showing them: the handler returns the id chosen.
using PopupMenuHandler = std::function<int(const PopupMenu &menu)>;
void SetPopupMenuTestHandler(PopupMenuHandler handler);

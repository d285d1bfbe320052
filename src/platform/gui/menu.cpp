/*
 * Keeps menus as plain trees of items and builds a Qt menu from such a tree just for the time it
 * is shown. Choose is the common path of TrackPopupMenu and TrackSystemMenu: it tells the owner,
 * fills the Qt menu, waits in a nested loop and gives the chosen id, which the callers return or
 * post. The changing calls touch only the tree, so they show the next time the menu opens. System
 * menus are owned here, by window; other menus belong to their creator or to the menu they were
 * added to.
 */
#include "platform/gui/menu.h"
#include "platform/gui/dlgfont.h"

#include <QActionGroup>
#include <QEventLoop>
#include <QMenu>
#include <map>

#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"

namespace {
MenuTestHandler &TestHandler() {
    static MenuTestHandler handler;
    return handler;
}

// System menus live as long as their windows (looked up by handle).
std::map<HWND, std::unique_ptr<Menu>> &SystemMenus() {
    static std::map<HWND, std::unique_ptr<Menu>> menus;
    return menus;
}

// By position only this menu is looked at, so index 3 in a menu of three items gives nullptr. By
// command the search goes depth first, and the first match wins. Submenu entries and separators
// are passed over, as their id is no command.
MenuItem *FindItem(HMENU menu, UINT item, UINT flags) {
    if (!menu)
        return nullptr;
    if (flags & MF_BYPOSITION)
        return item < menu->items.size() ? &menu->items[item] : nullptr;
    for (MenuItem &m : menu->items) {
        if (!(m.flags & (MF_POPUP | MF_SEPARATOR)) && m.id == item)
            return &m;
        if (m.sub)
            if (MenuItem *found = FindItem(m.sub.get(), item, flags))
                return found;
    }
    return nullptr;
}

// A submenu passes into the ownership of the new item, so its handle must not be given to
// DestroyMenu or added a second time. MF_BYPOSITION says how to insert and is no state of the
// item, hence it is not stored.
MenuItem MakeItem(UINT flags, std::uintptr_t idOrSub, std::string_view text) {
    MenuItem item;
    item.flags = flags & ~UINT(MF_BYPOSITION);
    item.text = std::string(text);
    if (flags & MF_POPUP)
        item.sub.reset(reinterpret_cast<Menu *>(idOrSub));
    else
        item.id = UINT(idOrSub);
    return item;
}

// Builds the Qt menu of menu; each action carries its command id.
void Fill(QMenu *qm, HMENU menu, HWND owner) {
    for (const MenuItem &item : menu->items) {
        if (item.flags & MF_SEPARATOR) {
            qm->addSeparator();
            continue;
        }
        QString text = UiQs(item.text);
        if (item.flags & MF_POPUP) {
            QMenu *sub = qm->addMenu(text);
            sub->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
            if (item.sub)
                Fill(sub, item.sub.get(), owner);
            continue;
        }
        QAction *a = qm->addAction(text);
        a->setData(item.id);
        a->setEnabled(!(item.flags & (MF_GRAYED | MF_DISABLED)));
        if (item.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
        // Copied, because item is a reference that ends with this pass while the handler lives as
        // long as the action.
        UINT id = item.id, fl = item.flags;
        // The message carries the menu that directly holds the item, which inside a submenu is not
        // the one being tracked. The owner may be gone by the time the pointer moves, so it is
        // tested on each call.
        QObject::connect(a, &QAction::hovered, [owner, id, fl, menu] {
            if (IsWindow(owner))
                SendWinMessage(owner, WM_MENUSELECT, MAKEWPARAM(id, fl), LPARAM(menu));
        });
    }
}

// Shows menu and gives the chosen id, 0 when dismissed.
UINT Choose(HMENU menu, int x, int y, HWND owner) {
    if (IsWindow(owner))
        SendWinMessage(owner, WM_INITMENUPOPUP, WPARAM(menu), 0);
    // Asked only after WM_INITMENUPOPUP, so that a test sees the items as the owner has just
    // updated them.
    if (TestHandler())
        return TestHandler()(menu);
    DialogFont(); // the fonts are chosen before the first window is laid out
    QMenu qm(HwndWidget(owner));
    // Qt places items in further columns by itself when the screen is too short for
    // one; the column-break flags are kept on the items for the callers.
    Fill(&qm, menu, owner);
    UINT chosen = 0;
    QEventLoop loop;
    QObject::connect(&qm, &QMenu::triggered, [&](QAction *a) { chosen = a->data().toUInt(); });
    // QMenu hides before it reports the triggered action. The queued exit keeps the loop running
    // until that report has set chosen; a dismissed menu leaves it 0.
    QObject::connect(
        &qm, &QMenu::aboutToHide, &loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
    qm.popup(QPoint(x, y));
    RunLoop(loop);
    qm.hide();
    return chosen;
}
} // namespace

HMENU CreatePopupMenu() {
    return new Menu;
}
// Frees the submenus too, through their items. A menu from GetSystemMenu or GetSubMenu has an
// owner already and must not come here.
void DestroyMenu(HMENU menu) {
    delete menu;
}

bool AppendMenu(HMENU menu, UINT flags, std::uintptr_t idOrSub, std::string_view text) {
    if (!menu)
        return false;
    menu->items.push_back(MakeItem(flags, idOrSub, text));
    return true;
}

bool InsertMenu(HMENU menu, UINT position, UINT flags, std::uintptr_t idOrSub,
                std::string_view text) {
    if (!menu)
        return false;
    // The end is the fallback for an index or a command that is not found. With three items, index
    // 1 inserts before the second and index 7 appends. Unlike FindItem, the search by command
    // stays in this menu and does not enter submenus.
    size_t at = menu->items.size();
    if (flags & MF_BYPOSITION) {
        if (position < at)
            at = position;
    } else if (position != 0xFFFFFFFFu) {
        for (size_t i = 0; i < menu->items.size(); ++i)
            if (menu->items[i].id == position && !(menu->items[i].flags & MF_POPUP))
                at = i;
    }
    menu->items.insert(menu->items.begin() + long(at), MakeItem(flags, idOrSub, text));
    return true;
}

int GetMenuItemCount(HMENU menu) {
    return menu ? int(menu->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
    if (!menu || position < 0 || size_t(position) >= menu->items.size() ||
        (menu->items[size_t(position)].flags & MF_POPUP))
        return 0xFFFFFFFFu;
    return menu->items[size_t(position)].id;
}

// A plain item gives nullptr. The handle stays the property of the parent menu.
HMENU GetSubMenu(HMENU menu, int position) {
    if (!menu || position < 0 || size_t(position) >= menu->items.size())
        return nullptr;
    return menu->items[size_t(position)].sub.get();
}

int CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem *m = FindItem(menu, item, flags);
    if (!m)
        return -1;
    // The old state is the bare flag: 8 for a checked item and 0 for an unchecked one, so 0 is an
    // answer and only -1 a failure.
    int old = int(m->flags & MF_CHECKED);
    m->flags = (m->flags & ~UINT(MF_CHECKED)) | (flags & MF_CHECKED);
    return old;
}

int EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    MenuItem *m = FindItem(menu, item, flags);
    if (!m)
        return -1;
    int old = int(m->flags & (MF_GRAYED | MF_DISABLED));
    // Both bits are replaced together. MF_ENABLED is 0, so passing it clears whichever of the two
    // was set.
    m->flags = (m->flags & ~UINT(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

std::string GetMenuString(HMENU menu, UINT item, UINT flags) {
    MenuItem *m = FindItem(menu, item, flags);
    return m ? m->text : std::string();
}

int TrackPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    if (!menu)
        return 0;
    UINT chosen = Choose(menu, x, y, owner);
    if (flags & TPM_RETURNCMD)
        return int(chosen);
    // Posted rather than sent, so the command runs from the message queue after this call is done.
    // The owner is tested again because it may have been destroyed while the menu was open.
    if (chosen && IsWindow(owner))
        PostWinMessage(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen != 0;
}

HMENU GetSystemMenu(HWND h, bool revert) {
    if (!IsWindow(h))
        return nullptr;
    auto &menus = SystemMenus();
    // Entries are keyed by address, so one left behind could pass to a later window that gets the
    // same address.
    for (auto it = menus.begin(); it != menus.end();) // drop those of gone windows
        it = IsWindow(it->first) ? std::next(it) : menus.erase(it);
    auto &menu = menus[h];
    // A revert frees the old menu with its added items, and handles to it taken earlier become
    // invalid.
    if (!menu || revert) {
        menu = std::make_unique<Menu>();
        AppendMenu(menu.get(), MF_STRING, SC_MINIMIZE, "最小化(&N)");
        AppendMenu(menu.get(), MF_SEPARATOR, 0, "");
        AppendMenu(menu.get(), MF_STRING, SC_CLOSE, "关闭(&C)\tAlt+F4");
    }
    return menu.get();
}

// Works as TrackPopupMenu does, but the choice goes to the window as WM_SYSCOMMAND with the id as
// its wParam.
bool TrackSystemMenu(HWND h, int x, int y) {
    HMENU menu = GetSystemMenu(h, false);
    if (!menu)
        return false;
    UINT chosen = Choose(menu, x, y, h);
    if (chosen && IsWindow(h))
        PostWinMessage(h, WM_SYSCOMMAND, chosen, 0);
    return chosen != 0;
}

void SetMenuTestHandler(MenuTestHandler handler) {
    TestHandler() = std::move(handler);
}

/*
 * Turns a tree of menu items into one chosen id and reports it to a window. TrackPopupMenu takes
 * the id from the test handler if one is set, otherwise from a QMenu that Fill builds and whose
 * actions write into a single local variable. Both ways meet in the same last step, which sends
 * WM_COMMAND and returns the id. Id 0 means no choice, so an ordinary item with id 0 cannot be
 * reported.
 */
#include "platform/gui/popupmenu.h"

#include <QAction>
#include <QEventLoop>
#include <QMenu>

#include "platform/gui/eventloop.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"

namespace {
PopupMenuHandler &TestHandler() {
    static PopupMenuHandler handler;
    return handler;
}

// Searches depth first, so the first of several equal ids wins. Submenu titles and separators are
// passed over, because AppendPopup and AppendSeparator give them id 0.
const PopupMenu::Item *FindIn(const std::vector<PopupMenu::Item> &items, int id) {
    for (const auto &item : items) {
        if (item.flags & MF_POPUP) {
            if (const auto *found = FindIn(item.sub, id))
                return found;
        } else if (!(item.flags & MF_SEPARATOR) && item.id == id) {
            return &item;
        }
    }
    return nullptr;
}

void Fill(QMenu *menu, const std::vector<PopupMenu::Item> &items, int *chosen) {
    for (const auto &item : items) {
        if (item.flags & MF_SEPARATOR) {
            menu->addSeparator();
        } else if (item.flags & MF_POPUP) {
            Fill(menu->addMenu(Qs(item.text)), item.sub, chosen);
        } else {
            QAction *a = menu->addAction(Qs(item.text));
            a->setEnabled(!(item.flags & MF_GRAYED));
            if (item.flags & MF_CHECKED) {
                a->setCheckable(true);
                a->setChecked(true);
            }
            int id = item.id;
            // The id is copied, while chosen must stay valid as long as the menu can trigger.
            QObject::connect(a, &QAction::triggered, [chosen, id] { *chosen = id; });
        }
    }
}
} // namespace

const PopupMenu::Item *PopupMenu::Find(int id) const {
    return FindIn(items, id);
}

void SetPopupMenuTestHandler(PopupMenuHandler handler) {
    TestHandler() = std::move(handler);
}

int TrackPopupMenu(const PopupMenu &menu, POINT pos, HWND owner) {
    int chosen = 0;
    if (TestHandler()) {
        chosen = TestHandler()(menu);
        if (!menu.Find(chosen))
            chosen = 0;
    } else {
        QMenu popup(HwndWidget(owner));
        Fill(&popup, menu.items, &chosen);
        // Our own loop, so that a quit ends the menu as it ends every other loop.
        QEventLoop loop;
        // The menu may hide before its action is triggered. The queued exit lets that action store
        // its id before the loop ends.
        QObject::connect(
            &popup, &QMenu::aboutToHide, &loop, [&loop] { loop.exit(0); }, Qt::QueuedConnection);
        popup.popup(QPoint(pos.x, pos.y));
        RunLoop(loop);
    }
    // The owner can be destroyed while the nested loop runs, so its handle is tested again here.
    if (chosen && IsWindow(owner))
        SendWinMessage(owner, WM_COMMAND, MAKEWPARAM(unsigned(chosen), 0), 0);
    return chosen;
}

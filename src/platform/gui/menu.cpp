#include "platform/gui/menu.h"

#include <QMenu>
#include <algorithm>

#include "platform/gui/eventloop.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"

namespace {
void Fill(QMenu &target, const Menu &menu) {
    for (const MenuItem &item : menu) {
        if (item.flags & MF_SEPARATOR) {
            target.addSeparator();
            continue;
        }
        QString text = QString::fromStdString(item.text);
        if (item.flags & MF_POPUP) {
            Fill(*target.addMenu(text), item.popup);
            continue;
        }
        QAction *action = target.addAction(text);
        action->setData(item.id);
        action->setEnabled(!(item.flags & MF_GRAYED));
        if (item.flags & MF_CHECKED) {
            action->setCheckable(true);
            action->setChecked(true);
        }
    }
}
} // namespace

void InsertMenuItem(Menu &menu, int pos, MenuItem item) {
    pos = std::clamp(pos, 0, int(menu.size()));
    menu.insert(menu.begin() + pos, std::move(item));
}

bool TrackPopupMenu(const Menu &menu, POINT pos, HWND owner) {
    QMenu popup(HwndWidget(owner));
    Fill(popup, menu);
    QAction *chosen = nullptr;
    QObject::connect(&popup, &QMenu::triggered, [&chosen](QAction *a) { chosen = a; });
    popup.popup(QPoint(pos.x, pos.y));
    QEventLoop loop;
    QObject::connect(&popup, &QMenu::aboutToHide, &loop, [&loop] { loop.exit(0); });
    RunLoop(loop); // a quit ends the menu too
    if (!chosen)
        return false;
    PostWinMessage(owner, WM_COMMAND, MAKEWPARAM(chosen->data().toUInt(), 0), 0);
    return true;
}

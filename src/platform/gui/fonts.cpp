/*
 * Sets and reads the font of the widget behind a window handle; without a widget, setting does
 * nothing and reading gives the dialog font.
 */
#include "platform/gui/fonts.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QTableView>

#include "platform/gui/dlgfont.h"
#include "platform/gui/platformwindow.h"

void SetWindowFont(HWND h, const QFont &font) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return;
    w->setFont(font);
    // Report rows follow the font's height.
    if (auto *table = qobject_cast<QTableView *>(w))
        table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
}

QFont GetWindowFont(HWND h) {
    QWidget *w = HwndWidget(h);
    return w ? w->font() : DialogFont();
}

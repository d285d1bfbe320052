/*
 * Lays a slim progress bar over a button, created on first use and afterwards hidden or shown
 * again; the bar itself holds the state that ButtonGetProgress reads back.
 */
#include "platform/gui/buttonprogress.h"

#include <QProgressBar>
#include <QVBoxLayout>
#include <QWidget>

#include "platform/gui/platformwindow.h"

namespace {
QProgressBar *BarOf(QWidget *button) {
    return button ? button->findChild<QProgressBar *>(QString(), Qt::FindDirectChildrenOnly)
                  : nullptr;
}
} // namespace

void ButtonSetProgress(HWND button, int permille) {
    QWidget *w = HwndWidget(button);
    if (!w)
        return;
    QProgressBar *bar = BarOf(w);
    if (permille == PROGRESS_NONE) {
        if (bar)
            bar->hide();
        return;
    }
    if (!bar) {
        auto *layout = new QVBoxLayout(w);
        layout->setContentsMargins(4, 0, 4, 3);
        layout->addStretch();
        bar = new QProgressBar(w);
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        bar->setFocusPolicy(Qt::NoFocus);
        // Clicks on the bar must still reach the button beneath.
        bar->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(bar);
    }
    if (permille == PROGRESS_BUSY)
        bar->setRange(0, 0);
    else {
        bar->setRange(0, 1000);
        bar->setValue(permille < 0 ? 0 : permille > 1000 ? 1000 : permille);
    }
    bar->show();
}

int ButtonGetProgress(HWND button) {
    QProgressBar *bar = BarOf(HwndWidget(button));
    // isHidden, unlike !isVisible, stays false while just the surrounding dialog is hidden.
    if (!bar || bar->isHidden())
        return PROGRESS_NONE;
    // ButtonSetProgress marks the busy state with the range 0 to 0.
    return bar->maximum() == 0 ? PROGRESS_BUSY : bar->value();
}

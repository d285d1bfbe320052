#include "platform/gui/trayhost.h"
#include "platform/gui/dlgfont.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/tray.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

namespace {
constexpr UINT TASKBAR_CREATED = 0xC000; // first number of the registered messages

// The labels belong to the window's widget; QPointer turns null when one is deleted, which
// UpdateTrayStandIn checks.
struct StandIn {
    QPointer<QLabel> image;
    QPointer<QLabel> tip;
};

std::map<HWND, StandIn> &StandIns() {
    static std::map<HWND, StandIn> standIns;
    return standIns;
}
} // namespace

UINT RegisterTaskbarCreated(HWND h) {
    QWidget *widget = HwndWidget(h);
    if (!widget)
        return 0;
    // Panels give no notice of their own; a look every second is cheap.
    auto *timer = new QTimer(widget);
    // The last state seen, kept between ticks. Starting from the current state means an area
    // already there is not announced: looks of true, false, false, true post TASKBAR_LOST at the
    // second and TASKBAR_CREATED at the fourth.
    auto present = std::make_shared<bool>(TrayIcon::Available());
    QObject::connect(timer, &QTimer::timeout, [h, present] {
        bool now = TrayIcon::Available();
        if (now != *present)
            PostWinMessage(h, now ? TASKBAR_CREATED : TASKBAR_LOST, 0, 0);
        *present = now;
    });
    timer->start(1000);
    return TASKBAR_CREATED;
}

void ShowTrayStandIn(HWND h, UINT callbackMsg, UINT id, const QIcon &icon, std::string_view tip,
                     std::string_view buttonText) {
    QWidget *frame = HwndWidget(h);
    if (!frame)
        return;
    if (!StandIns().count(h)) {
        DialogFont(); // the fonts are chosen before the first window is laid out
        auto *layout = new QHBoxLayout(frame);
        auto *image = new QLabel(frame);
        auto *text = new QLabel(frame);
        // Clicks on the labels are clicks on the window.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *button = new QPushButton(UiQs(buttonText), frame);
        layout->addWidget(image);
        layout->addWidget(text, 1);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [h, callbackMsg, id] {
            PostWinMessage(h, callbackMsg, id, WM_RBUTTONUP);
        });
        QObject::connect(frame, &QObject::destroyed, [h] { StandIns().erase(h); });
        // Nothing to gain from a bigger one: no maximising into an empty window.
        frame->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                              Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                              Qt::WindowCloseButtonHint);
        StandIns()[h] = StandIn{image, text};
    }
    UpdateTrayStandIn(h, icon, tip);
    ShowWindow(h, SW_SHOWNORMAL);
}

void UpdateTrayStandIn(HWND h, const QIcon &icon, std::string_view tip) {
    auto it = StandIns().find(h);
    if (it == StandIns().end())
        return;
    if (it->second.image)
        it->second.image->setPixmap(icon.pixmap(32, 32));
    if (it->second.tip)
        it->second.tip->setText(UiQs(tip));
    if (QWidget *frame = HwndWidget(h)) // the tip's length changes with the peer count
        frame->setFixedSize(frame->sizeHint());
}

void HideTrayStandIn(HWND h) {
    if (IsTrayStandInShown(h))
        ShowWindow(h, SW_HIDE);
}

bool IsTrayStandInShown(HWND h) {
    return StandIns().count(h) && IsWindowVisible(h);
}

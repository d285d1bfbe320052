#include "platform/gui/trayicon.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>
#include <utility>

#include "platform/gui/keys.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"

namespace {
using IconKey = std::pair<HWND, UINT>;

// Owns the icon. A callback of 0 means it was added without NIF_MESSAGE, and its clicks are
// dropped.
struct TrayEntry {
    std::unique_ptr<QSystemTrayIcon> icon;
    UINT callback = 0;
};

// One per window, unlike the icons, which are told apart by id as well. The id and callback are
// what the button's click reports.
struct StandIn {
    QPointer<QLabel> image;
    QPointer<QLabel> tip;
    UINT id = 0;
    UINT callback = 0;
};

std::map<IconKey, TrayEntry> &Icons() {
    static std::map<IconKey, TrayEntry> icons;
    return icons;
}

std::map<HWND, StandIn> &StandIns() {
    static std::map<HWND, StandIn> standIns;
    return standIns;
}

// Sends the click now, so that the handler reads the modifiers of this moment.
void SendClick(HWND h, UINT callback, UINT id, UINT mouseMsg) {
    // The window may be gone by the time of the click, and a callback of 0 asks for no messages.
    if (!IsWindow(h) || !callback)
        return;
    // Must stay in scope through the send, because the handler runs inside SendWinMessage.
    ModifierScope scope(int(QGuiApplication::queryKeyboardModifiers()));
    SendWinMessage(h, callback, id, LPARAM(mouseMsg));
}

// Gives 0 for activations that have no mouse message here, such as a middle click; the caller then
// sends nothing.
UINT ClickMessage(QSystemTrayIcon::ActivationReason reason) {
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        return WM_LBUTTONDOWN;
    case QSystemTrayIcon::DoubleClick:
        return WM_LBUTTONDBLCLK;
    case QSystemTrayIcon::Context:
        return WM_RBUTTONUP;
    default:
        return 0;
    }
}

// Takes over only what the flags name, so a request with NIF_TIP alone keeps the image. A null
// icon also leaves the old image in place. The callback is not touched here; it stays as set by
// Add.
void Apply(QSystemTrayIcon &icon, const NOTIFYICONDATA &data) {
    if ((data.uFlags & NIF_ICON) && data.hIcon)
        icon.setIcon(*data.hIcon);
    if (data.uFlags & NIF_TIP)
        icon.setToolTip(QString::fromStdString(data.tip));
}

void ApplyStandIn(HWND h, const NOTIFYICONDATA &data) {
    auto it = StandIns().find(h);
    if (it == StandIns().end())
        return;
    StandIn &s = it->second;
    if ((data.uFlags & NIF_ICON) && data.hIcon && s.image)
        s.image->setPixmap(data.hIcon->pixmap(32, 32));
    if ((data.uFlags & NIF_TIP) && s.tip)
        s.tip->setText(QString::fromStdString(data.tip));
}

bool Add(const NOTIFYICONDATA &data) {
    if (!IsTrayAvailable() || !IsWindow(data.hWnd))
        return false;
    IconKey key{data.hWnd, data.uID};
    // Adding under a window and id already in use replaces that icon; its image, tip and callback
    // do not carry over.
    Icons().erase(key);
    TrayEntry entry;
    entry.icon = std::make_unique<QSystemTrayIcon>();
    entry.callback = (data.uFlags & NIF_MESSAGE) ? data.uCallbackMessage : 0;
    Apply(*entry.icon, data);
    // The lambda holds the key rather than the entry, because the local entry is moved into the
    // map below. The lookup at click time finds nothing once the icon has been deleted.
    QObject::connect(entry.icon.get(), &QSystemTrayIcon::activated,
                     [key](QSystemTrayIcon::ActivationReason reason) {
                         auto it = Icons().find(key);
                         // The callback is passed by value, so the handler may remove the map
                         // entry while SendClick is still running.
                         if (UINT msg = ClickMessage(reason); msg && it != Icons().end())
                             SendClick(key.first, it->second.callback, key.second, msg);
                     });
    entry.icon->show();
    Icons()[key] = std::move(entry);
    return true;
}
} // namespace

bool IsTrayAvailable() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool Shell_NotifyIcon(UINT message, const NOTIFYICONDATA &data) {
    IconKey key{data.hWnd, data.uID};
    switch (message) {
    case NIM_ADD:
        return Add(data);
    case NIM_MODIFY: {
        ApplyStandIn(data.hWnd, data);
        auto it = Icons().find(key);
        if (it == Icons().end())
            return false;
        Apply(*it->second.icon, data);
        return true;
    }
    case NIM_DELETE:
        // The icon may still be inside its own activation: delete it later.
        if (auto it = Icons().find(key); it != Icons().end()) {
            // Hidden at once, since the deferred deletion waits for the event loop. The release
            // must come before the erase, or erasing the entry would destroy the icon immediately.
            it->second.icon->hide();
            it->second.icon.release()->deleteLater();
            Icons().erase(it);
            return true;
        }
        return false;
    default:
        return false;
    }
}

UINT RegisterTaskbarCreated(HWND h) {
    constexpr UINT TASKBAR_CREATED = 0xC000;
    // Panels give no notice of their own; a look every second is cheap.
    auto *timer = new QTimer(HwndWidget(h));
    // The state at the previous look. Only a change from absent to present posts: looks of true,
    // false, true give one message, at the third.
    auto present = std::make_shared<bool>(IsTrayAvailable());
    QObject::connect(timer, &QTimer::timeout, [h, present] {
        bool now = IsTrayAvailable();
        if (now && !*present)
            PostWinMessage(h, TASKBAR_CREATED, 0, 0);
        *present = now;
    });
    timer->start(1000);
    return TASKBAR_CREATED;
}

void ShowTrayStandIn(const NOTIFYICONDATA &data, std::string_view buttonText) {
    QWidget *frame = HwndWidget(data.hWnd);
    if (!frame)
        return;
    // The widgets are built on the first call only; later calls refresh the icon and tip but keep
    // the button text, id and callback recorded then.
    if (!StandIns().count(data.hWnd)) {
        auto *layout = new QHBoxLayout(frame);
        auto *image = new QLabel(frame);
        auto *tip = new QLabel(frame);
        // Clicks on the labels are clicks on the window.
        image->setAttribute(Qt::WA_TransparentForMouseEvents);
        tip->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *button = new QPushButton(
            QString::fromUtf8(buttonText.data(), qsizetype(buttonText.size())), frame);
        layout->addWidget(image);
        layout->addWidget(tip, 1);
        layout->addWidget(button);
        // Copied because the button's lambda outlives the data reference.
        HWND h = data.hWnd;
        QObject::connect(button, &QPushButton::clicked, [h] {
            auto it = StandIns().find(h);
            if (it != StandIns().end())
                SendClick(h, it->second.callback, it->second.id, WM_RBUTTONUP);
        });
        StandIns()[h] = StandIn{image, tip, data.uID, data.uCallbackMessage};
        // Drops the record with the widget, so that a later window with the same handle value does
        // not find dead labels.
        QObject::connect(frame, &QObject::destroyed, [h] { StandIns().erase(h); });
    }
    // A copy with both flags forced on, so that the labels are filled even if the caller set
    // neither flag. A null icon still leaves the image label as it was.
    NOTIFYICONDATA all = data;
    all.uFlags |= NIF_ICON | NIF_TIP;
    ApplyStandIn(data.hWnd, all);
    // After the texts are set, since the size follows from them, and before the window is shown.
    frame->adjustSize();
    ShowWindow(data.hWnd, SW_SHOWNORMAL);
}

void HideTrayStandIn(HWND h) {
    if (IsTrayStandInShown(h))
        ShowWindow(h, SW_HIDE);
}

bool IsTrayStandInShown(HWND h) {
    return StandIns().count(h) && IsWindowVisible(h);
}

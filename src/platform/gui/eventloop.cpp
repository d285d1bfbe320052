/*
 * Keeps a stack of the running nested loops and a pending quit that ends them, and watches key
 * events for the whole application. RunLoop holds a loop on the stack while it runs; PostQuit
 * stores the quit, then has the stacked loops exit on the application's thread. The quit stays
 * pending until ClearQuit. A key press updates the pressed-key set, then goes to the message
 * filter, the system menu and a modal dialog, until one of them consumes it.
 */
#include "platform/gui/eventloop.h"
#include "platform/gui/sockwatcher.h"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMetaObject>
#include <QThread>
#include <QWidget>
#include <atomic>
#include <set>
#include <vector>

#include "platform/gui/keys.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"

namespace {
std::vector<QEventLoop *> &Loops() {
    static std::vector<QEventLoop *> loops;
    return loops;
}
std::atomic<bool> quitPending{false};
std::atomic<int> quitCode{0};

MessageFilter &Filter() {
    static MessageFilter filter;
    return filter;
}

void ExitAllLoops() {
    for (QEventLoop *loop : Loops())
        loop->exit(quitCode.load());
}
} // namespace

int RunLoop(QEventLoop &loop) {
    if (quitPending.load())
        return quitCode.load();
    Loops().push_back(&loop);
    int rc = loop.exec();
    // An outer exec cannot return while an inner one still runs on top of it, so the last entry is
    // this very loop.
    Loops().pop_back();
    return quitPending.load() ? quitCode.load() : rc;
}

int LoopDepth() {
    return int(Loops().size());
}

void PostQuit(int code) {
    // The code is stored before the flag, so a thread that sees the quit pending also reads its
    // code.
    quitCode.store(code);
    quitPending.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    if (QThread::currentThread() == app->thread())
        ExitAllLoops();
    else
        QMetaObject::invokeMethod(app, &ExitAllLoops, Qt::QueuedConnection);
}

bool QuitPending() {
    return quitPending.load();
}
int QuitCode() {
    return quitCode.load();
}
void ClearQuit() {
    quitPending.store(false);
}

void SetMessageFilter(MessageFilter filter) {
    Filter() = std::move(filter);
}

namespace {
// Climbs from a control to the nearest window that is not a control, or to the last one that has
// no parent.
HWND TopLevelOf(HWND h) {
    while (h && GetParent(h) && h->kind == WinKind::Control)
        h = GetParent(h);
    return h;
}

class KeyTranslator : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *obj, QEvent *ev) override {
        // A key let go while another program has the focus is never reported to us.
        if (ev->type() == QEvent::ApplicationDeactivate)
            PressedKeys().clear();
        if (ev->type() != QEvent::KeyPress && ev->type() != QEvent::KeyRelease)
            return false;
        auto *key = static_cast<QKeyEvent *>(ev);
        // Auto-repeat reports releases while the key is still held; skipping them keeps the key in
        // the pressed set.
        if (!obj->isWidgetType() || (key->isAutoRepeat() && ev->type() == QEvent::KeyRelease))
            return false;
        UINT vk = QtKeyToVk(key->key());
        if (ev->type() == QEvent::KeyRelease) {
            PressedKeys().erase(vk);
            return false;
        }
        PressedKeys().insert(vk);
        HWND h = EnclosingHwnd(obj);
        if (!vk || !h)
            return false;
        // While the filter and the dialog handling run, GetKeyState answers with the modifiers of
        // this very event.
        ModifierScope scope(int(key->modifiers()));
        bool alt = key->modifiers() & Qt::AltModifier;
        MSG msg{h, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, 0};
        if (Filter() && Filter()(msg))
            return true;
        HWND top = TopLevelOf(h);
        if (alt && vk == VK_SPACE && top) {
            POINT p = GetCursorPos();
            TrackSystemMenu(top, p.x, p.y);
            return true;
        }
        return top && IsModalDialog(top) && IsDialogMessage(top, msg);
    }
};
} // namespace

void InitPlatformLoop() {
    static KeyTranslator *translator = nullptr;
    QCoreApplication *app = QCoreApplication::instance();
    // A repeated call does nothing, and a call made before the application exists leaves a later
    // one free to install.
    if (translator || !app)
        return;
    translator = new KeyTranslator(app);
    app->installEventFilter(translator);
    StartPosting();
    InstallSocketWatcher();
}

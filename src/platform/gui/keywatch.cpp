/*
 * Watches the key events of the whole application from a filter on the application object, so a
 * key is seen here before its widget handles it. A press is noted in PressedKeys, becomes a key
 * message for the enclosing window and is offered to the installed message filter, then to the
 * Alt+Space system menu, then to the keyboard handling of a modal dialog; the first to take it
 * ends the event. InitPlatformLoop does nothing until the application object exists.
 */
#include "platform/gui/keywatch.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include "platform/gui/keys.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"

namespace {
MessageFilter &Filter() {
    static MessageFilter filter;
    return filter;
}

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
        // Qt gives a key to the native window before the widget, so only widgets count. The
        // releases Qt makes up while a key repeats are skipped, or a held key would drop out of
        // PressedKeys.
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
    if (translator || !app)
        return;
    translator = new KeyTranslator(app);
    app->installEventFilter(translator);
    StartLoopServices();
}

void SetMessageFilter(MessageFilter filter) {
    Filter() = std::move(filter);
}

/*
 * Translates Qt keys to virtual-key codes and answers polls of key and cursor state. Modifiers
 * come from the event being handled, as announced by a ModifierScope, or from the live keyboard
 * when there is none. Other keys are looked up in the pressed-key set, which the event handling
 * keeps up to date.
 */
#include "platform/gui/keys.h"

#include <QCursor>
#include <QGuiApplication>

#include "platform/gui/window.h"

UINT QtKeyToVk(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return UINT(qtKey); // same ASCII values
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12)
        return VK_F1 + UINT(qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Shift:
        return VK_SHIFT;
    case Qt::Key_Control:
        return VK_CONTROL;
    case Qt::Key_Alt:
        return VK_MENU;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    // 0 stands for a key without a counterpart here; the key watcher passes no message on for it.
    default:
        return 0;
    }
}

std::set<UINT> &PressedKeys() {
    static std::set<UINT> keys;
    return keys;
}

namespace {
int eventModifiers = -1; // -1: no event in hand
} // namespace

// Scopes nest: each keeps the value it replaces and its destructor puts it back, so an event
// handled inside another does not disturb the outer one's modifiers.
ModifierScope::ModifierScope(int qtModifiers) : outer(eventModifiers) {
    eventModifiers = qtModifiers;
}
ModifierScope::~ModifierScope() {
    eventModifiers = outer;
}

short GetKeyState(int vk) {
    // The event's own modifiers win, since the live state may have changed by the time the event
    // is handled.
    Qt::KeyboardModifiers mods = eventModifiers >= 0 ? Qt::KeyboardModifiers(eventModifiers)
                                                     : QGuiApplication::queryKeyboardModifiers();
    bool down = false;
    switch (vk) {
    case VK_SHIFT:
        down = mods & Qt::ShiftModifier;
        break;
    case VK_CONTROL:
        down = mods & Qt::ControlModifier;
        break;
    case VK_MENU:
        down = mods & Qt::AltModifier;
        break;
    case VK_RBUTTON:
        down = PressedKeys().count(UINT(vk)) || (QGuiApplication::mouseButtons() & Qt::RightButton);
        break;
    default:
        down = PressedKeys().count(UINT(vk)) != 0;
    }
    // Only the top bit is set, so the result is negative while the key is down; the toggle state
    // of lock keys is not reported.
    return down ? short(0x8000) : 0;
}

POINT GetCursorPos() {
    QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

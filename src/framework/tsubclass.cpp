/*
 * Puts an object in front of an existing control by swapping the control's window procedure, and
 * keeps the old procedure so that unhandled messages still reach it.
 */
#include "framework/tsubclass.h"

#include "platform/gui/window.h"

TSubClass::TSubClass(TWin *parent) : TWin(parent) {}

LRESULT TSubClass::DefaultProc(UINT msg, WPARAM w, LPARAM l) {
    return CallWindowProc(oldProc, hWnd, msg, w, l);
}

bool TSubClass::AttachTo(HWND control) {
    if (!IsWindow(control))
        return false;
    // Bound before the swap, so that GenericWndProc finds the object from the first redirected
    // message on.
    BindWin(this, control);
    oldProc = SubclassWindow(control, &GenericWndProc);
    return oldProc != nullptr;
}

TSubClassCtl::TSubClassCtl(TWin *parent) : TSubClass(parent) {}

bool TSubClassCtl::FilterMessage(MSG *msg) {
    return parent && parent->FilterMessage(msg);
}

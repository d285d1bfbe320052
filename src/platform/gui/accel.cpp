/*
 * Turns a key press into WM_COMMAND for the first table entry whose key and modifiers match.
 */
#include "platform/gui/accel.h"

#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

bool TranslateAccelerator(HWND h, HACCEL table, const MSG &msg) {
    if (!table || !IsWindow(h) || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN))
        return false;
    unsigned char mods = 0;
    if (GetKeyState(VK_SHIFT) < 0)
        mods |= FSHIFT;
    if (GetKeyState(VK_CONTROL) < 0)
        mods |= FCONTROL;
    if (GetKeyState(VK_MENU) < 0)
        mods |= FALT;
    for (const ACCEL &a : table->entries) {
        // FVIRTKEY is masked out first; the modifiers must then be equal, so Ctrl+Shift+S does not
        // trigger a Ctrl+S entry.
        if (a.key == msg.wParam && (a.fVirt & (FSHIFT | FCONTROL | FALT)) == mods) {
            SendWinMessage(h, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
            return true;
        }
    }
    return false;
}

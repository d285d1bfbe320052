/*
 * Moves values between controls, whose texts are UTF-8, and settings buffers in wire bytes, and
 * works out window positions that stay on the work area.
 */
#include "setup/dlgutil.h"

#include <algorithm>

#include "framework/twin.h"
#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "util/textutil.h"

void GetItemWire(TWin &win, int id, char *buf, int size) {
    CopyWireBounded(buf, Utf8ToWire(GetWindowText(win.GetItem(id))), size);
}

void SetItemWire(TWin &win, int id, const char *wire) {
    win.SetItemText(id, WireToUtf8(wire).c_str());
}

bool GetItemPath(TWin &win, int id, char *buf) {
    std::string wire = Utf8ToWire(GetWindowText(win.GetItem(id)));
    // The terminator needs a byte too, so at most MAX_PATH - 1 bytes of text pass.
    if (wire.size() >= size_t(MAX_PATH))
        return false;
    wire.copy(buf, wire.size());
    buf[wire.size()] = '\0';
    return true;
}

bool GetItemCheck(TWin &win, int id) {
    return ButtonGetCheck(win.GetItem(id)) == BST_CHECKED;
}

void SetItemCheck(TWin &win, int id, bool checked) {
    ButtonSetCheck(win.GetItem(id), checked ? BST_CHECKED : BST_UNCHECKED);
}

WinExtent WinSize(TWin &win) {
    RECT rc;
    win.GetWinRect(&rc);
    return {rc.right - rc.left, rc.bottom - rc.top};
}

POINT KeepInWorkArea(POINT at, WinExtent size) {
    RECT area = GetWorkArea();
    // The left limit is applied last, so a window wider than the area keeps its left side in view.
    // In an area from 0 to 1920, a window 400 wide at 1800 goes to 1520.
    at.x = std::max(std::min(at.x, area.right - size.cx), area.left);
    at.y = std::max(std::min(at.y, area.bottom - size.cy), area.top);
    return at;
}

void PlaceCentredOrSaved(TWin &win) {
    WinExtent size = WinSize(win);
    POINT at{win.rect.left, win.rect.top};
    if (win.rect.left == CW_USEDEFAULT) {
        RECT centred = CentredOnWorkArea({0, 0, size.cx, size.cy});
        at = KeepInWorkArea({centred.left, centred.top}, size);
    }
    win.MoveWin(at.x, at.y, size.cx, size.cy, false);
}

std::string MakeFilter(std::initializer_list<const char *> parts) {
    std::string filter;
    for (const char *part : parts)
        filter += Utf8ToWire(part) + '\0';
    // The parts a and b give a, NUL, b, NUL, NUL; the string's length counts the NULs inside it.
    return filter + '\0';
}

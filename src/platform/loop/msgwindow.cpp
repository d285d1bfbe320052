/*
 * Creates, destroys and serves window handles: their procedures, stored values and timers are held
 * in the record behind the handle. Calls that read or change a record ask IsWindow first, so a
 * handle whose window is gone gives 0, false or null. DestroyWindow takes a window down in a fixed
 * order, and SetTimer delivers the ticks of Qt timers as WM_TIMER.
 */
#include "platform/loop/msgwindow.h"

#include <QTimer>
#include <algorithm>

#include "platform/loop/winrecord.h"

namespace {
// A timer may be stopped from inside its own tick, so it is deleted later.
void ReleaseTimer(std::unique_ptr<QTimer> timer) {
    timer->stop();
    timer.release()->deleteLater();
}
} // namespace

HWND CreateMessageWindow(WNDPROC proc, LPARAM createData) {
    HWND h = AddWindow(new PlatformWindow(WinKind::Message, proc ? proc : &DefWindowProc, nullptr));
    if (DeliverMessage(h, WM_CREATE, 0, createData) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE without returning -1.
    return IsWindow(h) ? h : nullptr;
}

bool IsWindow(HWND h) {
    // The list is asked before the record is read, as the record of a destroyed window may already
    // be freed.
    return h && IsListed(h) && h->Alive();
}

bool DestroyWindow(HWND h) {
    // A procedure that calls DestroyWindow again while handling WM_DESTROY or WM_NCDESTROY gets
    // false here instead of a second teardown.
    if (!IsWindow(h) || h->destroying)
        return false;
    h->destroying = true;
    h->BeginDestroy();
    h->proc(h, WM_DESTROY, 0, 0);
    // Owned top-level windows go first, as the window manager does it.
    for (HWND o : OwnedWindows(h))
        DestroyWindow(o);
    // Each child unlinks itself from the list as it goes.
    std::vector<HWND> children = h->children;
    for (HWND c : children)
        DestroyWindow(c);
    for (auto &t : h->timers)
        ReleaseTimer(std::move(t.second));
    h->timers.clear();
    // Comes after the timers are gone but before RemoveWindow, so the procedure can still use the
    // handle, for example to release what it keeps under GWL_USERDATA.
    h->proc(h, WM_NCDESTROY, 0, 0);
    if (h->parent && h->kind == WinKind::Control) {
        auto &sib = h->parent->children;
        sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
    }
    RemoveWindow(h);
    return true;
}

LRESULT DefWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    return IsWindow(h) ? h->DefaultProc(msg, w, l) : 0;
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l) {
    return proc ? proc(h, msg, w, l) : DefWindowProc(h, msg, w, l);
}

WNDPROC SubclassWindow(HWND h, WNDPROC proc) {
    if (!IsWindow(h) || !proc)
        return nullptr;
    WNDPROC prev = h->proc;
    h->proc = proc;
    return prev;
}

HWND GetParent(HWND h) {
    return IsWindow(h) ? h->parent : nullptr;
}

LPARAM GetWindowLong(HWND h, int index) {
    if (!IsWindow(h))
        return 0;
    switch (index) {
    case GWL_STYLE:
        return LPARAM(h->style);
    case GWL_ID:
        return h->id;
    case GWL_USERDATA:
        return h->userData;
    default:
        return 0;
    }
}

LPARAM SetWindowLong(HWND h, int index, LPARAM value) {
    if (!IsWindow(h))
        return 0;
    LPARAM old = GetWindowLong(h, index);
    switch (index) {
    case GWL_STYLE:
        h->style = std::uint32_t(value);
        break;
    case GWL_ID:
        h->id = int(value);
        break;
    case GWL_USERDATA:
        h->userData = value;
        break;
    default:
        break;
    }
    return old;
}

bool SetTimer(HWND h, UINT id, UINT milliseconds) {
    if (!IsWindow(h))
        return false;
    auto &timer = h->timers[id];
    if (!timer) { // ticks run on the loop's thread; KillTimer may run inside one
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout,
                         [h, id] { DeliverMessage(h, WM_TIMER, id, 0); });
    }
    // QTimer counts in int: 0xFFFFFFFF would not fit, so it is held at 0x7FFFFFFF ms, about 24.8
    // days. Starting a running timer begins its interval anew.
    timer->start(int(std::min<UINT>(milliseconds, 0x7FFFFFFF)));
    return true;
}

bool KillTimer(HWND h, UINT id) {
    if (!IsWindow(h))
        return false;
    auto it = h->timers.find(id);
    if (it == h->timers.end())
        return false;
    ReleaseTimer(std::move(it->second));
    h->timers.erase(it);
    return true;
}

#include "framework/twin.h"

#include <QEventLoop>
#include <algorithm>
#include <vector>

#include "platform/gui/accel.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"

namespace {
// Tens of windows at most: a linear table grown in steps of 100.
std::vector<TWin *> &WinTable() {
    static std::vector<TWin *> table;
    return table;
}
TWin *pendingWin = nullptr;
} // namespace

// The handle is set first because AddWin looks for duplicates by it.
void BindWin(TWin *win, HWND h) {
    win->hWnd = h;
    AddWin(win);
}

TWin *FindWin(HWND h) {
    // Objects without a window also hold a null handle, so null must not be searched for.
    if (!h)
        return nullptr;
    for (TWin *w : WinTable())
        if (w->hWnd == h)
            return w;
    return nullptr;
}

void AddWin(TWin *win) {
    auto &table = WinTable();
    if (FindWin(win->hWnd))
        return;
    if (table.size() == table.capacity())
        table.reserve(table.size() + 100);
    table.push_back(win);
}

// An object whose window never got a message is not in the table but may still be pending;
// clearing that slot keeps the next new window from being bound to a dead object.
void RemoveWin(TWin *win) {
    auto &table = WinTable();
    auto it = std::find(table.begin(), table.end(), win);
    if (it != table.end())
        table.erase(it);
    else if (pendingWin == win)
        pendingWin = nullptr;
}

void SetPendingWin(TWin *win) {
    pendingWin = win;
}

LRESULT GenericWndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (TWin *win = FindWin(h))
        return win->Dispatch(msg, w, l);
    if (TWin *win = pendingWin) {
        // Emptied before Dispatch, because the handler may create another window, which needs the
        // slot for its own object.
        pendingWin = nullptr;
        BindWin(win, h);
        return win->Dispatch(msg, w, l);
    }
    return DefWindowProc(h, msg, w, l);
}

bool FilterThroughParents(MSG *msg) {
    for (HWND h = msg->hwnd; h; h = GetParent(h))
        if (TWin *win = FindWin(h))
            return win->FilterMessage(msg);
    return false;
}

TWin::TWin(TWin *parent_) : parent(parent_) {
    rect = {CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT};
}

TWin::~TWin() {
    // Named with its class because the derived part is gone by now: messages sent during the
    // destruction reach TWin's own handlers.
    TWin::DestroyWin();
    RemoveWin(this);
}

void TWin::ShowWin(int mode) {
    ShowWindow(hWnd, mode);
}

bool TWin::CreateWin(const char *, const char *title, unsigned style, unsigned, void *) {
    // Must precede the creation call, so that messages sent while the window is being made already
    // find their object.
    SetPendingWin(this);
    // rect holds x, y, width, height before creation.
    HWND h = CreateFrameWindow(&GenericWndProc, parent ? parent->hWnd : nullptr, title ? title : "",
                               style, rect.left, rect.top, rect.right, rect.bottom, 0);
    if (!h) {
        // Takes back the pending mark, or the table entry if a message had bound the object before
        // the creation failed.
        RemoveWin(this);
        return false;
    }
    // The same handle that BindWin records when a message came during creation; otherwise the
    // object stays pending until its first message.
    hWnd = h;
    return true;
}

void TWin::DestroyWin() {
    if (IsWindow(hWnd))
        DestroyWindow(hWnd);
    hWnd = nullptr;
}

bool TWin::OnCommand(WORD, WORD, LPARAM) {
    return false;
}
bool TWin::OnSysCommand(WPARAM, WORD, WORD) {
    return false;
}
bool TWin::OnCreate(LPARAM) {
    return false;
}
bool TWin::OnClose() {
    return false;
}
bool TWin::OnNcDestroy() {
    return false;
}
bool TWin::OnEndSession(BOOL, LPARAM) {
    return false;
}
bool TWin::OnSize(UINT, WORD, WORD) {
    return false;
}
bool TWin::OnTimer(WPARAM, LPARAM) {
    return false;
}
LRESULT TWin::OnMouseMove(WPARAM, LPARAM) {
    return 0;
}
bool TWin::OnDropFiles(WPARAM) {
    return false;
}
LRESULT TWin::OnNotify(WPARAM, LPARAM) {
    return 0;
}
LRESULT TWin::OnContextMenu(WPARAM, WORD, WORD) {
    return 0;
}
LRESULT TWin::OnHotKey(WPARAM) {
    return 0;
}
bool TWin::OnMouseButton(UINT, WPARAM, LPARAM) {
    return false;
}
bool TWin::OnInitMenu(UINT, WPARAM, WORD, WORD) {
    return false;
}
bool TWin::OnFocus(UINT, WPARAM) {
    return false;
}
LRESULT TWin::OnAppMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

int TWin::GetItemText(int id, char *buf, int size) {
    // A negative size becomes 0: cast directly, -1 would turn into a huge unsigned buffer length.
    return int(SendWinMessage(GetItem(id), WM_GETTEXT, WPARAM(std::max(size, 0)), LPARAM(buf)));
}

void TWin::SetItemText(int id, const char *text) {
    SendWinMessage(GetItem(id), WM_SETTEXT, 0, LPARAM(text ? text : ""));
}

HWND TWin::GetItem(int id) {
    return GetDlgItem(hWnd, id);
}

int TWin::ShowMessageBox(const char *text, const char *caption, unsigned style) {
    return MessageBoxU8(hWnd, text ? text : "", caption ? caption : "", style);
}

void TWin::MakeForeground() {
    SetForegroundWindow(hWnd);
}

// Other programs cannot be asked to give up the foreground here: the request is
// raising and activating the window, which the window manager may still refuse; on
// Wayland only the activation is asked for, and the compositor decides.
bool TWin::ForceForeground() {
    if (!IsWindow(hWnd))
        return false;
    if (IsIconic(hWnd))
        ShowWindow(hWnd, SW_RESTORE);
    return SetForegroundWindow(hWnd);
}

bool TWin::PostMsg(UINT msg, WPARAM w, LPARAM l) {
    return PostWinMessage(hWnd, msg, w, l);
}
LRESULT TWin::SendMsg(UINT msg, WPARAM w, LPARAM l) {
    return SendWinMessage(hWnd, msg, w, l);
}

LRESULT TWin::SendItemMsg(int id, UINT msg, WPARAM w, LPARAM l) {
    return SendWinMessage(GetItem(id), msg, w, l);
}

void TWin::GetWinRect(RECT *r) {
    GetWindowRect(hWnd, r);
}
void TWin::SetWinText(const char *text) {
    SetWindowText(hWnd, text ? text : "");
}
void TWin::MoveWin(int x, int y, int width, int height, bool repaint) {
    MoveWindow(hWnd, x, y, width, height, repaint);
}

bool TWin::WaitPumping(UINT milliseconds) {
    // A wait started inside a running wait returns at once, since both would share one timer id
    // and waitLoop.
    if (milliseconds == 0 || waiting)
        return true;
    if (!SetTimer(hWnd, WAIT_TIMER_ID, milliseconds))
        return false;
    QEventLoop loop;
    // Set before the loop runs: handlers called from it may wait again, and Dispatch needs
    // waitLoop to end it.
    waiting = true;
    waitLoop = &loop;
    RunLoop(loop); // every message of the queue meanwhile, through the same filter
    waitLoop = nullptr;
    waiting = false;
    // The timer repeats until it is killed, also when the loop ended for another reason, such as a
    // quit.
    KillTimer(hWnd, WAIT_TIMER_ID);
    return true;
}

// Without an accelerator table the message passes unfiltered; true means it was used up as a
// shortcut.
bool TWin::FilterMessage(MSG *msg) {
    return hAccel && TranslateAccelerator(hWnd, hAccel, *msg);
}

LRESULT TWin::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    // A handler that says it took the message answers 0, or its own non-zero result.
    auto took = [&](bool taken) { return taken ? 0 : Unhandled(msg, w, l); };
    auto answer = [&](LRESULT r) { return r ? r : Unhandled(msg, w, l); };
    switch (msg) {
    case WM_CREATE:
        return took(OnCreate(l));
    case WM_INITDIALOG: // the dialog says whether the first control gets the focus
        return OnCreate(l);
    case WM_SIZE:
        return took(OnSize(UINT(w), WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return took(OnFocus(msg, w));
    case WM_CLOSE:
        return took(OnClose());
    case WM_ENDSESSION:
        return took(OnEndSession(BOOL(w), l));
    case WM_NOTIFY:
        return answer(OnNotify(w, l));
    case WM_CONTEXTMENU:
        return answer(OnContextMenu(w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_NCDESTROY:
        GetWinRect(&rect);
        if (!OnNcDestroy())
            Unhandled(msg, w, l);
        RemoveWin(this);
        hWnd = nullptr;
        return 0;
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONUP:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCRBUTTONDBLCLK:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
        return took(OnMouseButton(msg, w, l));
    case WM_COMMAND:
        return took(OnCommand(WORD(HIWORD(w)), WORD(LOWORD(w)), l));
    case WM_SYSCOMMAND:
        return took(OnSysCommand(w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_TIMER:
        if (w == WAIT_TIMER_ID) { // the tick that ends WaitPumping is not dispatched
            if (waitLoop)
                waitLoop->exit(0);
            else
                KillTimer(hWnd, WAIT_TIMER_ID);
            return 0;
        }
        return took(OnTimer(w, l));
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
        return took(OnInitMenu(msg, w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_MOUSEMOVE:
        return answer(OnMouseMove(w, l));
    case WM_DROPFILES:
        return took(OnDropFiles(w));
    case WM_HOTKEY:
        return answer(OnHotKey(w));
    default:
        if ((msg >= WM_USER && msg <= 0x7FFF) || (msg >= 0xC000 && msg <= 0xFFFF))
            return answer(OnAppMessage(msg, w, l));
        return Unhandled(msg, w, l);
    }
}

LRESULT TWin::Unhandled(UINT msg, WPARAM w, LPARAM l) {
    return DefaultProc(msg, w, l);
}

LRESULT TWin::DefaultProc(UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProc(hWnd, msg, w, l);
}

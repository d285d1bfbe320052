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

void BindWin(TWin *win, HWND h) {
    win->hWnd = h;
    AddWin(win);
}

TWin *FindWin(HWND h) {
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
    TWin::DestroyWin();
    RemoveWin(this);
}

void TWin::ShowWin(int mode) {
    ShowWindow(hWnd, mode);
}

bool TWin::CreateWin(const char *, const char *title, unsigned style, unsigned, void *) {
    SetPendingWin(this);
    // rect holds x, y, width, height before creation.
    HWND h = CreateFrameWindow(&GenericWndProc, parent ? parent->hWnd : nullptr, title ? title : "",
                               style, rect.left, rect.top, rect.right, rect.bottom, 0);
    if (!h) {
        RemoveWin(this);
        return false;
    }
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
bool TWin::OnQueryEndSession(BOOL, LPARAM) {
    return true;
}
bool TWin::OnEndSession(BOOL, LPARAM) {
    return false;
}
bool TWin::OnQueryOpen() {
    return true;
}
bool TWin::OnPaint() {
    return false;
}
bool TWin::OnNcPaint(WPARAM) {
    return false;
}
bool TWin::OnSize(UINT, WORD, WORD) {
    return false;
}
bool TWin::OnGetMinMaxInfo(LPARAM) {
    return false;
}
bool TWin::OnTimer(WPARAM, LPARAM) {
    return false;
}
LRESULT TWin::OnSetCursor(HWND, WORD, WORD) {
    return 0;
}
LRESULT TWin::OnMouseMove(WPARAM, LPARAM) {
    return 0;
}
LRESULT TWin::OnNcHitTest(LPARAM) {
    return 0;
}
LRESULT TWin::OnMeasureItem(WPARAM, LPARAM) {
    return 0;
}
LRESULT TWin::OnDrawItem(WPARAM, LPARAM) {
    return 0;
}
bool TWin::OnMenuSelect(WORD, WORD, LPARAM) {
    return false;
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
bool TWin::OnScroll(UINT, WORD, WORD, LPARAM) {
    return false;
}
bool TWin::OnMouseButton(UINT, WPARAM, LPARAM) {
    return false;
}
bool TWin::OnInitMenu(UINT, WPARAM, WORD, WORD) {
    return false;
}
LRESULT TWin::OnCtlColor(UINT, WPARAM, LPARAM) {
    return 0;
}
bool TWin::OnFocus(UINT, WPARAM) {
    return false;
}
LRESULT TWin::OnAppMessage(UINT, WPARAM, LPARAM) {
    return 0;
}

int TWin::GetItemText(int id, char *buf, int size) {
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

void TWin::RaiseToTop() {
    BringWindowToTop(hWnd);
}
void TWin::MakeForeground() {
    SetForegroundWindow(hWnd);
}

// Other programs cannot be asked to give up the foreground here: the request is
// raising and activating the window, which the window manager may still refuse.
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
void TWin::MakeActive() {
    SetForegroundWindow(hWnd);
}
void TWin::SetWinText(const char *text) {
    SetWindowText(hWnd, text ? text : "");
}
void TWin::SetWinLong(int index, LPARAM value) {
    SetWindowLong(hWnd, index, value);
}
void TWin::SetWinWord(int index, WORD value) {
    SetWindowLong(hWnd, index, value);
}
LPARAM TWin::GetWinLong(int index) {
    return GetWindowLong(hWnd, index);
}
WORD TWin::GetWinWord(int index) {
    return WORD(GetWindowLong(hWnd, index));
}
TWin *TWin::GetParentWin() {
    return parent;
}

void TWin::MoveWin(int x, int y, int width, int height, bool repaint) {
    MoveWindow(hWnd, x, y, width, height, repaint);
}

bool TWin::WaitPumping(UINT milliseconds) {
    if (milliseconds == 0 || waiting)
        return true;
    if (!SetTimer(hWnd, WAIT_TIMER_ID, milliseconds))
        return false;
    QEventLoop loop;
    waiting = true;
    waitLoop = &loop;
    RunLoop(loop); // every message of the queue meanwhile, through the same filter
    waitLoop = nullptr;
    waiting = false;
    KillTimer(hWnd, WAIT_TIMER_ID);
    return true;
}

bool TWin::PumpOne() {
    QEventLoop loop;
    return loop.processEvents(QEventLoop::AllEvents);
}

bool TWin::FilterMessage(MSG *msg) {
    return hAccel && TranslateAccelerator(hWnd, hAccel, *msg);
}

LRESULT TWin::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    auto A = [&](bool handled) { return handled ? 0 : DefaultProc(msg, w, l); };
    auto B = [&](LRESULT r) { return r ? r : DefaultProc(msg, w, l); };
    switch (msg) {
    case WM_CREATE:
        return A(OnCreate(l));
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        return A(OnFocus(msg, w));
    case WM_PAINT:
        return A(OnPaint());
    case WM_CLOSE:
        return A(OnClose());
    case WM_QUERYENDSESSION:
        return OnQueryEndSession(BOOL(w), l);
    case WM_QUERYOPEN:
        return OnQueryOpen();
    case WM_ENDSESSION:
        return A(OnEndSession(BOOL(w), l));
    case WM_SETCURSOR:
        return B(OnSetCursor(HWND(w), WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_GETMINMAXINFO:
        return A(OnGetMinMaxInfo(l));
    case WM_DRAWITEM:
        return B(OnDrawItem(w, l));
    case WM_MEASUREITEM:
        return B(OnMeasureItem(w, l));
    case WM_NOTIFY:
        return B(OnNotify(w, l));
    case WM_CONTEXTMENU:
        return B(OnContextMenu(w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_NCDESTROY: {
        GetWinRect(&rect);
        if (!OnNcDestroy())
            DefaultProc(msg, w, l);
        RemoveWin(this);
        hWnd = nullptr;
        return 0;
    }
    case WM_NCHITTEST:
        return B(OnNcHitTest(l));
    case WM_NCPAINT:
        return A(OnNcPaint(w));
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
        return A(OnMouseButton(msg, w, l));
    case WM_COMMAND:
        return A(OnCommand(WORD(HIWORD(w)), WORD(LOWORD(w)), l));
    case WM_SYSCOMMAND:
        return A(OnSysCommand(w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_TIMER:
        if (w == WAIT_TIMER_ID) { // the tick that ends WaitPumping is not dispatched
            if (waitLoop)
                waitLoop->exit(0);
            else
                KillTimer(hWnd, WAIT_TIMER_ID);
            return 0;
        }
        return A(OnTimer(w, l));
    case WM_HSCROLL:
    case WM_VSCROLL:
        return A(OnScroll(msg, WORD(LOWORD(w)), WORD(HIWORD(w)), l));
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
        return A(OnInitMenu(msg, w, WORD(LOWORD(l)), WORD(HIWORD(l))));
    case WM_MENUSELECT:
        return A(OnMenuSelect(WORD(LOWORD(w)), WORD(HIWORD(w)), l));
    case WM_MOUSEMOVE:
        return A(OnMouseMove(w, l));
    case WM_DROPFILES:
        return A(OnDropFiles(w));
    case WM_HOTKEY:
        return B(OnHotKey(w));
    default:
        if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
            return B(OnCtlColor(msg, w, l));
        if ((msg >= WM_USER && msg <= 0x7FFF) || (msg >= 0xC000 && msg <= 0xFFFF))
            return B(OnAppMessage(msg, w, l));
        return DefaultProc(msg, w, l);
    }
}

LRESULT TWin::DefaultProc(UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProc(hWnd, msg, w, l);
}

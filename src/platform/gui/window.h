#pragma once
// Window services over handles: creation, destruction, the default procedures, places,
// texts (UTF-8, the window edge), visibility, focus, timers. GUI thread only.
#include <string>
#include <string_view>

#include "platform/winmsg.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
struct DlgTemplate;

// CreateFrameWindow's position and size value meaning "choose one".
constexpr int CW_USEDEFAULT = int(0x80000000);

// Frame styles that the window layer looks at.
enum : unsigned {
    WS_OVERLAPPEDWINDOW = 0x00CF0000,
    WS_MINIMIZE = 0x20000000,
    WS_VISIBLE = 0x10000000,
};

// ShowWindow commands.
enum : int {
    SW_HIDE = 0,
    SW_SHOWNORMAL = 1,
    SW_SHOWMINIMIZED = 2,
    SW_SHOWMAXIMIZED = 3,
    SW_SHOWNOACTIVATE = 4,
    SW_SHOW = 5,
    SW_MINIMIZE = 6,
    SW_SHOWNA = 8,
    SW_RESTORE = 9,
    SW_SHOWDEFAULT = 10,
};

// Window values of Get/SetWindowLong.
enum : int { GWL_STYLE = -16, GWL_ID = -12, GWL_USERDATA = -21 };

// A top-level window; proc gets WM_CREATE (lParam: createData) before this returns.
// A WM_CREATE result of -1 destroys it again and gives nullptr.
HWND CreateFrameWindow(WNDPROC proc, HWND owner, std::string_view title, unsigned style, int x,
                       int y, int width, int height, LPARAM createData);

// A dialog built from tmpl; proc gets WM_INITDIALOG (lParam: initParam) with every
// control in place, then the dialog is shown.
HWND CreateDialogWindow(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam);

// Runs tmpl as a modal dialog in a nested loop until EndDialog; gives its result, or
// -1 when it could not be created. A quit ends it with 0.
LRESULT DialogBoxModal(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam);
bool EndDialog(HWND dlg, LRESULT result);
bool IsModalDialog(HWND dlg);
// Keyboard handling of a dialog: Escape sends command 2, Enter the default button's
// command (1 when it has none). True when msg was used.
bool IsDialogMessage(HWND dlg, const MSG &msg);

// Sends WM_DESTROY, destroys owned windows and controls, sends WM_NCDESTROY, frees the
// handle. Harmless on a handle that is no longer a window.
bool DestroyWindow(HWND h);
bool IsWindow(HWND h);

// Default processing of a frame (and of a dialog's unprocessed messages).
LRESULT DefWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Calls a procedure kept by subclassing (the control's built-in one).
LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l);
// Replaces the window's procedure; returns the previous one.
WNDPROC SubclassWindow(HWND h, WNDPROC proc);

HWND GetParent(HWND h);
HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND h);

bool ShowWindow(HWND h, int cmd);
bool IsWindowVisible(HWND h);
bool IsIconic(HWND h);
bool EnableWindow(HWND h, bool enable);
bool IsWindowEnabled(HWND h);
HWND SetFocus(HWND h);
HWND GetFocus();
bool SetForegroundWindow(HWND h);
HWND GetForegroundWindow();
bool BringWindowToTop(HWND h);

// Screen rectangle of the whole window (frame included where the platform knows it).
bool GetWindowRect(HWND h, RECT *rect);
// Client rectangle (left and top 0).
bool GetClientRect(HWND h, RECT *rect);
// Top-level windows: screen position of the frame; controls: position in the dialog.
bool MoveWindow(HWND h, int x, int y, int width, int height, bool repaint);
// Size of the screen's work area (the full-screen client area).
RECT GetWorkArea();

bool SetWindowText(HWND h, std::string_view utf8);
std::string GetWindowText(HWND h);

LPARAM GetWindowLong(HWND h, int index);
LPARAM SetWindowLong(HWND h, int index, LPARAM value);

// Per-window timers keyed by the caller's id; a second SetTimer with the same id
// restarts it. Each tick arrives as WM_TIMER (id, 0).
bool SetTimer(HWND h, UINT id, UINT milliseconds);
bool KillTimer(HWND h, UINT id);

// Files dropped on the window arrive as WM_DROPFILES (see dropfiles.h).
void DragAcceptFiles(HWND h, bool accept);

// The mouse pointer's shape over a window.
enum class PointerShape { Arrow, SizeNS };
void SetWindowCursor(HWND h, PointerShape shape);

// Key state at this moment: negative when down (Shift, Control, Menu, Escape ...).
short GetKeyState(int vk);
// Screen position of the mouse pointer.
POINT GetCursorPos();

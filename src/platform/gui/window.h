#pragma once
// Window services over handles with a widget: creation, places, texts (UTF-8, the
// window edge), visibility, focus; the services of every handle (destruction, default
// procedures, timers) come from msgwindow.h. GUI thread only.
#include <chrono>
#include <string>
#include <string_view>

#include "platform/loop/msgwindow.h"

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

// A top-level window; proc gets WM_CREATE (lParam: createData) before this returns.
// A WM_CREATE result of -1 destroys it again and gives nullptr.
HWND CreateFrameWindow(WNDPROC proc, HWND owner, std::string_view title, unsigned style, int x,
                       int y, int width, int height, LPARAM createData);

// A dialog built from tmpl; proc gets WM_INITDIALOG (lParam: initParam) with every
// control in place, then the dialog is shown unless shown is false.
HWND CreateDialogWindow(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam,
                        bool shown = true);

// Runs tmpl as a modal dialog in a nested loop until EndDialog; gives its result, or
// -1 when it could not be created. A quit ends it with 0.
LRESULT DialogBoxModal(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam);
bool EndDialog(HWND dlg, LRESULT result);
bool IsModalDialog(HWND dlg);
// Keyboard handling of a dialog: Escape sends command 2, Enter the default button's
// command (1 when it has none). True when msg was used.
bool IsDialogMessage(HWND dlg, const MSG &msg);

HWND GetDlgItem(HWND dlg, int id);
int GetDlgCtrlID(HWND h);

bool ShowWindow(HWND h, int cmd);
bool IsWindowVisible(HWND h);
bool IsIconic(HWND h);
bool EnableWindow(HWND h, bool enable);
bool IsWindowEnabled(HWND h);
HWND SetFocus(HWND h);
HWND GetFocus();
// Brings h to the foreground. On Wayland a program may only ask (xdg-activation through
// Qt): the compositor grants it, later or never, and nothing is raised meanwhile.
bool SetForegroundWindow(HWND h);
// When the desktop last granted such a request of h; the epoch where bringing a window
// forward is no request (X11) or none was granted.
std::chrono::steady_clock::time_point ForegroundGrantedAt(HWND h);
// Whether coming forward is a request: on Wayland, and in tests that take that way.
bool ForegroundIsRequest();
void SetForegroundIsRequestForTest(bool request);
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

// Files dropped on the window arrive as WM_DROPFILES (see dropfiles.h).
void DragAcceptFiles(HWND h, bool accept);

// The mouse pointer's shape over a window.
enum class PointerShape { Arrow, SizeNS };
void SetWindowCursor(HWND h, PointerShape shape);

// Key state at this moment: negative when down (Shift, Control, Menu, Escape ...).
short GetKeyState(int vk);
// Screen position of the mouse pointer.
POINT GetCursorPos();

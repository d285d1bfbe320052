#pragma once
// Window handles without a window system: message-only windows that receive posts,
// timers and socket messages, and the services every handle has (the window layer's
// frames, dialogs and controls too). Event-loop thread only.
#include "platform/winmsg.h"

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// A window that is never shown; proc gets WM_CREATE (lParam: createData) before this
// returns. A WM_CREATE result of -1 destroys it again and gives nullptr.
HWND CreateMessageWindow(WNDPROC proc, LPARAM createData);

// Sends WM_DESTROY, destroys owned windows and controls, sends WM_NCDESTROY, frees the
// handle. Harmless on a handle that is no longer a window.
bool DestroyWindow(HWND h);
bool IsWindow(HWND h);

// Default processing of the window's kind; 0 without side effects for a message-only
// window.
LRESULT DefWindowProc(HWND h, UINT msg, WPARAM w, LPARAM l);
// Calls a procedure kept by subclassing (the control's built-in one).
LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT msg, WPARAM w, LPARAM l);
// Replaces the window's procedure; returns the previous one.
WNDPROC SubclassWindow(HWND h, WNDPROC proc);

HWND GetParent(HWND h);

// Window values of Get/SetWindowLong.
enum : int { GWL_STYLE = -16, GWL_ID = -12, GWL_USERDATA = -21 };
LPARAM GetWindowLong(HWND h, int index);
LPARAM SetWindowLong(HWND h, int index, LPARAM value);

// Per-window timers keyed by the caller's id; a second SetTimer with the same id
// restarts it. Each tick arrives as WM_TIMER (id, 0).
bool SetTimer(HWND h, UINT id, UINT milliseconds);
bool KillTimer(HWND h, UINT id);

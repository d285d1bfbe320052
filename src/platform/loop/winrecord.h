#pragma once
// The record behind a window handle and the table of live handles. Message-only windows
// are plain records; the window layer derives its widget windows from the record and adds
// the widget, the default processing and what goes when the window goes.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/loop/msgwindow.h"

class QTimer;

enum class WinKind : std::uint8_t { Message, Frame, Dialog, Control };

struct PlatformWindow {
    PlatformWindow(WinKind kind, WNDPROC proc, HWND parent);
    virtual ~PlatformWindow();
    PlatformWindow(const PlatformWindow &) = delete;
    PlatformWindow &operator=(const PlatformWindow &) = delete;

    // False once the window's widget went without DestroyWindow.
    virtual bool Alive() const { return true; }
    // DefWindowProc of this kind of window: nothing for a message-only window.
    virtual LRESULT DefaultProc(UINT, WPARAM, LPARAM) { return 0; }
    // After the procedure left a message at 0 (the dialog manager's turn).
    virtual LRESULT Unprocessed(UINT, WPARAM, LPARAM) { return 0; }
    // DestroyWindow, before WM_DESTROY.
    virtual void BeginDestroy() {}

    WinKind kind;
    WNDPROC proc;      // the current procedure (subclassing replaces it)
    WNDPROC classProc; // the kind's built-in procedure
    HWND parent;       // owner of a top-level window; dialog of a control
    int id = 0;        // control id
    std::uint32_t style = 0;
    LPARAM userData = 0;
    std::vector<HWND> children;
    std::map<UINT, std::unique_ptr<QTimer>> timers;
    bool destroying = false;
};

// Enters a new record into the table; DestroyWindow takes it out and deletes it.
HWND AddWindow(PlatformWindow *h);
void RemoveWindow(HWND h);
// Whether h is in the table (loop thread).
bool IsListed(HWND h);
// The number the table gave h when it entered, never given twice; 0 when h is not in
// the table. Safe from any thread: a post keeps it, so that a window created later at
// the same address does not get the message of one that is gone.
std::uint64_t WindowSerial(HWND h);
// The top-level windows owned by h.
std::vector<HWND> OwnedWindows(HWND h);

// Delivers msg to the window's procedure, then to the kind's defaults where the
// procedure left it unprocessed. Used for translated events, posts, timers and
// SendWinMessage.
LRESULT DeliverMessage(HWND h, UINT msg, WPARAM w, LPARAM l);

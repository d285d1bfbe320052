/*
 * Declares the base of the window objects and the functions that tie them to handles. An object
 * starts without a window; CreateWin marks it as pending, and GenericWndProc binds it when a
 * message for an unknown handle arrives. From then on messages run through Dispatch to a handler,
 * and what the handler declines goes to DefaultProc. An existing control can be bound directly
 * with BindWin instead. WM_NCDESTROY ends the binding but leaves the object itself alive for its
 * owner to delete.
 */
#pragma once
// Window objects: one object per window, bound to its handle by the first message the
// window gets; every message becomes a call of a virtual handler (Dispatch). The
// virtual operations keep the classic slot order.
#include <string>
#include <string_view>

#include "platform/winmsg.h"

class QEventLoop;
struct AccelTable;
using HACCEL = const AccelTable *;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// The framework's one window procedure: finds (or binds) the object of h.
LRESULT GenericWndProc(HWND h, UINT msg, WPARAM w, LPARAM l);

// Derived classes override handlers to react to messages, and DefaultProc to change where the
// declined ones go. Replacing Dispatch also replaces the unbinding at WM_NCDESTROY and the end of
// WaitPumping.
class TWin {
public:
    explicit TWin(TWin *parent = nullptr);
    // Not copyable: the table holds object addresses, and a copy's destructor would destroy the
    // window of the original.
    TWin(const TWin &) = delete;
    TWin &operator=(const TWin &) = delete;

    // Destroys a window that still exists, but by then overrides of derived classes no longer run;
    // a class that must see the last messages calls DestroyWin in its own destructor.
    virtual ~TWin();                // 0
    virtual void ShowWin(int mode); // 1
    // The base version uses title and style and ignores the other arguments.
    virtual bool CreateWin(const char *className = nullptr, const char *title = "",
                           unsigned style = 0, unsigned exStyle = 0,
                           void *menu = nullptr);                                      // 2
    virtual void DestroyWin();                                                         // 3
    // For the bool handlers that go through Dispatch, true means handled and false asks for
    // DefaultProc, except in the two query handlers.
    virtual bool OnCommand(WORD notifyCode, WORD id, LPARAM control);                  // 4
    virtual bool OnSysCommand(WPARAM cmd, WORD x, WORD y);                             // 5
    virtual bool OnCreate(LPARAM createData);                                          // 6
    virtual bool OnClose();                                                            // 7
    virtual bool OnNcDestroy();                                                        // 8
    // The result is the answer itself: false refuses the end of the session.
    virtual bool OnQueryEndSession(BOOL flag, LPARAM reason);                          // 9
    virtual bool OnEndSession(BOOL flag, LPARAM reason);                               // 10
    virtual bool OnQueryOpen();                                                        // 11
    virtual bool OnPaint();                                                            // 12
    virtual bool OnNcPaint(WPARAM region);                                             // 13
    virtual bool OnSize(UINT kind, WORD width, WORD height);                           // 14
    virtual bool OnGetMinMaxInfo(LPARAM limits);                                       // 15
    // Ticks with WAIT_TIMER_ID do not arrive here.
    virtual bool OnTimer(WPARAM id, LPARAM callback);                                  // 16
    // A nonzero LRESULT becomes the answer to the message; 0 asks for DefaultProc.
    virtual LRESULT OnSetCursor(HWND under, WORD hitTest, WORD mouseMsg);              // 17
    virtual LRESULT OnMouseMove(WPARAM keys, LPARAM pos);                              // 18
    virtual LRESULT OnNcHitTest(LPARAM pos);                                           // 19
    virtual LRESULT OnMeasureItem(WPARAM id, LPARAM record);                           // 20
    virtual LRESULT OnDrawItem(WPARAM id, LPARAM record);                              // 21
    virtual bool OnMenuSelect(WORD item, WORD flags, LPARAM menu);                     // 22
    virtual bool OnDropFiles(WPARAM drop);                                             // 23
    virtual LRESULT OnNotify(WPARAM id, LPARAM record);                                // 24
    virtual LRESULT OnContextMenu(WPARAM window, WORD x, WORD y);                      // 25
    virtual LRESULT OnHotKey(WPARAM id);                                               // 26
    virtual bool OnScroll(UINT msg, WORD code, WORD pos, LPARAM bar);                  // 27
    virtual bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos);                     // 28
    virtual bool OnInitMenu(UINT msg, WPARAM menu, WORD lo, WORD hi);                  // 29
    virtual LRESULT OnCtlColor(UINT msg, WPARAM dc, LPARAM control);                   // 30
    virtual bool OnFocus(UINT msg, WPARAM other);                                      // 31
    virtual LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l);                        // 32
    virtual int GetItemText(int id, char *buf, int size);                              // 33
    virtual void SetItemText(int id, const char *text);                                // 34
    virtual HWND GetItem(int id);                                                      // 35
    virtual int ShowMessageBox(const char *text, const char *caption, unsigned style); // 36
    virtual void RaiseToTop();                                                         // 37
    virtual void MakeForeground();                                                     // 38
    virtual bool ForceForeground();                                                    // 39
    virtual bool PostMsg(UINT msg, WPARAM w, LPARAM l);                                // 40
    virtual LRESULT SendMsg(UINT msg, WPARAM w, LPARAM l);                             // 41
    virtual LRESULT SendItemMsg(int id, UINT msg, WPARAM w, LPARAM l);                 // 42
    virtual void GetWinRect(RECT *rect);                                               // 43
    virtual void MakeActive();                                                         // 44
    virtual void SetWinText(const char *text);                                         // 45
    virtual void SetWinLong(int index, LPARAM value);                                  // 46
    virtual void SetWinWord(int index, WORD value);                                    // 47
    virtual LPARAM GetWinLong(int index);                                              // 48
    virtual WORD GetWinWord(int index);                                                // 49
    virtual TWin *GetParentWin();                                                      // 50
    virtual void MoveWin(int x, int y, int width, int height, bool repaint);           // 51
    // Handlers run during the call, so the state of the program may differ afterwards. True is
    // also returned without any waiting, for 0 milliseconds or when a wait is already running;
    // false means that the timer could not be started.
    virtual bool WaitPumping(UINT milliseconds);                                       // 52
    virtual bool PumpOne();                                                            // 53
    // True means the message is used up; TSubClassCtl passes the question to its parent object.
    virtual bool FilterMessage(MSG *msg);                                              // 54
    virtual LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);                            // 55
    virtual LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l);                         // 56

    // Before creation x, y, width, height (CreateWin); afterwards, and after the
    // window is gone, the last screen rectangle (left, top, right, bottom).
    RECT rect;
    // Null means no shortcuts; the destructor does not free the table.
    HACCEL hAccel = nullptr;
    // Not owned; CreateWin reads its handle, so the parent object must still exist then.
    TWin *parent;
    bool waiting = false;
    // The search key of the window table; null before binding and after the window is gone.
    HWND hWnd = nullptr;

protected:
    // The nested loop of a running WaitPumping, ended by its timer or a quit.
    QEventLoop *waitLoop = nullptr;
};

// The window table: every bound object, searched by handle.
TWin *FindWin(HWND h);
// win->hWnd must be set before; if the handle is already entered, the earlier object stays.
void AddWin(TWin *win);
// Also withdraws a pending object; one that is neither entered nor pending is ignored.
void RemoveWin(TWin *win);
// There is one pending slot and a later call overwrites it, so call this right before creating the
// window.
void SetPendingWin(TWin *win);
// Records h as win's window and enters it in the table.
void BindWin(TWin *win, HWND h);
// Walks from msg's window up its parents; the first bound object filters it.
bool FilterThroughParents(MSG *msg);

// The timer id of WaitPumping.
constexpr UINT WAIT_TIMER_ID = 32000;

#pragma once
// Window objects: one object per window, bound to its handle by the first message the
// window gets; every message becomes a call of a virtual handler (Dispatch).
#include <string>
#include <string_view>

#include "base/lifewatch.h"
#include "platform/winmsg.h"

class QEventLoop;
struct AccelTable;
using HACCEL = const AccelTable *;
using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

// The framework's one window procedure: finds (or binds) the object of h.
LRESULT GenericWndProc(HWND h, UINT msg, WPARAM w, LPARAM l);

class TWin {
public:
    explicit TWin(TWin *parent = nullptr);
    // Not copyable: the table holds object addresses, and a copy's destructor would destroy the
    // window of the original.
    TWin(const TWin &) = delete;
    TWin &operator=(const TWin &) = delete;

    virtual ~TWin();
    virtual void ShowWin(int mode);
    virtual bool CreateWin(const char *className = nullptr, const char *title = "",
                           unsigned style = 0, unsigned exStyle = 0, void *menu = nullptr);
    virtual void DestroyWin();

    // Message handlers: a handler returns whether it took the message (or a non-zero
    // result); what none takes gets Unhandled.
    virtual bool OnCommand(WORD notifyCode, WORD id, LPARAM control);
    virtual bool OnSysCommand(WPARAM cmd, WORD x, WORD y);
    virtual bool OnCreate(LPARAM createData); // WM_CREATE, or WM_INITDIALOG of a dialog
    virtual bool OnClose();
    virtual bool OnNcDestroy();
    virtual bool OnEndSession(BOOL flag, LPARAM reason);
    virtual bool OnSize(UINT kind, WORD width, WORD height);
    virtual bool OnTimer(WPARAM id, LPARAM callback);
    virtual LRESULT OnMouseMove(WPARAM keys, LPARAM pos);
    virtual bool OnDropFiles(WPARAM drop);
    virtual LRESULT OnNotify(WPARAM id, LPARAM record);
    virtual LRESULT OnContextMenu(WPARAM window, WORD x, WORD y);
    virtual LRESULT OnHotKey(WPARAM id);
    virtual bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos);
    virtual bool OnInitMenu(UINT msg, WPARAM menu, WORD lo, WORD hi);
    virtual bool OnFocus(UINT msg, WPARAM other);
    virtual LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l);

    virtual int GetItemText(int id, char *buf, int size);
    virtual void SetItemText(int id, const char *text);
    virtual HWND GetItem(int id);
    virtual int ShowMessageBox(const char *text, const char *caption, unsigned style);
    virtual void MakeForeground();
    virtual bool ForceForeground();
    virtual bool PostMsg(UINT msg, WPARAM w, LPARAM l);
    virtual LRESULT SendMsg(UINT msg, WPARAM w, LPARAM l);
    virtual LRESULT SendItemMsg(int id, UINT msg, WPARAM w, LPARAM l);
    virtual void GetWinRect(RECT *rect);
    virtual void SetWinText(const char *text);
    virtual void MoveWin(int x, int y, int width, int height, bool repaint);
    virtual bool WaitPumping(UINT milliseconds);
    virtual bool FilterMessage(MSG *msg);
    // The one table from messages to handlers, for windows, controls and dialogs.
    virtual LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l);
    virtual LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l);

    // Code that runs a nested loop (a modal dialog, a message box, a wait) in which the
    // window object may be deleted takes a token first and asks it afterwards.
    LifeWatch::Token WatchLife() const { return life.Watch(); }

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
    // What a message that no handler took gets: the default procedure of the window.
    virtual LRESULT Unhandled(UINT msg, WPARAM w, LPARAM l);
    // The nested loop of a running WaitPumping, ended by its timer or a quit.
    QEventLoop *waitLoop = nullptr;

private:
    LifeWatch life;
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

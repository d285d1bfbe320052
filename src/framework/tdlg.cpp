/*
 * Opens a dialog from its template, modeless or modal, and hands its window messages to the
 * handlers of the object. Both ways of opening announce the object with SetPendingWin before the
 * window exists and withdraw it with RemoveWin when creation fails. CloseDlg picks the closing
 * call that fits the mode. WM_NCDESTROY ends the cycle: it stores the rectangle and clears hWnd,
 * so the object can be opened again.
 */
#include "framework/tdlg.h"

#include <QEventLoop>

#include "platform/gui/accel.h"
#include "platform/gui/dlgtemplate.h"
#include "platform/gui/window.h"

TDlg::TDlg(const DlgTemplate &tmpl, TWin *parent) : TWin(parent), dlgTemplate(&tmpl) {}

TDlg::~TDlg() {
    // A virtual call from a destructor reaches TDlg's own CloseDlg, never an override in a derived
    // class.
    if (IsWindow(hWnd))
        CloseDlg(0);
}

int TDlg::TemplateId() const {
    return dlgTemplate->id;
}

void TDlg::DestroyWin() {
    CloseDlg(0);
}

bool TDlg::OnCommand(WORD, WORD id, LPARAM) {
    // The affirmative buttons close with 1 and the others with 0, which becomes the result of a
    // modal run. False tells an overriding class that the id was not handled here.
    switch (id) {
    case 1: // OK
    case 6: // Yes
        CloseDlg(1);
        return true;
    case 2: // Cancel
    case 7: // No
        CloseDlg(0);
        return true;
    default:
        return false;
    }
}

bool TDlg::OnCreate(LPARAM) {
    return true;
}
bool TDlg::OnQueryOpen() {
    return false;
}

bool TDlg::FilterMessage(MSG *msg) {
    // Accelerators come first in both modes, so a key they take never reaches the dialog-key
    // handling. That second step is asked for here only when the dialog is modeless.
    if (hAccel && TranslateAccelerator(hWnd, hAccel, *msg))
        return true;
    return !modal && IsDialogMessage(hWnd, *msg);
}

bool TDlg::CreateModeless(void *) {
    // Messages such as WM_INITDIALOG arrive while the window is still being created, before the
    // handle is returned, so the object must be announced first.
    SetPendingWin(this);
    HWND h = CreateDialogWindow(*dlgTemplate, parent ? parent->hWnd : nullptr, &GenericWndProc, 0);
    if (!h) {
        RemoveWin(this);
        return false;
    }
    hWnd = h;
    return true;
}

LRESULT TDlg::RunModal() {
    SetPendingWin(this);
    // Set before the call, which lasts as long as the dialog: CloseDlg reads it meanwhile to
    // choose EndDialog over DestroyWindow.
    modal = true;
    LRESULT r = DialogBoxModal(*dlgTemplate, parent ? parent->hWnd : nullptr, &GenericWndProc, 0);
    modal = false;
    // -1 means that no dialog came up, so no WM_NCDESTROY will take the object out of the list.
    if (r == -1)
        RemoveWin(this);
    return r;
}

void TDlg::CloseDlg(LRESULT result) {
    if (!IsWindow(hWnd))
        return;
    if (modal)
        EndDialog(hWnd, result);
    else
        DestroyWindow(hWnd);
}

LRESULT TDlg::Dispatch(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_INITDIALOG:
        return OnCreate(l);
    case WM_SIZE:
        OnSize(UINT(w), WORD(LOWORD(l)), WORD(HIWORD(l)));
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        OnFocus(msg, w);
        return 0;
    case WM_PAINT:
        OnPaint();
        return 0;
    case WM_CLOSE:
        OnClose();
        return 0;
    case WM_QUERYENDSESSION:
        // The answer is turned round: true from the handler gives 0, which refuses the end of the
        // session.
        return OnQueryEndSession(BOOL(w), l) ? 0 : 1;
    case WM_QUERYOPEN:
        return OnQueryOpen();
    case WM_ENDSESSION:
        OnEndSession(BOOL(w), l);
        return 0;
    case WM_SETCURSOR:
        return OnSetCursor(HWND(w), WORD(LOWORD(l)), WORD(HIWORD(l)));
    case WM_GETMINMAXINFO:
        OnGetMinMaxInfo(l);
        return 0;
    case WM_DRAWITEM:
        return OnDrawItem(w, l);
    case WM_MEASUREITEM:
        return OnMeasureItem(w, l);
    case WM_NOTIFY:
        return OnNotify(w, l);
    case WM_CONTEXTMENU:
        return OnContextMenu(w, WORD(LOWORD(l)), WORD(HIWORD(l)));
    case WM_NCDESTROY:
        // The rectangle and OnNcDestroy still need the handle, so hWnd is cleared last.
        GetWinRect(&rect);
        OnNcDestroy();
        RemoveWin(this);
        hWnd = nullptr;
        return 0;
    case WM_NCHITTEST:
        return OnNcHitTest(l);
    case WM_NCPAINT:
        OnNcPaint(w);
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
        OnMouseButton(msg, w, l);
        return 0;
    case WM_COMMAND:
        OnCommand(WORD(HIWORD(w)), WORD(LOWORD(w)), l);
        return 0;
    case WM_SYSCOMMAND:
        OnSysCommand(w, WORD(LOWORD(l)), WORD(HIWORD(l)));
        return 0;
    case WM_TIMER:
        if (w == WAIT_TIMER_ID) {
            // This timer ends a running wait loop. A tick that comes when no loop waits removes
            // the timer, and OnTimer sees neither.
            if (waitLoop)
                waitLoop->exit(0);
            else
                KillTimer(hWnd, WAIT_TIMER_ID);
            return 0;
        }
        OnTimer(w, l);
        return 0;
    case WM_HSCROLL:
    case WM_VSCROLL:
        OnScroll(msg, WORD(LOWORD(w)), WORD(HIWORD(w)), l);
        return 0;
    case WM_INITMENU:
    case WM_INITMENUPOPUP:
        OnInitMenu(msg, w, WORD(LOWORD(l)), WORD(HIWORD(l)));
        return 0;
    case WM_MENUSELECT:
        OnMenuSelect(WORD(LOWORD(w)), WORD(HIWORD(w)), l);
        return 0;
    case WM_MOUSEMOVE:
        return OnMouseMove(w, l);
    case WM_DROPFILES:
        OnDropFiles(w);
        return 0;
    case WM_HOTKEY:
        return OnHotKey(w);
    default:
        if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC)
            return OnCtlColor(msg, w, l);
        // These are the ranges for private window messages and for registered ones; anything else
        // unhandled gives 0.
        if ((msg >= WM_USER && msg <= 0x7FFF) || (msg >= 0xC000 && msg <= 0xFFFF))
            return OnAppMessage(msg, w, l);
        return 0;
    }
}

LRESULT TDlg::DefaultProc(UINT msg, WPARAM w, LPARAM l) {
    return DefWindowProc(hWnd, msg, w, l);
}

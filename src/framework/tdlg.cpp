#include "framework/tdlg.h"

#include "platform/gui/accel.h"
#include "platform/gui/dlgtemplate.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"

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

LRESULT TDlg::Unhandled(UINT msg, WPARAM w, LPARAM) {
    if (msg != WM_COMMAND)
        return 0;
    switch (LOWORD(w)) {
    case IDOK:
    case IDYES:
        CloseDlg(1);
        break;
    case IDCANCEL:
    case IDNO:
        CloseDlg(0);
        break;
    default:
        break;
    }
    return 0;
}

bool TDlg::OnCreate(LPARAM) {
    return true;
}

bool TDlg::FilterMessage(MSG *msg) {
    // Accelerators come first in both modes, so a key they take never reaches the dialog-key
    // handling. That second step is asked for here only when the dialog is modeless.
    if (hAccel && TranslateAccelerator(hWnd, hAccel, *msg))
        return true;
    return !modal && IsDialogMessage(hWnd, *msg);
}

bool TDlg::CreateModeless(void *) {
    return Create(true);
}

bool TDlg::CreateHidden() {
    return Create(false);
}

bool TDlg::Create(bool shown) {
    SetPendingWin(this);
    HWND h = CreateDialogWindow(*dlgTemplate, parent ? parent->hWnd : nullptr, &GenericWndProc, 0,
                                shown);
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

#pragma once
// A window handle with a Qt widget: the handle's record (procedure, id, owner, styles,
// timers, children) plus the widget and what the dialog manager keeps. Qt events on the
// widget become calls of the procedure.
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <chrono>

#include "platform/gui/dlgtemplate.h"
#include "platform/loop/winrecord.h"

class QMimeData;

// The Qt event being translated right now: a default procedure that sees its message
// lets Qt go on with the event instead of swallowing it.
struct EventCall {
    UINT message;
    bool passOn = false;
};

// The nested loop of one modal dialog and the result that ends it.
struct ModalState {
    QEventLoop loop;
    LRESULT result = 0;
    bool ended = false;
};

// A frame, dialog or control. Its widget goes with it (a control's with its dialog).
struct WidgetWindow : PlatformWindow {
    WidgetWindow(QWidget *widget, WinKind kind, WNDPROC proc, HWND parent);
    ~WidgetWindow() override;
    bool Alive() const override { return bool(widget); }
    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l) override;
    LRESULT Unprocessed(UINT msg, WPARAM w, LPARAM l) override;
    void BeginDestroy() override;

    QPointer<QWidget> widget;
    CtlKind ctl = CtlKind::Static; // controls only
    EventCall *current = nullptr;
    ModalState *modal = nullptr; // modal dialogs while they run
    int defaultId = 0;           // dialogs: the command of Enter
    // Where coming forward is a request (Wayland): one is open, and when the last was
    // granted.
    bool activationAsked = false;
    std::chrono::steady_clock::time_point grantedAt{};
};

// Creates the record for widget (which it does not own) and registers the handle.
WidgetWindow *NewPlatformWindow(QWidget *widget, WinKind kind, WNDPROC proc, HWND parent);
// The widget part of h; nullptr for a message-only window or no handle.
WidgetWindow *AsWidgetWindow(HWND h);

// A scroll area's viewport gets the mouse events of its control h.
void AttachViewport(HWND h, QWidget *viewport);

// The handle a widget (or a control's viewport) belongs to, or nullptr.
HWND WidgetHwnd(const QObject *widget);

// Files dropped or pasted at h (a window or one of its controls) go, as WM_DROPFILES,
// to the window that holds h when it accepts files. False when data holds no local file
// or that window takes none: the widget then deals with data itself.
bool DeliverFiles(HWND h, const QMimeData *data);
QWidget *HwndWidget(HWND h);
// The window a widget lies in: the nearest handle at or above it, never beyond a window
// of Qt's own (a message box, a file or font dialog owned by one of ours keeps its keys
// and focus to itself); nullptr in such a window.
HWND EnclosingHwnd(const QObject *widget);

// A dialog built from tmpl as a child widget of container (a row of our own controls in
// a chooser of Qt's); proc gets WM_INITDIALOG (lParam: initParam). Destroy it before
// the container goes.
HWND CreateEmbeddedDialog(const DlgTemplate &tmpl, QWidget *container, WNDPROC proc,
                          LPARAM initParam);

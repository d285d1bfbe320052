#pragma once
// The object behind a window handle: a Qt widget, the window procedure that receives
// its messages, and what the classic window manager kept per window (id, owner, styles,
// timers, children). Qt events on the widget become calls of the procedure.
#include <QEventLoop>
#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <vector>

#include "platform/gui/dlgtemplate.h"
#include "platform/winmsg.h"

class QMimeData;
class QTimer;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);

enum class WinKind : std::uint8_t { Frame, Dialog, Control };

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

struct PlatformWindow {
    QPointer<QWidget> widget;
    WinKind kind = WinKind::Frame;
    CtlKind ctl = CtlKind::Static; // controls only
    WNDPROC proc = nullptr;        // the current procedure (subclassing replaces it)
    WNDPROC classProc = nullptr;   // the kind's built-in procedure
    HWND parent = nullptr;         // owner of a top-level window; dialog of a control
    int id = 0;                    // control id
    std::uint32_t style = 0;
    LPARAM userData = 0;
    std::vector<HWND> children;
    std::map<UINT, std::unique_ptr<QTimer>> timers;
    EventCall *current = nullptr;
    bool destroying = false;
    ModalState *modal = nullptr; // modal dialogs while they run
    int defaultId = 0;           // dialogs: the command of Enter
};

// Creates the record for widget (which it does not own) and registers the handle.
HWND NewPlatformWindow(QWidget *widget, WinKind kind, WNDPROC proc, HWND parent);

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

// Delivers msg to the window's procedure, then the kind's defaults where the
// procedure left it unprocessed. Used for translated Qt events and SendWinMessage.
LRESULT DeliverMessage(HWND h, UINT msg, WPARAM w, LPARAM l);

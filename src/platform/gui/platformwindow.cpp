/*
 * Joins the classic window calls to Qt widgets in both directions. Each widget carries its window
 * handle in a property, and one shared event filter turns its Qt events into messages for the
 * window procedure; what the procedure leaves to DefaultProc goes back to Qt. The functions below
 * the filter do the reverse and turn calls on a handle into calls on the widget. A procedure may
 * destroy its own window during a message, so the code tests the handle again before using it
 * afterwards.
 */
#include "platform/gui/platformwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QMouseEvent>
#include <QScreen>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <utility>

#include "platform/gui/dropfiles.h"
#include "platform/gui/keys.h"
#include "platform/gui/menu.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/loop/msgwindow.h"
#include "platform/loop/winpost.h"

namespace {
constexpr const char *HWND_PROPERTY = "quillHwnd";

// The window last activated or brought forward, used by GetForegroundWindow when Qt names none.
// The destructor of WidgetWindow clears it.
HWND foregroundWin = nullptr;
int foregroundIsRequest = -1; // -1 until the platform is known

// Raises and activates h's window (X11); where that is only a request, asks for it and
// notes the question so that the grant is seen when it comes.
void BringForward(WidgetWindow *h, QWidget *w) {
    if (ForegroundIsRequest()) {
        h->activationAsked = true;
        w->activateWindow(); // QWindow::requestActivate: xdg-activation on Wayland
        return;
    }
    w->raise();
    w->activateWindow();
    foregroundWin = h;
}

// Once the window manager has put an owner back on screen, the visible windows it owns
// (a dialog waiting on it) go above it again; then the watch ends.
class RaiseOwnedWhenExposed : public QObject {
public:
    // A child of the owner widget, so it goes with the owner if the expose never comes. ShowWindow
    // installs it on the native window, since that is where Qt delivers expose events.
    explicit RaiseOwnedWhenExposed(QWidget *owner) : QObject(owner), owner(owner) {}
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::Expose && owner->windowHandle()->isExposed()) {
            for (QWidget *owned : QApplication::topLevelWidgets())
                if (owned->parentWidget() == owner && owned->isVisible()) {
                    owned->raise();
                    owned->activateWindow();
                }
            // Deferred, because the object is still running its own filter function.
            deleteLater();
        }
        return false;
    }

private:
    QWidget *owner;
};

// Each coordinate keeps its low 16 bits. On a screen left of the primary one x may be -5, which is
// packed as 0xFFFB and read back as -5 by GET_X_LPARAM.
LPARAM PackPoint(QPoint p) {
    return MAKELPARAM(unsigned(p.x()), unsigned(p.y()));
}

// Qt leaves the button being released out of buttons(), so a WM_LBUTTONUP does not carry
// MK_LBUTTON, just as in the classic message.
WPARAM MouseKeys(const QMouseEvent *ev) {
    WPARAM keys = 0;
    Qt::MouseButtons b = ev->buttons();
    if (b & Qt::LeftButton)
        keys |= MK_LBUTTON;
    if (b & Qt::RightButton)
        keys |= MK_RBUTTON;
    if (b & Qt::MiddleButton)
        keys |= MK_MBUTTON;
    if (ev->modifiers() & Qt::ShiftModifier)
        keys |= MK_SHIFT;
    if (ev->modifiers() & Qt::ControlModifier)
        keys |= MK_CONTROL;
    return keys;
}

// Gives 0 for the middle and the extra buttons, and the filter then leaves the event to Qt.
UINT MouseMessage(QEvent::Type type, Qt::MouseButton button) {
    bool left = button == Qt::LeftButton;
    if (!left && button != Qt::RightButton)
        return 0;
    switch (type) {
    case QEvent::MouseButtonPress:
        return left ? WM_LBUTTONDOWN : WM_RBUTTONDOWN;
    case QEvent::MouseButtonRelease:
        return left ? WM_LBUTTONUP : WM_RBUTTONUP;
    case QEvent::MouseButtonDblClick:
        return left ? WM_LBUTTONDBLCLK : WM_RBUTTONDBLCLK;
    default:
        return 0;
    }
}

// Runs msg through h's procedure on behalf of a Qt event; true when Qt must not go on.
bool Translate(WidgetWindow *h, UINT msg, WPARAM w, LPARAM l) {
    // DefaultProc marks this record when the message gets as far as the default handling; a
    // procedure that answers without it has eaten the event. The outer record is kept because a
    // handler can run a nested loop in which the same window gets further events.
    EventCall call{msg};
    EventCall *outer = h->current;
    h->current = &call;
    DeliverMessage(h, msg, w, l);
    // The window is gone, so its current field must not be written, and Qt must not go on with the
    // event.
    if (!IsWindow(h))
        return true;
    h->current = outer;
    return !call.passOn;
}

std::vector<std::string> LocalFiles(const QMimeData *data) {
    std::vector<std::string> paths;
    if (data)
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths.push_back(url.toLocalFile().toStdString());
    return paths;
}

// The window whose controls include h (or h itself), when it accepts files.
WidgetWindow *FileTarget(HWND h) {
    while (h && h->kind == WinKind::Control)
        h = h->parent;
    WidgetWindow *target = AsWidgetWindow(h);
    return target && target->widget && target->widget->acceptDrops() ? target : nullptr;
}

// Qt events of one window, as the classic messages.
class WinEventFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject *obj, QEvent *ev) override {
        WidgetWindow *h = AsWidgetWindow(WidgetHwnd(obj));
        if (!h || h->destroying)
            return false;
        bool control = h->kind == WinKind::Control;
        // A control has its events translated only while its procedure has been replaced; other
        // controls keep Qt's behaviour.
        bool subclassed = h->proc != h->classProc;
        if (control && !subclassed)
            return false;
        // The viewport of a control carries the same handle. Focus, size, state, close and
        // activation are taken from the window's own widget alone, or they would be reported for
        // the viewport as well.
        bool self = obj == h->widget.data();
        switch (ev->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick: {
            auto *me = static_cast<QMouseEvent *>(ev);
            UINT msg = MouseMessage(ev->type(), me->button());
            if (!msg)
                return false;
            // Taken through global coordinates, because obj may be the viewport, whose origin can
            // differ from the widget's.
            QPoint p = h->widget->mapFromGlobal(me->globalPosition().toPoint());
            ModifierScope scope(int(me->modifiers()));
            bool eaten = Translate(h, msg, MouseKeys(me), PackPoint(p));
            if (msg == WM_RBUTTONUP)
                rightEaten = eaten;
            return eaten;
        }
        case QEvent::MouseMove: {
            auto *me = static_cast<QMouseEvent *>(ev);
            QPoint p = h->widget->mapFromGlobal(me->globalPosition().toPoint());
            return Translate(h, WM_MOUSEMOVE, MouseKeys(me), PackPoint(p));
        }
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            // The result is ignored: the procedure is told, but Qt must still do its own focus
            // handling.
            if (self)
                Translate(h, ev->type() == QEvent::FocusIn ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
            return false;
        case QEvent::ContextMenu: {
            auto *ce = static_cast<QContextMenuEvent *>(ev);
            if (control) // a subclassed control reports its own right button
                return ce->reason() == QContextMenuEvent::Mouse && rightEaten;
            QWidget *child = h->widget->childAt(ce->pos());
            HWND target = child ? WidgetHwnd(child) : nullptr;
            // The widget under the pointer may be an inner part of a control, so the climb goes on
            // to the nearest one with a handle. Without any, the window itself is the target.
            for (QObject *o = child; o && !target; o = o->parent())
                target = WidgetHwnd(o);
            // A request from the keyboard has no pointer position and is marked with -1, which
            // DefaultProc looks for.
            LPARAM pos =
                ce->reason() == QContextMenuEvent::Mouse ? PackPoint(ce->globalPos()) : LPARAM(-1);
            Translate(h, WM_CONTEXTMENU, WPARAM(target ? target : h), pos);
            return true;
        }
        case QEvent::Resize:
            if (self && !control) {
                QSize s = static_cast<QResizeEvent *>(ev)->size();
                WPARAM kind = h->widget->isMaximized() ? SIZE_MAXIMIZED : SIZE_RESTORED;
                Translate(h, WM_SIZE, kind, MAKELPARAM(unsigned(s.width()), unsigned(s.height())));
            }
            return false;
        case QEvent::WindowStateChange:
            if (self && !control && h->widget->isMinimized())
                Translate(h, WM_SIZE, SIZE_MINIMIZED, 0);
            return false;
        case QEvent::Close:
            if (!self || control)
                return false;
            // Ignored first, so that Qt does not hide the widget by itself. The procedure may
            // refuse the close or ask the user.
            ev->ignore();
            Translate(h, WM_CLOSE, 0, 0);
            return true; // the window goes only through DestroyWindow
        case QEvent::WindowActivate:
            if (self && !control) {
                foregroundWin = h;
                // The question is cleared as it is answered, so only the first activation after a
                // request is stamped; later ones leave grantedAt as it is.
                if (std::exchange(h->activationAsked, false))
                    h->grantedAt = std::chrono::steady_clock::now();
            }
            return false;
        // A control that takes drops itself (a text field) hands files on through
        // DeliverFiles; others leave them to the window, as Qt passes them up.
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *de = static_cast<QDropEvent *>(ev);
            // A drag without local files, such as a web link, is left to Qt.
            if (control || !FileTarget(h) || LocalFiles(de->mimeData()).empty())
                return false;
            de->acceptProposedAction();
            return true;
        }
        case QEvent::Drop: {
            auto *de = static_cast<QDropEvent *>(ev);
            if (control || !DeliverFiles(h, de->mimeData()))
                return false;
            de->acceptProposedAction();
            return true;
        }
        default:
            return false;
        }
    }

private:
    bool rightEaten = false;
};

WinEventFilter *EventFilter() {
    // Belongs to the application object, so the first window must be created after it.
    static WinEventFilter *filter = new WinEventFilter(qApp);
    return filter;
}
} // namespace

WidgetWindow::WidgetWindow(QWidget *widget, WinKind kind, WNDPROC proc, HWND parent)
    : PlatformWindow(kind, proc, parent), widget(widget) {}

WidgetWindow::~WidgetWindow() {
    if (foregroundWin == this)
        foregroundWin = nullptr;
    if (QWidget *w = widget.data()) {
        // From here on WidgetHwnd finds no handle on the widget, which may outlive this object.
        w->setProperty(HWND_PROPERTY, QVariant());
        if (kind != WinKind::Control) {
            w->hide();
            // Deferred, since the destruction may have started inside one of this widget's own
            // events. The widget of a control is not deleted here.
            w->deleteLater();
        }
    }
}

void WidgetWindow::BeginDestroy() {
    // The record lies on the stack of Translate and must not be reached once destruction has
    // begun.
    current = nullptr;
    if (modal && !modal->ended) // destroyed from outside: its loop ends
        EndDialog(this, 0);
}

WidgetWindow *NewPlatformWindow(QWidget *widget, WinKind kind, WNDPROC proc, HWND parent) {
    auto *h = new WidgetWindow(widget, kind, proc, parent);
    // AddWindow comes before the filter is installed, so the handle is registered when the first
    // event looks it up.
    widget->setProperty(HWND_PROPERTY, QVariant::fromValue(quintptr(AddWindow(h))));
    widget->installEventFilter(EventFilter());
    return h;
}

// The cast relies on every window that is not of the Message kind being a WidgetWindow; a new kind
// built on another class would break it.
WidgetWindow *AsWidgetWindow(HWND h) {
    return h && h->kind != WinKind::Message ? static_cast<WidgetWindow *>(h) : nullptr;
}

// A scroll area gets its mouse events on its viewport, which therefore needs both the handle and
// the filter.
void AttachViewport(HWND h, QWidget *viewport) {
    viewport->setProperty(HWND_PROPERTY, QVariant::fromValue(quintptr(h)));
    viewport->installEventFilter(EventFilter());
}

bool DeliverFiles(HWND h, const QMimeData *data) {
    WidgetWindow *target = FileTarget(h);
    std::vector<std::string> paths = LocalFiles(data);
    if (!target || paths.empty())
        return false;
    DropFilesData drop{std::move(paths)}; // valid while the message is handled
    Translate(target, WM_DROPFILES, WPARAM(&drop), 0);
    // True means that the files were handed over, whatever the procedure made of them.
    return true;
}

HWND WidgetHwnd(const QObject *widget) {
    if (!widget)
        return nullptr;
    QVariant v = widget->property(HWND_PROPERTY);
    if (!v.isValid())
        return nullptr;
    auto h = reinterpret_cast<HWND>(v.value<quintptr>());
    // A viewport can still hold the number of a destroyed window, as only the main widget's
    // property is cleared. This test turns it into nullptr.
    return IsWindow(h) ? h : nullptr;
}

HWND EnclosingHwnd(const QObject *widget) {
    for (const QObject *o = widget; o; o = o->parent()) {
        if (HWND h = WidgetHwnd(o))
            return h;
        // The climb ends at a top-level widget without a handle. A Qt message box over one of our
        // windows is a child of that window's widget, but keys pressed in the box must not count
        // as the window's.
        if (o->isWidgetType() && static_cast<const QWidget *>(o)->isWindow())
            return nullptr;
    }
    return nullptr;
}

QWidget *HwndWidget(HWND h) {
    WidgetWindow *w = AsWidgetWindow(h);
    return w && IsWindow(h) ? w->widget.data() : nullptr;
}

namespace {
// What the dialog manager does with a message the dialog procedure left alone.
LRESULT DefDialogProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_CLOSE:
        // A close turns into the cancel command, number 2, so that the dialog procedure does its
        // usual work on cancelling. Nothing is destroyed here.
        SendWinMessage(h, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
        return 0;
    default:
        return DefWindowProc(h, msg, w, l);
    }
}
} // namespace

LRESULT WidgetWindow::Unprocessed(UINT msg, WPARAM w, LPARAM l) {
    return kind == WinKind::Dialog ? DefDialogProc(this, msg, w, l) : 0;
}

LRESULT WidgetWindow::DefaultProc(UINT msg, WPARAM w, LPARAM l) {
    WidgetWindow *h = this; // may be destroyed below
    // Only the very message that Translate is delivering lets Qt go on. A different message sent
    // from within the handler also ends up here and must not change that answer.
    bool fromQt = h->current && h->current->message == msg;
    if (fromQt)
        h->current->passOn = true;
    switch (msg) {
    case WM_CLOSE:
        // The object may be deleted by this call, so no member is touched after it.
        DestroyWindow(h);
        return 0;
    case WM_RBUTTONUP:
        // Qt reports the context request of its own events separately.
        if (!fromQt) {
            QPoint p = h->widget->mapToGlobal(QPoint(GET_X_LPARAM(l), GET_Y_LPARAM(l)));
            SendWinMessage(h, WM_CONTEXTMENU, WPARAM(h), PackPoint(p));
        }
        return 0;
    case WM_CONTEXTMENU:
        // Passed up with w unchanged, so the parent still learns which control was clicked.
        if (h->kind == WinKind::Control && h->parent)
            return SendWinMessage(h->parent, WM_CONTEXTMENU, w, l);
        if (HWND(w) == h) { // the background offers the system menu
            POINT p = l == -1 ? GetCursorPos() : POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
            TrackSystemMenu(h, p.x, p.y);
        }
        return 0;
    case WM_SYSCOMMAND:
        // The low four bits of the classic command are reserved for the system, so they are masked
        // off before comparing.
        switch (w & 0xFFF0) {
        case SC_CLOSE:
            // Goes through WM_CLOSE instead of destroying at once, so the procedure can still
            // object.
            SendWinMessage(h, WM_CLOSE, 0, 0);
            break;
        case SC_MINIMIZE:
            ShowWindow(h, SW_MINIMIZE);
            break;
        case SC_MAXIMIZE:
            ShowWindow(h, SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            ShowWindow(h, SW_RESTORE);
            break;
        default:
            break;
        }
        return 0;
    case WM_QUERYENDSESSION:
        return 1;
    case WM_SETTEXT:
        if (h->kind == WinKind::Control)
            return 0;
        h->widget->setWindowTitle(QString::fromUtf8(reinterpret_cast<const char *>(l)));
        return 1;
    case WM_GETTEXTLENGTH:
        // Counted in UTF-8 bytes, not characters: the title 关闭 has length 6.
        return LRESULT(h->widget->windowTitle().toUtf8().size());
    case WM_GETTEXT:
        return CopyOut(h->widget->windowTitle(), reinterpret_cast<char *>(l), w);
    default:
        return 0;
    }
}

HWND CreateFrameWindow(WNDPROC proc, HWND owner, std::string_view title, unsigned style, int x,
                       int y, int width, int height, LPARAM createData) {
    QWidget *parent = HwndWidget(owner);
    auto *widget = new QWidget(parent, Qt::Window);
    widget->setWindowTitle(QString::fromUtf8(title.data(), qsizetype(title.size())));
    // The size counts only when both parts are given: a width of 300 with CW_USEDEFAULT as height
    // leaves the choice to Qt. The position follows the same rule.
    if (width != CW_USEDEFAULT && height != CW_USEDEFAULT)
        widget->resize(std::max(width, 1), std::max(height, 1));
    if (x != CW_USEDEFAULT && y != CW_USEDEFAULT)
        widget->move(x, y);
    HWND h = NewPlatformWindow(widget, WinKind::Frame, proc ? proc : &DefWindowProc, owner);
    h->style = style;
    // The handle is registered by now, so the procedure can use it in WM_CREATE. An answer of -1
    // cancels the creation.
    if (DeliverMessage(h, WM_CREATE, 0, createData) == -1) {
        DestroyWindow(h);
        return nullptr;
    }
    // The procedure may have destroyed the window during WM_CREATE, and showing it can run
    // handlers too, hence the second test on return.
    if (IsWindow(h) && (style & WS_VISIBLE))
        ShowWindow(h, (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW);
    return IsWindow(h) ? h : nullptr;
}

HWND GetDlgItem(HWND dlg, int id) {
    if (!IsWindow(dlg))
        return nullptr;
    // Looks at direct children only; with equal ids the first one wins.
    for (HWND c : dlg->children)
        if (c->id == id)
            return c;
    return nullptr;
}

int GetDlgCtrlID(HWND h) {
    return IsWindow(h) ? h->id : 0;
}

bool ShowWindow(HWND h, int cmd) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return false;
    bool wasVisible = w->isVisible();
    switch (cmd) {
    case SW_HIDE:
        w->hide();
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        w->showMinimized();
        break;
    case SW_SHOWMAXIMIZED:
        w->showMaximized();
        break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        if (w->isMinimized()) {
            // A window the window manager minimized stays in the task bar on Qt's restore;
            // mapped anew it comes back, and the windows it owns go above it again.
            w->hide();
            w->showNormal();
            if (QWindow *handle = w->windowHandle())
                handle->installEventFilter(new RaiseOwnedWhenExposed(w));
            break;
        }
        w->showNormal();
        break;
    default:
        w->show();
        break;
    }
    if (cmd != SW_HIDE && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWNA &&
        h->kind != WinKind::Control)
        BringForward(AsWidgetWindow(h), w);
    // Tells whether the window was visible before the call, not whether the call worked.
    return wasVisible;
}

bool IsWindowVisible(HWND h) {
    QWidget *w = HwndWidget(h);
    return w && w->isVisible();
}

bool IsIconic(HWND h) {
    QWidget *w = HwndWidget(h);
    return w && w->isMinimized();
}

bool EnableWindow(HWND h, bool enable) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return false;
    // The result is the former state: true when the window had been disabled. A caller can use it
    // to put that state back.
    bool wasDisabled = !w->isEnabled();
    w->setEnabled(enable);
    return wasDisabled;
}

bool IsWindowEnabled(HWND h) {
    QWidget *w = HwndWidget(h);
    return w && w->isEnabled();
}

HWND SetFocus(HWND h) {
    // Read before the change, as the result is the window that had the focus until now.
    HWND old = GetFocus();
    if (QWidget *w = HwndWidget(h))
        w->setFocus(Qt::OtherFocusReason);
    return old;
}

HWND GetFocus() {
    // The focus may be on an inner widget of a control, so the nearest enclosing window is given.
    return EnclosingHwnd(QApplication::focusWidget());
}

bool SetForegroundWindow(HWND h) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return false;
    BringForward(AsWidgetWindow(h), w);
    return true;
}

std::chrono::steady_clock::time_point ForegroundGrantedAt(HWND h) {
    WidgetWindow *ww = AsWidgetWindow(h);
    // A window that was never granted an activation gives the clock's zero point.
    return ww ? ww->grantedAt : std::chrono::steady_clock::time_point{};
}

bool ForegroundIsRequest() {
    // Asked once, on the first call, and kept as 0 or 1. SetForegroundIsRequestForTest overrides
    // the answer at any time.
    if (foregroundIsRequest < 0)
        foregroundIsRequest = QGuiApplication::platformName().startsWith("wayland");
    return foregroundIsRequest > 0;
}

void SetForegroundIsRequestForTest(bool request) {
    foregroundIsRequest = request;
}

HWND GetForegroundWindow() {
    if (QWidget *w = QApplication::activeWindow())
        if (HWND h = WidgetHwnd(w))
            return h;
    // Qt's active window may be one without a handle, such as a message box; the last window in
    // front stands in for it.
    return IsWindow(foregroundWin) ? foregroundWin : nullptr;
}

bool BringWindowToTop(HWND h) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return false;
    w->raise();
    return true;
}

bool GetWindowRect(HWND h, RECT *rect) {
    QWidget *w = HwndWidget(h);
    if (!w || !rect)
        return false;
    // A top-level window is measured with its frame, a control by its own area on the screen. The
    // right and bottom edges lie just outside: left 10 and width 100 give 110, where
    // QRect::right() would give 109.
    QRect r = w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint()), w->size());
    *rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    return true;
}

bool GetClientRect(HWND h, RECT *rect) {
    QWidget *w = HwndWidget(h);
    if (!w || !rect)
        return false;
    *rect = {0, 0, w->width(), w->height()};
    return true;
}

bool MoveWindow(HWND h, int x, int y, int width, int height, bool) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return false;
    if (w->isWindow()) {
        // Width and height are the frame's; Qt sizes the client area.
        QRect frame = w->frameGeometry(), client = w->geometry();
        // With a frame of 820 by 640 around a client area of 800 by 600, dw is 20 and dh is 40, so
        // a request for 400 by 300 sizes the client area to 380 by 260.
        int dw = frame.width() - client.width(), dh = frame.height() - client.height();
        w->resize(std::max(width - dw, 1), std::max(height - dh, 1));
        w->move(x, y);
    } else {
        // For a control x and y are relative to the parent widget, not to the screen.
        w->setGeometry(x, y, width, height);
    }
    return true;
}

RECT GetWorkArea() {
    QScreen *s = QGuiApplication::primaryScreen();
    QRect r = s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool SetWindowText(HWND h, std::string_view utf8) {
    // Sent as a message so that the window procedure can take part. The temporary string lives
    // until the send has returned, so a handler must copy the text to keep it.
    return SendWinMessage(h, WM_SETTEXT, 0, LPARAM(std::string(utf8).c_str())) != 0;
}

std::string GetWindowText(HWND h) {
    if (!IsWindow(h))
        return {};
    // One byte more than the length, for the terminating zero. The string is then cut to the count
    // that WM_GETTEXT reports, and a negative answer gives an empty text.
    std::string buf(size_t(SendWinMessage(h, WM_GETTEXTLENGTH, 0, 0)) + 1, '\0');
    LRESULT n = SendWinMessage(h, WM_GETTEXT, buf.size(), LPARAM(buf.data()));
    buf.resize(size_t(std::max<LRESULT>(n, 0)));
    return buf;
}

void DragAcceptFiles(HWND h, bool accept) {
    // FileTarget checks this same flag, so files dropped on a control reach its window only while
    // the window accepts them.
    if (QWidget *w = HwndWidget(h))
        w->setAcceptDrops(accept);
}

void SetWindowCursor(HWND h, PointerShape shape) {
    if (QWidget *w = HwndWidget(h))
        w->setCursor(shape == PointerShape::SizeNS ? Qt::SizeVerCursor : Qt::ArrowCursor);
}

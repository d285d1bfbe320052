/*
 * Turns dialog templates into live windows and runs the modal ones. The three creation calls share
 * BuildDialog, which makes the widget and its controls, sends WM_INITDIALOG and then shows the
 * result. A modal dialog's state lives on DialogBoxModal's stack: the window points to it,
 * EndDialog stores the result there and stops the loop, and DialogBoxModal then destroys the
 * window. IsDialogMessage turns Enter and Escape into WM_COMMAND for the dialog. The font is
 * chosen once and sets the pixel size of the dialog units.
 */
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

#include "platform/gui/ctlbuild.h"
#include "platform/gui/dlgfont.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"

namespace {
// The first installed face in the list wins, so their order is the preference; with none installed
// the application's own font is used, also at 9 points.
QFont ChooseDialogFont() {
    static const char *const faces[] = {"WenQuanYi Micro Hei", "Noto Sans CJK SC", "Noto Sans SC"};
    QStringList families = QFontDatabase::families();
    for (const char *face : faces)
        if (families.contains(QString::fromLatin1(face)))
            return QFont(QString::fromLatin1(face), 9);
    QFont font = QApplication::font();
    font.setPointSize(9);
    return font;
}

// The reference is to one font kept for the whole run. A call that comes back in during setFont
// finds chosen set and gets the font assigned just before.
QFont &TheDialogFont() {
    static QFont font;
    static bool chosen = false;
    if (!chosen) {
        chosen = true; // before the font changes reach the windows, which may ask again
        font = ChooseDialogFont();
        QApplication::setFont(font);
    }
    return font;
}

// Chooses the fonts when the first widget is shown, for windows that do not ask for the
// font before (every widget is polished soon after it is made, hidden ones too).
class FirstWindowWatch : public QObject {
protected:
    // Installed on the application, so it sees the events of other objects. It gives false even
    // for the Show it acts on, so the window still receives that event.
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QCoreApplication::instance()->removeEventFilter(this);
            // Deleted later, not at once, because this object's own method is still running.
            deleteLater();
            TheDialogFont();
        }
        return false;
    }
};
} // namespace

QFont DialogFont() {
    return TheDialogFont();
}

void ChooseFontsOnFirstWindow() {
    QCoreApplication::instance()->installEventFilter(new FirstWindowWatch);
}

// Rounds the average width of the 52 letters to the nearest pixel: a total of 390 gives 390 / 26 =
// 15, then (15 + 1) / 2 = 8 for an average of 7.5.
DialogUnits DialogUnitsOf(const QFont &font) {
    QFontMetrics fm(font);
    int width = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                    "abcdefghijklmnopqrstuvwxyz"));
    return {(width / 26 + 1) / 2, fm.height()};
}

namespace {
// With container the dialog is a plain child widget, neither moved nor given a fixed size. The
// result is nullptr when the procedure destroys the dialog during WM_INITDIALOG.
HWND BuildDialog(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam,
                 ModalState *modal, QWidget *container = nullptr, bool shown = true) {
    QFont font = DialogFont();
    DialogUnits du = DialogUnitsOf(font);
    // Modal and embedded dialogs ignore DS_APPWINDOW, as they need their Qt parent.
    bool appWindow = (tmpl.style & DS_APPWINDOW) && !modal && !container;
    auto *widget = container   ? new QWidget(container)
                   : appWindow ? new QWidget(nullptr, Qt::Window)
                               : new QWidget(HwndWidget(owner), Qt::Dialog);
    widget->setFont(font);
    widget->setWindowTitle(UiQs(tmpl.caption));
    QSize client(du.X(tmpl.cx), du.Y(tmpl.cy));
    QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    if (container)
        widget->setMinimumSize(client); // the container's layout gives it its width
    else if (tmpl.style & DS_RESIZABLE)
        widget->resize(client);
    else
        widget->setFixedSize(client);
    // A template position of 0,0 asks for the centre of the available screen area; other positions
    // count from that area's top left corner.
    if (!container && tmpl.x == 0 && tmpl.y == 0)
        widget->move(area.center() - QPoint(client.width() / 2, client.height() / 2));
    else if (!container)
        widget->move(area.topLeft() + QPoint(du.X(tmpl.x), du.Y(tmpl.y)));
    // With an owner only that window and its parents are blocked; without one, the whole
    // application.
    if (modal)
        widget->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    WidgetWindow *h = NewPlatformWindow(widget, WinKind::Dialog, proc, owner);
    h->style = tmpl.style;
    // Set before WM_INITDIALOG, so that the procedure can already call EndDialog there.
    h->modal = modal;
    // Kept across the iterations, since CreateControl continues or replaces the current radio
    // group through it.
    QButtonGroup *radios = nullptr;
    for (const DlgItem &item : tmpl.items) {
        CreateControl(h, item, du.Rect(item.x, item.y, item.cx, item.cy), radios);
        if (item.kind == CtlKind::DefPushButton)
            h->defaultId = item.id;
    }
    if (tmpl.style & DS_ACCEPTFILES)
        widget->setAcceptDrops(true);
    // The first control that takes the focus gets it, unless WM_INITDIALOG says no.
    WidgetWindow *first = nullptr;
    for (HWND child : h->children) {
        WidgetWindow *c = AsWidgetWindow(child);
        if (!first && c->widget->isEnabled() && !(c->style & WS_HIDDEN) &&
            c->widget->focusPolicy() != Qt::NoFocus && c->ctl != CtlKind::Static &&
            c->ctl != CtlKind::GroupBox)
            first = c;
    }
    // The procedure gets the candidate in wParam. A zero answer means that it has placed the focus
    // itself, and the candidate may be gone by the time it returns.
    if (DeliverMessage(h, WM_INITDIALOG, WPARAM(HWND(first)), initParam) && IsWindow(first))
        first->widget->setFocus(Qt::OtherFocusReason);
    if (!IsWindow(h))
        return nullptr;
    // A modal dialog that was ended during WM_INITDIALOG never appears.
    if (shown && !(modal && modal->ended))
        ShowWindow(h, SW_SHOW);
    return h;
}
} // namespace

HWND CreateDialogWindow(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam,
                        bool shown) {
    return BuildDialog(tmpl, owner, proc, initParam, nullptr, nullptr, shown);
}

HWND CreateEmbeddedDialog(const DlgTemplate &tmpl, QWidget *container, WNDPROC proc,
                          LPARAM initParam) {
    return BuildDialog(tmpl, nullptr, proc, initParam, nullptr, container);
}

LRESULT DialogBoxModal(const DlgTemplate &tmpl, HWND owner, WNDPROC proc, LPARAM initParam) {
    ModalState state;
    HWND h = BuildDialog(tmpl, owner, proc, initParam, &state);
    // Without a window the result is the one given to EndDialog during WM_INITDIALOG, or -1 when
    // there was none.
    if (!h)
        return state.ended ? state.result : -1;
    // Exiting a loop that is not yet running has no effect, so a dialog that has already ended
    // must not enter it.
    if (!state.ended)
        RunLoop(state.loop);
    if (IsWindow(h)) {
        // Cleared before the destruction, so that an EndDialog call made by the procedure
        // meanwhile is refused and cannot change the result.
        AsWidgetWindow(h)->modal = nullptr;
        DestroyWindow(h);
    }
    return state.result;
}

// Only hides the window, so the procedure that calls this can go on using it; DialogBoxModal
// destroys it once the loop has returned. The first result stands: a second call gives false.
bool EndDialog(HWND dlg, LRESULT result) {
    if (!IsModalDialog(dlg))
        return false;
    WidgetWindow *w = AsWidgetWindow(dlg);
    if (w->modal->ended)
        return false;
    w->modal->result = result;
    w->modal->ended = true;
    w->modal->loop.exit(0);
    w->widget->hide();
    return true;
}

bool IsModalDialog(HWND dlg) {
    WidgetWindow *w = AsWidgetWindow(dlg);
    return IsWindow(dlg) && w->modal;
}

// True means the key is used up and must not reach the control; false lets it go on as usual.
bool IsDialogMessage(HWND dlg, const MSG &msg) {
    if (!IsWindow(dlg) || dlg->kind != WinKind::Dialog || msg.message != WM_KEYDOWN)
        return false;
    // Only keys of the dialog itself: a window it owns has keys of its own.
    bool inside = msg.hwnd == dlg || (IsWindow(msg.hwnd) && msg.hwnd->kind == WinKind::Control &&
                                      msg.hwnd->parent == dlg);
    if (!inside)
        return false;
    if (QApplication::activePopupWidget()) // an open drop-down list takes its own keys
        return false;
    WidgetWindow *focus = AsWidgetWindow(GetFocus());
    if (focus && focus->parent != dlg)
        focus = nullptr;
    // Escape sends command 2 whether or not the dialog has such a control, so lParam carries no
    // handle.
    if (msg.wParam == VK_ESCAPE) {
        SendWinMessage(dlg, WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 0);
        return true;
    }
    // Ctrl+Enter is left to the focused control; a negative key state means the key is held down.
    if (msg.wParam != VK_RETURN || (GetKeyState(VK_CONTROL) < 0))
        return false;
    if (focus && focus->ctl == CtlKind::Edit && (focus->style & ES_MULTILINE) &&
        (focus->style & ES_WANTRETURN))
        return false;
    // A focused push button beats the default button, which beats id 1. With defaultId 0, Enter in
    // a single-line edit sends 1, but on a focused button with id 7 it sends 7.
    int defaultId = AsWidgetWindow(dlg)->defaultId;
    int id = defaultId ? defaultId : 1;
    if (focus && (focus->ctl == CtlKind::PushButton || focus->ctl == CtlKind::DefPushButton))
        id = focus->id;
    HWND button = GetDlgItem(dlg, id);
    // A disabled button swallows Enter. If no control has the id, the command is still sent, with
    // lParam 0.
    if (button && !IsWindowEnabled(button))
        return true;
    SendWinMessage(dlg, WM_COMMAND, MAKEWPARAM(unsigned(id), BN_CLICKED), LPARAM(button));
    return true;
}

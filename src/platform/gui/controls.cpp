/*
 * Builds the Qt widgets for the items of a dialog and lets the program drive them through window
 * handles. CreateControl has a builder make the widget, wraps it in a window whose procedure is
 * ControlProc and adds it to the dialog's children; from then on Qt signals travel through Notify
 * to the dialog as WM_COMMAND. The ButtonXxx, EditXxx, ListBoxXxx and ComboXxx functions look the
 * widget up with As and fall back to a neutral result when the handle is of the wrong kind.
 * Positions in text are UTF-8 byte offsets outside and UTF-16 positions inside Qt, with ByteOffset
 * and WidgetPos converting between them.
 */
#include "platform/gui/controls.h"

#include <cstdlib>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTextBlock>

#include "platform/gui/ctlbuild.h"
#include "platform/gui/icon.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

namespace {
// Null for a dead handle, a window that is no control or a widget of another class, so callers
// need just this one test. The kind is checked before the handle is treated as a widget window.
template <class W> W *As(HWND h) {
    if (!IsWindow(h) || h->kind != WinKind::Control)
        return nullptr;
    return qobject_cast<W *>(AsWidgetWindow(h)->widget.data());
}

// Does no checking of its own, unlike As: h must already be known to be a live control.
CtlKind KindOf(HWND h) {
    return AsWidgetWindow(h)->ctl;
}

// A multi-line text field: files dropped or pasted on it go to its window, which
// attaches them when it accepts files, instead of their names into the text.
class TextField : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;

protected:
    bool canInsertFromMimeData(const QMimeData *source) const override {
        // Saying yes to URLs lets dropped or pasted files get as far as insertFromMimeData, which
        // decides what becomes of them.
        return source->hasUrls() || QPlainTextEdit::canInsertFromMimeData(source);
    }
    void insertFromMimeData(const QMimeData *source) override {
        // When the files are not taken, the data is inserted like any other text.
        if (!DeliverFiles(WidgetHwnd(this), source))
            QPlainTextEdit::insertFromMimeData(source);
    }
    // Enter goes to the dialog's default button; Ctrl+Enter starts a new line, as in
    // the classic multi-line field.
    void keyPressEvent(QKeyEvent *e) override {
        // Qt reports the main key as Key_Return and the one on the keypad as Key_Enter.
        bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
        if (enter && (e->modifiers() & Qt::ControlModifier) && !isReadOnly())
            insertPlainText(QStringLiteral("\n"));
        else
            QPlainTextEdit::keyPressEvent(e);
    }
};

// Tells the dialog what the user did with control h.
void Notify(QObject *widget, UINT code) {
    // A widget without a handle or parent stays silent, which covers signals raised while it is
    // still being built. The control's id goes into the low word and the code into the high word.
    HWND h = WidgetHwnd(widget);
    if (h && h->parent)
        SendWinMessage(h->parent, WM_COMMAND, MAKEWPARAM(unsigned(h->id), code), LPARAM(h));
}

bool IsMultiLine(HWND h) {
    return As<QPlainTextEdit>(h) != nullptr;
}

// Multi-line edits speak CR LF like the rest of the program; Qt keeps LF.
QString ToWidgetText(HWND h, std::string_view utf8) {
    // A single-line edit is the one case whose text passes unchanged; for the others CR LF becomes
    // the plain LF that Qt breaks lines on.
    QString s = Qs(utf8);
    if (KindOf(h) != CtlKind::Edit || IsMultiLine(h))
        s.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return s;
}

// The reverse of ToWidgetText for multi-line fields: each LF goes out as CR LF, so lengths and
// offsets seen by callers include the CR.
QString EditText(HWND h) {
    if (auto *pe = As<QPlainTextEdit>(h))
        return pe->toPlainText().replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    if (auto *le = As<QLineEdit>(h))
        return le->text();
    return {};
}

// Byte offset in the UTF-8 (CR LF) text of position pos of the widget's text.
int ByteOffset(const QString &qt, int pos, bool crlf) {
    // With crlf each line break before pos counts one byte more. For "a", a line break and "é",
    // position 3 is 1 + 1 + 2 bytes plus one CR, which makes 5.
    pos = std::clamp(pos, 0, int(qt.size()));
    int bytes = int(qt.left(pos).toUtf8().size());
    if (crlf)
        bytes += int(qt.left(pos).count(QLatin1Char('\n')));
    return bytes;
}

// Widget position of byte offset bytes; -1 or past the end gives the end.
int WidgetPos(const QString &qt, int bytes, bool crlf) {
    if (bytes < 0)
        return int(qt.size());
    // Walks forward until enough bytes are counted, so an offset inside a character gives the
    // position after it. For "a", a line break and "é" with crlf, offset 3 gives position 2, and
    // so does offset 2, which falls between CR and LF.
    int pos = 0, count = 0;
    while (pos < qt.size() && count < bytes) {
        QChar c = qt[pos];
        // A surrogate pair is 4 bytes of UTF-8 but two widget positions; stepping over both at
        // once keeps the result from landing between its halves.
        if (c.isHighSurrogate() && pos + 1 < qt.size()) {
            count += 4;
            pos += 2;
            continue;
        }
        ushort u = c.unicode();
        count += u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        if (crlf && c == QLatin1Char('\n'))
            ++count;
        ++pos;
    }
    return pos;
}

// QAbstractButton covers push buttons, check boxes and radio buttons alike. Controls without a
// text of their own, such as list boxes, give an empty string.
QString ControlText(HWND h) {
    QWidget *w = HwndWidget(h);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    if (KindOf(h) == CtlKind::Edit)
        return EditText(h);
    return {};
}

// QLineEdit::setText does not emit textEdited, so the lower-casing that MakeEdit hooks to that
// signal has to be done here as well. It does emit textChanged, so setting a different text sends
// EN_CHANGE unless the caller blocks signals.
void SetControlText(HWND h, const QString &text) {
    QWidget *w = HwndWidget(h);
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        b->setText(text);
    else if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(text);
    else if (auto *g = qobject_cast<QGroupBox *>(w))
        g->setTitle(text);
    else if (auto *c = qobject_cast<QComboBox *>(w))
        c->setEditText(text);
    else if (auto *le = qobject_cast<QLineEdit *>(w))
        le->setText(h->style & ES_LOWERCASE ? text.toLower() : text);
    else if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
        pe->setPlainText(text);
}

// The built-in procedure of every control kind.
LRESULT ControlProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_SETTEXT:
        // A null pointer clears the text.
        SetControlText(h, ToWidgetText(h, l ? reinterpret_cast<const char *>(l) : ""));
        return 1;
    case WM_GETTEXTLENGTH:
        // Counts UTF-8 bytes without a terminator. It starts from ControlText just as WM_GETTEXT
        // does, so line breaks are counted as CR LF here too.
        return LRESULT(ControlText(h).toUtf8().size());
    case WM_GETTEXT:
        return CopyOut(ControlText(h), reinterpret_cast<char *>(l), w);
    case BM_GETCHECK:
        return ButtonGetCheck(h);
    case BM_SETCHECK:
        ButtonSetCheck(h, int(w));
        return 0;
    case BM_CLICK:
        ButtonClick(h);
        return 0;
    case EM_GETSEL: {
        int s = 0, e = 0;
        EditGetSel(h, &s, &e);
        if (w)
            *reinterpret_cast<int *>(w) = s;
        if (l)
            *reinterpret_cast<int *>(l) = e;
        // The packed result has 16 bits for each end; offsets above 65535 come through whole only
        // by the two pointers.
        return MAKELPARAM(unsigned(s), unsigned(e));
    }
    case EM_SETSEL:
        EditSetSel(h, int(w), int(l));
        return 0;
    case EM_REPLACESEL:
        EditReplaceSel(h, l ? reinterpret_cast<const char *>(l) : "");
        return 0;
    default:
        return DefWindowProc(h, msg, w, l);
    }
}

QWidget *MakeButton(const DlgItem &item, QWidget *parent, QButtonGroup *&radioGroup) {
    QString text = UiQs(item.text);
    switch (item.kind) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton: {
        auto *b = new QPushButton(text, parent);
        // An auto-default button would become the default while it has the focus and take Enter
        // away from the DefPushButton.
        b->setAutoDefault(false);
        b->setDefault(item.kind == CtlKind::DefPushButton);
        return b;
    }
    case CtlKind::CheckBox:
    case CtlKind::CheckBox3: {
        // This is a QPushButton that stays down, not a QCheckBox, so ButtonGetCheck and
        // ButtonSetCheck treat it as having two states even for CheckBox3.
        if (item.style & BS_PUSHLIKE) {
            auto *b = new QPushButton(text, parent);
            b->setCheckable(true);
            b->setAutoDefault(false);
            return b;
        }
        auto *c = new QCheckBox(text, parent);
        c->setTristate(item.kind == CtlKind::CheckBox3);
        return c;
    }
    default: {
        auto *r = new QRadioButton(text, parent);
        // Radio buttons created one after another share a group until WS_GROUP starts a new one.
        // With A, B and then C carrying WS_GROUP, A and B exclude each other and C stands in a
        // second group. CreateControl ends the run at any other kind of control.
        if (!radioGroup || (item.style & WS_GROUP)) {
            radioGroup = new QButtonGroup(parent);
            radioGroup->setExclusive(true);
        }
        radioGroup->addButton(r);
        return r;
    }
    }
}

QWidget *MakeEdit(const DlgItem &item, QWidget *parent) {
    if (item.style & ES_MULTILINE) {
        auto *e = new TextField(parent);
        e->setReadOnly(item.style & ES_READONLY);
        // Tab moves on to the next control instead of putting a tab into the text.
        e->setTabChangesFocus(true);
        if (!(item.style & WS_HSCROLL))
            e->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        QObject::connect(e, &QPlainTextEdit::textChanged, [e] { Notify(e, EN_CHANGE); });
        return e;
    }
    auto *e = new QLineEdit(parent);
    e->setReadOnly(item.style & ES_READONLY);
    if (item.style & ES_PASSWORD)
        e->setEchoMode(QLineEdit::Password);
    if (item.style & ES_LOWERCASE)
        QObject::connect(e, &QLineEdit::textEdited, [e](const QString &t) {
            // setText moves the caret to the end, so it is put back where the user was typing. It
            // does not emit textEdited, so this handler is not entered again.
            QString lower = t.toLower();
            if (lower != t) {
                int caret = e->cursorPosition();
                e->setText(lower);
                e->setCursorPosition(caret);
            }
        });
    QObject::connect(e, &QLineEdit::textChanged, [e] { Notify(e, EN_CHANGE); });
    return e;
}

QWidget *MakeListBox(const DlgItem &item, QWidget *parent) {
    auto *l = new QListWidget(parent);
    l->setSortingEnabled(item.style & LBS_SORT);
    l->setSelectionMode(item.style & LBS_EXTENDEDSEL ? QAbstractItemView::ExtendedSelection
                                                     : QAbstractItemView::SingleSelection);
    // This signal also fires when code changes the selection, which is why the ListBoxXxx
    // functions that do so block the list's signals first.
    QObject::connect(l, &QListWidget::itemSelectionChanged, [l] { Notify(l, LBN_SELCHANGE); });
    QObject::connect(l, &QListWidget::itemDoubleClicked, [l] { Notify(l, LBN_DBLCLK); });
    return l;
}

QWidget *MakeCombo(const DlgItem &item, QWidget *parent) {
    auto *c = new QComboBox(parent);
    c->setEditable(true);
    c->setInsertPolicy(QComboBox::NoInsert); // the history is the program's to keep
    if (item.style & CBS_SORT)
        c->model()->sort(0);
    // Both signals come from the user's actions alone: setCurrentIndex and setEditText emit
    // neither, so changes made by the program are not reported back to it.
    QObject::connect(c, &QComboBox::activated, [c] { Notify(c, CBN_SELCHANGE); });
    QObject::connect(c->lineEdit(), &QLineEdit::textEdited, [c] { Notify(c, CBN_EDITCHANGE); });
    return c;
}

// A static text that tells its dialog about clicks (SS_NOTIFY), as links do.
class NotifyLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override {
        // The label finishes with the event before the dialog hears of it, here and in the double
        // click below.
        QLabel::mouseReleaseEvent(event);
        Notify(this, STN_CLICKED);
    }
    // Qt sends the second press as a double click but still sends both releases, so the dialog
    // gets STN_CLICKED, STN_DBLCLK and STN_CLICKED again.
    void mouseDoubleClickEvent(QMouseEvent *event) override {
        QLabel::mouseDoubleClickEvent(event);
        Notify(this, STN_DBLCLK);
    }
};

QWidget *MakeStatic(const DlgItem &item, QWidget *parent) {
    if (item.style & SS_ETCHEDHORZ) {
        auto *f = new QFrame(parent);
        f->setFrameStyle(QFrame::HLine | QFrame::Sunken);
        return f;
    }
    // The low four bits hold one value, not separate flags, so they are masked and compared as a
    // whole.
    if ((item.style & 0xF) == SS_ICON) {
        auto *l = new QLabel(parent);
        // For an icon the item's text is the resource number in digits; without a text it is 0.
        // When no icon is found the label stays empty.
        if (HICON icon = LoadIconResource(item.text ? std::atoi(item.text) : 0))
            l->setPixmap(icon->pixmap(32));
        return l;
    }
    QString text = UiQs(item.text).replace("\r\n", "\n");
    QLabel *l = item.style & SS_NOTIFY ? new NotifyLabel(text, parent) : new QLabel(text, parent);
    if (item.style & SS_NOTIFY) { // looks and feels like a link
        l->setCursor(Qt::PointingHandCursor);
        QFont font = l->font();
        font.setUnderline(true);
        l->setFont(font);
        QPalette palette = l->palette();
        palette.setColor(QPalette::WindowText, palette.color(QPalette::Link));
        l->setPalette(palette);
    }
    l->setWordWrap(true);
    Qt::Alignment h = (item.style & 0xF) == SS_CENTER  ? Qt::AlignHCenter
                      : (item.style & 0xF) == SS_RIGHT ? Qt::AlignRight
                                                       : Qt::AlignLeft;
    l->setAlignment(h | Qt::AlignTop);
    return l;
}
} // namespace

// Items must come in template order with the same radioGroup variable passed each time, because it
// carries the open group from one radio button to the next. The dialog's widget becomes the Qt
// parent of the new one.
HWND CreateControl(HWND dlg, const DlgItem &item, const QRect &place, QButtonGroup *&radioGroup) {
    QWidget *parent = HwndWidget(dlg);
    QWidget *w = nullptr;
    QWidget *viewport = nullptr;
    switch (item.kind) {
    case CtlKind::PushButton:
    case CtlKind::DefPushButton:
    case CtlKind::CheckBox:
    case CtlKind::CheckBox3:
    case CtlKind::RadioButton:
        w = MakeButton(item, parent, radioGroup);
        break;
    case CtlKind::Static:
        w = MakeStatic(item, parent);
        break;
    case CtlKind::GroupBox:
        w = new QGroupBox(UiQs(item.text), parent);
        break;
    case CtlKind::Edit:
        w = MakeEdit(item, parent);
        if (auto *pe = qobject_cast<QPlainTextEdit *>(w))
            viewport = pe->viewport();
        break;
    case CtlKind::ListBox:
        w = MakeListBox(item, parent);
        viewport = static_cast<QListWidget *>(w)->viewport();
        break;
    case CtlKind::ComboBox:
        w = MakeCombo(item, parent);
        break;
    case CtlKind::ReportList:
        w = MakeReportList(item, parent);
        viewport = static_cast<QAbstractScrollArea *>(w)->viewport();
        break;
    }
    // Any other control ends the run, so the next radio button opens a new group even without
    // WS_GROUP.
    if (item.kind != CtlKind::RadioButton)
        radioGroup = nullptr;
    if (item.kind == CtlKind::ComboBox) // the edit line is what takes the mouse
        viewport = static_cast<QComboBox *>(w)->lineEdit();
    QRect at = place;
    if (item.kind == CtlKind::ComboBox) // a template's height includes the dropped list
        at.setHeight(w->sizeHint().height());
    w->setGeometry(at);
    w->setEnabled(!(item.style & WS_DISABLED));
    w->setVisible(!(item.style & WS_HIDDEN));
    WidgetWindow *h = NewPlatformWindow(w, WinKind::Control, &ControlProc, dlg);
    // These fields must be set before the initial text: ToWidgetText reads ctl to decide about
    // line breaks and SetControlText reads style for ES_LOWERCASE.
    h->ctl = item.kind;
    h->id = item.id;
    h->style = item.style;
    // Scrolling widgets get their mouse input on the inner viewport, not on the frame, so it is
    // tied to the same handle.
    if (viewport)
        AttachViewport(h, viewport);
    // Buttons, labels and group boxes got their text from their builders. Edits and combo boxes
    // get it here, through the same two functions that WM_SETTEXT uses.
    if (item.text && (item.kind == CtlKind::Edit || item.kind == CtlKind::ComboBox)) {
        QSignalBlocker quiet(w); // no EN_CHANGE before the dialog exists
        SetControlText(h, ToWidgetText(h, UiText(item.text)));
    }
    // clicked comes from the user or from click(), not from setChecked: ButtonClick therefore
    // sends BN_CLICKED and ButtonSetCheck does not.
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        QObject::connect(b, &QAbstractButton::clicked, [b] { Notify(b, BN_CLICKED); });
    // The controls inside a group box are its siblings, not its children. Left above them, it
    // could cover them and take their clicks.
    if (item.kind == CtlKind::GroupBox)
        w->lower();
    dlg->children.push_back(h);
    return h;
}

int ButtonGetCheck(HWND h) {
    auto *b = As<QAbstractButton>(h);
    if (!b)
        return BST_UNCHECKED;
    // isChecked is also true for a partially checked box, so that state has to be tested first.
    if (auto *c = qobject_cast<QCheckBox *>(b))
        return c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
               : c->isChecked()                        ? BST_CHECKED
                                                       : BST_UNCHECKED;
    return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

void ButtonSetCheck(HWND h, int state) {
    auto *b = As<QAbstractButton>(h);
    if (!b)
        return;
    // Just a box with three states can show BST_INDETERMINATE; there any other value except 0
    // means checked.
    if (auto *c = qobject_cast<QCheckBox *>(b); c && c->isTristate()) {
        c->setCheckState(state == BST_INDETERMINATE ? Qt::PartiallyChecked
                         : state                    ? Qt::Checked
                                                    : Qt::Unchecked);
        return;
    }
    if (!state && qobject_cast<QRadioButton *>(b) && b->group()) {
        // An exclusive group refuses to clear its checked button directly.
        QButtonGroup *g = b->group();
        g->setExclusive(false);
        b->setChecked(false);
        g->setExclusive(true);
        return;
    }
    // A button with two states becomes checked for BST_INDETERMINATE too. Checking a radio button
    // clears the others through its exclusive group.
    b->setChecked(state != BST_UNCHECKED);
}

// Acts like a click by the user: it toggles a checkable button and sends BN_CLICKED, but does
// nothing while the button is disabled.
void ButtonClick(HWND h) {
    if (auto *b = As<QAbstractButton>(h))
        b->click();
}

// Gives byte offsets with start no greater than end, whichever way the selection was made. Without
// a selection both are the caret, and for a handle that is no text field both are 0. Either
// pointer may be null.
void EditGetSel(HWND h, int *start, int *end) {
    int s = 0, e = 0;
    if (auto *pe = As<QPlainTextEdit>(h)) {
        QTextCursor c = pe->textCursor();
        QString text = pe->toPlainText();
        s = ByteOffset(text, c.selectionStart(), true);
        e = ByteOffset(text, c.selectionEnd(), true);
    } else if (auto *le = As<QLineEdit>(h)) {
        // selectionStart is -1 when nothing is selected, so the caret position stands in for it.
        int from = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
        int to = le->hasSelectedText() ? le->selectionEnd() : from;
        s = ByteOffset(le->text(), from, false);
        e = ByteOffset(le->text(), to, false);
    } else if (auto *cb = As<QComboBox>(h); cb && cb->lineEdit()) {
        QLineEdit *le2 = cb->lineEdit();
        int from = le2->hasSelectedText() ? le2->selectionStart() : le2->cursorPosition();
        int to = le2->hasSelectedText() ? le2->selectionEnd() : from;
        s = ByteOffset(le2->text(), from, false);
        e = ByteOffset(le2->text(), to, false);
    }
    if (start)
        *start = s;
    if (end)
        *end = e;
}

namespace {
void LineSetSel(QLineEdit *le, int start, int end) {
    QString text = le->text();
    // A negative start means no selection, whatever end says.
    if (start < 0) {
        le->deselect();
        return;
    }
    int s = WidgetPos(text, start, false), e = WidgetPos(text, end, false);
    // Equal ends just move the caret. In "añb", offsets 1 and 3 become positions 1 and 2, so a
    // length of 1 selects the "ñ".
    le->setSelection(s, e - s);
}
} // namespace

void EditSetSel(HWND h, int start, int end) {
    if (auto *pe = As<QPlainTextEdit>(h)) {
        QString text = pe->toPlainText();
        QTextCursor c = pe->textCursor();
        if (start < 0) {
            c.clearSelection();
        } else {
            // The first call sets anchor and caret together; the second moves just the caret and
            // so spans the selection. Since c is a copy, nothing shows until setTextCursor.
            c.setPosition(WidgetPos(text, start, true));
            c.setPosition(WidgetPos(text, end, true), QTextCursor::KeepAnchor);
        }
        pe->setTextCursor(c);
    } else if (auto *le = As<QLineEdit>(h)) {
        LineSetSel(le, start, end);
    }
}

void EditSelectAll(HWND h) {
    // An end of -1 is turned into the end of the text by WidgetPos.
    EditSetSel(h, 0, -1);
}

void EditReplaceSel(HWND h, std::string_view text) {
    if (auto *pe = As<QPlainTextEdit>(h)) {
        QString t = Qs(text).replace(QLatin1String("\r\n"), QLatin1String("\n"));
        QTextDocument *doc = pe->document();
        bool undo = doc->isUndoRedoEnabled();
        // Turning undo off keeps the insertion out of the history and also clears what was there,
        // so edits made earlier can no longer be undone.
        doc->setUndoRedoEnabled(false);
        pe->textCursor().insertText(t);
        doc->setUndoRedoEnabled(undo);
        // The text was inserted through a copy of the cursor, so the view is scrolled to the caret
        // separately.
        pe->ensureCursorVisible();
    } else if (auto *le = As<QLineEdit>(h)) {
        le->insert(h->style & ES_LOWERCASE ? Qs(text).toLower() : Qs(text));
    }
}

int EditGetCaret(HWND h) {
    // The caret can be at either end of a selection, so it is asked for directly and not derived
    // from EditGetSel.
    if (auto *pe = As<QPlainTextEdit>(h))
        return ByteOffset(pe->toPlainText(), pe->textCursor().position(), true);
    if (auto *le = As<QLineEdit>(h))
        return ByteOffset(le->text(), le->cursorPosition(), false);
    return 0;
}

// A negative pos first drops the selection, then places the caret at the end. The length taken
// from EditText counts CR LF as WidgetPos does: "ab", a line break and "cd" are 6 bytes, which map
// to position 5, the end.
void EditSetCaret(HWND h, int pos) {
    if (pos < 0)
        pos = -1;
    EditSetSel(h, pos, pos);
    if (pos < 0) // "the end" for a caret, not "no selection"
        EditSetSel(h, int(EditText(h).toUtf8().size()), -1);
}

bool EditIsReadOnly(HWND h) {
    if (auto *pe = As<QPlainTextEdit>(h))
        return pe->isReadOnly();
    auto *le = As<QLineEdit>(h);
    return le && le->isReadOnly();
}

// List boxes.
int ListBoxAddString(HWND h, std::string_view text) {
    auto *l = As<QListWidget>(h);
    if (!l)
        return -1;
    auto *item = new QListWidgetItem(Qs(text));
    l->addItem(item); // a sorted list places it itself
    return l->row(item);
}

int ListBoxInsertString(HWND h, int index, std::string_view text) {
    auto *l = As<QListWidget>(h);
    if (!l)
        return -1;
    // An index out of range appends the item.
    if (index < 0 || index > l->count())
        index = l->count();
    auto *item = new QListWidgetItem(Qs(text));
    l->insertItem(index, item);
    // Asked of the list and not taken from index, because a sorted list places the item by its
    // order.
    return l->row(item);
}

bool ListBoxDeleteString(HWND h, int index) {
    auto *l = As<QListWidget>(h);
    if (!l || index < 0 || index >= l->count())
        return false;
    // Removing a selected item changes the selection; the dialog must not get LBN_SELCHANGE for
    // that.
    QSignalBlocker block(l);
    // takeItem hands the item over to the caller, who has to delete it.
    delete l->takeItem(index);
    return true;
}

int ListBoxGetCount(HWND h) {
    auto *l = As<QListWidget>(h);
    return l ? l->count() : 0;
}

std::string ListBoxGetText(HWND h, int index) {
    auto *l = As<QListWidget>(h);
    // item() gives null for an index out of range, so such an index yields an empty string, the
    // same as an item without text.
    QListWidgetItem *item = l ? l->item(index) : nullptr;
    return item ? U8(item->text()) : std::string();
}

int ListBoxGetCurSel(HWND h) {
    auto *l = As<QListWidget>(h);
    if (!l)
        return -1;
    // Goes by the selection, since the current row may be unselected. With several items selected
    // it is the first one Qt lists, not necessarily the topmost.
    QList<QListWidgetItem *> sel = l->selectedItems();
    return sel.isEmpty() ? -1 : l->row(sel.first());
}

void ListBoxSetCurSel(HWND h, int index) {
    auto *l = As<QListWidget>(h);
    if (!l)
        return;
    QSignalBlocker block(l);
    // Clearing first means that -1, or any other index out of range, leaves nothing selected.
    l->clearSelection();
    if (index >= 0 && index < l->count())
        l->setCurrentRow(index, QItemSelectionModel::ClearAndSelect);
}

void ListBoxSetSel(HWND h, int index, bool selected) {
    auto *l = As<QListWidget>(h);
    if (!l)
        return;
    QSignalBlocker block(l);
    if (index < 0) { // all items
        for (int i = 0; i < l->count(); ++i)
            l->item(i)->setSelected(selected);
    } else if (QListWidgetItem *item = l->item(index)) {
        item->setSelected(selected);
    }
}

// Rows come in ascending order; the result is empty when nothing is selected or h is no list box.
std::vector<int> ListBoxGetSelItems(HWND h) {
    std::vector<int> rows;
    if (auto *l = As<QListWidget>(h))
        for (int i = 0; i < l->count(); ++i)
            if (l->item(i)->isSelected())
                rows.push_back(i);
    return rows;
}

LPARAM ListBoxGetItemData(HWND h, int index) {
    auto *l = As<QListWidget>(h);
    QListWidgetItem *item = l ? l->item(index) : nullptr;
    // Gives 0 both for a missing item and for one whose data was never set, so a stored 0 cannot
    // be told from either.
    return item ? LPARAM(item->data(Qt::UserRole).toLongLong()) : 0;
}

void ListBoxSetItemData(HWND h, int index, LPARAM data) {
    auto *l = As<QListWidget>(h);
    // The item keeps just the number. If it stands for a pointer, ListBoxDeleteString does not
    // free what it points to.
    if (QListWidgetItem *item = l ? l->item(index) : nullptr)
        item->setData(Qt::UserRole, qlonglong(data));
}

// Combo boxes.
int ComboAddString(HWND h, std::string_view text) {
    auto *c = As<QComboBox>(h);
    if (!c)
        return -1;
    QSignalBlocker block(c);
    // The first item added to an empty combo box becomes current and fills the edit line, so what
    // the user had there is saved and put back.
    QString edit = c->currentText();
    c->addItem(Qs(text));
    if (h->style & CBS_SORT)
        c->model()->sort(0);
    c->setEditText(edit);
    // Looked up after sorting, as the item may have moved: "b" added to a sorted "a", "c" gives 1.
    // Among equal texts the first one is returned.
    return c->findText(Qs(text), Qt::MatchExactly);
}

void ComboResetContent(HWND h) {
    if (auto *c = As<QComboBox>(h)) {
        QSignalBlocker block(c);
        // clear() empties the edit line together with the list, so the text is carried across.
        QString edit = c->currentText();
        c->clear();
        c->setEditText(edit);
    }
}

int ComboGetCount(HWND h) {
    auto *c = As<QComboBox>(h);
    return c ? c->count() : 0;
}

std::string ComboGetText(HWND h, int index) {
    auto *c = As<QComboBox>(h);
    return c && index >= 0 && index < c->count() ? U8(c->itemText(index)) : std::string();
}

int ComboGetCurSel(HWND h) {
    auto *c = As<QComboBox>(h);
    if (!c)
        return -1;
    int i = c->currentIndex();
    // The current index can stay on the last chosen item while the user types. After choosing
    // "foo" and typing on to "foox" the texts differ and the result is -1.
    return i >= 0 && c->itemText(i) == c->currentText() ? i : -1;
}

void ComboSetCurSel(HWND h, int index) {
    auto *c = As<QComboBox>(h);
    if (!c)
        return;
    QSignalBlocker block(c);
    // A negative index means no selection and, just below, also empties the edit line, so typed
    // text does not remain.
    c->setCurrentIndex(index);
    if (index < 0)
        c->setEditText(QString());
}

void ComboGetEditSel(HWND h, int *start, int *end) {
    EditGetSel(h, start, end);
}

// EditSetSel does not handle combo boxes, whereas EditGetSel does, so the edit line is passed to
// LineSetSel directly. Offsets follow the same rules as for a single-line edit.
void ComboSetEditSel(HWND h, int start, int end) {
    auto *c = As<QComboBox>(h);
    if (c && c->lineEdit())
        LineSetSel(c->lineEdit(), start, end);
}

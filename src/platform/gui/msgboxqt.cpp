#include "platform/gui/msgboxqt.h"
#include "platform/gui/dlgfont.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <string>
#include <utility>
#include <vector>

#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/loop/eventloop.h"
#include "platform/msgbox.h"

int CaptionWidth(const QFont &font, const QString &caption) {
    QFont title = font;
    title.setBold(true);
    if (font.pointSizeF() > 0)
        title.setPointSizeF(font.pointSizeF() * 5 / 4);
    else if (font.pixelSize() > 0)
        title.setPixelSize(font.pixelSize() * 5 / 4);
    return QFontMetrics(title).horizontalAdvance(caption);
}

namespace {
using OpenBox = std::pair<HWND, QPointer<QMessageBox>>;

// The boxes on screen and their owners, innermost last.
std::vector<OpenBox> &OpenBoxes() {
    static std::vector<OpenBox> boxes;
    return boxes;
}

// The boxes shown aside, oldest first; each deletes itself when dismissed.
std::vector<QPointer<QMessageBox>> &AsideBoxes() {
    static std::vector<QPointer<QMessageBox>> boxes;
    return boxes;
}

// The caption must not be cut (an address is no use halved), though the window manager
// draws it in a font of its own, often bold and larger, beside the icon and as many as
// four buttons, each about as wide as the bar is high.
void FitCaption(QMessageBox &box) {
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    int bar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight);
    int width = CaptionWidth(box.font(), box.windowTitle()) + TITLE_BAR_ITEMS * bar;
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}
} // namespace

std::vector<std::string> AsideBoxTitles() {
    std::erase_if(AsideBoxes(), [](const QPointer<QMessageBox> &b) { return !b; });
    std::vector<std::string> titles;
    for (const QPointer<QMessageBox> &box : AsideBoxes())
        titles.push_back(box->windowTitle().toStdString());
    return titles;
}

void CloseQtMessageBox(HWND owner) {
    for (auto &[h, box] : OpenBoxes())
        if (h == owner && owner && box)
            box->reject();
}

int QtMessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
        icon = QMessageBox::Critical;
        break;
    case MB_ICONQUESTION:
        icon = QMessageBox::Question;
        break;
    case MB_ICONWARNING:
        icon = QMessageBox::Warning;
        break;
    case MB_ICONINFORMATION:
        icon = QMessageBox::Information;
        break;
    default:
        break;
    }
    // A hidden owner (the main window) would hide the box with it on some desktops. Such
    // a box, or one without an owner, is a window of its own: Qt makes a parentless
    // dialog transient for its hidden client leader, a plain window it does not.
    QWidget *parent = HwndWidget(owner);
    if (parent && !parent->isVisible())
        parent = nullptr;
    Qt::WindowFlags kind = parent ? Qt::Dialog : Qt::Window | Qt::CustomizeWindowHint;
    // On the heap: an owner destroyed while the box waits takes the box with it.
    DialogFont(); // the fonts are chosen before the first window is laid out
    QPointer<QMessageBox> box = new QMessageBox(
        icon, UiQs(caption), UiQs(text).replace("\r\n", "\n"), QMessageBox::NoButton, parent, kind);
    box->setWindowIcon(QApplication::windowIcon());
    if (icon == QMessageBox::NoIcon && !QApplication::windowIcon().isNull()) {
        int size = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        box->setIconPixmap(QApplication::windowIcon().pixmap(size, size));
    }
    unsigned buttons = type & MB_BUTTONMASK;
    QAbstractButton *first = nullptr, *cancel = nullptr, *later = nullptr;
    int firstId = IDOK;
    switch (buttons) {
    case MB_OKCANCEL:
        first = box->addButton(QMessageBox::Ok);
        cancel = box->addButton(QMessageBox::Cancel);
        break;
    case MB_RETRYCANCEL:
    case MB_RETRYLATERCANCEL:
        first = box->addButton(QMessageBox::Retry);
        if (buttons == MB_RETRYLATERCANCEL) {
            later = box->addButton(UiQs("稍后发送"), QMessageBox::AcceptRole);
            later->setProperty(BOX_BUTTON_ID, IDLATER);
        }
        cancel = box->addButton(QMessageBox::Cancel);
        firstId = IDRETRY;
        break;
    case MB_YESNO:
        first = box->addButton(QMessageBox::Yes);
        cancel = box->addButton(QMessageBox::No);
        firstId = IDYES;
        break;
    default:
        first = box->addButton(QMessageBox::Ok);
        break;
    }
    int other = buttons == MB_YESNO ? IDNO : cancel ? IDCANCEL : IDOK;
    box->setDefaultButton(static_cast<QPushButton *>(first));
    box->setEscapeButton(cancel ? cancel : first);
    FitCaption(*box);
    if (type & MB_ASIDE) { // no loop: whoever showed it goes on at once
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::NonModal);
        box->show();
        AsideBoxes().emplace_back(box);
        return IDOK;
    }
    // Our own loop, so that a quit ends the box as it ends every other loop.
    QEventLoop loop;
    QObject::connect(box, &QMessageBox::finished, &loop, [&loop] { loop.exit(0); });
    QObject::connect(box, &QObject::destroyed, &loop, [&loop] { loop.exit(0); });
    box->open();
    OpenBoxes().emplace_back(owner, box);
    RunLoop(loop);
    QAbstractButton *clicked = box ? box->clickedButton() : nullptr;
    int result = other;
    if (clicked && clicked == first)
        result = firstId;
    else if (clicked && clicked == later)
        result = IDLATER;
    delete box;
    std::erase_if(OpenBoxes(), [](const OpenBox &b) { return !b.second; });
    return result;
}

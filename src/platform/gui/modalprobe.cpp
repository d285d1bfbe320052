/*
 * Finds the innermost modal window through Qt, reads its title and answers it by number. A modal
 * dialog of the program gets the number as a posted command, so it acts after the call has
 * returned; other Qt dialogs are clicked, accepted or rejected on the spot.
 */
#include "platform/gui/modalprobe.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>

#include "platform/gui/msgboxqt.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

std::string ActiveModalTitle() {
    QWidget *w = QApplication::activeModalWidget();
    return w ? w->windowTitle().toStdString() : std::string();
}

bool AnswerActiveModal(int id) {
    QWidget *w = QApplication::activeModalWidget();
    if (!w)
        return false;
    if (HWND h = WidgetHwnd(w); h && IsModalDialog(h))
        return PostWinMessage(h, WM_COMMAND, WPARAM(id & 0xFFFF), 0);
    auto *dialog = qobject_cast<QDialog *>(w);
    if (!dialog)
        return false;
    auto *box = qobject_cast<QMessageBox *>(w);
    // Buttons with a number of their own come first. A button without the property reads as 0, so
    // an id of 0 must not match here.
    if (box)
        for (QAbstractButton *b : box->buttons())
            if (b->property(BOX_BUTTON_ID).toInt() == id && id) {
                b->click();
                return true;
            }
    if (id == 2)
        dialog->reject();
    else if (box && box->defaultButton())
        box->defaultButton()->click();
    else
        dialog->accept();
    return true;
}

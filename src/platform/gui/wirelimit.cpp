/*
 * Gives a line edit, or the one inside an editable combo box, a validator that measures the text
 * after its conversion to wire bytes.
 */
#include "platform/gui/wirelimit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QValidator>

#include "platform/codepage.h"
#include "platform/gui/platformwindow.h"

namespace {
class WireLengthValidator : public QValidator {
public:
    WireLengthValidator(int bytes, QObject *parent) : QValidator(parent), bytes(bytes) {}
    State validate(QString &text, int &) const override {
        // Invalid rather than Intermediate, because a line edit lets Intermediate text stand; with
        // bytes at 31, 31 converted bytes pass and 32 do not.
        return Utf8ToWire(text.toStdString()).size() <= size_t(bytes) ? Acceptable : Invalid;
    }

private:
    int bytes;
};
} // namespace

void LimitWireLength(HWND field, int bytes) {
    QWidget *w = HwndWidget(field);
    auto *edit = qobject_cast<QLineEdit *>(w);
    if (auto *combo = qobject_cast<QComboBox *>(w))
        edit = combo->lineEdit();
    if (edit)
        edit->setValidator(new WireLengthValidator(bytes, edit));
}

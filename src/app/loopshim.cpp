/*
 * Puts the message loop, the quit request, message boxes and a plain top-level window on top of
 * Qt. InitWindowSystem or InitCoreLoop must create the application object before RunMessageLoop;
 * the file-level quit state carries a quit posted before the loop starts.
 */
#include "app/loopshim.h"

#include <QApplication>
#include <QMessageBox>
#include <QWidget>
#include <cstdlib>

#include "platform/display.h"
#include "platform/msgbox.h"

namespace {
// Qt forgets an exit() called while no loop runs, so the request is remembered and RunMessageLoop
// returns its code at once.
bool quitPosted = false;
int quitCode = 0;
} // namespace

bool InitWindowSystem(int &argc, char **argv) {
    // Tested first because Qt aborts the process when it finds no display.
    if (!std::getenv("QT_QPA_PLATFORM") && !HasUsableDisplay())
        return false;
    new QApplication(argc, argv);
    SetMessageBoxBackend([](HWND, std::string_view text, std::string_view caption, unsigned) {
        QMessageBox::information(nullptr,
                                 QString::fromUtf8(caption.data(), qsizetype(caption.size())),
                                 QString::fromUtf8(text.data(), qsizetype(text.size())));
        return IDOK;
    });
    return true;
}

void InitCoreLoop(int &argc, char **argv) {
    new QCoreApplication(argc, argv);
}

int RunMessageLoop() {
    if (quitPosted)
        return quitCode;
    return QCoreApplication::exec();
}

void PostQuitMessage(int code) {
    quitPosted = true;
    quitCode = code;
    QCoreApplication::exit(code);
}

TWin::TWin() = default;
TWin::~TWin() = default;

bool TWin::CreateU8(const char *className, const char *title, bool minimized) {
    widget = std::make_unique<QWidget>();
    widget->setObjectName(className);
    widget->setWindowTitle(QString::fromUtf8(title));
    if (minimized)
        widget->showMinimized();
    else
        widget->show();
    return true;
}

void TWin::ComeForward() {
    if (!widget)
        return;
    widget->showNormal();
    widget->raise();
    widget->activateWindow();
}

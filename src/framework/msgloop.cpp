#include "framework/msgloop.h"

#include <QApplication>
#include <cstdlib>

#include "framework/twin.h"
#include "platform/gui/dlgfont.h"
#include "platform/gui/keywatch.h"
#include "platform/gui/msgboxqt.h"
#include "platform/gui/uilanguage.h"
#include "platform/msgbox.h"

namespace {
void InstallLoopFilter() {
    SetMessageFilter([](MSG &msg) { return FilterThroughParents(&msg); });
    InitPlatformLoop();
}

// QApplication ends the process when it cannot reach a display, so this is tested before one is
// created.
bool HasDisplay() {
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") ||
           std::getenv("WAYLAND_DISPLAY");
}

} // namespace

bool InitWindowSystem(int &argc, char **argv) {
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        return true;
    if (QCoreApplication::instance() || !HasDisplay())
        return false;
    // Lives until the process ends, like the windows it carries.
    auto *app = new QApplication(argc, argv);
    // Windows end through DestroyWindow and the loop through a quit code only.
    app->setQuitOnLastWindowClosed(false);
    // The desktop's language until the settings, read later, may choose another.
    LoadUiLanguage(DesktopUiLanguage());
    ChooseFontsOnFirstWindow(); // the font database costs the start-up
    SetMessageBoxBackend(&QtMessageBox);
    SetMessageBoxCloser(&CloseQtMessageBox);
    InstallLoopFilter();
    return true;
}

#include "framework/msgloop.h"

#include <QApplication>
#include <QFontDatabase>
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

bool HasDisplay() {
    return std::getenv("QT_QPA_PLATFORM") || std::getenv("DISPLAY") ||
           std::getenv("WAYLAND_DISPLAY");
}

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
    QFont font = ChooseDialogFont();
    SetDialogFont(font);
    QApplication::setFont(font);
    SetMessageBoxBackend(&QtMessageBox);
    SetMessageBoxCloser(&CloseQtMessageBox);
    InstallLoopFilter();
    return true;
}

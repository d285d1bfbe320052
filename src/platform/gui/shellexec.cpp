#include "platform/gui/shellexec.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/gui/qtext.h"

namespace {
ShellHandler &TestHandler() {
    static ShellHandler handler;
    return handler;
}
} // namespace

void SetShellTestHandler(ShellHandler handler) {
    TestHandler() = std::move(handler);
}

bool ShellOpen(std::string_view target) {
    if (TestHandler())
        return TestHandler()({}, target);
    QString text = Qs(target);
    // An existing path is a document or folder; anything else is taken as an address.
    QUrl url = QFileInfo::exists(text) ? QUrl::fromLocalFile(text)
                                       : QUrl::fromUserInput(text, {}, QUrl::AssumeLocalFile);
    return url.isValid() && QDesktopServices::openUrl(url);
}

std::string LocalFilePath(std::string_view url) {
    QUrl parsed(Qs(url));
    return parsed.isLocalFile() ? parsed.toLocalFile().toStdString() : std::string(url);
}

int ShellOpenDocument(std::string_view path) {
    QFileInfo info(Qs(path));
    if (path.empty() || !info.exists())
        return SE_ERR_FNF;
    // The desktop only says whether it found a program for the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? SE_OK
                                                                                   : SE_ERR_NOASSOC;
}

bool ShellRun(std::string_view program, std::string_view arg) {
    if (TestHandler())
        return TestHandler()(program, arg);
    return QProcess::startDetached(Qs(program), {Qs(arg)});
}

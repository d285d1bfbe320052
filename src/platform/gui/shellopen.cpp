#include "platform/gui/shellopen.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

int ShellOpenDocument(std::string_view path) {
    QString name = QString::fromUtf8(path.data(), qsizetype(path.size()));
    QFileInfo info(name);
    if (name.isEmpty() || !info.exists())
        return SE_ERR_FNF;
    // The desktop only says whether it found a program for the file.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())) ? SE_OK
                                                                                   : SE_ERR_NOASSOC;
}

#include "platform/gui/icon.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <map>
#include <utility>

namespace {
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64};
} // namespace

HICON LoadIconResource(int id) {
    // Each is read once: the program, the tray and the windows show the same ones. Kept to
    // the end of the process, past the application object.
    static auto *loaded = new std::map<int, HICON>;
    if (auto it = loaded->find(id); it != loaded->end())
        return it->second;
    auto icon = std::make_shared<QIcon>();
    for (int size : ICON_SIZES) {
        QString name = QStringLiteral(":/icons/%1/%2.png").arg(id).arg(size);
        if (!QFile::exists(name))
            continue;
        // Named as what it is: guessing the format would load every image plugin first.
        QImageReader reader(name, "png");
        reader.setAutoDetectImageFormat(false);
        QImage image = reader.read();
        if (!image.isNull())
            icon->addPixmap(QPixmap::fromImage(std::move(image)));
    }
    HICON result = icon->isNull() ? nullptr : HICON(std::move(icon));
    loaded->emplace(id, result);
    return result;
}

HICON LoadIconFile(std::string_view path) {
    if (path.empty())
        return nullptr;
    QString name = QString::fromUtf8(path.data(), qsizetype(path.size()));
    // Only a plain file: a pipe or a device named in the settings would hold the reader.
    if (!QFileInfo(name).isFile())
        return nullptr;
    QImageReader reader(name);
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<QIcon>(QPixmap::fromImage(image));
}

void SetAppIcon(const HICON &icon) {
    if (icon)
        QApplication::setWindowIcon(*icon);
}

#include "platform/gui/icon.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImageReader>

namespace {
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64};
} // namespace

HICON LoadIconResource(int id) {
    auto icon = std::make_shared<QIcon>();
    for (int size : ICON_SIZES) {
        QString name = QStringLiteral(":/icons/%1/%2.png").arg(id).arg(size);
        if (QFile::exists(name))
            icon->addFile(name, QSize(size, size));
    }
    if (icon->isNull())
        return nullptr;
    return icon;
}

HICON LoadIconFile(std::string_view path) {
    if (path.empty())
        return nullptr;
    QImageReader reader(QString::fromUtf8(path.data(), qsizetype(path.size())));
    QImage image = reader.read();
    if (image.isNull())
        return nullptr;
    return std::make_shared<QIcon>(QPixmap::fromImage(image));
}

void SetAppIcon(const HICON &icon) {
    if (icon)
        QApplication::setWindowIcon(*icon);
}

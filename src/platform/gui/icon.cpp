#include "platform/gui/icon.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <algorithm>
#include <iterator>
#include <map>
#include <utility>

namespace {
constexpr int ICON_SIZES[] = {16, 22, 24, 32, 48, 64};

QString ResourceName(int id, int size) {
    return QStringLiteral(":/icons/%1/%2.png").arg(id).arg(size);
}

// A built-in icon whose images are decoded when it is first drawn: the tray and the
// windows come after the first entry, if at all. Drawn as the icon of its images.
class BuiltInIcon : public QIconEngine {
public:
    explicit BuiltInIcon(int id) : id(id) {}
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode,
               QIcon::State state) override {
        qreal dpr = painter->device()->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * dpr, mode, state));
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return Images().pixmap(size, 1.0, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        return pixmap(size, mode, state).size();
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Images().availableSizes(mode, state);
    }
    QIconEngine *clone() const override { return new BuiltInIcon(*this); }

private:
    const QIcon &Images() {
        if (!images.isNull())
            return images;
        for (int size : ICON_SIZES) {
            QString name = ResourceName(id, size);
            if (!QFile::exists(name))
                continue;
            // Named as what it is: guessing the format would load every image plugin.
            QImageReader reader(name, "png");
            reader.setAutoDetectImageFormat(false);
            QImage image = reader.read();
            if (!image.isNull())
                images.addPixmap(QPixmap::fromImage(std::move(image)));
        }
        return images;
    }

    int id;
    QIcon images;
};
} // namespace

HICON LoadIconResource(int id) {
    // Each is made once: the program, the tray and the windows show the same ones. Kept to
    // the end of the process, past the application object.
    static auto *loaded = new std::map<int, HICON>;
    if (auto it = loaded->find(id); it != loaded->end())
        return it->second;
    bool known = std::any_of(std::begin(ICON_SIZES), std::end(ICON_SIZES),
                             [id](int size) { return QFile::exists(ResourceName(id, size)); });
    HICON result = known ? std::make_shared<QIcon>(new BuiltInIcon(id)) : nullptr;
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

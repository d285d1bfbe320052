#include "platform/gui/fonts.h"

#include <QAbstractItemView>
#include <QFontInfo>
#include <QHeaderView>
#include <QTableView>
#include <cstring>

#include "platform/gui/dlgfont.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"

LOGFONT LogFontFromQFont(const QFont &font) {
    LOGFONT lf{};
    QFontInfo info(font);
    lf.lfHeight = -info.pixelSize();
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic();
    lf.lfUnderline = font.underline();
    lf.lfStrikeOut = font.strikeOut();
    CopyOut(font.family(), lf.lfFaceName, sizeof lf.lfFaceName);
    return lf;
}

QFont QFontFromLogFont(const LOGFONT &lf) {
    char face[sizeof lf.lfFaceName + 1] = {};
    std::memcpy(face, lf.lfFaceName, sizeof lf.lfFaceName);
    if (!face[0])
        return DialogFont();
    QFont font{Qs(face)};
    if (lf.lfHeight != 0)
        font.setPixelSize(lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight);
    if (lf.lfWeight > 0)
        font.setWeight(QFont::Weight(std::clamp<int>(lf.lfWeight, 1, 1000)));
    font.setItalic(lf.lfItalic);
    font.setUnderline(lf.lfUnderline);
    font.setStrikeOut(lf.lfStrikeOut);
    return font;
}

void SetWindowFont(HWND h, const QFont &font) {
    QWidget *w = HwndWidget(h);
    if (!w)
        return;
    w->setFont(font);
    // Report rows follow the font's height.
    if (auto *table = qobject_cast<QTableView *>(w))
        table->verticalHeader()->setDefaultSectionSize(QFontMetrics(font).height() + 4);
}

QFont GetWindowFont(HWND h) {
    QWidget *w = HwndWidget(h);
    return w ? w->font() : DialogFont();
}

#pragma once
// The dialog font and dialog units: a horizontal unit is a quarter of the font's
// average character width (A-Z a-z over 52), a vertical unit an eighth of its height.
#include <QFont>
#include <QRect>

// The dialog font, also every window's: a Chinese face when one is installed. It is chosen
// when first asked for (by a dialog, a menu, a box, the stand-in) or when the first window
// is shown, not at start: choosing reads the whole font database.
QFont DialogFont();
void ChooseFontsOnFirstWindow();

struct DialogUnits {
    int baseX; // average character width, pixels
    int baseY; // character height, pixels
    int X(int dlu) const { return (dlu * baseX + 2) / 4; }
    int Y(int dlu) const { return (dlu * baseY + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const { return QRect(X(x), Y(y), X(cx), Y(cy)); }
};
DialogUnits DialogUnitsOf(const QFont &font);

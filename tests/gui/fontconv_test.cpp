/*
 * Checks the two conversions between a LOGFONT record and a QFont: LogFontToQFont, which reports
 * whether the record named a usable font, and QFontToLogFont, which writes into a record that may
 * already hold values. The tests use one QGuiApplication, made before the first test and dropped
 * after the last. Face names are written as UTF-8 and pass through the wire code page on their way
 * into a record, so lengths are counted in wire bytes there and in UTF-8 bytes in the literals.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "platform/gui/fontconv.h"

namespace {

class FontConv : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QGuiApplication keeps references to argc and argv for its whole life, so both are static
        // rather than locals of this function.
        static int argc = 1;
        static char name[] = "fontconv_test";
        static char *argv[] = {name, nullptr};
        if (!QGuiApplication::instance())
            app = std::make_unique<QGuiApplication>(argc, argv);
    }
    // Before static destruction, which is too late for Qt.
    static void TearDownTestSuite() { app.reset(); }
    static inline std::unique_ptr<QGuiApplication> app;
};

// The record holds its face name in the wire encoding, so the UTF-8 literal is converted first;
// snprintf bounds the copy and ends it with a zero.
LOGFONT Face(const char *utf8) {
    LOGFONT lf;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", Utf8ToWire(utf8).c_str());
    return lf;
}

TEST_F(FontConv, EmptyRecordKeepsTheControlsFont) {
    QFont font("Sans", 11);
    QFont before = font;
    // The record has no face name, so the call returns false and must leave the caller's font as
    // it was.
    EXPECT_FALSE(LogFontToQFont(LOGFONT{}, &font));
    EXPECT_EQ(font, before);
}

TEST_F(FontConv, RecordToQtFont) {
    LOGFONT lf = Face("文泉驿微米黑");
    lf.lfHeight = -16;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfStrikeOut = 1;
    QFont font;
    ASSERT_TRUE(LogFontToQFont(lf, &font));
    EXPECT_EQ(font.family(), QString::fromUtf8("文泉驿微米黑"));
    EXPECT_EQ(font.pixelSize(), 16);
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_TRUE(font.italic());
    EXPECT_FALSE(font.underline());
    EXPECT_TRUE(font.strikeOut());

    // The same record is converted again with a positive height: -16 gave 16 pixels and 20 gives
    // 20.
    lf.lfHeight = 20; // a cell height
    lf.lfPitchAndFamily = FIXED_PITCH | 0x30;
    ASSERT_TRUE(LogFontToQFont(lf, &font));
    EXPECT_EQ(font.pixelSize(), 20);
    EXPECT_TRUE(font.fixedPitch());
}

TEST_F(FontConv, QtFontToRecordKeepsWhatQtDoesNotKnow) {
    LOGFONT lf;
    // Character set, quality and the 0x30 bits have no counterpart in QFont, so the converter has
    // to leave them standing. The pitch does have one: FIXED_PITCH turns into VARIABLE_PITCH
    // below.
    lf.lfCharSet = 134;
    lf.lfQuality = 5;
    lf.lfPitchAndFamily = FIXED_PITCH | 0x30;
    QFont font("DejaVu Sans");
    font.setPointSize(9);
    font.setWeight(QFont::DemiBold);
    font.setUnderline(true);
    QFontToLogFont(font, &lf);
    EXPECT_EQ(lf.lfHeight, -12); // 9 points at 96 dots per inch
    EXPECT_EQ(lf.lfWeight, 600);
    EXPECT_EQ(lf.lfUnderline, 1);
    EXPECT_EQ(lf.lfItalic, 0);
    EXPECT_EQ(lf.lfCharSet, 134);
    EXPECT_EQ(lf.lfQuality, 5);
    EXPECT_EQ(lf.lfPitchAndFamily, VARIABLE_PITCH | 0x30);
    EXPECT_STREQ(lf.lfFaceName, "DejaVu Sans");

    QFont back;
    ASSERT_TRUE(LogFontToQFont(lf, &back));
    // The height of -12 comes from 9 * 96 / 72, and the way back yields 12 pixels, not 9 points.
    EXPECT_EQ(back.pixelSize(), 12);
    EXPECT_EQ(back.weight(), QFont::DemiBold);
    EXPECT_TRUE(back.underline());
}

// Twenty Chinese characters are forty wire bytes: the name is cut after fifteen, never
// inside a character.
TEST_F(FontConv, LongFaceNamesAreCutOnCharacters) {
    std::string twenty;
    for (int i = 0; i < 20; i++)
        twenty += "字";
    QFont font(QString::fromStdString(twenty));
    font.setPixelSize(14);
    LOGFONT lf;
    // With no zero byte left in the field, strlen gives 30 only if the converter ends the name
    // itself.
    std::memset(lf.lfFaceName, 'x', sizeof lf.lfFaceName);
    QFontToLogFont(font, &lf);
    EXPECT_EQ(std::strlen(lf.lfFaceName), 30u);
    // The same fifteen characters take three bytes each in UTF-8, so the expected name is the
    // first 45 bytes.
    EXPECT_EQ(WireToUtf8(lf.lfFaceName), twenty.substr(0, 15 * 3));
}

} // namespace

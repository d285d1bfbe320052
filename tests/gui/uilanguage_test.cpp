// Qt's own texts speak the language of the windows: standard buttons, the edit fields'
// context menu, the font dialog.
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "guitest.h"

namespace {
std::vector<std::string> ActionTexts(QMenu *menu) {
    std::vector<std::string> texts;
    // Separators carry no text of interest and are left out.
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            texts.push_back(a->text().toStdString());
    return texts;
}
} // namespace

TEST(UiLanguageTest, QtTextsAreChinese) {
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text().toStdString(), "确定");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "取消");

    QLineEdit edit("text");
    // The caller owns the menu that createStandardContextMenu returns, hence the unique_ptr.
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    std::vector<std::string> texts = ActionTexts(menu.get());
    // An empty list would let the loop below pass without checking anything.
    ASSERT_FALSE(texts.empty());
    for (const std::string &t : texts)
        EXPECT_EQ(t.find("Copy"), std::string::npos) << t;
    // Only the start of the text is compared, since a mnemonic or a shortcut may follow the word.
    EXPECT_NE(std::find_if(texts.begin(), texts.end(),
                           [](const std::string &t) { return t.find("复制") == 0; }),
              texts.end());

    QFontDialog fonts;
    // No title is set here, so this is the one the dialog gives itself.
    EXPECT_EQ(fonts.windowTitle().toStdString(), "选择字体");
}

// Every dialog and menu in English on an English desktop: no Chinese left, nothing cut
// at the dialog's size, no mnemonic twice in one window; on a Chinese desktop the same
// dialogs show the source texts unchanged.
#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <cstdlib>
#include <memory>
#include <set>
#include <vector>

#include "framework/tdlg.h"
#include "guitest.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/uilanguage.h"
#include "platform/uitext.h"
#include "res/demodlg.h"
#include "res/histres.h"
#include "res/menus.h"
#include "res/recvres.h"
#include "res/sendres.h"
#include "res/setupres.h"
#include "res/shareres.h"

namespace {
// Builds each dialog listed here and the menus in one desktop language and inspects the texts the
// widgets really carry. UseDesktopLanguage sets the environment and loads the texts, which has to
// come before a dialog is built. ControlText fetches what a control shows, and HasChinese,
// Mnemonic and Cut judge it. The English tests share one language for their whole suite, while the
// Chinese test sets its own and compares the widgets with the templates. A dialog missing from
// this table is not checked.
const DlgTemplate *const DIALOGS[] = {
    &SETUP_DLG_TEMPLATE,          &LOG_DLG_TEMPLATE,
    &ABSENCE_DLG_TEMPLATE,        &URL_DLG_TEMPLATE,
    &PASSWORDCHANGE_DLG_TEMPLATE, &ABOUT_DLG_TEMPLATE,
    &SEND_DLG_TEMPLATE,           &LVSETTINGS_DLG_TEMPLATE,
    &FIND_DLG_TEMPLATE,           &RECV_DLG_TEMPLATE,
    &PASSWORD_DLG_TEMPLATE,       &NOTICE_DLG_TEMPLATE,
    &TRANSFER_FAILED_TEMPLATE,    &TRANSFER_DONE_TEMPLATE,
    &SAVE_ROW_TEMPLATE,           &SHARE_DLG_TEMPLATE,
    &SHARESTAT_DLG_TEMPLATE,      &DEMO_DLG_TEMPLATE,
    &HISTORY_DLG_TEMPLATE,
};

void UseDesktopLanguage(const char *lang) {
    // LC_ALL and LC_MESSAGES take precedence over LANG, so a value left by the user's shell would
    // defeat the one set here.
    unsetenv("LC_ALL");
    unsetenv("LC_MESSAGES");
    setenv("LANG", lang, 1);
    LoadUiLanguage(DesktopUiLanguage());
}

bool HasChinese(const QString &text) {
    // A broad range on purpose of the test: it holds the ideographs as well as CJK punctuation and
    // full-width forms such as （ (U+FF08), so a leftover bracket is found too. It compares UTF-16
    // units, so surrogates also fall inside it.
    for (QChar c : text)
        if (c.unicode() >= 0x2E80 && c.unicode() < 0xFFF0)
            return true;
    return false;
}

// Kinds not handled here, such as lists, give an empty text, which the callers take as nothing to
// check.
QString ControlText(QWidget *w) {
    if (auto *b = qobject_cast<QAbstractButton *>(w))
        return b->text();
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *g = qobject_cast<QGroupBox *>(w))
        return g->title();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *e = qobject_cast<QPlainTextEdit *>(w))
        return e->toPlainText();
    return {};
}

QString WithoutMnemonic(QString text) {
    // A doubled ampersand stands for a real one, so it is parked as \x01 while the single ones are
    // removed. "A && &B" becomes "A & B"; without the parking it would lose both.
    return text.replace(QLatin1String("&&"), QLatin1String("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QLatin1Char('\x01'), QLatin1Char('&'));
}

// The mnemonic letter of text (lower case), or none.
QChar Mnemonic(const QString &text) {
    // Stops one short of the end, since a last & has no letter behind it.
    for (qsizetype i = 0; i + 1 < text.size(); i++) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] != QLatin1Char('&'))
            return text[i + 1].toLower();
        // Skips the second half of "&&", which would otherwise be taken for a mark of its own. In
        // "A && &B" the pair is passed over and b is the result.
        i++;
    }
    return {};
}

int WidestLine(const QFontMetrics &fm, const QString &text) {
    int widest = 0;
    // Each line is measured alone, because a button with a line break needs the width of its
    // longest line and not of their sum.
    for (const QString &line : WithoutMnemonic(text).split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}

// Why the text of w does not show in full at its size, or empty when it does.
std::string Cut(QWidget *w) {
    QString text = ControlText(w);
    if (text.isEmpty())
        return {};
    QFontMetrics fm(w->font());
    int room = w->width();
    // Stays 0 for kinds without a rule below, such as edits, which can scroll; they are then
    // reported as fitting.
    int need = 0;
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
        // The size hint includes the box or circle beside the text. A text with a line break is
        // exempt from the width check.
        need = w->sizeHint().width();
        if (auto *b = qobject_cast<QAbstractButton *>(w); b && b->text().contains('\n'))
            need = 0;
    } else if (qobject_cast<QPushButton *>(w)) {
        // The margin applies on both sides, so it is added twice to the widest line.
        need = WidestLine(fm, text) + 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin);
    } else if (auto *l = qobject_cast<QLabel *>(w)) {
        // A wrapping label is first judged by the height it needs at its present width.
        if (l->wordWrap() && l->heightForWidth(room) > w->height())
            return "wraps to " + std::to_string(l->heightForWidth(room)) + " of " +
                   std::to_string(w->height()) + " px";
        // Wrapping happens between words, so the longest word has to fit the width by itself.
        for (const QString &word : text.split(QRegularExpression(QStringLiteral("\\s+"))))
            need = std::max(need, fm.horizontalAdvance(word));
    } else if (qobject_cast<QGroupBox *>(w)) {
        // Two average characters are allowed for the frame beside the title.
        need = fm.horizontalAdvance(text) + 2 * fm.averageCharWidth();
    }
    if (need <= room)
        return {};
    return "needs " + std::to_string(need) + " of " + std::to_string(room) + " px";
}

// Owns the dialog, so the handle from h() must not be used once the Built is gone.
struct Built {
    std::unique_ptr<TDlg> dlg;
    HWND h() const { return dlg->hWnd; }
};

Built Open(const DlgTemplate &tmpl) {
    Built b{std::make_unique<TDlg>(tmpl)};
    // Does not stop the test by itself; callers assert on the handle before they use it.
    EXPECT_TRUE(b.dlg->CreateModeless()) << tmpl.id;
    return b;
}

std::string Name(const DlgTemplate &tmpl) {
    return "dialog " + std::to_string(tmpl.id) + " (" + (tmpl.caption ? tmpl.caption : "") + ")";
}

// Every item of menu and its submenus, as shown.
void MenuTexts(HMENU menu, std::vector<std::vector<QString>> &menus) {
    // An index and not a reference, because the recursive calls append to menus and may move its
    // elements.
    size_t own = menus.size(); // submenus add theirs behind it
    menus.emplace_back();
    for (int i = 0; i < GetMenuItemCount(menu); i++) {
        std::string text = GetMenuString(menu, UINT(i), MF_BYPOSITION);
        // Items without text, such as separators, are left out. The rest pass through UiText here,
        // as the strings held by the menu are the source texts.
        if (!text.empty())
            menus[own].push_back(QString::fromStdString(UiText(text)));
        // A submenu becomes a list of its own, since a mnemonic has to be unique only among the
        // items open together.
        if (HMENU sub = GetSubMenu(menu, i))
            MenuTexts(sub, menus);
    }
}

struct MenuDestroyer {
    void operator()(Menu *m) const { DestroyMenu(m); }
};
using MenuOwner = std::unique_ptr<Menu, MenuDestroyer>;

std::vector<std::vector<QString>> AllMenus(HWND anyWindow) {
    std::vector<std::vector<QString>> menus;
    // The main menu goes in first, and the Chinese test relies on that when it reads menus[0].
    MenuOwner main(LoadMainMenu());
    MenuTexts(main.get(), menus);
    MenuOwner send(CreatePopupMenu());
    AppendSendWindowItems(send.get(), true);
    MenuTexts(send.get(), menus);
    MenuOwner recv(CreatePopupMenu());
    AppendRecvSettingsMenu(recv.get(), false);
    MenuTexts(recv.get(), menus);
    // This menu comes from the window, so it gets no MenuOwner; the three built above are
    // destroyed on return.
    MenuTexts(GetSystemMenu(anyWindow, true), menus);
    return menus;
}

class EnglishDesktopTest : public ::testing::Test {
protected:
    // The language holds for the whole process, so it is set once for the suite and put back to
    // Chinese afterwards for the tests that expect the source texts.
    static void SetUpTestSuite() { UseDesktopLanguage("en_US.UTF-8"); }
    static void TearDownTestSuite() { UseDesktopLanguage("zh_CN.UTF-8"); }
};
} // namespace

TEST_F(EnglishDesktopTest, EveryDialogIsEnglishAndShowsItsTextsInFull) {
    for (const DlgTemplate *tmpl : DIALOGS) {
        Built b = Open(*tmpl);
        ASSERT_TRUE(b.h());
        QWidget *dialog = HwndWidget(b.h());
        EXPECT_FALSE(HasChinese(dialog->windowTitle()))
            << Name(*tmpl) << ": " << dialog->windowTitle().toStdString();
        // A new set for each dialog, as the same letter may serve in different windows.
        std::set<QChar> mnemonics;
        for (HWND c : b.h()->children) {
            QWidget *w = HwndWidget(c);
            QString text = ControlText(w);
            std::string where = Name(*tmpl) + " control " + std::to_string(c->id) + " \"" +
                                text.toStdString() + "\"";
            EXPECT_FALSE(HasChinese(text)) << where;
            std::string cut = Cut(w);
            EXPECT_TRUE(cut.empty()) << where << " is cut: " << cut;
            if (QChar m = Mnemonic(text); !m.isNull()) {
                // insert reports false in second when the letter is already taken, and the message
                // then names the later control.
                EXPECT_TRUE(mnemonics.insert(m).second)
                    << where << ": &" << QString(m).toStdString();
            }
        }
        // Closed before the next one is built, so that no more than one dialog of the loop is open
        // at a time.
        b.dlg->DestroyWin();
    }
}

TEST_F(EnglishDesktopTest, EveryMenuIsEnglishWithoutMnemonicTwice) {
    Built any = Open(FIND_DLG_TEMPLATE);
    for (const std::vector<QString> &menu : AllMenus(any.h())) {
        std::set<QChar> mnemonics;
        for (const QString &text : menu) {
            EXPECT_FALSE(HasChinese(text)) << text.toStdString();
            if (QChar m = Mnemonic(text); !m.isNull()) {
                EXPECT_TRUE(mnemonics.insert(m).second) << text.toStdString();
            }
        }
    }
    any.dlg->DestroyWin();
}

// Qt's own texts follow: standard buttons and dialogs in English, not in Chinese.
TEST_F(EnglishDesktopTest, QtTextsAreEnglish) {
    // Built after the suite has loaded the language, as a standard button takes its text when it
    // is made.
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(buttons.button(QDialogButtonBox::Ok)->text().toStdString(), "OK");
    EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text().toStdString(), "Cancel");
    QFontDialog fonts;
    EXPECT_EQ(fonts.windowTitle().toStdString(), "Select Font");
}

// A text built from pieces: the piece and its format are looked up, the rest stays.
TEST_F(EnglishDesktopTest, PiecesAndFormatsAreLookedUp) {
    char text[128];
    // The translated text is itself the format, so it has to take a string and then a number, in
    // the same order as the source.
    snprintf(text, sizeof(text), UiText("全部 (%s / %d 文件)"), "3 KB", 2);
    EXPECT_STREQ(text, "All (3 KB, 2 files)");
    EXPECT_EQ(UiText(std::string("在线用户\r\n")), "Online\r\n"); // line ends kept
    EXPECT_STREQ(UiText("李明"), "李明");                         // not a text of ours
}

TEST(ChineseDesktopTest, DialogsShowTheSourceTextsUnchanged) {
    // Set here because this test is outside the fixture and may also run alone.
    UseDesktopLanguage("zh_CN.UTF-8");
    for (const DlgTemplate *tmpl : DIALOGS) {
        Built b = Open(*tmpl);
        ASSERT_TRUE(b.h());
        EXPECT_EQ(HwndWidget(b.h())->windowTitle(),
                  QString::fromUtf8(tmpl->caption ? tmpl->caption : ""))
            << Name(*tmpl);
        // Controls are created in template order, so index i pairs a child with its item. This has
        // to be an assertion, as the loop below indexes children by the number of items.
        ASSERT_EQ(b.h()->children.size(), tmpl->items.size()) << Name(*tmpl);
        for (size_t i = 0; i < tmpl->items.size(); i++) {
            const DlgItem &item = tmpl->items[i];
            // The low four bits of a static's style hold its type. For an icon the text is not
            // something the label shows, so it is skipped along with items that have none.
            if (!item.text || (item.kind == CtlKind::Static && (item.style & 0xF) == SS_ICON))
                continue;
            // Line ends are made alike on both sides, since a Qt widget may give back \n where the
            // template has \r\n.
            QString source = QString::fromUtf8(item.text).replace(QLatin1String("\r\n"), "\n");
            EXPECT_EQ(
                ControlText(HwndWidget(b.h()->children[i])).replace(QLatin1String("\r\n"), "\n"),
                source)
                << Name(*tmpl) << " control " << item.id;
        }
        b.dlg->DestroyWin();
    }
    Built any = Open(FIND_DLG_TEMPLATE);
    std::vector<std::vector<QString>> menus = AllMenus(any.h());
    // Asserted before menus[0] is read.
    ASSERT_FALSE(menus.empty());
    EXPECT_EQ(menus[0][0].toStdString(), "删除所有提示窗口");
    any.dlg->DestroyWin();
}

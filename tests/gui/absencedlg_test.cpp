// The absence messages dialog driven by control ids: working copies, the slot list,
// storing, switching absence mode on, the initial texts and Ctrl+D.
#include "setup/absencedlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>

#include "platform/gui/platformwindow.h"

#include "platform/umsg.h"
#include "res/menus.h"
#include "res/recvres.h"
#include "res/setupres.h"
#include "setupfixture.h"

using namespace setuptest;

namespace {
// Drives the absence messages dialog through its control ids and compares two places: the
// controls, read with Text and Lines, and the settings, read with Head and Str. Open builds the
// dialog over the fixture's cfg and host and lets the posted slot load run, so that edits made
// afterwards are not overwritten by it. Commands then store or drop the edits, and what they post
// to the main window is read back through Posted. A second Open on the same settings shows what
// outlived the first dialog.
class AbsenceDlgTest : public SetupFixture {
protected:
    std::unique_ptr<AbsenceDlg> Open() {
        auto dlg = std::make_unique<AbsenceDlg>(*cfg, host);
        EXPECT_TRUE(dlg->CreateModeless());
        Pump(); // the posted UM_INSERT_QUOTE loads the selected slot
        return dlg;
    }
    std::string Head(int slot) const { return WireToUtf8(cfg->AbsenceHead[size_t(slot)].data()); }
    std::string Str(int slot) const { return WireToUtf8(cfg->AbsenceStr[size_t(slot)].data()); }
    // Commands posted to the main window.
    std::vector<WORD> Posted() {
        // Posted commands reach the recorder only when the loop runs, so it is pumped before the
        // list is read. The list keeps growing until a test clears it.
        Pump();
        return host.mainWin.commands;
    }
};
} // namespace

TEST_F(AbsenceDlgTest, OpensOnTheCurrentSlotWithEveryHeadInOrder) {
    // Set before Open, because the dialog takes its first slot from here. A value other than 0
    // makes a dialog that ignores the setting fail.
    cfg->AbsenceChoice = 2;
    auto dlg = Open();
    EXPECT_EQ(GetWindowText(dlg->hWnd), "自定义离开信息");
    EXPECT_EQ(Lines(*dlg, ABSENCE_LIST),
              (std::vector<std::string>{"事", "餐", "会", "客", "外", "家", "嘘", "静"}));
    EXPECT_EQ(ListBoxGetCurSel(dlg->GetItem(ABSENCE_LIST)), 2);
    EXPECT_EQ(Text(*dlg, ABSENCE_HEAD), Head(2));
    EXPECT_EQ(Text(*dlg, ABSENCE_TEXT), Str(2));
}

TEST_F(AbsenceDlgTest, EditsOfSeveralSlotsAreDroppedByCancel) {
    auto dlg = Open();
    Pick(*dlg, ABSENCE_LIST, 2);
    Pump();
    SetText(*dlg, ABSENCE_HEAD, "改");
    SetText(*dlg, ABSENCE_TEXT, "changed");
    Pick(*dlg, ABSENCE_LIST, 5);
    Pump();
    EXPECT_EQ(Lines(*dlg, ABSENCE_LIST)[2], "改"); // the working copy shows
    EXPECT_EQ(Text(*dlg, ABSENCE_HEAD), Head(5));
    // Slot 2 was edited and then left for slot 5, so cancelling has to drop more than what the
    // edits show at this moment.
    Command(*dlg, 2);
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(Head(2), "会");
    EXPECT_EQ(Stored(), baseline);
    auto again = Open(); // working copies come from the settings again
    EXPECT_EQ(Lines(*again, ABSENCE_LIST)[2], "会");
}

// The list shows an edited head as it is typed, with no click on any line; clicking the
// line that is already selected, which tells the dialog nothing, then keeps it. Typed and
// clicked as a user does: a selection change sent by hand would hide a list left stale.
TEST_F(AbsenceDlgTest, AnEditedHeadShowsInTheListAtOnceAndItsLineStaysSelected) {
    cfg->AbsenceChoice = 3;
    auto dlg = Open();
    QWidget *head = HwndWidget(dlg->GetItem(ABSENCE_HEAD));
    head->setFocus();
    // The head is the single character 客: the first Backspace empties the field and the second
    // finds nothing left, so the typed text then stands alone.
    for (int key : {Qt::Key_End, Qt::Key_Backspace, Qt::Key_Backspace}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(head, &press);
    }
    QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("新"));
    QApplication::sendEvent(head, &typed);
    Pump();
    ASSERT_EQ(Text(*dlg, ABSENCE_HEAD), "新");
    EXPECT_EQ(Lines(*dlg, ABSENCE_LIST)[3], "新");
    EXPECT_EQ(ListBoxGetCurSel(dlg->GetItem(ABSENCE_LIST)), 3);
    auto *list = static_cast<QListWidget *>(HwndWidget(dlg->GetItem(ABSENCE_LIST)));
    // visualItemRect answers in viewport coordinates, so the events below go to the viewport and
    // not to the list itself.
    QPoint at = list->visualItemRect(list->item(3)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent click(type, at, list->viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(list->viewport(), &click);
    }
    Pump();
    EXPECT_EQ(Lines(*dlg, ABSENCE_LIST)[3], "新");
    EXPECT_EQ(ListBoxGetCurSel(dlg->GetItem(ABSENCE_LIST)), 3);
    EXPECT_EQ(Text(*dlg, ABSENCE_HEAD), "新");
    EXPECT_EQ(dlg->SelectedSlot(), 3);
}

TEST_F(AbsenceDlgTest, OkStoresTheSlotsAndSwitchesAbsenceOnlyWhenAbsent) {
    auto dlg = Open();
    Pick(*dlg, ABSENCE_LIST, 1);
    Pump();
    SetText(*dlg, ABSENCE_TEXT, "午饭\r\n一小时");
    Command(*dlg, SETUP_APPLY); // "确定"
    EXPECT_FALSE(IsWindow(dlg->hWnd));
    EXPECT_EQ(Str(1), "午饭\r\n一小时");
    EXPECT_EQ(cfg->AbsenceChoice, 1);
    // The user was not absent, so OK keeps the new choice but must neither post the toggle nor
    // touch this flag.
    EXPECT_EQ(cfg->AbsenceCheck, 0);
    EXPECT_TRUE(Posted().empty());
    EXPECT_NE(Stored().find("午饭"), std::string::npos);

    cfg->AbsenceCheck = 1;
    auto again = Open();
    Command(*again, SETUP_APPLY);
    EXPECT_EQ(cfg->AbsenceCheck, 0); // the toggle posted next ends absent and announces
    // The first OK posted nothing and the recorder was not cleared since, so this single command
    // can only come from the second OK.
    EXPECT_EQ(Posted(), std::vector<WORD>{MENU_ABSENCE});
}

TEST_F(AbsenceDlgTest, ApplyOrADoubleClickStartsAbsenceWithTheSelectedSlot) {
    for (bool doubleClick : {false, true}) {
        // The recorder outlives the round; without this the second round would also see the
        // command of the first.
        host.mainWin.commands.clear();
        cfg->AbsenceCheck = 1; // already absent with another slot
        auto dlg = Open();
        Pick(*dlg, ABSENCE_LIST, 4);
        Pump();
        if (doubleClick)
            Command(*dlg, ABSENCE_LIST, LBN_DBLCLK);
        else
            Command(*dlg, 1); // "应用"
        Pump();
        EXPECT_FALSE(IsWindow(dlg->hWnd));
        EXPECT_EQ(cfg->AbsenceChoice, 4);
        EXPECT_EQ(cfg->AbsenceCheck, 0);
        EXPECT_EQ(Posted(), std::vector<WORD>{MENU_ABSENCE});
    }
}

TEST_F(AbsenceDlgTest, InitialValuesFillTheEditsOnlyAndSlotsBeyondEightTakeSlotZeros) {
    // With ten slots, index 9 lies beyond the eight that have initial texts of their own. It
    // starts empty and is expected to get the texts of slot 0.
    cfg->AbsenceMax = 10;
    cfg->AbsenceHead.resize(10);
    cfg->AbsenceStr.resize(10);
    cfg->AbsenceChoice = 9;
    auto dlg = Open();
    Command(*dlg, ABSENCE_INITIAL);
    EXPECT_EQ(Text(*dlg, ABSENCE_HEAD), "事");
    EXPECT_EQ(Text(*dlg, ABSENCE_TEXT), "有事不在\r\n");
    // The button has filled the edits, yet the setting is still empty; it is written by the store
    // command that follows.
    EXPECT_EQ(Head(9), "");
    Command(*dlg, SETUP_APPLY);
    EXPECT_EQ(Head(9), "事");
}

TEST_F(AbsenceDlgTest, OverLongHeadsAndTextsAreCut) {
    auto dlg = Open();
    // ASCII letters take one byte each, so the lengths expected below are byte counts and the cut
    // cannot fall inside a character.
    SetText(*dlg, ABSENCE_HEAD, std::string(80, 'h'));
    SetText(*dlg, ABSENCE_TEXT, std::string(400, 't'));
    Command(*dlg, SETUP_APPLY);
    EXPECT_EQ(Head(0), std::string(49, 'h'));
    EXPECT_EQ(Str(0), std::string(259, 't'));
}

TEST_F(AbsenceDlgTest, CtrlDHidesOrShowsEveryWindow) {
    auto dlg = Open();
    Command(*dlg, MENU_HIDE);
    Pump();
    EXPECT_EQ(host.mainWin.CountOf(UM_TOGGLE_HIDE), 1);
    EXPECT_TRUE(IsWindow(dlg->hWnd));
}

TEST_F(AbsenceDlgTest, CtrlASelectsTheWholeTextOfTheEditWithTheFocus) {
    auto dlg = Open();
    HWND text = dlg->GetItem(ABSENCE_TEXT);
    SetFocus(text);
    // The command acts on the edit that has the focus, so where a test window gets none there is
    // nothing to check.
    if (GetFocus() != text)
        GTEST_SKIP() << "no keyboard focus on this platform";
    Command(*dlg, IDM_SELECTALL);
    int start = -1, end = -1;
    EditGetSel(text, &start, &end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, int(Text(*dlg, ABSENCE_TEXT).size()));
}

// Dialogs from templates: modal and modeless ends, reopening in place, keys, and a
// sample dialog driven only through control ids and WM_COMMAND.
#include "framework/tdlg.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>

#include "framework/tsubclass.h"
#include "guitest.h"
#include "platform/gui/accel.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/demodlg.h"

namespace {
// Dialogs built from one template are run modal and modeless, and the tests check their commands,
// results and lifetime. DemoDlg notes each WM_COMMAND before the base class acts on it, so the
// record outlives the window and can be read after the dialog has ended. Input is sent as messages
// or Qt events that are handled before the call returns; where a dialog or box holds the caller in
// its own loop, timers set beforehand act from inside that loop. BoxDlg and RunSteps extend this
// to a message box open over a dialog.
class DemoDlg : public TDlg {
public:
    explicit DemoDlg(TWin *parent = nullptr) : TDlg(DEMO_DLG_TEMPLATE, parent) {}
    std::vector<std::pair<WORD, WORD>> commands; // (id, notification code)
    int creates = 0;
    bool placeFromRect = false;
    bool OnCreate(LPARAM l) override {
        ++creates;
        // CW_USEDEFAULT means no place is stored yet, so the first opening keeps its default one.
        // After a close, rect holds the last place and the new window is moved there.
        if (placeFromRect && rect.left != CW_USEDEFAULT)
            MoveWin(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, true);
        return TDlg::OnCreate(l);
    }
    bool OnCommand(WORD code, WORD id, LPARAM l) override {
        // Noted first because the base call may end the dialog. The pair is (id, code), the
        // reverse of the parameter order.
        commands.emplace_back(id, code);
        return TDlg::OnCommand(code, id, l);
    }
};

// sendEvent runs the handlers before it returns, so a test can check the effect of a key on the
// next line.
void SendKey(HWND target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget *w = HwndWidget(target);
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, mods);
    QApplication::sendEvent(w, &release);
}
} // namespace

TEST(TDlgTest, CancelEndsAModalDialogWithZeroAndOkWithOne) {
    for (WORD id : {WORD(2), WORD(7), WORD(1), WORD(6)}) {
        DemoDlg dlg;
        // RunModal does not return until the dialog ends, so the command is queued first and fires
        // in the loop of the dialog.
        QTimer::singleShot(0, [&] { dlg.SendMsg(WM_COMMAND, id, 0); });
        // Ids 1 and 6 end the dialog with 1, ids 2 and 7 with 0.
        LRESULT expected = (id == 1 || id == 6) ? 1 : 0;
        EXPECT_EQ(dlg.RunModal(), expected) << id;
        EXPECT_EQ(dlg.hWnd, nullptr);
        EXPECT_FALSE(dlg.IsModal());
    }
}

TEST(TDlgTest, CloseBoxOfAModalDialogCountsAsCancel) {
    DemoDlg dlg;
    // The handle is read when the timer fires; at this point there is no window yet.
    QTimer::singleShot(0, [&] { HwndWidget(dlg.hWnd)->close(); });
    EXPECT_EQ(dlg.RunModal(), 0);
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back().first, 2);
}

TEST(TDlgTest, CancelDestroysAModelessDialog) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    // Kept aside because dlg.hWnd is null after the cancel, and the old handle must be shown to be
    // dead.
    HWND h = dlg.hWnd;
    EXPECT_TRUE(IsWindowVisible(h));
    EXPECT_EQ(FindWin(h), &dlg);
    dlg.SendMsg(WM_COMMAND, 2, 0);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(dlg.hWnd, nullptr);
    EXPECT_EQ(FindWin(h), nullptr);
}

TEST(TDlgTest, EscapeAndEnterBecomeCancelAndTheDefaultButton) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    SendKey(dlg.GetItem(IDC_DEMO_EDIT), Qt::Key_Return);
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back().first, 1); // the default button; the dialog ends
    EXPECT_EQ(dlg.hWnd, nullptr);
    // The same object can open again after its window has gone. Its commands carry over from the
    // first opening, so the checks look at the last one.
    ASSERT_TRUE(dlg.CreateModeless());
    SendKey(dlg.GetItem(IDC_DEMO_EDIT), Qt::Key_Escape);
    EXPECT_EQ(dlg.commands.back().first, 2);
    EXPECT_EQ(dlg.hWnd, nullptr);
}

TEST(TDlgTest, AcceleratorsDeliverTheirCommands) {
    // Each entry is modifiers, key and command id. The table is static because the dialog is given
    // only a pointer to it.
    static const AccelTable table{{FCONTROL, 'A', 30036}, {FCONTROL | FALT, 'D', 10035}};
    DemoDlg dlg;
    dlg.hAccel = &table;
    ASSERT_TRUE(dlg.CreateModeless());
    SendKey(dlg.GetItem(IDC_DEMO_MULTI), Qt::Key_A, Qt::ControlModifier);
    SendKey(dlg.GetItem(IDC_DEMO_MULTI), Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
    // Ctrl+D lacks the Alt of the second entry. The count of 2 below shows that modifiers must
    // match exactly.
    SendKey(dlg.GetItem(IDC_DEMO_MULTI), Qt::Key_D, Qt::ControlModifier); // no entry
    ASSERT_EQ(dlg.commands.size(), 2u);
    // Code 1 marks a command that came from an accelerator.
    EXPECT_EQ(dlg.commands[0], std::make_pair(WORD(30036), WORD(1)));
    EXPECT_EQ(dlg.commands[1], std::make_pair(WORD(10035), WORD(1)));
    dlg.DestroyWin();
}

TEST(TDlgTest, AReopenedDialogReturnsToWhereItWasClosed) {
    DemoDlg dlg;
    dlg.placeFromRect = true;
    ASSERT_TRUE(dlg.CreateModeless());
    RECT first;
    dlg.GetWinRect(&first);
    // Shifts the window by (37, 23) and keeps its size, so that the place to return to differs
    // from the default one.
    dlg.MoveWin(first.left + 37, first.top + 23, first.right - first.left, first.bottom - first.top,
                true);
    RECT moved;
    dlg.GetWinRect(&moved);
    dlg.SendMsg(WM_COMMAND, 2, 0);
    EXPECT_EQ(dlg.rect.left, moved.left); // stored at WM_NCDESTROY
    EXPECT_EQ(dlg.rect.top, moved.top);
    ASSERT_TRUE(dlg.CreateModeless());
    RECT again;
    dlg.GetWinRect(&again);
    EXPECT_EQ(again.left, moved.left);
    EXPECT_EQ(again.top, moved.top);
    // Two creations show that the second opening made a new window and did not just show the old
    // one.
    EXPECT_EQ(dlg.creates, 2);
    dlg.DestroyWin();
}

TEST(TDlgTest, DeletingTheObjectDestroysItsWindow) {
    auto *dlg = new DemoDlg;
    ASSERT_TRUE(dlg->CreateModeless());
    HWND h = dlg->hWnd;
    delete dlg;
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(FindWin(h), nullptr);
}

TEST(TDlgTest, SampleDialogDrivenByControlIds) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    char buf[64];
    // Texts by id, in both directions.
    EXPECT_EQ(dlg.GetItemText(IDC_DEMO_EDIT, buf, sizeof buf), int(strlen("你好")));
    EXPECT_STREQ(buf, "你好");
    dlg.SetItemText(IDC_DEMO_LABEL, "主机名");
    EXPECT_EQ(GetWindowText(dlg.GetItem(IDC_DEMO_LABEL)), "主机名");
    // A short buffer cuts between characters, never inside one.
    EXPECT_EQ(dlg.GetItemText(IDC_DEMO_EDIT, buf, 5), 3);
    // Five bytes leave room for four and the terminator. The first character takes 3 bytes and the
    // second would bring it to 6, so the copy stops at 3.
    EXPECT_STREQ(buf, "你");

    // Buttons notify with their id; check states through messages and functions.
    ButtonClick(dlg.GetItem(IDC_DEMO_CHECK));
    // The click has been reported by the time ButtonClick returns, and the box has toggled itself
    // without help from the dialog.
    EXPECT_EQ(dlg.commands.back(), std::make_pair(WORD(IDC_DEMO_CHECK), WORD(BN_CLICKED)));
    EXPECT_EQ(dlg.SendItemMsg(IDC_DEMO_CHECK, BM_GETCHECK, 0, 0), BST_CHECKED);
    dlg.SendItemMsg(IDC_DEMO_CHECK3, BM_SETCHECK, BST_INDETERMINATE, 0);
    EXPECT_EQ(ButtonGetCheck(dlg.GetItem(IDC_DEMO_CHECK3)), BST_INDETERMINATE);
    ButtonSetCheck(dlg.GetItem(IDC_DEMO_PUSHLIKE), BST_CHECKED);
    EXPECT_EQ(ButtonGetCheck(dlg.GetItem(IDC_DEMO_PUSHLIKE)), BST_CHECKED);
    ButtonClick(dlg.GetItem(IDC_DEMO_RADIO1));
    // Checking the second radio button clears the first, with no code in the dialog for it.
    ButtonClick(dlg.GetItem(IDC_DEMO_RADIO2));
    EXPECT_EQ(ButtonGetCheck(dlg.GetItem(IDC_DEMO_RADIO1)), BST_UNCHECKED);
    EXPECT_EQ(ButtonGetCheck(dlg.GetItem(IDC_DEMO_RADIO2)), BST_CHECKED);

    // Hidden and disabled from the template.
    EXPECT_FALSE(IsWindowVisible(dlg.GetItem(IDC_DEMO_HIDDEN)));
    EXPECT_FALSE(IsWindowEnabled(dlg.GetItem(IDC_DEMO_HIDDEN)));
    ShowWindow(dlg.GetItem(IDC_DEMO_HIDDEN), SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(dlg.GetItem(IDC_DEMO_HIDDEN)));

    dlg.DestroyWin();
}

TEST(TDlgTest, EditsSelectionCaretAndMultiLineText) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    HWND multi = dlg.GetItem(IDC_DEMO_MULTI);
    // Multi-line text speaks CR LF; offsets are bytes of that text.
    std::string text = GetWindowText(multi);
    EXPECT_EQ(text, "小兔乖乖，把门开开\r\n第二行");
    // The first line has 9 characters of 3 bytes each, and CR LF adds 2, so the second line starts
    // at 29. With its own 9 bytes the text ends at 38.
    size_t second = text.find("第二行");
    // An end of -1 selects up to the end of the text, so the selection reads back as 29 to 38.
    EditSetSel(multi, int(second), -1);
    int s = 0, e = 0;
    dlg.SendItemMsg(IDC_DEMO_MULTI, EM_GETSEL, WPARAM(&s), LPARAM(&e));
    EXPECT_EQ(s, int(second));
    EXPECT_EQ(e, int(text.size()));
    // Replaces the selected second line. The new text is 1 + 6 + 2 = 9 bytes, and the caret lands
    // after it, at 38 again.
    EditReplaceSel(multi, ">引用\r\n");
    EXPECT_EQ(GetWindowText(multi), "小兔乖乖，把门开开\r\n>引用\r\n");
    EXPECT_EQ(EditGetCaret(multi), int(GetWindowText(multi).size()));
    EditSetCaret(multi, 0);
    EditReplaceSel(multi, "a");
    // One byte for the letter and three for the character that follows make 4.
    EXPECT_EQ(GetWindowText(multi).substr(0, 4), "a小");
    EditSelectAll(multi);
    EditGetSel(multi, &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, int(GetWindowText(multi).size()));

    // Password edit lower-cases what is inserted; read-only stays read-only.
    HWND pw = dlg.GetItem(IDC_DEMO_PASSWORD);
    EditReplaceSel(pw, "SeCrEt");
    EXPECT_EQ(GetWindowText(pw), "secret");
    EXPECT_TRUE(EditIsReadOnly(dlg.GetItem(IDC_DEMO_READONLY)));
    EXPECT_FALSE(EditIsReadOnly(dlg.GetItem(IDC_DEMO_EDIT)));

    // Typing sends EN_CHANGE to the dialog.
    dlg.commands.clear();
    SetWindowText(dlg.GetItem(IDC_DEMO_EDIT), "新");
    ASSERT_FALSE(dlg.commands.empty());
    EXPECT_EQ(dlg.commands.back(), std::make_pair(WORD(IDC_DEMO_EDIT), WORD(EN_CHANGE)));
    dlg.DestroyWin();
}

TEST(TDlgTest, ListAndComboBoxes) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    HWND list = dlg.GetItem(IDC_DEMO_LIST);
    EXPECT_EQ(ListBoxAddString(list, "b"), 0);
    EXPECT_EQ(ListBoxAddString(list, "c"), 1);
    // Inserting at 0 moves "b" to 1 and "c" to 2, which the later indexes rely on.
    EXPECT_EQ(ListBoxInsertString(list, 0, "a"), 0);
    EXPECT_EQ(ListBoxGetCount(list), 3);
    EXPECT_EQ(ListBoxGetText(list, 2), "c");
    ListBoxSetItemData(list, 1, 77);
    EXPECT_EQ(ListBoxGetItemData(list, 1), 77);
    ListBoxSetSel(list, 0, true);
    ListBoxSetSel(list, 2, true);
    EXPECT_EQ(ListBoxGetSelItems(list), (std::vector<int>{0, 2}));
    // The rest moves up, so "b" is now at 0. Two items are left, and index 5 is refused rather
    // than clamped.
    EXPECT_TRUE(ListBoxDeleteString(list, 0));
    EXPECT_FALSE(ListBoxDeleteString(list, 5));
    EXPECT_EQ(ListBoxGetText(list, 0), "b");

    HWND combo = dlg.GetItem(IDC_DEMO_COMBO);
    SetWindowText(combo, "当前");
    ComboAddString(combo, "旧一");
    ComboAddString(combo, "旧二");
    EXPECT_EQ(ComboGetCount(combo), 2);
    EXPECT_EQ(GetWindowText(combo), "当前"); // the history does not touch the edit text
    // Choosing an entry copies it into the edit text, which adding entries did not.
    ComboSetCurSel(combo, 1);
    EXPECT_EQ(GetWindowText(combo), "旧二");
    EXPECT_EQ(ComboGetCurSel(combo), 1);
    ComboResetContent(combo);
    EXPECT_EQ(ComboGetCount(combo), 0);
    dlg.DestroyWin();
}

TEST(TDlgTest, MessageBoxOfADialogGoesToTheTestHandler) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    std::string seen;
    // The handler answers in place of a box, and its return value becomes the result of
    // ShowMessageBox. It refers to locals of this test, so it is removed before they go.
    SetMessageBoxTestHandler(
        [&](HWND owner, std::string_view text, std::string_view caption, unsigned type) {
            EXPECT_EQ(owner, dlg.hWnd);
            EXPECT_EQ(type, unsigned(MB_OKCANCEL));
            seen = std::string(caption) + ":" + std::string(text);
            return int(IDCANCEL);
        });
    EXPECT_EQ(dlg.ShowMessageBox("确定要初始化优先值设置吗？", "提示", MB_OKCANCEL), IDCANCEL);
    SetMessageBoxTestHandler({});
    EXPECT_EQ(seen, "提示:确定要初始化优先值设置吗？");
    dlg.DestroyWin();
}

namespace {
// Like the password prompt: OK shows a box and keeps the dialog open.
class BoxDlg : public DemoDlg {
public:
    int oks = 0;
    bool OnCommand(WORD code, WORD id, LPARAM l) override {
        // OK is handled here alone: it is neither noted in commands nor passed to the base, which
        // would end the dialog. Other ids take the usual way.
        if (id != 1)
            return DemoDlg::OnCommand(code, id, l);
        // Counted before the box opens, so the number is already right while the box is still
        // waiting.
        if (++oks <= 4) // a stacking fault stays bounded
            ShowMessageBox("密码验证失败！", "提示", MB_OK);
        return true;
    }
};

// Only visible boxes count, since a closed one may still be among the top-level widgets.
std::vector<QMessageBox *> OpenBoxes() {
    std::vector<QMessageBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            boxes.push_back(box);
    return boxes;
}

void SendKeyTo(QWidget *w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &release);
}

// Runs the steps one after the other from the event loop (each may open a nested one);
// a step that never comes back is ended by closing every box. Nothing runs once context
// is gone.
void RunSteps(QObject *context, std::vector<std::function<void()>> steps,
              const std::function<void()> &end) {
    // Shared, because RunSteps returns at once and the timers use the list later.
    auto todo = std::make_shared<std::vector<std::function<void()>>>(std::move(steps));
    // The function refers to itself through a weak pointer, since a strong one would form a cycle
    // and never be freed. The 5 second timer below holds a strong one, which keeps it alive
    // between steps.
    auto next = std::make_shared<std::function<void()>>();
    *next = [context, todo, weak = std::weak_ptr(next), end] {
        if (todo->empty())
            return end();
        auto step = todo->front();
        todo->erase(todo->begin());
        // The next step is scheduled before this one runs. A step that opens a box does not return
        // until the box closes, and the step that closes it has to run meanwhile.
        if (auto again = weak.lock())
            QTimer::singleShot(20, context, *again);
        step();
    };
    QTimer::singleShot(20, context, *next);
    QTimer::singleShot(5000, context, [todo, next, end] {
        // Emptying the list makes a step timer that is still pending call end as well, so end must
        // bear being called more than once.
        todo->clear();
        for (QMessageBox *box : OpenBoxes())
            box->done(0);
        end();
    });
}
} // namespace

// A box over a dialog takes its own Enter and Escape: they close the box, never press
// the dialog's default button again or cancel it behind the box.
TEST(TDlgTest, EnterAndEscapeOnABoxOverADialogCloseOnlyTheBox) {
    for (bool modal : {true, false}) {
        SCOPED_TRACE(modal ? "modal" : "modeless");
        BoxDlg dlg;
        auto boxKey = [](int key) {
            std::vector<QMessageBox *> boxes = OpenBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            // A key goes to the widget with the focus, as real typing would, or to the box itself
            // if none has it.
            QWidget *focus = boxes[0]->focusWidget();
            SendKeyTo(focus ? focus : boxes[0], key);
        };
        auto expectNoBox = [&](int oks) {
            EXPECT_TRUE(OpenBoxes().empty());
            EXPECT_EQ(dlg.oks, oks);
            EXPECT_TRUE(IsWindowVisible(dlg.hWnd));
        };
        QEventLoop loop;
        // Declared after dlg and loop, so it is destroyed before them and takes along the timers
        // that refer to them.
        QObject context;
        bool ended = false;
        // The first step returns only once the second has closed its box, and the third then looks
        // at the result. The other Enter is answered with Escape in the same way, and the last
        // Escape goes to the dialog itself.
        std::vector<std::function<void()>> steps = {
            [&] { SendKey(dlg.GetItem(IDC_DEMO_EDIT), Qt::Key_Return); }, // the box opens
            [&] { boxKey(Qt::Key_Return); },
            [&] { expectNoBox(1); },
            [&] { SendKey(dlg.GetItem(IDC_DEMO_EDIT), Qt::Key_Return); },
            [&] { boxKey(Qt::Key_Escape); },
            [&] { expectNoBox(2); },
            [&] { SendKey(dlg.GetItem(IDC_DEMO_EDIT), Qt::Key_Escape); }, // now the dialog
        };
        RunSteps(&context, std::move(steps), [&] {
            if (ended)
                return;
            ended = true;
            // Ends a modal run whose last Escape did not. When that Escape works, RunModal returns
            // by itself; a modeless run leaves the loop only through the exit below.
            if (modal)
                dlg.CloseDlg(0);
            loop.exit(0);
        });
        if (modal) {
            EXPECT_EQ(dlg.RunModal(), 0);
        } else {
            ASSERT_TRUE(dlg.CreateModeless());
            loop.exec();
        }
        EXPECT_EQ(dlg.hWnd, nullptr);
        // Two Enters on the dialog make two OKs. A third would mean that a key meant for the box
        // had reached the dialog.
        EXPECT_EQ(dlg.oks, 2);
        ASSERT_FALSE(dlg.commands.empty());
        EXPECT_EQ(dlg.commands.back().first, 2);
        // Closes a dialog that a failed run left open, before the next mode starts.
        dlg.DestroyWin();
    }
}

// The window under a waiting box goes away (the program shuts down meanwhile): the box
// goes with it and counts as cancelled.
TEST(TDlgTest, AWindowDestroyedUnderItsBoxEndsTheBox) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    QObject context;
    // ShowMessageBox below waits in its own loop, and this timer fires inside it while the box is
    // open.
    QTimer::singleShot(50, &context, [&] {
        EXPECT_EQ(OpenBoxes().size(), 1u);
        dlg.DestroyWin();
    });
    QTimer::singleShot(5000, &context, [] { // bounded, should the box stay
        for (QMessageBox *box : OpenBoxes())
            box->done(0);
    });
    // No button is pressed; the loss of the owner alone gives IDCANCEL.
    EXPECT_EQ(dlg.ShowMessageBox("发送失败！是否重试？", "提示", MB_RETRYCANCEL), IDCANCEL);
    EXPECT_TRUE(OpenBoxes().empty());
    EXPECT_EQ(dlg.hWnd, nullptr);
}

// The keys of a window the dialog owns (bound to no object) are not the dialog's.
TEST(TDlgTest, KeysOfAnOwnedWindowLeaveTheOwnerAlone) {
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    // Made from the same template, so its controls carry the same ids as those of the owner. Its
    // procedure does nothing with what it gets.
    HWND owned = CreateDialogWindow(
        DEMO_DLG_TEMPLATE, dlg.hWnd, [](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; }, 0);
    ASSERT_NE(owned, nullptr);
    SendKey(GetDlgItem(owned, IDC_DEMO_EDIT), Qt::Key_Escape);
    ASSERT_TRUE(IsWindow(owned)); // the owner's cancel would have taken it along
    SendKey(GetDlgItem(owned, IDC_DEMO_EDIT), Qt::Key_Return);
    // Neither Escape nor Enter in the owned window has become a command of the owner.
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_TRUE(IsWindow(dlg.hWnd));
    DestroyWindow(owned);
    dlg.DestroyWin();
}

TEST(TDlgTest, SubclassedControlSeesItsMessagesFirst) {
    struct EditSub : TSubClassCtl {
        using TSubClassCtl::TSubClassCtl;
        int dblclicks = 0;
        bool OnMouseButton(UINT msg, WPARAM, LPARAM) override {
            if (msg == WM_LBUTTONDBLCLK)
                ++dblclicks;
            // False lets the message go on to the control after it has been counted.
            return false;
        }
        // Only 1194 gives 1, so that result shows the message reached this object.
        LRESULT OnAppMessage(UINT msg, WPARAM, LPARAM) override { return msg == 1194 ? 1 : 0; }
    };
    DemoDlg dlg;
    ASSERT_TRUE(dlg.CreateModeless());
    EditSub sub(&dlg);
    ASSERT_TRUE(sub.AttachTo(dlg.GetItem(IDC_DEMO_MULTI)));
    // While attached, the handle of the control leads to the subclass object.
    EXPECT_EQ(FindWin(dlg.GetItem(IDC_DEMO_MULTI)), &sub);
    EXPECT_EQ(sub.SendMsg(1194, 0, 0), 1);
    // Control messages still reach the control through DefaultProc.
    sub.SetWinText("x");
    EXPECT_EQ(GetWindowText(sub.hWnd), "x");
    // A scroll area takes its mouse events at the viewport, so the double click is sent there and
    // not to the outer widget.
    QWidget *viewport = static_cast<QAbstractScrollArea *>(HwndWidget(sub.hWnd))->viewport();
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(3, 3),
                    viewport->mapToGlobal(QPointF(3, 3)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(viewport, &dbl);
    EXPECT_EQ(sub.dblclicks, 1);
    dlg.DestroyWin();
    EXPECT_EQ(sub.hWnd, nullptr); // unbound with its control
}

// The receive window driven by control ids: envelopes, passwords, replies and quotes,
// the opened notice and its repeats, layout, URL double clicks, settings menus.
#include "recv/recvdlg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include "../support/cryptkeys.h"
#include "crypto/cryptmsg.h"
#include "framework/tdlg.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"
#include "recvfixture.h"
#include "res/recvres.h"
#include "settings/passwordform.h"

using namespace recvtest;

namespace {
// The tests send a window control ids as WM_COMMAND and look at three places for the outcome: its
// control texts, the messages and commands recorded by mainWin, and the packets that arrive at the
// peer.
class RecvDlgTest : public RecvFixture {
protected:
    // The caller owns the window, and letting the pointer go destroys it. A message that cannot be
    // decrypted is not usable and fails the first check, so tests of such messages build RecvDlg
    // themselves.
    std::unique_ptr<RecvDlg> Show(const Packet &p) {
        auto dlg = std::make_unique<RecvDlg>(*msgMng, p, peers, *cfg, *logMng, &mainWin);
        EXPECT_TRUE(dlg->IsUsable());
        EXPECT_TRUE(dlg->CreateModeless());
        return dlg;
    }
    static std::string Text(RecvDlg &dlg, int id) { return GetWindowText(dlg.GetItem(id)); }
    // Asks whether the control itself was hidden. isVisible() would also be false for a shown
    // control whose window is hidden.
    static bool Visible(RecvDlg &dlg, int id) { return !HwndWidget(dlg.GetItem(id))->isHidden(); }
    static QRect Geometry(RecvDlg &dlg, int id) { return HwndWidget(dlg.GetItem(id))->geometry(); }
    static void Command(RecvDlg &dlg, int id) { dlg.SendMsg(WM_COMMAND, WPARAM(id), 0); }
    // The quote of the last reply the window asked for.
    std::string LastQuote(RecvDlg &dlg) {
        // The request for a reply may still be in the queue. The list is searched from its end
        // because earlier replies stay in it. The message carries just the window; the quoted text
        // is read from the window's packet, so call this after each reply, before the next one
        // changes that text.
        Pump();
        for (auto it = mainWin.msgs.rbegin(); it != mainWin.msgs.rend(); ++it)
            if (it->msg == UM_OPEN_SEND) {
                EXPECT_EQ(it->l, LPARAM(&dlg));
                return WireToUtf8(dlg.GetPacket().msgBuf);
            }
        ADD_FAILURE() << "no reply";
        return {};
    }
    // Runs f while the modal password prompt is up.
    template <class F> void AtPrompt(F f) {
        // Call this before the command that opens the prompt: that command does not return while
        // the prompt is up, and the timer fires inside the prompt's own loop. f is copied into the
        // timer because this method has returned by then. f has to end the prompt, or the command
        // would wait on.
        QTimer::singleShot(0, [f] {
            PumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
            HWND h = WidgetHwnd(QApplication::activeModalWidget());
            ASSERT_NE(h, nullptr);
            f(h);
        });
    }
};
} // namespace

TEST_F(RecvDlgTest, GroupBoxTellsTheKindOfMessage) {
    struct Case {
        std::uint32_t opt;
        const char *frame;
    } cases[] = {
        {0, "消息来自..."},
        {OPT_BROADCAST, "广播来自..."},
        {OPT_MULTI, "组播来自..."},
        {OPT_BROADCAST | OPT_MULTI, "广播来自..."},
        {OPT_BROADCAST | OPT_AUTO_REPLY, "消息来自 (自动回复)..."},
    };
    // Two cases show which bit wins: broadcast goes before multicast when both are set, and an
    // automatic reply goes before broadcast.
    for (const Case &c : cases) {
        auto dlg = Show(*Message(CMD_MESSAGE | c.opt, "hi"));
        EXPECT_EQ(Text(*dlg, IDC_RECVFRAME), c.frame) << c.opt;
        EXPECT_EQ(Text(*dlg, IDC_HEAD), "li (PC7)");
        // rfind with position 0 finds "at " at the very start or not at all. The time after it
        // changes from run to run and is not compared.
        EXPECT_EQ(Text(*dlg, IDC_HEAD2).rfind("at ", 0), 0u);
        EXPECT_EQ(GetWindowText(dlg->hWnd), "收到消息");
    }
}

TEST_F(RecvDlgTest, EnvelopeTextsFollowTheOptionBits) {
    struct Case {
        std::uint32_t opt;
        const char *envelope;
    } cases[] = {
        {OPT_SEALED, "小兔乖乖，把门开开"},
        {OPT_SEALED | OPT_ATTACH, "小兔乖乖，把门开开 (文件)"},
        {OPT_SEALED | OPT_LOCKED, "小兔乖乖，把门开开 (上锁)"},
        {OPT_SEALED | OPT_ATTACH | OPT_LOCKED, "小兔乖乖，把门开开 (文件) (上锁)"},
    };
    // Both marks can stand together, with the files' mark before the lock's. While sealed the
    // window hides its text and quote box, and it does not count as closable.
    for (const Case &c : cases) {
        auto dlg = Show(*Message(CMD_MESSAGE | c.opt, "secret"));
        EXPECT_EQ(Text(*dlg, IDC_ENVELOPE), c.envelope);
        EXPECT_TRUE(Visible(*dlg, IDC_ENVELOPE));
        EXPECT_FALSE(Visible(*dlg, IDC_RECVEDIT));
        EXPECT_FALSE(Visible(*dlg, IDC_QUOTE));
        EXPECT_FALSE(Visible(*dlg, IDC_ATTACHBUTTON)); // no decoded list, no button
        EXPECT_FALSE(dlg->IsOpened());
        EXPECT_FALSE(dlg->IsClosable());
    }
}

TEST_F(RecvDlgTest, OpeningASealedMessageShowsTheTextAndSendsOneOpenedNotice) {
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED, "第一行\r\n第二行", 4711));
    Command(*dlg, IDC_ENVELOPE);
    EXPECT_TRUE(dlg->IsOpened());
    EXPECT_TRUE(Visible(*dlg, IDC_RECVEDIT));
    EXPECT_TRUE(Visible(*dlg, IDC_QUOTE));
    EXPECT_FALSE(Visible(*dlg, IDC_ENVELOPE));
    EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(IDC_ENVELOPE)));
    EXPECT_EQ(Text(*dlg, IDC_RECVEDIT), "第一行\r\n第二行");
    // Waits 150 ms rather than taking the first packet, so that an unwanted repeat would be caught
    // as a second entry.
    auto sent = peer.Drain(150);
    ASSERT_EQ(sent.size(), 1u); // no OPT_OPEN_ACK: no repeats
    EXPECT_EQ(sent[0].command, CMD_OPENED);
    // The notice's text is the opened message's packet number in decimal; the notice has a packet
    // number of its own.
    EXPECT_STREQ(sent[0].msgBuf, "4711");
    EXPECT_FALSE(dlg->IsRepeatPending());
    Command(*dlg, IDC_ENVELOPE); // already open: nothing more
    EXPECT_TRUE(peer.Drain(60).empty());
}

TEST_F(RecvDlgTest, OpenedNoticeIsRepeatedUntilTheLimitThenTheHiddenWindowIsDone) {
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_OPEN_ACK, "x", 77));
    Command(*dlg, IDC_ENVELOPE);
    EXPECT_TRUE(dlg->IsRepeatPending());
    // The window carries the repeats, so it cannot go yet: command 2 hides it and leaves the rest
    // to the end of the repeats.
    Command(*dlg, 2); // closed while repeating: only hidden
    EXPECT_FALSE(IsWindowVisible(dlg->hWnd));
    dlg->ShowWin(SW_SHOW); // not brought back meanwhile
    EXPECT_FALSE(IsWindowVisible(dlg->hWnd));
    auto sent = peer.Drain(400);
    // One notice plus 2 x 3 repeats make 7.
    ASSERT_EQ(sent.size(), 7u); // the notice and 2 x RetryMax repeats
    for (const Packet &p : sent) {
        EXPECT_EQ(p.command, CMD_OPENED | OPT_OPEN_ACK);
        // The repeats keep the first notice's number, so one acknowledgement answers whichever
        // copy arrived.
        EXPECT_EQ(p.packetNo, sent[0].packetNo);
        EXPECT_STREQ(p.msgBuf, "77");
    }
    // A window closed by the user while repeating reports itself done when the last repeat is
    // over, and once only. The main window learns which one from lParam.
    ASSERT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_RECV_DONE) == 1; }));
    EXPECT_EQ(mainWin.msgs.back().l, LPARAM(dlg.get()));
    EXPECT_FALSE(dlg->IsRepeatPending());
}

TEST_F(RecvDlgTest, OpenedAckStopsTheRepeatOnlyForTheRightSenderAndNumber) {
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_OPEN_ACK, "x"));
    Command(*dlg, IDC_ENVELOPE);
    Packet notice;
    // The acknowledgement has to name the notice's own number, which is known only from the packet
    // received.
    ASSERT_TRUE(peer.Next(&notice));
    auto ack = Message(CMD_OPENED_ACK, "");
    EXPECT_FALSE(dlg->OnOpenedAck(*ack, notice.packetNo + 1));
    // Flipping the lowest bit gives a port that differs by one, and flipping it again below
    // restores it. So the right number from another port is refused, and the repeat goes on.
    ack->portNo ^= 1;
    EXPECT_FALSE(dlg->OnOpenedAck(*ack, notice.packetNo));
    ack->portNo ^= 1;
    EXPECT_TRUE(dlg->IsRepeatPending());
    EXPECT_TRUE(dlg->OnOpenedAck(*ack, notice.packetNo));
    EXPECT_FALSE(dlg->IsRepeatPending());
    // Takes away the copies sent before the acknowledgement; what the next line would find could
    // only have been sent after it.
    peer.Drain(60);
    EXPECT_TRUE(peer.Drain(120).empty());
    EXPECT_EQ(mainWin.CountOf(UM_RECV_DONE), 0); // still visible: not done
    EXPECT_TRUE(dlg->IsClosable());
}

TEST_F(RecvDlgTest, LockedMessageOpensOnlyWithTheRightPassword) {
    // The settings hold a form made from the password. It must be there before the prompt compares
    // an entry with it.
    ASSERT_TRUE(MakePasswordForm("abc", cfg->PasswordStr));
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, "locked text"));
    // Wrong password: told so, prompt stays; then cancelled: envelope stays closed.
    AtPrompt([](HWND h) {
        EXPECT_EQ(GetWindowText(h), "请输入密码");
        SetWindowText(GetDlgItem(h, IDC_PASSWORD), "abd");
        // Command 1 confirms. A wrong password leaves the prompt open and empties the field, so
        // the next try starts afresh.
        SendWinMessage(h, WM_COMMAND, 1, 0);
        EXPECT_TRUE(IsWindow(h));
        EXPECT_EQ(GetWindowText(GetDlgItem(h, IDC_PASSWORD)), "");
        SendWinMessage(h, WM_COMMAND, 2, 0);
    });
    Command(*dlg, IDC_ENVELOPE);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "密码验证失败！");
    EXPECT_EQ(boxes[0].caption, "提示");
    EXPECT_FALSE(dlg->IsOpened());
    // A failed try must not tell the sender that the message was opened.
    EXPECT_TRUE(peer.Drain(60).empty());

    AtPrompt([](HWND h) {
        SetWindowText(GetDlgItem(h, IDC_PASSWORD), "abc");
        SendWinMessage(h, WM_COMMAND, 1, 0);
    });
    Command(*dlg, IDC_ENVELOPE);
    EXPECT_TRUE(dlg->IsOpened());
    // Still the one box from the wrong password: the right one opens the envelope without a word.
    EXPECT_EQ(boxes.size(), 1u);
    Packet notice;
    ASSERT_TRUE(peer.Next(&notice));
    EXPECT_EQ(notice.command, CMD_OPENED);
}

TEST_F(RecvDlgTest, LockedMessageIsLoggedOnArrivalOrWhenOpenedWithPasswdLogCheck) {
    ASSERT_TRUE(MakePasswordForm("abc", cfg->PasswordStr));
    // Arms one prompt only, so it is called again before each envelope that is opened.
    auto unlock = [this] {
        AtPrompt([](HWND h) {
            SetWindowText(GetDlgItem(h, IDC_PASSWORD), "abc");
            SendWinMessage(h, WM_COMMAND, 1, 0);
        });
    };
    auto first = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, "one"));
    EXPECT_NE(Log().find("one"), std::string::npos);
    unlock();
    Command(*first, IDC_ENVELOPE);
    // The inner find gives the first entry and the outer one starts a byte after it, so a result
    // other than npos would mean that opening logged the message again.
    EXPECT_EQ(Log().find("one", Log().find("one") + 1), std::string::npos); // not twice

    cfg->PasswdLogCheck = 1;
    auto second = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, "two", 1001));
    // With PasswdLogCheck set, the text of a locked message must stay out of the log until the
    // password was given.
    EXPECT_EQ(Log().find("two"), std::string::npos);
    unlock();
    Command(*second, IDC_ENVELOPE);
    EXPECT_NE(Log().find("two"), std::string::npos);
}

TEST_F(RecvDlgTest, ReplyQuotesTheSelectionTheWholeTextOrNothing) {
    auto dlg = Show(*Message(CMD_MESSAGE, "早上好 world\r\nline2"));
    ButtonSetCheck(dlg->GetItem(IDC_QUOTE), BST_CHECKED);
    // A start of -1 takes the selection away.
    EditSetSel(dlg->GetItem(IDC_RECVEDIT), -1, 0);
    Command(*dlg, 1);
    EXPECT_EQ(LastQuote(*dlg), "早上好 world\r\nline2"); // nothing selected: all of it
    // The three Chinese characters take 3 bytes each in UTF-8 and the space one, so "world" begins
    // at 9 + 1 = 10 and ends before 15.
    EditSetSel(dlg->GetItem(IDC_RECVEDIT), 10, 15);      // byte offsets: "world"
    Command(*dlg, 1);
    EXPECT_EQ(LastQuote(*dlg), "world");
    EXPECT_EQ(Text(*dlg, IDC_RECVEDIT), "早上好 world\r\nline2"); // the control keeps it all
    EditSetSel(dlg->GetItem(IDC_RECVEDIT), -1, 0);
    Command(*dlg, 1);
    EXPECT_EQ(LastQuote(*dlg), "早上好 world\r\nline2"); // quoted from the control again
    ButtonSetCheck(dlg->GetItem(IDC_QUOTE), BST_UNCHECKED);
    Command(*dlg, 1);
    // An unchecked box gives an empty quote, though the control still holds the text.
    EXPECT_EQ(LastQuote(*dlg), "");
    EXPECT_TRUE(IsWindow(dlg->hWnd)); // the window stays open
}

TEST_F(RecvDlgTest, ReplyOnAStillSealedMessageQuotesNothing) {
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED, "hidden"));
    // The box is hidden while the message is sealed but can still be checked from here. Its state
    // alone must not bring the unread text into a reply.
    ButtonSetCheck(dlg->GetItem(IDC_QUOTE), BST_CHECKED);
    Command(*dlg, 1);
    EXPECT_EQ(LastQuote(*dlg), "");
}

TEST_F(RecvDlgTest, SettingsDecideTheQuoteBoxAndTheReplyButton) {
    cfg->QuoteCheck = 0;
    cfg->AbnormalButton = 1;
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_NO_REPLY, "x"));
    EXPECT_EQ(ButtonGetCheck(dlg->GetItem(IDC_QUOTE)), BST_UNCHECKED);
    EXPECT_EQ(Text(*dlg, 1), "还击");
    // OPT_NO_REPLY disables the button, while its label still follows AbnormalButton: the two are
    // decided apart.
    EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(1)));
    cfg->QuoteCheck = 1;
    cfg->AbnormalButton = 0;
    // A second window is made for the changed settings, with a packet number of its own.
    auto plain = Show(*Message(CMD_MESSAGE, "x", 1001));
    EXPECT_EQ(ButtonGetCheck(plain->GetItem(IDC_QUOTE)), BST_CHECKED);
    EXPECT_EQ(Text(*plain, 1), "回复");
}

TEST_F(RecvDlgTest, CloseButtonPostsDoneButEscapeDoesNot) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    Pump(int(RecvDlg::KEY_GUARD.count()) + 100); // the keys below are meant for it
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(HwndWidget(dlg->GetItem(IDC_RECVEDIT)), &esc);
    // The release is sent as well, since the window's handling of Escape spans the press and the
    // release; the next test shows what happens when the release is lost.
    QKeyEvent escUp(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(HwndWidget(dlg->GetItem(IDC_RECVEDIT)), &escUp);
    Pump();
    EXPECT_EQ(mainWin.CountOf(UM_RECV_DONE), 0);
    HwndWidget(dlg->hWnd)->close(); // the close box
    ASSERT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_RECV_DONE) == 1; }));
    EXPECT_EQ(mainWin.msgs.back().l, LPARAM(dlg.get()));
}

// Escape closed some window of ours and another program got the focus, and with it the
// key's release: the close box must still work.
TEST_F(RecvDlgTest, AnEscapeLetGoElsewhereLeavesTheCloseBoxWorking) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(HwndWidget(dlg->GetItem(IDC_RECVEDIT)), &esc);
    // Stands for the focus going to another program. No release follows, so this event has to end
    // whatever the press began, or the close below would be taken for part of the Escape.
    QEvent away(QEvent::ApplicationDeactivate);
    QApplication::sendEvent(qApp, &away);
    HwndWidget(dlg->hWnd)->close();
    EXPECT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_RECV_DONE) == 1; }));
}

// Enter and Space typed for another program just as the window took the foreground
// press none of its buttons; once the guard is over Enter replies.
TEST_F(RecvDlgTest, KeysInTheFirstSecondPressNoButton) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    auto press = [&](int id, Qt::Key key) {
        QWidget *w = HwndWidget(dlg->GetItem(id));
        QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
        Pump();
    };
    // Six presses, two keys on each of three controls, all inside the guard's time. The text
    // control is among them because Enter there replies too, as the last press shows.
    for (int id : {1, 2, int(IDC_RECVEDIT)})
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Space})
            press(id, key);
    EXPECT_EQ(mainWin.CountOf(UM_OPEN_SEND), 0);
    EXPECT_EQ(mainWin.CountOf(UM_RECV_DONE), 0);
    // Waits 100 ms longer than the guard, so that a timer running a little late does not decide
    // the outcome.
    Pump(int(RecvDlg::KEY_GUARD.count()) + 100);
    press(IDC_RECVEDIT, Qt::Key_Return);
    EXPECT_EQ(mainWin.CountOf(UM_OPEN_SEND), 1);
}

// Where coming forward is only a request (Wayland), the guard counts from the grant: a
// request granted long after the window asked first still keeps the keys off its buttons
// for a second. Where it is no request (X11) a later activation lets them through as ever.
TEST_F(RecvDlgTest, WhereComingForwardIsARequestTheGuardStartsWhenItIsGranted) {
    // The switch is global. A destructor puts it back even when an ASSERT leaves the test early,
    // so later tests do not run with it set.
    struct Reset {
        ~Reset() { SetForegroundIsRequestForTest(false); }
    } reset;
    for (bool request : {false, true}) {
        SetForegroundIsRequestForTest(request);
        auto dlg = Show(*Message(CMD_MESSAGE, "x"));
        dlg->ShowWin(SW_SHOWNORMAL);
        QWidget *win = HwndWidget(dlg->hWnd);
        ASSERT_TRUE(PumpUntil([&] { return win->isActiveWindow(); })) << request;
        // Outlasts the guard begun when the window was first shown. If keys are held off later on,
        // it can only be by a guard started anew.
        Pump(int(RecvDlg::KEY_GUARD.count()) + 100);
        QWidget other; // the program that has the keyboard meanwhile
        other.show();
        other.activateWindow();
        ASSERT_TRUE(PumpUntil([&] { return other.isActiveWindow(); })) << request;

        dlg->ForceForeground();
        ASSERT_TRUE(PumpUntil([&] { return win->isActiveWindow(); })) << request;
        // mainWin keeps the messages of both rounds, so the counts are compared with the number
        // before the key.
        int before = mainWin.CountOf(UM_OPEN_SEND);
        QWidget *edit = HwndWidget(dlg->GetItem(IDC_RECVEDIT));
        auto enter = [&] {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &down);
            QKeyEvent up(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(edit, &up);
            Pump();
        };
        enter();
        // After a granted request the key is swallowed and the count stays. Without requests,
        // coming forward again starts no new guard and the key replies at once.
        EXPECT_EQ(mainWin.CountOf(UM_OPEN_SEND), before + (request ? 0 : 1)) << request;
        if (request) {
            // The new guard runs out like the first, and the same key then works.
            Pump(int(RecvDlg::KEY_GUARD.count()) + 100);
            enter();
            EXPECT_EQ(mainWin.CountOf(UM_OPEN_SEND), before + 1);
        }
    }
}

TEST_F(RecvDlgTest, AcceleratorCommandsGoToTheMainWindow) {
    auto dlg = Show(*Message(CMD_MESSAGE, "select me"));
    Command(*dlg, IDM_HIDEALL);
    Command(*dlg, IDM_CLOSENOTICES);
    Command(*dlg, IDM_FIND); // not handled here
    ASSERT_TRUE(PumpUntil([&] { return mainWin.commands.size() == 2; }));
    EXPECT_EQ(mainWin.commands[0], IDM_HIDEALL);
    EXPECT_EQ(mainWin.commands[1], IDM_CLOSENOTICES);
    Command(*dlg, IDM_SELECTALL);
    int s = 0, e = 0;
    // The offsets count bytes: "select me" has nine, so the whole text is 0 to 9.
    EditGetSel(dlg->GetItem(IDC_RECVEDIT), &s, &e);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(e, 9);
}

TEST_F(RecvDlgTest, NarrowerThanTheTemplateMovesButtonsByTheirShares) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    // The positions as created are the base for every expectation below, so they are read before
    // the first resize.
    QRect reply = Geometry(*dlg, 1), close = Geometry(*dlg, 2), quote = Geometry(*dlg, IDC_QUOTE),
          edit = Geometry(*dlg, IDC_RECVEDIT), attach = Geometry(*dlg, IDC_ATTACHBUTTON);
    QWidget *w = HwndWidget(dlg->hWnd);
    QSize created = w->size(); // the template's size: no stored growth in these settings
    // Both numbers divide by 8, so the shares below come out whole and no rounding blurs the
    // comparison.
    int dx = -40, dy = -24;
    w->resize(w->width() + dx, w->height() + dy);
    Pump();
    // With dx = -40 the reply button moves by 3 * -40 / 4 = -30 and gets 10 narrower.
    EXPECT_EQ(Geometry(*dlg, 1), QRect(reply.x() + 3 * dx / 4, reply.y() + dy,
                                       reply.width() + dx / 4, reply.height()));
    // The close button moves by half as much, 3 * -40 / 8 = -15, and gives up the same 10 in
    // width. The quote box moves by the full -40 and keeps its width.
    EXPECT_EQ(Geometry(*dlg, 2), QRect(close.x() + 3 * dx / 8, close.y() + dy,
                                       close.width() + dx / 4, close.height()));
    EXPECT_EQ(Geometry(*dlg, IDC_QUOTE),
              QRect(quote.x() + dx, quote.y() + dy, quote.width(), quote.height()));
    // With no files the hidden attachment button needs no room, so the text begins at that
    // button's top.
    EXPECT_EQ(Geometry(*dlg, IDC_RECVEDIT),
              QRect(edit.x(), attach.y(), edit.width() + dx, edit.height() + dy));
    // Wider: everything moves by half the change, nothing grows but the text.
    w->resize(w->width() - dx + 60, w->height() - dy);
    // Taking dx and dy away again undid the first change, so the window is now 60 wider than
    // created and as high. Half of that is the 30 expected for each control in the row.
    Pump();
    EXPECT_EQ(Geometry(*dlg, 1).x(), reply.x() + 30);
    EXPECT_EQ(Geometry(*dlg, 2).x(), close.x() + 30);
    EXPECT_EQ(Geometry(*dlg, IDC_QUOTE).x(), quote.x() + 30);
    EXPECT_EQ(Geometry(*dlg, 1).width(), reply.width());
    EXPECT_EQ(Geometry(*dlg, IDC_RECVEDIT).width(), edit.width() + 60);
    // The window cannot shrink below two thirds of its template.
    w->resize(1, 1);
    Pump();
    // The division is done in whole pixels, so the limit is rounded down.
    EXPECT_EQ(w->size(), QSize(created.width() * 2 / 3, created.height() * 2 / 3));
}

// At every size it allows, down to the smallest, no control lies on another one and the
// button row stays inside the window.
TEST_F(RecvDlgTest, NoSizeLetsControlsOverlap) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    QWidget *w = HwndWidget(dlg->hWnd);
    QSize created = w->size(), smallest = w->minimumSize();
    // Were the smallest size no narrower than the created one, the sizes below would prove nothing
    // about shrinking.
    ASSERT_LT(smallest.width(), created.width());
    // Besides both ends the list has one pixel above the smallest width, where a rounding step
    // would show, the middle, and a narrow window at full height.
    for (QSize size :
         {smallest, QSize(smallest.width() + 1, smallest.height()), (smallest + created) / 2,
          QSize(smallest.width(), created.height()), created, created * 2}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        w->resize(size);
        Pump();
        // The window must really have taken the size; otherwise the checks would judge another
        // layout than the one named in the trace.
        ASSERT_EQ(w->size(), size);
        std::vector<QRect> row;
        for (int id : {1, 2, int(IDC_QUOTE)})
            row.push_back(Geometry(*dlg, id));
        for (size_t i = 0; i < row.size(); i++) {
            EXPECT_TRUE(w->rect().contains(row[i])) << i;
            // Starting at i + 1 compares each pair once and no control with itself.
            for (size_t j = i + 1; j < row.size(); j++)
                EXPECT_FALSE(row[i].intersects(row[j])) << i << " and " << j;
        }
        // The attachment button is left out on purpose: without files it is hidden, and the text
        // lies in its place.
        QRect edit = Geometry(*dlg, IDC_RECVEDIT);
        EXPECT_FALSE(edit.intersects(row[0]));
        EXPECT_FALSE(edit.intersects(Geometry(*dlg, IDC_RECVFRAME)));
    }
}

TEST_F(RecvDlgTest, PlacementStaysInsideTheScreenAndSizeCommandsUseTheSettings) {
    RECT area = GetWorkArea();
    // Several windows are opened because one that happens to fit would say little about how the
    // place is chosen.
    for (int i = 0; i < 5; i++) {
        auto dlg = Show(*Message(CMD_MESSAGE, "x", 2000 + i));
        RECT rc;
        dlg->GetWinRect(&rc);
        EXPECT_GE(rc.left, area.left);
        EXPECT_GE(rc.top, area.top);
        EXPECT_LE(rc.right, area.right);
        EXPECT_LE(rc.bottom, area.bottom);
    }
    // From here on the stored position is used instead of a chosen one. The settings are changed
    // before the window is made, for it takes its place then.
    cfg->RecvSavePos = 1;
    cfg->RecvXpos = 30;
    cfg->RecvYpos = 40;
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    RECT rc;
    dlg->GetWinRect(&rc);
    // On a work area that begins at 0 the condition is false and the stored 30 is expected.
    EXPECT_EQ(rc.left, area.left + 30 > 30 ? area.left : 30);
    int width = rc.right - rc.left, height = rc.bottom - rc.top;
    // The settings keep the growth over the template's size and not the size itself, so these 50
    // and 20 are the very numbers stored below.
    dlg->MoveWin(rc.left, rc.top, width + 50, height + 20, true);
    Command(*dlg, IDM_STORESIZE);
    EXPECT_EQ(cfg->RecvXdiff, 50);
    EXPECT_EQ(cfg->RecvYdiff, 20);
    // Brings this window back to the template's size but leaves the stored growth alone: the next
    // window still opens 50 wider.
    Command(*dlg, IDM_DEFAULTSIZE);
    dlg->GetWinRect(&rc);
    EXPECT_EQ(rc.right - rc.left, width);
    auto bigger = Show(*Message(CMD_MESSAGE, "x", 1001));
    bigger->GetWinRect(&rc);
    EXPECT_EQ(rc.right - rc.left, width + 50);
    Command(*bigger, IDM_SAVEPOS); // toggles off
    EXPECT_EQ(cfg->RecvSavePos, 0);
    // Turning the setting on again also stores where this window stands now, replacing the 30 set
    // above.
    Command(*bigger, IDM_SAVEPOS);
    EXPECT_EQ(cfg->RecvSavePos, 1);
    EXPECT_EQ(cfg->RecvXpos, rc.left);
}

// The window menu's history item asks the main window for the sender's history.
TEST_F(RecvDlgTest, TheHistoryItemAsksForTheSendersHistory) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    // CheckMenuItem gives -1 for an id the menu does not have, so it serves here to ask whether
    // the item exists.
    EXPECT_NE(CheckMenuItem(GetSystemMenu(dlg->hWnd, false), IDM_HISTORY, MF_BYCOMMAND), -1);
    dlg->SendMsg(WM_SYSCOMMAND, IDM_HISTORY, 0);
    // The main window gets the sender as user@host in UTF-8, while the packet's names are in the
    // wire's encoding and have to be converted first.
    const PeerAddr &from = peer.Addr();
    EXPECT_EQ(mainWin.history, std::vector<std::string>{WireToUtf8(from.userName) + "@" +
                                                        WireToUtf8(from.hostName)});
}

TEST_F(RecvDlgTest, SettingsMenuChoosesFontsThroughTheChooser) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    std::vector<UINT> offered;
    // Takes the place of the popup, which would wait for a click. It notes which of the six items
    // the menu has and answers as if the edit font had been chosen.
    SetMenuTestHandler([&](HMENU menu) {
        offered.clear();
        for (UINT id : {IDM_HEADFONT, IDM_EDITFONT, IDM_DEFAULTFONT, IDM_STORESIZE, IDM_DEFAULTSIZE,
                        IDM_SAVEPOS})
            if (CheckMenuItem(menu, id, MF_BYCOMMAND) != -1)
                offered.push_back(id);
        return UINT(IDM_EDITFONT);
    });
    SetFileDialogTestHandler([](const FileDialogRequest &request) {
        FileDialogAnswer answer;
        EXPECT_EQ(request.kind, FileDialogKind::Font);
        answer.ok = true;
        // Starts from the font the window asked with, so that just the face and the height differ
        // from it.
        answer.font = request.font;
        snprintf(answer.font.lfFaceName, sizeof(answer.font.lfFaceName), "Monospace");
        // A negative height means the character height in pixels, so the control's font must come
        // out at 20.
        answer.font.lfHeight = -20;
        return answer;
    });
    dlg->SendMsg(WM_CONTEXTMENU, WPARAM(dlg->hWnd), MAKELPARAM(10, 10));
    Pump();
    EXPECT_EQ(offered.size(), 6u);
    EXPECT_STREQ(cfg->RecvEditFont.lfFaceName, "Monospace");
    EXPECT_EQ(HwndWidget(dlg->GetItem(IDC_RECVEDIT))->font().pixelSize(), 20);
    Command(*dlg, IDM_DEFAULTFONT);
    EXPECT_STRNE(cfg->RecvEditFont.lfFaceName, "Monospace");
    // The default item resets both fonts. They are compared byte for byte, so the unused end of
    // the face name has to match as well.
    EXPECT_EQ(std::memcmp(&cfg->RecvEditFont, &cfg->RecvHeadFont, sizeof(LOGFONT)), 0);

    // The same items are on the system menu and arrive as system commands.
    EXPECT_NE(CheckMenuItem(GetSystemMenu(dlg->hWnd, false), IDM_SAVEPOS, MF_BYCOMMAND), -1);
    // The item toggles, so the value before is kept and the test does not depend on what the
    // settings were.
    int before = cfg->RecvSavePos;
    dlg->SendMsg(WM_SYSCOMMAND, IDM_SAVEPOS, 0);
    EXPECT_NE(cfg->RecvSavePos, before);
}

TEST_F(RecvDlgTest, CancelledFontChooserSavesNothing) {
    auto dlg = Show(*Message(CMD_MESSAGE, "x"));
    SetFileDialogTestHandler([](const FileDialogRequest &) { return FileDialogAnswer{}; });
    // A font changed in memory only shows whether the fonts were written.
    snprintf(cfg->RecvHeadFont.lfFaceName, sizeof(cfg->RecvHeadFont.lfFaceName), "Unsaved");
    // The marked names are never saved here. If they turn up in the stored settings, the cancelled
    // chooser has written them.
    snprintf(cfg->RecvEditFont.lfFaceName, sizeof(cfg->RecvEditFont.lfFaceName), "Unsaved");
    for (UINT id : {IDM_HEADFONT, IDM_EDITFONT}) {
        Command(*dlg, int(id));
        // A second Cfg reads the stored settings afresh, for the one in memory holds the marked
        // names in any case.
        Cfg stored(port);
        stored.Load();
        EXPECT_STRNE(stored.RecvHeadFont.lfFaceName, "Unsaved") << id;
        EXPECT_STRNE(stored.RecvEditFont.lfFaceName, "Unsaved") << id;
        // Cancelling must not put the old font back either: what is in memory stays as it was.
        EXPECT_STREQ(cfg->RecvEditFont.lfFaceName, "Unsaved") << id;
    }
}

TEST_F(RecvDlgTest, EncryptedMessageIsAnsweredWithTheExplanationAndNeverShown) {
    // Built without Show(), which expects a usable window. The constructor already tries to
    // decrypt, so the result can be asked at once and no window is created.
    RecvDlg dlg(*msgMng, *Message(CMD_MESSAGE | OPT_ENCRYPTED, "garbage"), peers, *cfg, *logMng,
                &mainWin);
    EXPECT_FALSE(dlg.IsUsable());
    EXPECT_TRUE(dlg.IsUndecryptable());
    EXPECT_TRUE(peer.Drain(50).empty()); // the creator decides whether to explain
    dlg.TellUndecryptable();
    Packet answer;
    ASSERT_TRUE(peer.Next(&answer));
    EXPECT_EQ(answer.command, 0x20020u);
    EXPECT_NE(WireToUtf8(answer.msgBuf).find("我的公钥是最新的"), std::string::npos);
    // Nothing is logged, neither the unreadable text nor a note of its arrival.
    EXPECT_EQ(Log(), "");
}

TEST_F(RecvDlgTest, EncryptedMessageIsDecryptedLoggedAndMarkedInTheCaption) {
    FixtureKeys keys;
    cfg->crypt = keys.crypt;
    struct Case {
        std::uint32_t peerCapa;
        const char *caption;
    } cases[] = {{0x25453, "收到消息 +"}, {0x43, "收到消息 +"}, {0x13, "收到消息 -"}};
    int packetNo = 2000;
    for (const Case &c : cases) {
        // The peer described here is the receiver itself: the message is encrypted with the public
        // half of the keys given to the window, which can then decrypt it.
        Peer to;
        to.pubKey = keys.crypt.pubKey[KEY_1024];
        // The abilities claimed for the key steer how EncryptMessage encrypts, and the mark in the
        // caption follows from that.
        to.pubKey.capa = c.peerCapa;
        to.status = OPT_CAN_ENCRYPT;
        auto p = Message(CMD_MESSAGE | OPT_ENCRYPTED | OPT_ATTACH, "", packetNo++);
        ASSERT_TRUE(
            EncryptMessage(keys.crypt, to, Utf8ToWire("你好\r\nsecret").c_str(), p->msgBuf));
        // The attachment list begins behind the text's closing null. The encrypted text is longer
        // than the empty one the packet was made with, so the place is worked out again before the
        // list is written.
        p->exOffset = int(strlen(p->msgBuf)) + 1;
        snprintf(p->msgBuf + p->exOffset, 64, "0:a.txt:10:5f5e1000:1:\a");
        auto dlg = Show(*p);
        EXPECT_EQ(Text(*dlg, IDC_RECVEDIT), "你好\r\nsecret");
        EXPECT_EQ(GetWindowText(dlg->hWnd), c.caption) << c.peerCapa;
        // The caption's mark is easily missed: the sender line says it in a word.
        EXPECT_NE(Text(*dlg, IDC_HEAD).find(" (加密)"), std::string::npos) << Text(*dlg, IDC_HEAD);
    }
    // The counterpart: a plain message must not carry the word in its sender line.
    EXPECT_EQ(Text(*Show(*Message(CMD_MESSAGE, "plain", packetNo)), IDC_HEAD).find("加密"),
              std::string::npos);
    EXPECT_NE(Log().find("(RSA)"), std::string::npos);
    EXPECT_NE(Log().find("secret"), std::string::npos);
    EXPECT_EQ(Log().find("20002:"), std::string::npos) << "the log holds the plain text";
}

TEST_F(RecvDlgTest, AttachedFilesAreReleasedWhenTheWindowGoes) {
    auto p = Message(CMD_MESSAGE | OPT_ATTACH, "files");
    snprintf(p->msgBuf + p->exOffset, 64, "0:a.txt:10:5f5e1000:1:\a");
    { auto dlg = Show(*p); }
    // The window was destroyed at the closing brace, and that is what sends the release. Its text
    // is the number of the message the files came with, so the sender knows which to let go.
    Packet release;
    ASSERT_TRUE(peer.Next(&release));
    EXPECT_EQ(release.command, CMD_FILES_RELEASE);
    EXPECT_STREQ(release.msgBuf, "1000");
    // A message without files has nothing to release, so its end must stay silent.
    auto plain = Show(*Message(CMD_MESSAGE, "none", 1001));
    plain.reset();
    EXPECT_TRUE(peer.Drain(60).empty());
}

TEST_F(RecvDlgTest, AttachmentButtonShowsTheDecodedNamesOnceOpened) {
    struct Case {
        std::uint32_t opt;
        const char *list;
        const char *label; // null: no button
    } cases[] = {
        {0, "0:report.txt:04d2:3f1a2b3c:1:\a1:a::b:00:1:2:\a", "report.txt (2 KB) a;b "},
        {OPT_SEALED, "0:\xb1\xa8\xb8\xe6.txt:3:1:1:\a", "报告.txt (1 KB) "},
        {0, "0:x:1:1:3:\a", nullptr}, // nothing of a known kind
        {OPT_SEALED, "garbage", nullptr},
    };
    // The labels follow from the lists: 1234 bytes are rounded up to 2 KB and 3 bytes to 1 KB. A
    // doubled colon is a colon within a name, shown as a semicolon, and an entry of kind 2 is
    // named without a size.
    for (const Case &c : cases) {
        auto p = Message(CMD_MESSAGE | OPT_ATTACH | c.opt, "files");
        snprintf(p->msgBuf + p->exOffset, 128, "%s", c.list);
        auto dlg = Show(*p);
        if (c.opt & OPT_SEALED) {
            // Before the envelope is opened not even the presence of readable files shows as a
            // button.
            EXPECT_FALSE(Visible(*dlg, IDC_ATTACHBUTTON));
            dlg->OnCommand(BN_CLICKED, IDC_ENVELOPE, 0);
        }
        EXPECT_EQ(Visible(*dlg, IDC_ATTACHBUTTON), c.label != nullptr) << c.list;
        EXPECT_EQ(IsWindowEnabled(dlg->GetItem(IDC_ATTACHBUTTON)), c.label != nullptr);
        if (c.label) {
            EXPECT_EQ(Text(*dlg, IDC_ATTACHBUTTON), c.label);
            ASSERT_TRUE(dlg->GetShareInfo());
            // Sizes are hexadecimal in the list: 04d2 is 4 * 256 + 13 * 16 + 2 = 1234. The sealed
            // case is the one with 3 bytes.
            EXPECT_EQ(dlg->GetShareInfo()->files[0].size, c.opt ? 3u : 1234u);
        }
        // The text moves down below the button only when there is one.
        EXPECT_EQ(Geometry(*dlg, IDC_RECVEDIT).y() > Geometry(*dlg, IDC_ATTACHBUTTON).y(),
                  c.label != nullptr);
        // The release is sent when the window goes, so it has to go before the packets are
        // counted.
        dlg.reset();
        int releases = 0; // only a list that could be read is released
        // An opened notice may be among the packets, so each is judged by its command without the
        // option bits. One release is expected for a readable list and none for the others.
        for (const Packet &sent : peer.Drain(60))
            releases += GET_MODE(sent.command) == CMD_FILES_RELEASE;
        EXPECT_EQ(releases, c.label != nullptr) << c.list;
    }
}

TEST_F(RecvDlgTest, CountFollowsConstructionAndDestruction) {
    // Windows made elsewhere may be in the count, so it is compared with its value at the start.
    int before = RecvDlg::Count();
    {
        auto a = Show(*Message(CMD_MESSAGE, "a"));
        // This one is never created on the screen and still counts: the count goes by objects, not
        // by visible windows.
        RecvDlg hidden(*msgMng, *Message(CMD_MESSAGE, "b", 1001), peers, *cfg, *logMng, &mainWin);
        EXPECT_EQ(RecvDlg::Count(), before + 2);
        // The texts differ and the packets are still the same one, for the sender and the number
        // decide.
        EXPECT_TRUE(a->IsSamePacket(*Message(CMD_MESSAGE, "", 1000)));
        EXPECT_FALSE(a->IsSamePacket(*Message(CMD_MESSAGE, "", 1001)));
    }
    EXPECT_EQ(RecvDlg::Count(), before);
}

TEST_F(RecvDlgTest, HostileTextsAreShownWithoutHarm) {
    std::vector<std::unique_ptr<Packet>> packets;
    auto unterminated = Message(CMD_MESSAGE, "");
    // Fills the buffer to its last byte, so no null ends the text and code that looks for one
    // would run past the end.
    std::memset(unterminated->msgBuf, 'A', sizeof(unterminated->msgBuf));
    // An offset far beyond the buffer: whoever uses it must check it against the size first.
    unterminated->exOffset = 1 << 30;
    packets.push_back(std::move(unterminated));
    auto crs = Message(CMD_MESSAGE, std::string(16383, '\r'));
    packets.push_back(std::move(crs));
    std::string control;
    // Begins at 1, for a null would end the text before the other control characters.
    for (int c = 1; c < 32; c++)
        control += char(c);
    packets.push_back(Message(CMD_MESSAGE, control));
    auto badGbk = Message(CMD_MESSAGE, "");
    // Six bytes that do not form proper double-byte characters, and the literal's own null as the
    // seventh.
    std::memcpy(badGbk->msgBuf, "\x81\x20\xff\xfe\x80\x81", 7);
    packets.push_back(std::move(badGbk));
    for (auto &p : packets) {
        auto dlg = Show(*p);
        // Conversion to UTF-8 and of line ends can lengthen the text, so the limit is a multiple
        // of the packet's buffer.
        EXPECT_LE(Text(*dlg, IDC_RECVEDIT).size(), size_t(4 * MAX_UDPBUF));
        ButtonSetCheck(dlg->GetItem(IDC_QUOTE), BST_CHECKED);
        Command(*dlg, 1);
        // The reply writes the quote back into the packet, where it has to fit together with its
        // closing null.
        EXPECT_LT(strlen(dlg->GetPacket().msgBuf), size_t(MAX_UDPBUF));
    }
}

TEST_F(RecvDlgTest, ArrivalWritesTheLogEntryByteForByte) {
    // A fixed clock makes the entry's time line comparable. Years count from 1900 and months from
    // 0, so the untouched month is January, and weekday 2 is Tuesday.
    logMng->SetClock([] {
        std::tm t{};
        t.tm_year = 2999 - 1900;
        t.tm_mday = 1;
        t.tm_wday = 2;
        return t;
    });
    auto dlg = Show(*Message(CMD_MESSAGE | OPT_SEALED | OPT_BROADCAST, "你好\r\nbye"));
    // The whole log is compared, so the rules, the line ends and the empty line after the text are
    // part of the format. The sealed message is logged on arrival, without being opened.
    EXPECT_EQ(Log(), "===========================================\r\n"
                     " 来自: li (PC7)\r\n"
                     " 时间: Tue Jan 01 00:00:00 2999 (广播)(封装)\r\n"
                     "-------------------------------------------\r\n"
                     "你好\r\nbye\r\n\r\n");
    // OPT_NO_LOG keeps the message out of the log, though its window is shown as usual.
    auto quiet = Show(*Message(CMD_MESSAGE | OPT_NO_LOG, "not logged", 1001));
    EXPECT_EQ(Log().find("not logged"), std::string::npos);

    // Attachments are named in the entry as in a sent one.
    fs::remove(dir / "quill.log");
    auto p = Message(CMD_MESSAGE | OPT_ATTACH, "files", 1002);
    // The list is converted to the wire's encoding, in which the names travel; the entry must show
    // them in UTF-8 again.
    snprintf(p->msgBuf + p->exOffset, 128, "%s",
             Utf8ToWire("0:报告.txt:10:5f5e1000:1:\a1:资料:0:5f5e1000:2:\a").c_str());
    auto files = Show(*p);
    // The log was removed before this window, so the new entry stands alone. The names are joined
    // by a comma, without sizes, on a line between the time and the rule.
    EXPECT_EQ(Log(), "===========================================\r\n"
                     " 来自: li (PC7)\r\n"
                     " 时间: Tue Jan 01 00:00:00 2999 \r\n"
                     "  (文件) 报告.txt, 资料\r\n"
                     "-------------------------------------------\r\n"
                     "files\r\n\r\n");
}

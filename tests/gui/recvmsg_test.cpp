// Arriving messages and notices against a scripted peer: receipts, repeats, absence
// replies, entries to unknown senders, hidden windows and flashing, sounds, notice boxes
// and their limits, hostile input.
#include "app/recvmsg.h"
#include "core/msgrouter.h"

#include <QApplication>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <ctime>
#include <iomanip>
#include <locale>
#include <set>
#include <sstream>
#include <tuple>

#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"
#include "recvfixture.h"
#include "res/recvres.h"
#include "settings/passwordform.h"

using namespace recvtest;

namespace {
// The opened notice's text at the current local time: month, day, hours and minutes.
// Its label holds the line break as LF.
std::string OpenedText() {
    std::time_t now = std::time(nullptr);
    std::tm t;
    localtime_r(&now, &t);
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << "信封已经被打开\n(" << std::put_time(&t, "%b %d %H:%M") << ")";
    return out.str();
}

// The core's side (the recent-packet ring, entries, sends, released files) and the main
// window's (flashing).
class FakeHost : public RecvMsgHost {
public:
    MsgRouter::Hooks Hooks() {
        return {[this](const Packet &p) {
                    return ring.count({p.packetNo, p.addr, p.portNo}) > 0;
                },
                [this](std::uint32_t addr, std::uint32_t port, std::uint32_t command) {
                    entries.push_back({addr, port, command});
                },
                [this](const PeerAddr &, int number) {
                    offered.push_back(number);
                    return claims;
                },
                [](RecvMessage &) {},
                [this](int packetNo, const PeerAddr &receiver) {
                    released.push_back({packetNo, receiver.portNo});
                },
                {}, // no history
                {}};
    }
    bool IsFlashing() override { return flashing; }
    void StartFlashing() override {
        flashing = true;
        flashStarts++;
    }
    // The windows' calls go to the fake main window.
    TWin *CommandWin() override { return main; }
    void ReplyTo(RecvDlg &dlg) override { main->ReplyTo(dlg); }
    void RecvDone(RecvDlg &dlg) override { main->RecvDone(dlg); }
    void TransferEnded(RecvDlg &dlg, bool ok) override { main->TransferEnded(dlg, ok); }
    void NoticeDone(NoticeBox &box) override { main->Record(UM_NOTICE_DONE, box); }
    void Record(const Packet &p) { ring.insert({p.packetNo, p.addr, p.portNo}); }

    FakeMain *main = nullptr;

    std::set<std::tuple<int, std::uint32_t, std::uint32_t>> ring;
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> entries;
    std::vector<int> offered;
    std::vector<std::pair<int, std::uint32_t>> released;
    bool claims = false;
    bool flashing = false;
    int flashStarts = 0;
};

class RecvMsgTest : public RecvFixture {
protected:
    void SetUp() override {
        RecvFixture::SetUp();
        cfg->NoBeep = 1;
        host.main = &mainWin;
        recv = std::make_unique<RecvMsg>(*msgMng, *cfg, host, recvWins, noticeWins);
        absence = std::make_unique<Absence>(*cfg, nullptr);
        router = std::make_unique<MsgRouter>(*msgMng, *cfg, peers, *logMng, *absence, *recv,
                                             host.Hooks());
    }
    void TearDown() override {
        recv->CloseAll();
        router.reset();
        recv.reset();
        RecvFixture::TearDown();
    }
    // As the dispatch does it: the handler, then the ring.
    void Arrive(Packet &p) {
        if (GET_MODE(p.command) == CMD_MESSAGE)
            router->OnMessage(p);
        else
            router->OnNotice(p);
        host.Record(p);
    }
    void KnowPeer() {
        auto *known = new Peer;
        static_cast<PeerAddr &>(*known) = peer.Addr();
        peers.Add(known);
    }
    // A known peer at addr (network byte order) and the test peer's port.
    void KnowAddr(std::uint32_t addr) {
        auto *known = new Peer;
        static_cast<PeerAddr &>(*known) = peer.Addr();
        known->addr = addr;
        snprintf(known->userName, sizeof(known->userName), "u%08x", addr);
        peers.Add(known);
    }
    int CountLog(const std::string &text) {
        std::string log = Log();
        int n = 0;
        for (size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
            n++;
        return n;
    }

    FakeHost host;
    std::vector<TWin *> recvWins, noticeWins; // the main window's lists
    std::unique_ptr<RecvMsg> recv;
    std::unique_ptr<Absence> absence;
    std::unique_ptr<MsgRouter> router;
};
} // namespace

TEST_F(RecvMsgTest, ReceiptOnceAndASecondOneForARepeatWithoutASecondWindow) {
    KnowPeer();
    auto p = Message(CMD_MESSAGE | OPT_RECEIPT, "hello", 4242);
    Arrive(*p);
    Packet ack;
    ASSERT_TRUE(peer.Next(&ack));
    EXPECT_EQ(ack.command, CMD_MESSAGE_ACK);
    EXPECT_STREQ(ack.msgBuf, "4242");
    EXPECT_TRUE(peer.Drain(60).empty());
    ASSERT_EQ(recv->RecvCount(), 1);
    EXPECT_TRUE(IsWindowVisible(recv->RecvAt(0)->hWnd));

    auto again = Message(CMD_MESSAGE | OPT_RECEIPT, "hello", 4242);
    Arrive(*again);
    ASSERT_TRUE(peer.Next(&ack));
    EXPECT_STREQ(ack.msgBuf, "4242");
    EXPECT_EQ(recv->RecvCount(), 1);
    EXPECT_EQ(CountLog("hello"), 1);

    // Found in the ring after the window is gone: still a repeat.
    recv->RecvDone(*recv->RecvAt(0));
    recv->DeleteDone();
    Arrive(*again);
    ASSERT_TRUE(peer.Next(&ack));
    EXPECT_EQ(recv->RecvCount(), 0);
    EXPECT_EQ(CountLog("hello"), 1);
}

// The sender quit and started again within seconds: its packet numbers start from the
// clock anew and meet one of a window still open. Its entry or goodbye came in between,
// so the new message is shown, not taken for a repeat and lost.
TEST_F(RecvMsgTest, ANumberUsedAgainAfterTheSendersRestartIsANewMessage) {
    KnowPeer();
    Arrive(*Message(CMD_MESSAGE, "before", 4242));
    ASSERT_EQ(recv->RecvCount(), 1);
    Arrive(*Message(CMD_MESSAGE, "before", 4242));
    EXPECT_EQ(recv->RecvCount(), 1); // a repeat while nothing came between
    host.ring.clear();               // as the dispatch's ring forgets the sender's slots
    recv->ForgetPacketsOf(peer.Addr());
    Arrive(*Message(CMD_MESSAGE, "after the restart", 4242));
    ASSERT_EQ(recv->RecvCount(), 2);
    EXPECT_EQ(CountLog("after the restart"), 1);
}

TEST_F(RecvMsgTest, WhatEachMessageKindIsAnswered) {
    constexpr std::uint32_t ACK = CMD_MESSAGE_ACK;
    struct Case {
        std::uint32_t opt;
        bool known, absent;
        const char *absence;
        std::vector<std::uint32_t> sent; // commands back to the sender
        bool hello;
        bool ackAgain; // the same packet once more
    } cases[] = {
        {OPT_RECEIPT, true, false, "", {ACK}, false, true},
        {0, false, false, "", {}, true, false},
        {OPT_NO_REPLY, false, false, "", {}, false, false},
        {OPT_AUTO_REPLY | OPT_RECEIPT, false, true, "away", {}, false, false},
        {OPT_BROADCAST | OPT_RECEIPT, false, true, "away", {}, false, false},
        {OPT_RECEIPT, true, true, "away", {ACK, CMD_MESSAGE | OPT_AUTO_REPLY}, false, true},
        {0, true, true, "", {}, false, false},
    };
    int no = 100;
    for (const Case &c : cases) {
        if (c.known && peers.Count() == 0)
            KnowPeer();
        if (!c.known)
            while (peers.Count()) {
                Peer *k = peers.Item(PEER_VIEW_NAME, 0);
                peers.Remove(k);
                delete k;
            }
        cfg->AbsenceCheck = c.absent;
        cfg->AbsenceNonPopup = 0;
        snprintf(cfg->AbsenceStr[0].data(), MAX_PATH, "%s", c.absence);
        host.entries.clear();
        auto p = Message(CMD_MESSAGE | c.opt, "x", no++);
        Arrive(*p);
        auto sent = peer.Drain(80);
        ASSERT_EQ(sent.size(), c.sent.size()) << c.opt;
        for (size_t i = 0; i < sent.size(); i++)
            EXPECT_EQ(sent[i].command, c.sent[i]) << c.opt;
        if (sent.size() == 2) {
            EXPECT_STREQ(sent[1].msgBuf, "away");
        }
        EXPECT_EQ(host.entries.size(), c.hello ? 1u : 0u) << c.opt;
        if (c.hello) {
            EXPECT_EQ(std::get<2>(host.entries[0]), CMD_HELLO);
        }
        // A repeat gets its receipt again, nothing else, and no second window.
        Arrive(*p);
        std::vector<std::uint32_t> again;
        for (const Packet &a : peer.Drain(80))
            again.push_back(a.command);
        EXPECT_EQ(again,
                  c.ackAgain ? std::vector<std::uint32_t>{ACK} : std::vector<std::uint32_t>{})
            << c.opt;
    }
    EXPECT_EQ(recv->RecvCount(), int(std::size(cases))); // every one got its window
}

TEST_F(RecvMsgTest, ForgedSendersGetFewAutomaticAnswers) {
    // The entry to an unknown sender: once in the repeat window.
    for (int i = 0; i < 3; i++) {
        auto p = Message(CMD_MESSAGE, "who?", 700 + i);
        Arrive(*p);
    }
    EXPECT_EQ(host.entries.size(), 1u);
    // The explanation of an undecryptable message: never to a stranger, once to a peer.
    auto stranger = Message(CMD_MESSAGE | OPT_ENCRYPTED, "garbage", 710);
    Arrive(*stranger);
    EXPECT_TRUE(peer.Drain(60).empty());
    KnowPeer();
    for (int i = 0; i < 3; i++) {
        auto p = Message(CMD_MESSAGE | OPT_ENCRYPTED, "garbage", 720 + i);
        Arrive(*p);
    }
    auto sent = peer.Drain(80);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].command, std::uint32_t(CMD_MESSAGE | OPT_NO_LOG));
    EXPECT_EQ(recv->RecvCount(), 3); // the plain ones; undecryptable ones make no window
}

TEST_F(RecvMsgTest, HiddenWindowsWaitWithOneFlashingTimerUntilShown) {
    for (int mode = 0; mode < 2; mode++) {
        recv->CloseAll();
        host.flashing = false;
        host.flashStarts = 0;
        cfg->NoPopup = mode == 0;
        cfg->AbsenceNonPopup = 1;
        cfg->AbsenceCheck = mode == 1;
        for (int i = 0; i < 3; i++) {
            auto p = Message(CMD_MESSAGE, "wait", 300 + 10 * mode + i);
            Arrive(*p);
        }
        ASSERT_EQ(recv->RecvCount(), 3);
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(recv->RecvAt(i)->hWnd, nullptr);
        EXPECT_EQ(host.flashStarts, 1);
        EXPECT_TRUE(recv->ShowReceived());
        for (int i = 0; i < 3; i++)
            EXPECT_TRUE(IsWindowVisible(recv->RecvAt(i)->hWnd));
        EXPECT_FALSE(recv->ShowReceived());
    }
}

TEST_F(RecvMsgTest, SoundFileThenTheThemeSoundThenTheBeep) {
    cfg->NoBeep = 0;
    snprintf(cfg->SoundFile, sizeof(cfg->SoundFile), "/sounds/ring.wav");
    auto a = Message(CMD_MESSAGE, "a", 1);
    Arrive(*a);
    ASSERT_EQ(sounds.size(), 1u);
    EXPECT_EQ(sounds[0], SoundKind::File);
    soundFilePlays = false;
    auto b = Message(CMD_MESSAGE, "b", 2);
    Arrive(*b);
    ASSERT_EQ(sounds.size(), 3u);
    EXPECT_EQ(sounds[2], SoundKind::ThemeMessage);
    cfg->NoBeep = 1;
    auto c = Message(CMD_MESSAGE, "c", 3);
    Arrive(*c);
    EXPECT_EQ(sounds.size(), 3u);
}

TEST_F(RecvMsgTest, FloodBeyondRecvMaxMakesNoMoreWindows) {
    cfg->RecvMax = 5;
    for (int i = 0; i < 40; i++) {
        auto p = Message(CMD_MESSAGE, std::string(16000, 'x'), 500 + i);
        p->addr = htonl(0x7F000100u + std::uint32_t(i)); // each from its own known address
        KnowAddr(p->addr);
        Arrive(*p);
    }
    EXPECT_EQ(recv->RecvCount(), 5);
    EXPECT_EQ(RecvDlg::Count(), 5);
    recv->RecvDone(*recv->RecvAt(0));
    recv->DeleteDone();
    auto more = Message(CMD_MESSAGE, "room again", 999);
    Arrive(*more);
    EXPECT_EQ(recv->RecvCount(), 5);
}

TEST_F(RecvMsgTest, OneAddressHoldsAQuarterOfTheWindows) {
    cfg->RecvMax = 20;
    KnowPeer();
    for (int i = 0; i < 40; i++) {
        auto p = Message(CMD_MESSAGE | OPT_RECEIPT, "flood", 500 + i);
        Arrive(*p);
    }
    EXPECT_EQ(recv->RecvCount(), 5);
    EXPECT_EQ(peer.Drain(100).size(), 5u); // refused messages get no receipt
    // A repeat of a shown one is still acknowledged, one of a refused one is not (its
    // sender must not take it for delivered); others still get windows.
    auto repeat = Message(CMD_MESSAGE | OPT_RECEIPT, "flood", 500);
    Arrive(*repeat);
    EXPECT_EQ(peer.Drain(100).size(), 1u);
    auto refused = Message(CMD_MESSAGE | OPT_RECEIPT, "flood", 539);
    Arrive(*refused);
    EXPECT_TRUE(peer.Drain(100).empty());
    auto other = Message(CMD_MESSAGE, "hello", 900);
    other->addr = htonl(0x7F000002u);
    Arrive(*other);
    EXPECT_EQ(recv->RecvCount(), 6);
}

// Four forged addresses with 30 messages each: together they get a quarter of the
// windows, and a known sender still gets through. A refused message is taken when it is
// sent again once there is room: its repeat is no repeat of something shown.
TEST_F(RecvMsgTest, StrangersShareAQuarterOfTheWindows) {
    cfg->RecvMax = 20;
    for (int a = 0; a < 4; a++)
        for (int i = 0; i < 30; i++) {
            auto p = Message(CMD_MESSAGE | OPT_RECEIPT, "forged", 500 + 100 * a + i);
            p->addr = htonl(0x7F000100u + std::uint32_t(a));
            Arrive(*p);
        }
    EXPECT_EQ(recv->RecvCount(), 5);
    KnowPeer();
    for (int i = 0; i < 3; i++) {
        auto p = Message(CMD_MESSAGE | OPT_RECEIPT, "known", 900 + i);
        Arrive(*p);
    }
    EXPECT_EQ(recv->RecvCount(), 8);

    recv->CloseAll();
    auto refused = Message(CMD_MESSAGE | OPT_RECEIPT, "forged", 529);
    refused->addr = htonl(0x7F000101u);
    Arrive(*refused);
    EXPECT_EQ(recv->RecvCount(), 1) << "taken when it comes again";
}

// Nobody can read it: the sender gets the explanation and no receipt, for the message
// and for each of its repeats, so it is not reported delivered.
TEST_F(RecvMsgTest, AnUndecryptableMessageGetsNoReceipt) {
    KnowPeer();
    for (int i = 0; i < 3; i++) {
        auto p = Message(CMD_MESSAGE | OPT_ENCRYPTED | OPT_RECEIPT, "20002:ABCDEF:0123", 730);
        Arrive(*p);
    }
    for (const Packet &sent : peer.Drain(100))
        EXPECT_NE(GET_MODE(sent.command), std::uint32_t(CMD_MESSAGE_ACK));
    EXPECT_EQ(recv->RecvCount(), 0);
}

TEST_F(RecvMsgTest, OpenedNoticeIsAcknowledgedEvenWithOpenCheckOff) {
    cfg->OpenCheck = 0;
    auto p = Message(CMD_OPENED | OPT_OPEN_ACK, "1000", 777);
    Arrive(*p);
    Packet ack;
    ASSERT_TRUE(peer.Next(&ack));
    EXPECT_EQ(ack.command, CMD_OPENED_ACK);
    EXPECT_STREQ(ack.msgBuf, "777");
    EXPECT_EQ(recv->NoticeCount(), 0);
    auto plain = Message(CMD_OPENED, "1000", 778);
    Arrive(*plain);
    EXPECT_TRUE(peer.Drain(60).empty());
}

TEST_F(RecvMsgTest, OpenedNoticesOnlyForSealedMessagesSentToThatAddress) {
    const std::uint32_t addr = peer.Addr().addr;
    router->Sealed().Note(addr, 7);
    router->Sealed().Note(htonl(0x7F000002u), 8);
    struct Case {
        const char *number;
        int packetNo;
        int notices;
    } cases[] = {
        {"9", 30, 0}, // never sent
        {"8", 31, 0}, // sent to another address
        {"7", 32, 1},
        {"7", 33, 1}, // shown once
    };
    for (const Case &c : cases) {
        auto p = Message(CMD_OPENED | OPT_OPEN_ACK, c.number, c.packetNo);
        Arrive(*p);
        EXPECT_EQ(recv->NoticeCount(), c.notices) << c.number;
        Packet ack; // acknowledged all the same
        ASSERT_TRUE(peer.Next(&ack));
        EXPECT_EQ(ack.command, CMD_OPENED_ACK);
    }
}

TEST_F(RecvMsgTest, TwoOpenedNoticesCascadeByOneCaptionHeight) {
    router->Sealed().Note(peer.Addr().addr, 1);
    router->Sealed().Note(peer.Addr().addr, 2);
    auto first = Message(CMD_OPENED, "1", 10);
    std::string before = OpenedText();
    Arrive(*first);
    std::string after = OpenedText(); // a minute may have begun meanwhile
    auto second = Message(CMD_OPENED, "2", 11);
    Arrive(*second);
    Arrive(*second); // a repeat shows nothing
    ASSERT_EQ(recv->NoticeCount(), 2);
    NoticeBox *a = recv->NoticeAt(0), *b = recv->NoticeAt(1);
    EXPECT_EQ(GetWindowText(a->hWnd), "li ");
    std::string text = GetWindowText(a->GetItem(IDC_NOTICETEXT));
    EXPECT_TRUE(text == before || text == after) << text << " at " << before;
    // Two lines: the text sits a quarter caption higher than the template puts it.
    int t = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
    NoticeBox single(&host);
    single.ShowNotice("one line", "x", SW_SHOW);
    EXPECT_EQ(HwndWidget(a->GetItem(IDC_NOTICETEXT))->y(),
              HwndWidget(single.GetItem(IDC_NOTICETEXT))->y() - t / 4);
    single.DestroyWin();
    RECT ra, rb;
    a->GetWinRect(&ra);
    b->GetWinRect(&rb);
    EXPECT_EQ(rb.left - ra.left, t);
    EXPECT_EQ(rb.top - ra.top, t);

    // OK ends a box through the main window; its accelerators go there as commands.
    a->SendMsg(WM_COMMAND, IDM_CLOSENOTICES, 0);
    a->SendMsg(WM_COMMAND, 1, 0);
    EXPECT_EQ(mainWin.CountOf(UM_NOTICE_DONE), 1);
    ASSERT_TRUE(PumpUntil([&] { return !mainWin.commands.empty(); }));
    EXPECT_EQ(mainWin.commands, std::vector<WORD>{WORD(IDM_CLOSENOTICES)});
    for (const auto &m : mainWin.msgs)
        if (m.msg == UM_NOTICE_DONE)
            recv->NoticeDone(*reinterpret_cast<NoticeBox *>(m.l));
    recv->DeleteDone();
    EXPECT_EQ(recv->NoticeCount(), 1);
    EXPECT_EQ(NoticeBox::Count(), 1);
    recv->CloseNotices();
    EXPECT_EQ(NoticeBox::Count(), 0);
}

TEST_F(RecvMsgTest, RepliesToQueriesNeedASendWindowThatAskedForThem) {
    auto version = Message(CMD_VERSION_REPLY, "Win32 ed. Ver2.01", 20);
    Arrive(*version);
    EXPECT_EQ(recv->NoticeCount(), 0);
    host.claims = true;
    auto claimed = Message(CMD_VERSION_REPLY, "Win32 ed. Ver2.01", 21);
    Arrive(*claimed);
    ASSERT_EQ(recv->NoticeCount(), 1);
    EXPECT_EQ(GetWindowText(recv->NoticeAt(0)->GetItem(IDC_NOTICETEXT)), "Win32 ed. Ver2.01");

    auto away = Message(CMD_AWAY_REPLY, "有事不在\r\n", 22);
    Arrive(*away);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "有事不在\r\n");
    EXPECT_EQ(boxes[0].caption, "li ");

    auto receipt = Message(CMD_MESSAGE_ACK, "4242", 23);
    Arrive(*receipt);
    EXPECT_EQ(host.offered.back(), 4242);
    EXPECT_EQ(recv->NoticeCount(), 1);
    EXPECT_EQ(boxes.size(), 1u);
}

TEST_F(RecvMsgTest, NoticeBoxesStopAtFourTimesRecvMax) {
    cfg->RecvMax = 2;
    for (int i = 0; i < 12; i++) {
        router->Sealed().Note(peer.Addr().addr, i);
        auto p = Message(CMD_OPENED, std::to_string(i), 40 + i);
        Arrive(*p);
    }
    EXPECT_EQ(recv->NoticeCount(), 8);
}

TEST_F(RecvMsgTest, HostileNoticeNumbersAreReadSafely) {
    host.claims = true;
    for (const char *text : {"abc", "99999999999999999999", "-5", "", "12abc"}) {
        auto p = Message(CMD_MESSAGE_ACK, text, 60);
        router->OnNotice(*p);
        auto ack = Message(CMD_OPENED_ACK, text, 61);
        router->OnNotice(*ack);
        auto release = Message(CMD_FILES_RELEASE, text, 62);
        router->OnFilesRelease(*release);
    }
    EXPECT_EQ(host.offered, (std::vector<int>{0, 2147483647, -5, 0, 12}));
    ASSERT_EQ(host.released.size(), 5u);
    EXPECT_EQ(host.released[1].first, 2147483647);
    EXPECT_EQ(host.released[4].second, peer.port);
}

TEST_F(RecvMsgTest, OpenedAckReachesTheWindowThatSentTheNotice) {
    auto p = Message(CMD_MESSAGE | OPT_SEALED | OPT_OPEN_ACK, "x", 70);
    Arrive(*p);
    RecvDlg *dlg = recv->RecvAt(0);
    dlg->SendMsg(WM_COMMAND, IDC_ENVELOPE, 0);
    Packet notice;
    ASSERT_TRUE(peer.Next(&notice));
    EXPECT_TRUE(dlg->IsRepeatPending());
    auto ack = Message(CMD_OPENED_ACK, std::to_string(notice.packetNo), 71);
    Arrive(*ack);
    EXPECT_FALSE(dlg->IsRepeatPending());
}

TEST_F(RecvMsgTest, ReplyGoesToTheMainWindowAndASentReplyClosesTheAnsweredWindow) {
    auto p = Message(CMD_MESSAGE, "quote me", 80);
    Arrive(*p);
    RecvDlg *dlg = recv->RecvAt(0);
    dlg->SendMsg(WM_COMMAND, 1, 0);
    ASSERT_EQ(mainWin.CountOf(UM_OPEN_SEND), 1);
    EXPECT_EQ(mainWin.msgs.back().l, LPARAM(dlg));
    EXPECT_STREQ(dlg->GetPacket().msgBuf, "quote me");

    // A sent reply closes the answered window unless NoErase keeps it.
    cfg->NoErase = 1;
    recv->OnSendSent(dlg->hWnd);
    Pump();
    EXPECT_EQ(mainWin.CountOf(UM_RECV_DONE), 0);
    cfg->NoErase = 0;
    recv->OnSendSent(dlg->hWnd);
    ASSERT_TRUE(PumpUntil([&] { return mainWin.CountOf(UM_RECV_DONE) == 1; }));
}

TEST_F(RecvMsgTest, ClosingEverythingWhileThePasswordPromptRunsLeavesNoDanglingWindow) {
    ASSERT_TRUE(MakePasswordForm("abc", cfg->PasswordStr));
    auto p = Message(CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, "locked", 81);
    Arrive(*p);
    ASSERT_EQ(recv->RecvCount(), 1);
    HWND win = recv->RecvAt(0)->hWnd;
    // The shut-down (a signal, the session's end) arrives inside the prompt's loop.
    QTimer::singleShot(0, [this] {
        PumpUntil([] { return QApplication::activeModalWidget() != nullptr; });
        recv->CloseAll();
    });
    SendWinMessage(win, WM_COMMAND, IDC_ENVELOPE, 0);
    EXPECT_EQ(recv->RecvCount(), 0);
    EXPECT_FALSE(IsWindow(win));
    EXPECT_EQ(RecvDlg::Count(), 0);
    EXPECT_TRUE(peer.Drain(60).empty()); // never opened: no opened notice
}

TEST_F(RecvMsgTest, ClosingEverythingWhileTheFontChooserRunsLeavesNoDanglingWindow) {
    auto p = Message(CMD_MESSAGE, "fonts", 82);
    Arrive(*p);
    ASSERT_EQ(recv->RecvCount(), 1);
    HWND win = recv->RecvAt(0)->hWnd;
    // The session ends while the chooser is up; the user's OK comes back afterwards.
    SetFileDialogTestHandler([this](const FileDialogRequest &request) {
        recv->CloseAll();
        FileDialogAnswer answer;
        answer.ok = true;
        answer.font = request.font;
        return answer;
    });
    SendWinMessage(win, WM_COMMAND, IDM_EDITFONT, 0);
    EXPECT_EQ(recv->RecvCount(), 0);
    EXPECT_FALSE(IsWindow(win));
}

// A script opened the message (OpenMessage): its window shows it opened, at once or when
// a window kept hidden is made, and the opened notice is repeated from there.
TEST_F(RecvMsgTest, AMessageOpenedElsewhereShowsOpenedInItsWindowAndRepeatsItsNotice) {
    cfg->RetryMSec2 = 30;
    cfg->RetryMax = 1;
    for (bool hidden : {false, true}) {
        recv->CloseAll();
        cfg->NoPopup = hidden;
        auto p = Message(CMD_MESSAGE | OPT_SEALED | OPT_OPEN_ACK, "inside", 600 + int(hidden));
        Arrive(*p);
        ASSERT_EQ(recv->RecvCount(), 1);
        RecvDlg *dlg = recv->RecvAt(0);
        RecvMessage &message = dlg->Message();
        bool repeat = message.Open();
        EXPECT_TRUE(repeat);
        recv->Opened(message, repeat);
        if (hidden) {
            EXPECT_EQ(dlg->hWnd, nullptr);
            EXPECT_TRUE(recv->ShowReceived());
        }
        EXPECT_TRUE(dlg->IsOpened()) << hidden;
        EXPECT_FALSE(HwndWidget(dlg->GetItem(IDC_RECVEDIT))->isHidden()) << hidden;
        EXPECT_TRUE(HwndWidget(dlg->GetItem(IDC_ENVELOPE))->isHidden()) << hidden;
        EXPECT_TRUE(dlg->IsRepeatPending()) << hidden;
        auto sent = peer.Drain(300);
        ASSERT_EQ(sent.size(), 3u) << hidden; // the notice and 2 x RetryMax repeats
        for (const Packet &s : sent) {
            EXPECT_EQ(GET_MODE(s.command), CMD_OPENED);
            EXPECT_STREQ(s.msgBuf, std::to_string(600 + int(hidden)).c_str());
        }
        dlg->SendMsg(WM_COMMAND, IDC_ENVELOPE, 0); // open already: nothing more
        EXPECT_TRUE(peer.Drain(60).empty());
    }
}

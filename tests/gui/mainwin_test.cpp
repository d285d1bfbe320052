// The main window: tray menu, absence switching, tray clicks, Ctrl+D, shut-down, icons,
// the tray tip, the key set-up and the stand-in window, with real sockets on loopback.
#include "app/mainwin.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QIcon>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>

#include "../support/freeport.h"
#include "guitest.h"
#include "history/histstore.h"
#include "net/packet.h"
#include "notify/msgnotice.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/keys.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/trayhost.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/umsg.h"
#include "res/histres.h"
#include "res/menus.h"
#include "res/sendres.h"
#include "res/setupres.h"
#include "setup/aboutdlg.h"
#include "setup/absencedlg.h"
#include "setup/logdlg.h"
#include "setup/setupdlg.h"
#include "util/textutil.h"

namespace {
// On a little-endian machine the lowest byte, 0x7F = 127, comes first in memory and 0x01 last, so
// the bytes read 127, 0, 0, 1 and the value can go into an address field with no conversion.
constexpr std::uint32_t LOOPBACK = 0x0100007Fu; // 127.0.0.1, network order in memory

// Runs the Qt event loop in slices of up to 5 ms until cond holds or ms have passed. The condition
// is tested before the first slice and once more for the result, so it must bear repeated calls;
// one that reads packets has to add them to a list outside itself.
template <class F> bool PumpUntil(F cond, int ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The steady clock does not follow changes of the system time, so a clock adjustment can
    // neither cut the wait short nor stretch it.
    while (!cond() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

// The condition never holds, so the loop runs for the whole time. Tests use this to let posted
// messages arrive, and also to give unwanted ones time to turn up before a list is compared.
void Pump(int ms) {
    PumpUntil([] { return false; }, ms);
}

// Records what the main window posts to itself.
class RecordWin : public MainWin {
public:
    using MainWin::MainWin;
    // Command ids in the order they reached OnCommand, whatever the base class made of them. Make
    // empties the list after start-up.
    std::vector<unsigned> commands;
    // Application messages in order of arrival, without the socket events: those depend on when
    // packets come in, and would make exact comparisons of the list unreliable.
    std::vector<UINT> appMessages;
    // One element per AnnounceEntry call, holding its argument. Make does not empty this list, so
    // a test that compares it from the start also relies on start-up adding nothing.
    std::vector<bool> announced;
    // Each override here notes the call and then runs the real one, so the tests see the program's
    // true behaviour beside the record.
    void AnnounceEntry(bool dialUpChanged) override {
        announced.push_back(dialUpChanged);
        MainWin::AnnounceEntry(dialUpChanged);
    }
    bool OnCommand(WORD code, WORD id, LPARAM control) override {
        commands.push_back(id);
        return MainWin::OnCommand(code, id, control);
    }
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override {
        if (msg != UM_UDP_EVENT && msg != UM_TCP_EVENT)
            appMessages.push_back(msg);
        return MainWin::OnAppMessage(msg, w, l);
    }
};

// The message box handler gets string views, which need not outlive the call, so the texts are
// kept as strings.
struct BoxCall {
    std::string text, caption;
};

// Each test gets a fresh fixture object. SetUp prepares the folder, the box handler and the
// receiving socket; the window comes only with Make, so a test can first put files in place or set
// trayRetryMsec.
class MainWinTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the unique name over the X's, so the template must be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/mainwin_test.XXXXXX";
        dir = mkdtemp(tmpl);
        // These are set before any window exists, so that settings, history and keys made at
        // start-up land in the temporary folder and not in the user's own.
        setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
        setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
        setenv("QUILL_TEST_STATUS_FILE", (dir + "/status").c_str(), 1);
        // Every message box is noted and answered with OK at once; a real one would hold the test
        // until somebody clicked. The handler captures this, so TearDown has to take it out before
        // the fixture goes.
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned) {
                boxes.push_back({std::string(text), std::string(caption)});
                return IDOK;
            });
        target = SockUdp();
        ASSERT_GE(target, 0);
        // Port 0 lets the system pick a free port; getsockname below finds out which one it chose.
        ASSERT_TRUE(SockBind(target, LOOPBACK, 0));
        sockaddr_in sa{};
        socklen_t len = sizeof(sa);
        getsockname(target, reinterpret_cast<sockaddr *>(&sa), &len);
        // Kept in network order, as the socket gives it. It can go straight into a portNo, whereas
        // a plain number such as 2425 needs PortToNet first.
        targetPort = sa.sin_port;
        // Received reads until a receive fails. On a blocking socket that last read would wait
        // forever.
        SockSetNonBlocking(target, true);
    }
    void TearDown() override {
        // The window goes first, while the socket, the box handler and the folder are still there.
        // A box raised during its destruction is still answered.
        win.reset();
        SockClose(target);
        SetMessageBoxTestHandler({});
        unsetenv("QUILL_TEST_STATUS_FILE");
        std::filesystem::remove_all(dir);
    }

    // A main window on its own port whose entries also go to the test socket.
    void Make(const std::function<void(Cfg &)> &setup = {}) {
        win = std::make_unique<RecordWin>(FreePort());
        if (trayRetryMsec)
            win->SetTrayRetryMsec(trayRetryMsec);
        Cfg &cfg = win->GetCfg();
        cfg.DelayTime = 0;
        cfg.ExtendEntry = 0;
        auto *entry = new AddrEntry;
        entry->addr = LOOPBACK;
        entry->portNo = targetPort;
        cfg.broadcastList.Append(entry);
        // Runs after the defaults above, so a test can override them, and before the window is
        // created, so start-up already works with the test's settings.
        if (setup)
            setup(cfg);
        ASSERT_TRUE(win->CreateWin(nullptr, "Tessaly", WS_OVERLAPPEDWINDOW | WS_MINIMIZE));
        // Start-up makes its own announcements and messages. They are given time to arrive and
        // then dropped, so a test counts from zero. The boxes are kept, since what start-up asked
        // can be the very thing a test looks at.
        Pump(50);
        Received();
        win->commands.clear();
        win->appMessages.clear();
    }

    // The packets that reached the test socket since the last call (NOOPs left out).
    std::vector<Packet> Received() {
        std::vector<Packet> packets;
        RecvBuf buf;
        std::uint32_t addr, port;
        // Empties the socket's queue: a negative size is the sign that nothing more is waiting.
        // Packets already taken are not seen again by the next call.
        while ((buf.size = SockRecvFrom(target, buf.msgBuf, MAX_UDPBUF - 1, &addr, &port)) >= 0) {
            buf.addr = addr;
            buf.port = port;
            Packet p;
            // A packet that cannot be resolved is left out as well. GET_MODE compares the command
            // without its option flags, which the tests check separately.
            if (ResolvePacket(&buf, &p) && GET_MODE(p.command) != CMD_NOOP)
                packets.push_back(p);
        }
        return packets;
    }

    std::string dir;
    int target = -1;
    std::uint32_t targetPort = 0;
    std::unique_ptr<RecordWin> win;
    // Make reads this, so it has to be set before that call.
    int trayRetryMsec = 0; // the program's own wait when 0
    std::vector<BoxCall> boxes;
};

} // namespace

TEST_F(MainWinTest, TrayMenuListsTheAbsenceHeadsFromLastToFirst) {
    Make();
    ASSERT_EQ(win->GetCfg().AbsenceHead.size(), 8u);
    MenuOwner menu = win->MakeTrayMenu();
    // For a user who is present. Id 0 with an empty text is a separator, and 0xFFFFFFFF is what
    // GetMenuItemID gives for an entry that opens a submenu, as it has no command of its own.
    const std::pair<UINT, std::string> expect[] = {
        {MENU_SHARESTAT, "文件传送监视器"},
        {0, ""},
        {MENU_DELALLNOTICE, "删除所有提示窗口"},
        {MENU_SHOWALL, "将窗口置于最前端"},
        {0, ""},
        {MENU_SETUP, "服务设置..."},
        {MENU_ABOUT, "关于..."},
        {MENU_LOGVIEW, "查看通信记录"},
        {MENU_HISTORY, "聊天记录"},
        {0, ""},
        {0xFFFFFFFFu, "离开"}, // the submenu
        {0, ""},
        {MENU_EXIT, "退出Tessaly"},
    };
    ASSERT_EQ(GetMenuItemCount(menu.get()), int(std::size(expect)));
    for (int i = 0; i < int(std::size(expect)); i++) {
        EXPECT_EQ(GetMenuItemID(menu.get(), i), expect[i].first) << i;
        EXPECT_EQ(GetMenuString(menu.get(), UINT(i), MF_BYPOSITION), expect[i].second) << i;
    }

    HMENU heads = GetSubMenu(menu.get(), 10);
    ASSERT_NE(heads, nullptr);
    // Eight heads, a separator and the item for the user's own text make ten.
    ASSERT_EQ(GetMenuItemCount(heads), 10);
    const char *defaults[] = {"事", "餐", "会", "客", "外", "家", "嘘", "静"};
    for (int i = 0; i < 8; i++) {
        // The ids fall while the position rises: position 0 has 11007 and the last head, position
        // 7 has 11000 and the first. An id less 11000 is therefore the index of its head, whatever
        // the order on screen.
        EXPECT_EQ(GetMenuItemID(heads, i), UINT(11007 - i));
        EXPECT_EQ(GetMenuString(heads, UINT(i), MF_BYPOSITION), defaults[7 - i]);
    }
    EXPECT_EQ(GetMenuItemID(heads, 8), 0u); // separator
    EXPECT_EQ(GetMenuItemID(heads, 9), UINT(MENU_ABSENCEDLG));
    EXPECT_EQ(GetMenuString(heads, 9, MF_BYPOSITION), "自定义...");
}

TEST_F(MainWinTest, WhileAbsentTheOnlineItemFollowsTheSubmenu) {
    Make([](Cfg &cfg) {
        cfg.AbsenceCheck = 1;
        cfg.AbsenceChoice = 3;
    });
    MenuOwner menu = win->MakeTrayMenu();
    // One more than the 13 entries of a present user. The online item takes position 11, so the
    // separator moves to 12 and the exit to 13. Its text names the head at index 3, counted from
    // 0.
    ASSERT_EQ(GetMenuItemCount(menu.get()), 14);
    EXPECT_EQ(GetMenuString(menu.get(), 10, MF_BYPOSITION), "离开");
    EXPECT_EQ(GetMenuItemID(menu.get(), 11), UINT(MENU_ABSENCE));
    EXPECT_EQ(GetMenuString(menu.get(), 11, MF_BYPOSITION), "上线  (客)");
    EXPECT_EQ(GetMenuItemID(menu.get(), 13), UINT(MENU_EXIT));
}

TEST_F(MainWinTest, ChoosingAHeadWhileAbsentStaysAbsentAndAnnouncesOnce) {
    Make([](Cfg &cfg) {
        cfg.AbsenceCheck = 1;
        cfg.AbsenceChoice = 1;
        // A known nickname makes the announced text predictable: the head follows it in brackets
        // while absent, and the bare name goes out when present.
        CopyBounded(cfg.NickNameStr, "li", sizeof(cfg.NickNameStr));
    });
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());
    // The offset from MENU_ABSENCE_START is the index of the chosen head. The user is already
    // absent, so this must change the head from 1 to 3 without switching absence off.
    win->SendMsg(WM_COMMAND, MENU_ABSENCE_START + 3, 0);
    EXPECT_EQ(win->GetCfg().AbsenceCheck, 1);
    EXPECT_EQ(win->GetCfg().AbsenceChoice, 3);
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());

    // No pumping comes first: the announcement is sent within the command itself, and loopback has
    // it ready to read at once.
    std::vector<Packet> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(GET_MODE(sent[0].command), CMD_STATUS_CHANGE);
    EXPECT_TRUE(sent[0].command & OPT_ABSENT);
    // The text travels in a wire encoding, so anything outside ASCII is converted before the
    // comparison. The plain "li" further down has no need of it.
    EXPECT_EQ(WireToUtf8(sent[0].msgBuf), "li[客]");

    // The online item turns absence off again, with one more announcement.
    win->SendMsg(WM_COMMAND, MENU_ABSENCE, 0);
    EXPECT_EQ(win->GetCfg().AbsenceCheck, 0);
    EXPECT_EQ(win->TrayIconShown(), win->MainIcon());
    sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_FALSE(sent[0].command & OPT_ABSENT);
    EXPECT_STREQ(sent[0].msgBuf, "li");
}

TEST_F(MainWinTest, HeadsOutsideTheLoadedCountAreNoCommand) {
    Make();
    // Eight heads have the indexes 0 to 7, so offset 8 is the first one past the end. It must give
    // 0, leave absence off and send nothing, rather than pick a head that does not exist.
    EXPECT_EQ(win->SendMsg(WM_COMMAND, MENU_ABSENCE_START + 8, 0), 0);
    EXPECT_EQ(win->GetCfg().AbsenceCheck, 0);
    EXPECT_TRUE(Received().empty());
}

// One click and its whole expected outcome. Both lists are compared exactly and in order, and
// UM_TRAY_NOTIFY stands in every posted list because the test itself sends it.
struct ClickCase {
    const char *name;
    int modifiers;
    UINT mouse;
    int oneClick;
    std::vector<unsigned> commands;
    std::vector<UINT> posted;
};

TEST_F(MainWinTest, TrayClicks) {
    // The last two cases belong together: with the one-click setting on, the first press has
    // already asked for a send window, so the double click after it must not ask for a second.
    // Shift counts only without Alt, and then wins over the one-click setting.
    const ClickCase cases[] = {
        {"shift click only brings windows forward",
         Qt::ShiftModifier,
         WM_LBUTTONDOWN,
         1,
         {MENU_SHOWALL},
         {UM_TRAY_NOTIFY}},
        {"shift alt click is a plain click",
         Qt::ShiftModifier | Qt::AltModifier,
         WM_LBUTTONDOWN,
         1,
         {},
         {UM_TRAY_NOTIFY, UM_OPEN_SEND}},
        {"click without one-click popup does nothing", 0, WM_LBUTTONDOWN, 0, {}, {UM_TRAY_NOTIFY}},
        {"click with one-click popup opens a send window",
         0,
         WM_LBUTTONDOWN,
         1,
         {},
         {UM_TRAY_NOTIFY, UM_OPEN_SEND}},
        {"double click opens a send window",
         0,
         WM_LBUTTONDBLCLK,
         0,
         {},
         {UM_TRAY_NOTIFY, UM_OPEN_SEND}},
        {"double click with one-click popup does nothing more",
         0,
         WM_LBUTTONDBLCLK,
         1,
         {},
         {UM_TRAY_NOTIFY}},
    };
    Make();
    for (const ClickCase &c : cases) {
        SCOPED_TRACE(c.name);
        win->GetCfg().OneClickPopup = c.oneClick;
        win->commands.clear();
        win->appMessages.clear();
        {
            // The keys count as held only while the click is handled. Whatever it posts runs in
            // the pump below, after the scope has ended.
            ModifierScope scope(c.modifiers);
            win->SendMsg(UM_TRAY_NOTIFY, TRAY_ICON_ID, LPARAM(c.mouse));
        }
        Pump(30);
        EXPECT_EQ(win->commands, c.commands);
        EXPECT_EQ(win->appMessages, c.posted);
    }
}

TEST_F(MainWinTest, AClickShowsHiddenReceivedMessagesInsteadOfASendWindow) {
    Make([](Cfg &cfg) {
        cfg.OneClickPopup = 1;
        cfg.NoPopup = 1;
        cfg.NoBeep = 1;
    });
    // The two packets differ in their number alone, and each must get its own receive window.
    for (int no : {1, 2}) { // two messages kept hidden
        auto message = std::make_unique<Packet>();
        snprintf(message->userName, sizeof(message->userName), "li");
        snprintf(message->hostName, sizeof(message->hostName), "PC7");
        message->addr = htonl(INADDR_LOOPBACK);
        message->portNo = htons(9);
        message->packetNo = no;
        message->command = CMD_MESSAGE | OPT_NO_REPLY;
        win->OnMessage(*message);
    }
    ASSERT_EQ(win->recvWins.size(), 2u);
    TWin *first = win->recvWins[0], *second = win->recvWins[1];
    // A message kept hidden has its object in the list but no window yet, so code that walks
    // recvWins must be ready for a null hWnd.
    EXPECT_EQ(first->hWnd, nullptr);
    // Puts the alternate icon up first. Otherwise the later check for the main icon would pass
    // even if the click had not ended the flashing.
    win->SendMsg(WM_TIMER, TIMER_FLASH, 0); // flashing: the alternate icon first
    win->SendMsg(UM_TRAY_NOTIFY, TRAY_ICON_ID, WM_LBUTTONDOWN);
    Pump(30);
    EXPECT_TRUE(IsWindowVisible(first->hWnd));
    EXPECT_TRUE(IsWindowVisible(second->hWnd));
    // OneClickPopup is on, yet no UM_OPEN_SEND follows: showing waiting messages uses up the
    // click.
    EXPECT_EQ(win->appMessages, std::vector<UINT>{UM_TRAY_NOTIFY});
    EXPECT_EQ(win->TrayIconShown(), win->MainIcon());
    EXPECT_FALSE(win->ShowReceived()); // nothing left hidden

    // A finished receive window is unlinked and deleted once its done message comes.
    win->RecvDone(*static_cast<RecvDlg *>(first));
    // RecvDone leaves the list as it is and the removal follows from a later message, so a receive
    // window can report itself done from its own handler. After the wait below, first points to a
    // deleted object.
    EXPECT_EQ(win->recvWins.size(), 2u);
    EXPECT_TRUE(PumpUntil([&] { return win->recvWins == std::vector<TWin *>{second}; }));
}

TEST_F(MainWinTest, FlashingAlternatesTheIcons) {
    Make();
    // True starts the flashing and shows the alternate icon whatever was there; false swaps the
    // two. The calls true, false, false, true give alternate, main, alternate, alternate, where a
    // plain swap at the end would have given main.
    win->FlashStep(true);
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());
    win->FlashStep(false);
    EXPECT_EQ(win->TrayIconShown(), win->MainIcon());
    win->FlashStep(false);
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());
    win->FlashStep(true);
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());
}

TEST_F(MainWinTest, CtrlDHidesEveryWindowAndASecondShowsThemAgain) {
    Make();
    auto *notice = new TWin;
    ASSERT_TRUE(notice->CreateWin(nullptr, "notice"));
    notice->ShowWin(SW_SHOW);
    win->noticeWins.push_back(notice);

    // The key is addressed to the notice and not to the main window, for the filter must catch it
    // whichever of the program's windows has the focus. A true result means the key was used up.
    MSG key{notice->hWnd, WM_KEYDOWN, 'D', 0};
    // The same key is pressed twice: after the first press nothing is shown, after the second
    // everything is back.
    for (bool shownAfter : {false, true}) {
        {
            ModifierScope scope(Qt::ControlModifier);
            EXPECT_TRUE(win->FilterMessage(&key));
        }
        Pump(30);
        EXPECT_EQ(win->WindowsShown(), shownAfter);
        EXPECT_EQ(IsWindowVisible(notice->hWnd), shownAfter);
    }
    // Both presses arrive as the same command, so it is a toggle, and the window keeps the state
    // that says which way to go.
    EXPECT_EQ(win->commands, (std::vector<unsigned>{MENU_HIDE, MENU_HIDE}));

    // Ctrl+Alt+D closes the notice boxes.
    {
        ModifierScope scope(Qt::ControlModifier | Qt::AltModifier);
        EXPECT_TRUE(win->FilterMessage(&key));
    }
    // No pumping is needed, as the notices are closed and taken off the list within the filter
    // call.
    EXPECT_TRUE(win->noticeWins.empty());
}

TEST_F(MainWinTest, ShutDownSaysGoodbyeTwiceSavesAndASecondOneDoesNothing) {
    Make();
    PeerAddr rec{};
    CopyBounded(rec.userName, "bo", sizeof(rec.userName));
    CopyBounded(rec.hostName, "pc2", sizeof(rec.hostName));
    // The bytes in memory are 127, 0, 0, 2, a loopback address other than the program's own, so
    // this peer cannot be taken for the program itself.
    rec.addr = 0x0200007F;
    rec.portNo = PortToNet(2425);
    win->GetPresence().EnterPeer(rec, CMD_HELLO, "Bo", "");
    Peer *peer = win->GetPeers().Item(PEER_VIEW_NAME, 0);
    // An ancient time: anything written at shut-down is larger. The pointer is read again
    // afterwards, so ShutDown must leave the peer records in place.
    peer->updateTime = 1;

    win->ShutDown();
    EXPECT_TRUE(win->IsTerminating());
    std::vector<Packet> sent = Received();
    ASSERT_EQ(sent.size(), 2u);
    for (const Packet &p : sent)
        EXPECT_EQ(GET_MODE(p.command), CMD_GOODBYE);
    EXPECT_GT(peer->updateTime, 1);
    EXPECT_EQ(win->GetMsgMng().GetUdpSocket(), -1);

    win->ShutDown();
    // A wParam of 1 says that the session really ends. The window has already shut down, so this
    // must send no further goodbye.
    win->SendMsg(WM_ENDSESSION, 1, 0); // log-off after Quit
    EXPECT_TRUE(Received().empty());
    EXPECT_TRUE(QuitPending());
    // The quit request belongs to the process and not to the window. Left pending, it would carry
    // over into the next test.
    ClearQuit();
    // Timers that still fire are stopped and do nothing.
    win->SendMsg(WM_TIMER, TIMER_FLASH, 0);
    // A flash step that still ran would have put the alternate icon up.
    EXPECT_EQ(win->TrayIconShown(), win->MainIcon());
}

TEST_F(MainWinTest, TheTrayTipCountsTheKnownPeersAndReachesTheTestFile) {
    Make();
    EXPECT_EQ(win->TrayTip(), "Tessaly (0)");
    PeerAddr rec{};
    CopyBounded(rec.userName, "bo", sizeof(rec.userName));
    CopyBounded(rec.hostName, "pc2", sizeof(rec.hostName));
    rec.addr = 0x0200007F;
    rec.portNo = PortToNet(2425);
    win->GetPresence().EnterPeer(rec, CMD_HELLO, "Bo", "");
    EXPECT_EQ(win->TrayTip(), "Tessaly (1)");
    // Opens the file anew on each call. While it does not exist the line stays empty, and the wait
    // below simply tries again.
    auto status = [this] {
        std::ifstream in(dir + "/status");
        std::string line;
        std::getline(in, line);
        return line;
    };
    EXPECT_TRUE(PumpUntil([&] { return status() == "Tessaly (1)"; })) << status();
}

TEST_F(MainWinTest, IconFilesWithoutAnImageFallBackToTheBuiltInIcons) {
    std::string text = dir + "/not-an-icon.ico";
    std::ofstream(text) << "no image in here\n";
    // Not a file: a pipe nobody writes would hold start-up forever, a folder has no image.
    std::string fifo = dir + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string png = dir + "/own.png";
    QImage own(16, 16, QImage::Format_ARGB32);
    own.fill(Qt::red);
    ASSERT_TRUE(own.save(QString::fromStdString(png)));

    // Both sides are brought to 16 by 16 pixels and one pixel format, so that the comparison
    // depends on the picture and not on how it was stored.
    auto image = [](const HICON &icon) {
        return icon->pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    };
    QImage normal = image(LoadIconResource(105));
    QImage absent = image(LoadIconResource(108));
    // If the two built-in icons looked alike, the cases below could not tell which one had been
    // used.
    ASSERT_NE(normal, absent);
    // The flags say whether the test's own picture is expected in each place; where one is false,
    // the built-in icon must appear. The two places fall back separately: a good normal icon stays
    // although the absent one is a text file.
    struct Case {
        std::string icon, revIcon;
        bool ownNormal, ownAbsent;
    } cases[] = {
        {"", "", false, false},
        {text, text, false, false},
        {dir + "/missing.png", "", false, false},
        {png, text, true, false},
        {text, png, false, true},
        {fifo, dir, false, false},
    };
    Make();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.icon + " / " + c.revIcon);
        CopyBounded(win->GetCfg().Icon, c.icon.c_str(), MAX_PATH);
        CopyBounded(win->GetCfg().RevIcon, c.revIcon.c_str(), MAX_PATH);
        // The window reads the icon paths again on this message, so the settings have to be filled
        // in before it is sent.
        win->SendMsg(UM_ICONS_CHANGED, 0, 0);
        EXPECT_EQ(image(win->MainIcon()), c.ownNormal ? own : normal);
        EXPECT_EQ(image(win->RevIcon()), c.ownAbsent ? own : absent);
    }
}

TEST_F(MainWinTest, AMissingLogFileIsReported) {
    Make([this](Cfg &cfg) { CopyBounded(cfg.LogFile, (dir + "/none.log").c_str(), MAX_PATH); });
    boxes.clear(); // the start-up broadcast may have found no route
    win->SendMsg(WM_COMMAND, MENU_LOGVIEW, 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "无法打开记录文件！");
    EXPECT_EQ(boxes[0].caption, "提示");
}

// The tray item opens the history window over the copy's own store; a send or receive
// window's item opens it at its peer.
TEST_F(MainWinTest, TheHistoryItemOpensTheHistoryWindowAtAPeer) {
    {
        // The inner block closes the store before the window is made, since the window opens the
        // same files.
        HistStore store;
        ASSERT_TRUE(store.Open(dir + "/data/quill"));
        for (auto [user, host, time] :
             {std::tuple{"li", "PC7", 1790000001}, std::tuple{"wang", "PC9", 1790000002}}) {
            HistMessage m;
            m.time = time;
            m.text = std::string("from ") + user;
            m.peers = {HistPeer{user, host, "", "", 1, 2425, HistState::Received}};
            ASSERT_NE(store.AddReceived(m), 0);
            ASSERT_TRUE(store.MarkOpened(store.AddReceived(m))); // one read, one unread
        }
    }
    Make();
    // Looks for a visible top-level window by its title and gives null when there is none, so the
    // same helper proves both that the window is absent at first and that it is not opened twice.
    auto historyWindow = []() -> HWND {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle() == QString::fromUtf8("聊天记录"))
                return WidgetHwnd(w);
        return nullptr;
    };
    ASSERT_EQ(historyWindow(), nullptr);
    win->SendMsg(WM_COMMAND, MENU_HISTORY, 0);
    HWND h = historyWindow();
    ASSERT_NE(h, nullptr);
    HWND peers = GetDlgItem(h, IDC_HISTPEERS);
    ASSERT_EQ(ReportGetItemCount(peers), 2);
    // With no peer asked for, the window opens at the one with the newest message: wang's time is
    // one second later than li's.
    EXPECT_EQ(ReportGetItemText(peers, ReportGetNextItem(peers, -1, LVNI_SELECTED), 0), "wang@PC9");
    // The case differs from the stored li and PC7 on purpose: a peer is found whatever the case of
    // its names.
    win->OpenHistory("LI", "pc7");
    EXPECT_EQ(historyWindow(), h); // the same window, now at li
    EXPECT_EQ(ReportGetItemText(peers, ReportGetNextItem(peers, -1, LVNI_SELECTED), 0), "li@PC7");
    EXPECT_EQ(ReportGetItemText(GetDlgItem(h, IDC_HISTMSGS), 0, 3), "from li");
}

TEST_F(MainWinTest, KeysMadeAtStartAreAnnouncedAndNoKeysGiveTheNotice) {
    Make();
    EXPECT_TRUE(win->GetCfg().crypt.pubKey[KEY_1024].HasKey());
    EXPECT_TRUE(win->GetPresence().StatusWord() & OPT_CAN_ENCRYPT);
    // The first window must be gone before its key folder is replaced and a second one starts on
    // the same data.
    win.reset();

    // A key folder open to others is not used: the question, then the notice.
    std::filesystem::path keys = dir + "/data/Brennick/keys";
    std::filesystem::remove_all(keys);
    std::filesystem::create_directories(keys);
    // 0755 lets the group and everybody else read and enter the folder, which is enough for it to
    // be refused.
    std::filesystem::permissions(keys, std::filesystem::perms(0755));
    // Cleared before Make, because the boxes in question come up during start-up.
    boxes.clear();
    Make();
    std::vector<std::string> texts;
    for (const BoxCall &b : boxes)
        texts.push_back(b.text);
    auto question = std::find(texts.begin(), texts.end(), "RSA 失效。是否建立新的 RSA 键？");
    auto notice =
        std::find(texts.begin(), texts.end(), "CryptoAPI 不能使用，请安装请版本的 IE 浏览器！");
    EXPECT_NE(question, texts.end());
    EXPECT_NE(notice, texts.end());
    EXPECT_LT(question, notice);
    // Without a key the status word must not offer encryption, or peers would send messages that
    // cannot be opened here.
    EXPECT_FALSE(win->GetPresence().StatusWord() & OPT_CAN_ENCRYPT);
}

TEST_F(MainWinTest, WithoutANotificationAreaASmallWindowCarriesTheMenu) {
    Make();
    HWND h = win->hWnd;
    EXPECT_FALSE(IsTrayStandInShown(h)); // start-up did not wait for the tray
    // The wait is long because this test leaves the program's own retry interval in place.
    ASSERT_TRUE(PumpUntil([h] { return IsTrayStandInShown(h); }, 6000));
    EXPECT_EQ(GetWindowText(h), "Tessaly");

    // Its right button brings the tray menu; choosing from it is choosing from the tray.
    std::vector<std::string> shown;
    // Stands in for the pop-up: it notes the entries and returns the command as if it had been
    // chosen. It holds a reference to the local list, so it is removed right after use.
    SetMenuTestHandler([&shown](HMENU menu) {
        for (int i = 0; i < GetMenuItemCount(menu); i++)
            shown.push_back(GetMenuString(menu, UINT(i), MF_BYPOSITION));
        return UINT(MENU_SHOWALL);
    });
    win->SendMsg(WM_RBUTTONUP, 0, 0);
    SetMenuTestHandler({});
    ASSERT_EQ(shown.size(), 13u);
    EXPECT_EQ(shown.front(), "文件传送监视器");
    EXPECT_EQ(shown[10], "离开");
    EXPECT_EQ(shown.back(), "退出Tessaly");
    Pump(30);
    EXPECT_EQ(win->commands, std::vector<unsigned>{MENU_SHOWALL});

    // A fixed size: nothing to maximise into. Its close box only minimises it; the menu's
    // exit quits, after the shut-down.
    QWidget *w = HwndWidget(h);
    // Equal smallest and largest sizes leave the user no way to resize the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    win->SendMsg(WM_CLOSE, 0, 0);
    EXPECT_FALSE(win->IsTerminating());
    EXPECT_FALSE(QuitPending());
    EXPECT_TRUE(IsIconic(h));
    EXPECT_TRUE(IsTrayStandInShown(h));
    win->SendMsg(WM_COMMAND, MENU_EXIT, 0);
    EXPECT_TRUE(win->IsTerminating());
    EXPECT_TRUE(QuitPending());
    EXPECT_EQ(QuitCode(), 0);
    // As after any quit in these tests, the pending request is cleared before another window
    // starts its loop.
    ClearQuit();
}

TEST_F(MainWinTest, SendWindowsFollowThePeersAnswerAndFinishOnTheReceipt) {
    Make([](Cfg &cfg) {
        cfg.NoBeep = 1;
        cfg.RetryMSec2 = 30;
    });
    PeerAddr bo{};
    CopyBounded(bo.userName, "bo", sizeof(bo.userName));
    CopyBounded(bo.hostName, "pc2", sizeof(bo.hostName));
    bo.addr = LOOPBACK;
    // Bo lives at the test socket, so whatever is sent to Bo can be read with Received.
    bo.portNo = targetPort;
    win->GetPresence().EnterPeer(bo, CMD_HELLO, "Bo", "");
    win->SendMsg(UM_OPEN_SEND, 0, 0);
    win->SendMsg(UM_OPEN_SEND, 0, 0); // a new message each time
    ASSERT_EQ(win->sendWins.size(), 2u);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(win->SendAt(i)->Rows().size(), 1u);

    // Peers coming, changing and going reach every open send window.
    PeerAddr li = bo;
    CopyBounded(li.userName, "li", sizeof(li.userName));
    li.portNo = PortToNet(9);
    win->GetPresence().EnterPeer(li, CMD_HELLO, "Li", "");
    // A peer that is already known is changed and not added again, so the send windows go from one
    // row to two and stay there. The absent flag puts Li after Bo, which is why row 1 carries it.
    win->GetPresence().EnterPeer(li, CMD_HELLO | OPT_ABSENT, "Li", "");
    for (size_t i = 0; i < 2; i++) {
        ASSERT_EQ(win->SendAt(i)->Rows().size(), 2u);
        EXPECT_TRUE(win->SendAt(i)->Rows()[1]->status & OPT_ABSENT); // present ones first
    }
    win->GetPresence().DropPeerByAddr(li);
    for (size_t i = 0; i < 2; i++)
        EXPECT_EQ(win->SendAt(i)->Rows().size(), 1u);
    win->SendDone(*win->SendAt(1));
    win->SendDone(*win->SendAt(0));
    EXPECT_TRUE(PumpUntil([&] { return win->sendWins.empty(); }));

    // Bo's message is answered from its receive window, with the quote.
    auto message = std::make_unique<Packet>();
    // Only the address part of the packet is assigned; the command, the number and the text are
    // filled in separately.
    static_cast<PeerAddr &>(*message) = bo;
    message->packetNo = 77;
    message->command = CMD_MESSAGE;
    CopyBounded(message->msgBuf, "lunch?", MAX_UDPBUF);
    win->OnMessage(*message);
    ASSERT_EQ(win->recvWins.size(), 1u);
    TWin *recv = win->recvWins[0];
    // Command 1 is the dialog's default button, which in a receive window means reply.
    recv->SendMsg(WM_COMMAND, 1, 0);
    Pump(30);
    ASSERT_EQ(win->sendWins.size(), 1u);
    SendDlg *dlg = win->SendAt(0);
    // The send window remembers which receive window it answers. That link lets a second reply
    // find it again and lets sending close the answered window.
    EXPECT_EQ(dlg->ReplyTarget(), recv->hWnd);
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), ">lunch?\r\n");
    EXPECT_EQ(ReportGetSelectedCount(dlg->GetItem(IDC_HOSTLIST)), 1);
    recv->SendMsg(WM_COMMAND, 1, 0); // a second reply brings the same window forward
    Pump(30);
    EXPECT_EQ(win->sendWins.size(), 1u);

    // Drops what is already queued, so that the first packet collected below is the message
    // itself.
    Received();
    dlg->SendMsg(WM_COMMAND, 1, 0);
    std::vector<Packet> sent;
    // Each call of Received empties the queue, so the packets are gathered in a list that outlives
    // the single round.
    EXPECT_TRUE(PumpUntil([&] {
        for (const Packet &p : Received())
            sent.push_back(p);
        return !sent.empty();
    }));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(GET_MODE(sent[0].command), CMD_MESSAGE);
    EXPECT_STREQ(sent[0].msgBuf, ">lunch?\r\n");
    // Sending closed the answered receive window; Bo's receipt finishes the send window.
    EXPECT_TRUE(PumpUntil([&] { return win->recvWins.empty(); }));
    auto ack = std::make_unique<Packet>();
    static_cast<PeerAddr &>(*ack) = bo;
    ack->command = CMD_MESSAGE_ACK;
    // A receipt names its message by the packet number, written as decimal text. With another
    // number the send window would go on waiting.
    snprintf(ack->msgBuf, sizeof(ack->msgBuf), "%d", sent[0].packetNo);
    win->OnNotice(*ack);
    EXPECT_TRUE(PumpUntil([&] { return win->sendWins.empty(); }));
}

// Counts the windows that come on screen.
class ShowCounter : public QObject {
public:
    // A filter on the application object sees the events of every widget, including windows
    // created later by code the test does not reach.
    ShowCounter() { qApp->installEventFilter(this); }
    ~ShowCounter() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override {
        // Child controls get show events of their own, so only top-level windows count. The widget
        // check comes before the cast because the filter also sees objects that are not widgets.
        if (e->type() == QEvent::Show && o->isWidgetType() && static_cast<QWidget *>(o)->isWindow())
            shown++;
        // False passes the event on; true would keep the window from handling it.
        return false;
    }
    int shown = 0;
};

// A reply typed in a notification goes to the sender as a reply sent from its window
// does (receipt asked, the send window finished by it) and holds the typed text only, no
// quote; its send window never comes on screen or takes the foreground, and the waiting
// message stays waiting. Where nobody listed can take it, the window comes up holding it.
TEST_F(MainWinTest, AReplyTypedInANotificationIsSentUnseenWithoutTheQuote) {
    Make([](Cfg &cfg) {
        cfg.NoBeep = 1;
        cfg.NoPopup = 1;
        // The quote box is on, so a reply without a quote shows that the typed text alone was used
        // and not that quoting was off.
        cfg.QuoteCheck = 1;
    });
    PeerAddr bo{};
    CopyBounded(bo.userName, "bo", sizeof(bo.userName));
    CopyBounded(bo.hostName, "pc2", sizeof(bo.hostName));
    bo.addr = LOOPBACK;
    bo.portNo = targetPort;
    win->GetPresence().EnterPeer(bo, CMD_HELLO, "Bo", "");
    auto message = std::make_unique<Packet>();
    static_cast<PeerAddr &>(*message) = bo;
    message->packetNo = 77;
    message->command = CMD_MESSAGE;
    CopyBounded(message->msgBuf, "lunch?", MAX_UDPBUF);
    win->OnMessage(*message);
    ASSERT_EQ(win->recvWins.size(), 1u);
    Received();

    // Created just before the reply, so that windows shown earlier do not count.
    ShowCounter screen;
    HWND foreground = GetForegroundWindow();
    // Two lines with characters outside ASCII, so the line break and the conversion to the wire
    // encoding are both put to the test.
    const std::string typed = "好的\r\n马上到";
    win->ReplyInline(SenderOf(*message), typed);
    ASSERT_EQ(win->sendWins.size(), 1u);
    SendDlg *dlg = win->SendAt(0);
    std::vector<Packet> sent;
    ASSERT_TRUE(PumpUntil([&] {
        for (const Packet &p : Received())
            sent.push_back(p);
        return !sent.empty();
    }));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(GET_MODE(sent[0].command), CMD_MESSAGE);
    EXPECT_TRUE(sent[0].command & OPT_RECEIPT);
    EXPECT_EQ(WireToUtf8(sent[0].msgBuf), typed);
    // The send is not over when the packet is out: the unseen window lives on until the receipt
    // comes, ready to resend.
    EXPECT_TRUE(dlg->IsSending());
    EXPECT_FALSE(IsWindowVisible(dlg->hWnd));
    EXPECT_EQ(screen.shown, 0);
    EXPECT_EQ(GetForegroundWindow(), foreground);
    // A reply from the receive window closes that window; this one must leave the unread message
    // where it is.
    EXPECT_EQ(win->recvWins.size(), 1u);
    auto ack = std::make_unique<Packet>();
    static_cast<PeerAddr &>(*ack) = bo;
    ack->command = CMD_MESSAGE_ACK;
    snprintf(ack->msgBuf, sizeof(ack->msgBuf), "%d", sent[0].packetNo);
    win->OnNotice(*ack);
    EXPECT_TRUE(PumpUntil([&] { return win->sendWins.empty(); }));

    // A sender that is not listed: nothing can go, the text waits in the window.
    auto stranger = std::make_unique<Packet>(*message);
    // Another port and another name than Bo's, and no EnterPeer call for them, so the list has
    // nobody to match this sender.
    stranger->portNo = PortToNet(9);
    stranger->packetNo = 78;
    CopyBounded(stranger->userName, "li", sizeof(stranger->userName));
    win->OnMessage(*stranger);
    ASSERT_EQ(win->recvWins.size(), 2u);
    win->ReplyInline(SenderOf(*stranger), "hello");
    ASSERT_EQ(win->sendWins.size(), 1u);
    dlg = win->SendAt(0);
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(dlg->hWnd); }));
    EXPECT_FALSE(dlg->IsSending());
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), "hello");
    EXPECT_TRUE(Received().empty());
}

// "回复" in a notification answers as the receive window's Reply does: an envelope not
// yet opened is not quoted, nor a message whose quote box is off.
TEST_F(MainWinTest, ReplyInANotificationQuotesOnlyWhatItsWindowWould) {
    // The option is added to the message's command, and quoted is the whole text expected in the
    // edit box. The sealed case has the quote box on, so its empty result can only come from the
    // seal.
    const struct {
        const char *name;
        std::uint32_t option;
        int quoteCheck;
        const char *quoted;
    } cases[] = {
        {"plain, quote box on", 0, 1, ">lunch?\r\n"},
        {"plain, quote box off", 0, 0, ""},
        {"sealed, not opened", OPT_SEALED, 1, ""},
    };
    int number = 77; // the history keeps each unread one: a new number, and it is the newest
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Make([&](Cfg &cfg) {
            cfg.NoBeep = 1;
            cfg.NoPopup = 1;
            cfg.QuoteCheck = c.quoteCheck;
        });
        PeerAddr bo{};
        CopyBounded(bo.userName, "bo", sizeof(bo.userName));
        CopyBounded(bo.hostName, "pc2", sizeof(bo.hostName));
        bo.addr = LOOPBACK;
        bo.portNo = targetPort;
        win->GetPresence().EnterPeer(bo, CMD_HELLO, "Bo", "");
        auto message = std::make_unique<Packet>();
        static_cast<PeerAddr &>(*message) = bo;
        message->packetNo = number++;
        message->command = CMD_MESSAGE | c.option;
        CopyBounded(message->msgBuf, "lunch?", MAX_UDPBUF);
        win->OnMessage(*message);
        win->ReplyFromNotice(SenderOf(*message));
        ASSERT_EQ(win->sendWins.size(), 1u);
        SendDlg *dlg = win->SendAt(0);
        Pump(30);
        EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), c.quoted);
        // Make builds the new window before it lets go of the one held in win. Without this, two
        // windows would share the data folder for a moment.
        win.reset();
    }
}

// A recipient that missed every resend shows greyed in the other send windows, drawn at
// once; one that left during the send is not brought back into them, for its record goes
// with the send.
TEST_F(MainWinTest, ARecipientThatMissedEveryResendIsGreyedInTheOtherSendWindows) {
    Make([](Cfg &cfg) {
        cfg.NoBeep = 1;
        // A short interval and a single resend make the send give up quickly; the failure is what
        // this test waits for.
        cfg.RetryMSec2 = 20;
        cfg.RetryMax = 1;
    });
    PeerAddr bo{};
    CopyBounded(bo.userName, "bo", sizeof(bo.userName));
    CopyBounded(bo.hostName, "pc2", sizeof(bo.hostName));
    bo.addr = LOOPBACK;
    bo.portNo = targetPort; // takes the message, never answers
    PeerAddr li = bo;
    CopyBounded(li.userName, "li", sizeof(li.userName));
    li.portNo = PortToNet(9);
    win->GetPresence().EnterPeer(bo, CMD_HELLO, "Bo", "");
    win->GetPresence().EnterPeer(li, CMD_HELLO, "Li", "");
    win->SendMsg(UM_OPEN_SEND, 0, 0);
    win->SendMsg(UM_OPEN_SEND, 0, 0);
    ASSERT_EQ(win->sendWins.size(), 2u);
    SendDlg *sending = win->SendAt(0), *other = win->SendAt(1);
    ASSERT_EQ(other->Rows().size(), 2u);
    HWND list = sending->GetItem(IDC_HOSTLIST);
    // Index -1 addresses all rows, so the message goes to both Bo and Li.
    ReportSetItemState(list, -1, LVIS_SELECTED, LVIS_SELECTED);
    sending->SendMsg(WM_COMMAND, 1, 0);
    ASSERT_TRUE(sending->IsSending());
    win->GetPresence().DropPeerByAddr(li); // its goodbye came during the send
    ASSERT_EQ(other->Rows().size(), 1u);

    // The list functions used elsewhere give texts and states but no colour, so the test asks the
    // Qt model behind the control.
    auto *view = static_cast<QAbstractItemView *>(HwndWidget(other->GetItem(IDC_HOSTLIST)));
    auto greyed = [view] {
        // A row without a colour of its own gives an invalid value, which counts as not greyed.
        QVariant fg = view->model()->data(view->model()->index(0, 0), Qt::ForegroundRole);
        return fg.isValid() && fg.value<QBrush>() == QApplication::palette().brush(
                                                         QPalette::Disabled, QPalette::Text);
    };
    EXPECT_FALSE(greyed());
    EXPECT_TRUE(PumpUntil([&] { return !boxes.empty(); })); // the failure question
    ASSERT_EQ(other->Rows().size(), 1u) << "the one that left stays out";
    EXPECT_STREQ(other->Rows()[0]->userName, "bo");
    EXPECT_TRUE(greyed());
    // The handler has answered the failure question with OK, which ends the sending window and
    // leaves the other one open.
    EXPECT_TRUE(PumpUntil([&] { return win->sendWins.size() == 1; }));
}

// Opened notices are shown only for a message sealed here: the send window notes its
// recipients, and only their notice for that number comes up, once.
TEST_F(MainWinTest, ASealedMessageSentHereGetsItsOpenedNoticeOnce) {
    Make([](Cfg &cfg) {
        cfg.NoBeep = 1;
        cfg.OpenCheck = 1;
    });
    PeerAddr bo{};
    CopyBounded(bo.userName, "bo", sizeof(bo.userName));
    CopyBounded(bo.hostName, "pc2", sizeof(bo.hostName));
    bo.addr = LOOPBACK;
    bo.portNo = targetPort;
    win->GetPresence().EnterPeer(bo, CMD_HELLO, "Bo", "");
    win->SendMsg(UM_OPEN_SEND, 0, 0);
    ASSERT_EQ(win->sendWins.size(), 1u);
    SendDlg *dlg = win->SendAt(0);
    // Sealing is chosen through the button, as a user would, so that the window itself notes the
    // recipients when it sends.
    ButtonClick(dlg->GetItem(IDC_SECRET));
    SetWindowText(dlg->GetItem(IDC_SENDEDIT), "for your eyes");
    ReportSetItemState(dlg->GetItem(IDC_HOSTLIST), 0, LVIS_SELECTED, LVIS_SELECTED);
    Received();
    dlg->SendMsg(WM_COMMAND, 1, 0);
    std::vector<Packet> sent;
    ASSERT_TRUE(PumpUntil([&] {
        for (const Packet &p : Received())
            sent.push_back(p);
        return !sent.empty();
    }));
    ASSERT_TRUE(sent[0].command & OPT_SEALED);

    // Plays Bo's part: a notice from Bo's address that carries the given message number as decimal
    // text.
    auto opened = [&](int number) {
        auto notice = std::make_unique<Packet>();
        static_cast<PeerAddr &>(*notice) = bo;
        notice->command = CMD_OPENED;
        snprintf(notice->msgBuf, sizeof(notice->msgBuf), "%d", number);
        win->OnNotice(*notice);
        Pump(30);
    };
    opened(sent[0].packetNo + 1); // no such message
    EXPECT_TRUE(win->noticeWins.empty());
    opened(sent[0].packetNo);
    EXPECT_EQ(win->noticeWins.size(), 1u);
    // The first notice used up what was noted for Bo, so the same number must not bring up a
    // second box.
    opened(sent[0].packetNo); // a repeat
    EXPECT_EQ(win->noticeWins.size(), 1u);
}

TEST_F(MainWinTest, TrayItemsOpenTheSettingsDialogsOnceAndBringThemForward) {
    Make();
    SettingsDlgs &dlgs = win->GetSettingsDlgs();
    const struct {
        UINT command;
        TDlg *dlg;
        const char *title;
    } items[] = {
        {MENU_SETUP, static_cast<TDlg *>(&dlgs.Setup()), "服务设置"},
        {MENU_ABOUT, static_cast<TDlg *>(&dlgs.About()), "关于..."},
        {MENU_ABSENCEDLG, static_cast<TDlg *>(&dlgs.Absence()), "自定义离开信息"},
    };
    for (const auto &item : items) {
        win->SendMsg(WM_COMMAND, item.command, 0);
        // The handle is kept, because an equal handle after the second command shows that the open
        // dialog was brought forward and not made anew.
        HWND first = item.dlg->hWnd;
        ASSERT_TRUE(IsWindow(first)) << item.title;
        EXPECT_EQ(GetWindowText(first), item.title);
        EXPECT_TRUE(IsWindowVisible(first));
        win->SendMsg(WM_COMMAND, item.command, 0);
        EXPECT_EQ(item.dlg->hWnd, first); // one window per dialog
    }
    // Ctrl+D hides them with the other windows.
    win->SendMsg(UM_TOGGLE_HIDE, 0, 0);
    for (const auto &item : items)
        EXPECT_FALSE(IsWindowVisible(item.dlg->hWnd)) << item.title;
    win->SendMsg(UM_TOGGLE_HIDE, 0, 0);
    for (const auto &item : items)
        EXPECT_TRUE(IsWindowVisible(item.dlg->hWnd)) << item.title;
}

// The dialog gives every target the own port, so the test target becomes the program
// itself: what it announces comes back into its own list of peers.
TEST_F(MainWinTest, ANewNickFromTheSetupDialogIsAnnouncedAtOnce) {
    Make();
    // Finds the program's own record in its list of peers. It gives null until the announcement
    // has come back through the socket, so the conditions below test for null first.
    auto self = [this]() -> Peer * {
        for (int i = 0; i < win->GetPeers().Count(); i++)
            if (Peer *p = win->GetPeers().Item(PEER_VIEW_NAME, i);
                IsSamePeer(*p, win->GetMsgMng().GetLocalHost()))
                return p;
        return nullptr;
    };
    win->SendMsg(WM_COMMAND, MENU_SETUP, 0);
    SetupDlg &setup = win->GetSettingsDlgs().Setup();
    setup.SetItemText(SETUP_NICKNAME, "新名字");
    setup.SendMsg(WM_COMMAND, 1, 0);
    // False: a new nickname is announced, but not as a change of the dial-up setting.
    EXPECT_EQ(win->announced, std::vector<bool>{false});
    ASSERT_TRUE(PumpUntil([&] { return self() && WireToUtf8(self()->nickName) == "新名字"; }));
    EXPECT_FALSE(self()->status & OPT_DIALUP);

    // The dial-up switch needs an entry: only that makes the others keep the address.
    win->SendMsg(WM_COMMAND, MENU_SETUP, 0);
    ButtonClick(setup.GetItem(SETUP_DIALUP));
    // Apply announces just as the default button does. The expected list grows to false, true,
    // since the first announcement is still in it.
    setup.SendMsg(WM_COMMAND, SETUP_APPLY, 0);
    EXPECT_EQ(win->announced, (std::vector<bool>{false, true}));
    EXPECT_TRUE(PumpUntil([&] { return self() && (self()->status & OPT_DIALUP); }));
}

TEST_F(MainWinTest, AbsenceDialogApplySwitchesAbsenceOnThroughTheMenuCommand) {
    Make();
    win->SendMsg(WM_COMMAND, MENU_ABSENCEDLG, 0);
    AbsenceDlg &absence = win->GetSettingsDlgs().Absence();
    Pump(30);
    ListBoxSetCurSel(absence.GetItem(ABSENCE_LIST), 2);
    // Under Win32 rules, selecting a row from code sends no notification, so the one a user's
    // click would cause is sent by hand. The low word holds the control id and the high word the
    // notification code.
    absence.SendMsg(WM_COMMAND, MAKEWPARAM(ABSENCE_LIST, LBN_SELCHANGE), 0);
    absence.SendMsg(WM_COMMAND, 1, 0);
    // The dialog switches absence on through a command to the main window, which needs a turn of
    // the event loop to arrive.
    Pump(50);
    EXPECT_EQ(win->GetCfg().AbsenceCheck, 1);
    EXPECT_EQ(win->GetCfg().AbsenceChoice, 2);
    EXPECT_EQ(win->TrayIconShown(), win->RevIcon());
    std::vector<Packet> sent = Received();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(GET_MODE(sent[0].command), CMD_STATUS_CHANGE);
    EXPECT_TRUE(sent[0].command & OPT_ABSENT);
}

TEST_F(MainWinTest, AnIconAppliedInTheDetailDialogReachesTheTrayAtOnce) {
    std::string png = dir + "/own.png";
    QImage own(16, 16, QImage::Format_ARGB32);
    own.fill(Qt::blue);
    ASSERT_TRUE(own.save(QString::fromStdString(png)));
    Make();
    // Taken before the change, so that the comparison shows the tray got a new icon and not merely
    // a changed setting.
    HICON before = win->TrayIconShown();
    LogDlg detail(win->GetCfg(), *win);
    ASSERT_TRUE(detail.CreateModeless());
    detail.SetItemText(LOG_ICON, png.c_str());
    detail.SendMsg(WM_COMMAND, SETUP_APPLY, 0);
    EXPECT_NE(win->TrayIconShown(), before);
    EXPECT_EQ(win->TrayIconShown(), win->MainIcon());
    EXPECT_EQ(win->MainIcon()->pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              own);
}

// The stand-in went when a notification area came; each time that one goes again the
// stand-in is back after the same wait as at start.
// (Tries every 100 ms: the stand-in is due after 300.)
TEST_F(MainWinTest, ALostNotificationAreaBringsTheStandInBackEachTime) {
    trayRetryMsec = 100;
    Make();
    HWND h = win->hWnd;
    ASSERT_TRUE(PumpUntil([h] { return IsTrayStandInShown(h); }, 6000));
    for (int round = 0; round < 2; round++) {
        HideTrayStandIn(h); // as when the panel's icon was taken
        win->SendMsg(TASKBAR_LOST, 0, 0);
        Pump(150); // timers never come early: not yet
        EXPECT_FALSE(IsTrayStandInShown(h)) << "the panel may only be restarting";
        EXPECT_TRUE(PumpUntil([h] { return IsTrayStandInShown(h); }, 4500)) << round;
    }
}

// A second start on the same port: restored and raised like "将窗口置于最前端"; with
// nothing open the waiting messages come, or else the stand-in shows that the copy runs.
TEST_F(MainWinTest, ASecondStartBringsTheWindowsForward) {
    Make([](Cfg &cfg) {
        cfg.NoPopup = 1;
        cfg.NoBeep = 1;
    });
    HWND h = win->hWnd;
    win->ComeForward();
    EXPECT_TRUE(IsTrayStandInShown(h));
    // Hidden again, so that the check after the next call shows whether the waiting message alone
    // was brought up.
    HideTrayStandIn(h);

    Packet message{};
    snprintf(message.userName, sizeof(message.userName), "li");
    snprintf(message.hostName, sizeof(message.hostName), "PC7");
    message.addr = htonl(INADDR_LOOPBACK);
    message.portNo = htons(9);
    message.packetNo = 1;
    message.command = CMD_MESSAGE | OPT_NO_REPLY;
    win->OnMessage(message);
    ASSERT_EQ(win->recvWins.size(), 1u);
    win->ComeForward();
    TWin *recv = win->recvWins[0];
    ASSERT_TRUE(IsWindowVisible(recv->hWnd));
    EXPECT_FALSE(IsTrayStandInShown(h));

    // A minimised window still counts as open. It has to be restored as well as raised, or a
    // second start would appear to do nothing.
    ShowWindow(recv->hWnd, SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(recv->hWnd));
    win->commands.clear();
    win->ComeForward();
    EXPECT_FALSE(IsIconic(recv->hWnd));
    EXPECT_TRUE(IsWindowVisible(recv->hWnd));
    // With a window open, the same command runs as from the tray menu, and it runs once.
    EXPECT_EQ(win->commands, std::vector<unsigned>{MENU_SHOWALL});
}

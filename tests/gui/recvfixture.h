#pragma once
// What the receive-window tests share: a settings folder and log of their own, the
// transport on loopback, a scripted peer socket that records what the program sends it,
// a main window that records what is posted to it, and the test answerers of message
// boxes, menus, font choosers, the shell and sounds.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "../support/freeport.h"
#include "../support/testfiles.h"
#include "framework/twin.h"
#include "guitest.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "platform/codepage.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/menu.h"
#include "platform/gui/shellexec.h"
#include "platform/gui/sound.h"
#include "platform/msgbox.h"
#include "platform/umsg.h"
#include "recv/recvdlg.h"
#include "send/senddlg.h"
#include "settings/cfg.h"

namespace recvtest {
namespace fs = std::filesystem;

// The condition is tested before the time limit, so one that already holds succeeds without
// running any events, and one met by the last round of events still counts.
template <class F> bool PumpUntil(F cond, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// Runs events for the whole period, for tests that must show something does not happen.
inline void Pump(int ms = 30) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The other side: a socket on loopback that decodes what arrives.
class ScriptedPeer {
public:
    ScriptedPeer() {
        fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&sin), sizeof(sin)), 0);
        socklen_t len = sizeof(sin);
        getsockname(fd, reinterpret_cast<sockaddr *>(&sin), &len);
        port = sin.sin_port;
    }
    ~ScriptedPeer() { close(fd); }

    // The identity packets from this peer carry.
    PeerAddr Addr(const char *user = "li", const char *host = "PC7") const {
        PeerAddr a;
        snprintf(a.userName, sizeof(a.userName), "%s", user);
        snprintf(a.hostName, sizeof(a.hostName), "%s", host);
        // Address and port stay in network byte order, as the socket calls and the packets'
        // comparisons use them, so neither may be converted again.
        a.addr = htonl(INADDR_LOOPBACK);
        a.portNo = port;
        return a;
    }

    // The next packet within ms, decoded; false when none came.
    bool Next(Packet *p, int ms = 1000) {
        // Each round runs pending events first, so work the program has queued can send its
        // packet, then waits up to 5 ms on the socket. With ms at 0 no round runs and the result
        // is false.
        pollfd pfd{fd, POLLIN, 0};
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (poll(&pfd, 1, 5) > 0) {
                RecvBuf buf;
                sockaddr_in from{};
                socklen_t len = sizeof(from);
                buf.size = int(recvfrom(fd, buf.msgBuf, MAX_UDPBUF - 1, 0,
                                        reinterpret_cast<sockaddr *>(&from), &len));
                buf.addr = from.sin_addr.s_addr;
                buf.port = from.sin_port;
                *p = Packet{};
                // A datagram that fails to decode also gives false, and it has already been taken
                // off the socket.
                return ResolvePacket(&buf, p);
            }
        }
        return false;
    }
    // Every packet that arrives within ms.
    std::vector<Packet> Drain(int ms = 200) {
        // The wait starts afresh after each packet, so this ends after ms of silence, not ms in
        // total: packets 50 ms apart are all collected with ms at 80. An undecodable datagram ends
        // it early.
        std::vector<Packet> all;
        auto p = std::make_unique<Packet>();
        while (Next(p.get(), ms))
            all.push_back(*p);
        return all;
    }

    int fd = -1;
    std::uint32_t port = 0; // network byte order
};

// A main window that records its posted messages and commands.
// The main window's side: the messages posted to it and the windows' typed calls, the
// latter recorded under the numbers of their done messages, with the window.
class FakeMain : public TWin, public RecvWinHost, public SendHost {
public:
    struct Msg {
        UINT msg;
        WPARAM w;
        // Kept as the raw value; where it carries a pointer, nothing here owns or checks the
        // object.
        LPARAM l;
    };
    FakeMain() { CreateWin(); }
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override {
        msgs.push_back({msg, w, l});
        return 1;
    }
    bool OnCommand(WORD, WORD id, LPARAM) override {
        commands.push_back(id);
        return true;
    }
    TWin *CommandWin() override { return this; }
    void ReplyTo(RecvDlg &dlg) override { Record(UM_OPEN_SEND, dlg); }
    void RecvDone(RecvDlg &dlg) override { Record(UM_RECV_DONE, dlg); }
    void TransferEnded(RecvDlg &, bool ok) override { transfersEnded.push_back(ok); }
    void SendSent(SendDlg &dlg) override { Record(UM_SEND_SENT, dlg); }
    void SendDone(SendDlg &dlg) override { Record(UM_SEND_DONE, dlg); }
    void PeerSilent(Peer &p) override { silenced.push_back(&p); }
    void OpenHistory(const std::string &user, const std::string &host) override {
        history.push_back(user + "@" + host);
    }
    void Record(UINT msg, TWin &win) { msgs.push_back({msg, 0, LPARAM(&win)}); }
    int CountOf(UINT msg) const {
        int n = 0;
        for (const Msg &m : msgs)
            n += m.msg == msg;
        return n;
    }
    std::vector<Msg> msgs;
    std::vector<WORD> commands;
    std::vector<Peer *> silenced;     // told by the send windows, in order
    std::vector<std::string> history; // user@host of each history asked for
    std::vector<bool> transfersEnded; // each batch's end: ok or failed
};

// Holds copies of the strings, since the handler is given only views of them.
struct Box {
    std::string text, caption;
    unsigned type;
};

class RecvFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quill-recv-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        // Set before the settings are created and loaded, so that they are looked for in this
        // test's folder and not the user's.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        port = FreePort();
        msgMng = std::make_unique<MsgMng>(port, false);
        cfg = std::make_unique<Cfg>(port);
        cfg->Load();
        // These follow Load so that loaded values cannot replace them.
        cfg->LogCheck = 1;
        snprintf(cfg->LogFile, sizeof(cfg->LogFile), "%s/quill.log", dir.c_str());
        cfg->RetryMSec2 = 20;
        logMng = std::make_unique<LogMng>(*cfg);
        peers.EnableView(PEER_VIEW_NAME);
        peers.EnableView(PEER_VIEW_ADDR);
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned type) {
                boxes.push_back({std::string(text), std::string(caption), type});
                return boxAnswer;
            });
        SetShellTestHandler([this](std::string_view program, std::string_view arg) {
            shell.emplace_back(std::string(program), std::string(arg));
            return shellResult;
        });
        SetSoundTestHandler([this](SoundKind kind, std::string_view) {
            sounds.push_back(kind);
            // Only a sound file can fail: with soundFilePlays false, File gives false while the
            // other kinds still give true, which lets a test follow the fallback.
            return kind != SoundKind::File || soundFilePlays;
        });
    }
    // A derived fixture must release its own objects that use the peers or the settings before
    // calling this.
    void TearDown() override {
        SetMessageBoxTestHandler({});
        SetShellTestHandler({});
        SetSoundTestHandler({});
        // Tests install the menu and file dialog handlers themselves; they are cleared here
        // because they may capture the test object.
        SetMenuTestHandler({});
        SetFileDialogTestHandler({});
        while (peers.Count()) {
            Peer *p = peers.Item(PEER_VIEW_NAME, 0);
            // The list does not free its entries, so each is taken out first and then deleted.
            peers.Remove(p);
            delete p;
        }
        fs::remove_all(dir);
    }

    // A message from the scripted peer; text is UTF-8.
    std::unique_ptr<Packet> Message(std::uint32_t command, const std::string &text,
                                    int packetNo = 1000) {
        // The default number suits a single message: a second one with the same number, address
        // and port counts as a repeat, so tests sending several pass their own.
        auto p = std::make_unique<Packet>();
        static_cast<PeerAddr &>(*p) = peer.Addr();
        p->version = 1;
        p->packetNo = packetNo;
        p->command = command;
        std::string wire = Utf8ToWire(text);
        snprintf(p->msgBuf, sizeof(p->msgBuf), "%s", wire.c_str());
        // The extra part starts just past the text's terminating zero: "hello" takes 5 bytes, so
        // the offset is 6.
        p->exOffset = int(wire.size()) + 1;
        return p;
    }
    std::string Log() const { return ReadFile(dir / "quill.log"); }

    fs::path dir;
    int port = 0;
    ScriptedPeer peer;
    std::unique_ptr<MsgMng> msgMng;
    std::unique_ptr<Cfg> cfg;
    std::unique_ptr<LogMng> logMng;
    PeerList peers;
    FakeMain mainWin;
    std::vector<Box> boxes;
    // Read when a box opens, so a test can change the answer between boxes.
    int boxAnswer = IDOK;
    std::vector<std::pair<std::string, std::string>> shell;
    bool shellResult = true;
    std::vector<SoundKind> sounds;
    bool soundFilePlays = true;
};
} // namespace recvtest

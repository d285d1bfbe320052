#pragma once
// A Presence on a real loopback socket with a host that records what the window would
// have been asked, and peers on the wire made of plain UDP sockets on 127.0.0.x.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "../support/freeport.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "presence/presence.h"
#include "settings/cfg.h"
#include "util/textutil.h"

namespace presence_test {

inline std::uint32_t Ip(const char *dotted) {
    return ParseDottedAddr(dotted);
}

inline PeerAddr Addr(const char *user, const char *host, const char *ip, int port) {
    PeerAddr addr;
    CopyBounded(addr.userName, user, MAX_NAMEBUF);
    CopyBounded(addr.hostName, host, MAX_NAMEBUF);
    addr.addr = Ip(ip);
    addr.portNo = PortToNet(port);
    return addr;
}

inline bool Readable(int sd, int ms) {
    pollfd pfd{sd, POLLIN, 0};
    return poll(&pfd, 1, ms) == 1;
}

// Another copy on the wire: sends packets under any identity and reads what comes back.
class Wire {
public:
    explicit Wire(const char *ip = "127.0.0.2") : sd(socket(AF_INET, SOCK_DGRAM, 0)) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = Ip(ip);
        socklen_t len = sizeof(sa);
        EXPECT_EQ(bind(sd, reinterpret_cast<sockaddr *>(&sa), sizeof(sa)), 0);
        getsockname(sd, reinterpret_cast<sockaddr *>(&sa), &len);
        addr = sa.sin_addr.s_addr;
        port = sa.sin_port;
    }
    ~Wire() { close(sd); }

    PeerAddr As(const char *user, const char *host = "pc") const {
        PeerAddr self;
        CopyBounded(self.userName, user, MAX_NAMEBUF);
        CopyBounded(self.hostName, host, MAX_NAMEBUF);
        self.addr = addr;
        self.portNo = port;
        return self;
    }

    void Send(int toPort, const PeerAddr &as, std::uint32_t command, const char *text = nullptr,
              const char *ext = nullptr, int packetNo = 1000) {
        char buf[MAX_UDPBUF];
        int len = 0;
        MakePacket(as, buf, packetNo, command, text, ext, &len);
        SendBytes(toPort, std::string(buf, size_t(len)));
    }
    void SendBytes(int toPort, const std::string &bytes) {
        ASSERT_EQ(
            SockSendTo(sd, Ip("127.0.0.1"), PortToNet(toPort), bytes.data(), int(bytes.size())),
            int(bytes.size()));
    }

    // The next datagram, decoded; false when none arrives within ms.
    bool Receive(Packet *packet, int ms = 1000) {
        if (!Readable(sd, ms))
            return false;
        // The whole datagram, however long, before the program's own reader takes its part.
        raw.resize(65536);
        ssize_t whole = recv(sd, raw.data(), raw.size(), MSG_PEEK);
        raw.resize(whole > 0 ? size_t(whole) : 0);
        RecvBuf buf;
        buf.size = SockRecvFrom(sd, buf.msgBuf, MAX_UDPBUF - 1, &buf.addr, &buf.port);
        return buf.size > 0 && ResolvePacket(&buf, packet);
    }
    bool Silent(int ms = 50) { return !Readable(sd, ms); }

    std::uint32_t addr = 0;
    std::uint32_t port = 0; // network byte order
    std::string raw;        // every byte of the last datagram received

private:
    int sd;
};

// Records the calls a main window would get.
class FakeHost : public PresenceHost {
public:
    bool SetTimer(unsigned id, unsigned ms) override {
        timers[id] = ms;
        setTimerCalls.push_back(id);
        return timerOk;
    }
    void KillTimer(unsigned id) override {
        timers.erase(id);
        killed.push_back(id);
    }
    void WaitPumping(int ms) override {
        waits.push_back(ms);
        if (onWait)
            onWait();
    }
    void InsertPeer(Peer *peer) override { Log("insert", peer); }
    void UpdatePeer(Peer *peer) override { Log("update", peer); }
    void RemovePeer(Peer *peer) override { Log("remove", peer); }
    void ClearPeers() override { calls.push_back("clear"); }
    void SetTrayTip() override { tipUpdates++; }
    void ReleaseRecipient(const PeerAddr &leaving) override {
        calls.push_back(std::string("release ") + leaving.userName);
    }
    void ForgetPacketsOf(const PeerAddr &from) override { forgotten.push_back(from.userName); }
    void OnMessage(Packet &packet) override { Handled("message", packet); }
    void OnNotice(Packet &packet) override { Handled("notice", packet); }
    void OnFilesRelease(Packet &packet) override { Handled("release", packet); }
    void AnswerKeyRequest(Packet &packet) override { Handled("keyrequest", packet); }
    void TakeKeyReply(Packet &packet) override { Handled("keyreply", packet); }
    bool CanEncrypt() const override { return canEncrypt; }
    std::int32_t Now() const override { return now; }
    std::vector<NetIf> NetInterfaces() const override { return netIfs; }
    std::uint32_t LimitedBroadcastSource() const override { return limitedSource; }

    bool Running(unsigned id) const { return timers.count(id) != 0; }

    std::map<unsigned, unsigned> timers;
    std::vector<unsigned> setTimerCalls;
    std::vector<unsigned> killed;
    std::vector<int> waits;
    std::vector<std::string> forgotten; // senders whose packet numbers were forgotten
    std::vector<std::string> calls;
    std::vector<std::string> handled; // "<kind> <packet number> dup|new"
    std::function<void()> onWait;
    Presence *presence = nullptr; // asked for IsDuplicate as message arrival does
    int tipUpdates = 0;
    bool timerOk = true;
    bool canEncrypt = false;
    std::int32_t now = 1000000;
    std::vector<NetIf> netIfs; // none beside loopback, as in the sandbox
    std::uint32_t limitedSource = 0;

private:
    void Log(const char *what, const Peer *peer) {
        calls.push_back(std::string(what) + " " + peer->userName);
    }
    void Handled(const char *kind, const Packet &packet) {
        bool dup = presence && presence->IsDuplicate(packet);
        handled.push_back(std::string(kind) + " " + std::to_string(packet.packetNo) +
                          (dup ? " dup" : " new"));
    }
};

// A Presence on its own port with its transport, settings and known peers.
class PresenceFixture : public ::testing::Test {
protected:
    PresenceFixture()
        : port(FreePort()), cfg(port), msg(port),
          presence(std::make_unique<Presence>(msg, cfg, peers, port, host)) {
        host.presence = presence.get();
        if (!cfg.priorityHosts.HasView(PEER_VIEW_NAME))
            cfg.priorityHosts.EnableView(PEER_VIEW_NAME);
        // The absence slots as loading makes them, without a settings store.
        cfg.AbsenceStr.resize(DEFAULT_ABSENCEMAX);
        cfg.AbsenceHead.resize(DEFAULT_ABSENCEMAX);
        CopyBounded(cfg.NickNameStr, "me", CFG_NAMEBUF);
        CopyBounded(cfg.GroupNameStr, "grp", CFG_NAMEBUF);
        // Broadcasts fail where only loopback exists; their one box is answered here.
        SetMessageBoxTestHandler([this](HWND, std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return IDOK;
        });
    }
    ~PresenceFixture() override { SetMessageBoxTestHandler(nullptr); }

    void SetUp() override { ASSERT_TRUE(msg.GetStatus()); }

    // Routes the next datagram that reaches the presence's socket.
    bool Pump(int ms = 1000) {
        if (!Readable(msg.GetUdpSocket(), ms))
            return false;
        presence->DispatchPacket();
        return true;
    }

    // A datagram from addr decoded as it would arrive.
    static std::unique_ptr<Packet> Decode(const PeerAddr &from, std::uint32_t command,
                                          const char *text, const char *ext, int no = 1000) {
        RecvBuf buf;
        MakePacket(from, buf.msgBuf, no, command, text, ext, &buf.size);
        buf.addr = from.addr;
        buf.port = from.portNo;
        auto packet = std::make_unique<Packet>();
        EXPECT_TRUE(ResolvePacket(&buf, packet.get()));
        return packet;
    }

    Peer *Known(const char *user, const char *hostName = "pc") const {
        PeerAddr key;
        CopyBounded(key.userName, user, MAX_NAMEBUF);
        CopyBounded(key.hostName, hostName, MAX_NAMEBUF);
        return peers.Find(PEER_VIEW_NAME, key);
    }

    Peer *AddSavedHost(const char *user, int priority, const char *hostName = "pc") {
        auto *saved = new Peer;
        CopyBounded(saved->userName, user, MAX_NAMEBUF);
        CopyBounded(saved->hostName, hostName, MAX_NAMEBUF);
        saved->priority = priority;
        cfg.priorityHosts.Add(saved);
        return saved;
    }

    AddrEntry *AddEntry(TList &list, const Wire &wire) {
        auto *entry = new AddrEntry;
        entry->addr = wire.addr;
        entry->portNo = wire.port;
        list.Append(entry);
        return entry;
    }

    static int Count(const TList &list) {
        int n = 0;
        auto &l = const_cast<TList &>(list);
        for (TListObj *obj = l.First(); obj; obj = l.Next(obj))
            n++;
        return n;
    }

    int port;
    FakeHost host;
    Cfg cfg;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    MsgMng msg;
    std::unique_ptr<Presence> presence;
    std::vector<std::string> boxes;
};

} // namespace presence_test

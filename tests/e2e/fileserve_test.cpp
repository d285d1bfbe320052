// Attachments served by a real copy: a scripted client in another lab host fetches a file
// and a folder tree over TCP and compares every byte, name, size, attribute and time;
// requests that were not offered get nothing, and a flood of silent connections neither
// holds descriptors nor stops the copy answering.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../support/dirstream.h"
#include "../support/testfiles.h"
#include "lab.h"
#include "labcopy.h"
#include "net/packet.h"
#include "transfer/fileinfo.h"

namespace {
namespace fs = std::filesystem;
constexpr int PORT = 2425;

void WriteFile(const fs::path &path, const std::string &bytes, std::int64_t mtime) {
    std::ofstream(path, std::ios::binary) << bytes;
    timespec times[2] = {{mtime, 0}, {mtime, 0}};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::string Pattern(size_t n, int seed) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++)
        s[i] = char((i * 131 + seed + i / 1000) & 0xFF);
    return s;
}

std::string Hex(std::uint64_t v) {
    char buf[24];
    snprintf(buf, sizeof(buf), "%llx", static_cast<unsigned long long>(v));
    return buf;
}

int CountDir(const std::string &path) {
    int n = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(path, ec); it != fs::directory_iterator(); ++it)
        n++;
    return n;
}

class FileServeLab : public testing::Test {
protected:
    bool Start() {
        std::string whyNot;
        lab = Lab::Create(3, &whyNot);
        if (!lab) {
            skipWhy = whyNot;
            return false;
        }
        peer = lab->Peer(1, PORT);
        // No sound: the sound library opens its cache late, which the descriptor counts
        // below would take for a leak.
        WriteSettings(*lab, 0, {DwordSetting("NoBeep", 1)});
        copy = StartCopy(*lab, 0);
        me = MakePeerAddr("li", lab->HostName(1).c_str(), PORT);
        // Ready once it answers a message.
        for (int i = 0; i < 50; i++)
            if (Answers(300))
                return true;
        ADD_FAILURE() << "the copy does not answer: " << copy->Stderr();
        return false;
    }
    void TearDown() override {
        if (copy && copy->Running()) {
            copy->Signal(SIGTERM);
            EXPECT_EQ(copy->Wait(10000), 0);
        }
    }
    // A message with a receipt request is acknowledged. A loaded machine may take a while
    // over it; the question is only whether the answer comes.
    bool Answers(int waitMs = 3000) {
        peer->SendTo(lab->Addr(0), PORT,
                     EncodePacket(me, ++packetNo, CMD_MESSAGE | OPT_RECEIPT, "hi"));
        Received r;
        return WaitForCommand(*peer, CMD_MESSAGE_ACK, &r, waitMs);
    }
    // Offers the paths to li on host 1; the packet number and the extension of the message.
    int Offer(const std::vector<std::string> &paths, std::string *ext) {
        return OfferTo(me, 1, *peer, paths, ext);
    }
    // The same to who at the host, whose messages arrive at socket.
    int OfferTo(const PeerAddr &who, int host, LabPeer &socket,
                const std::vector<std::string> &paths, std::string *ext) {
        EXPECT_TRUE(OfferFiles(*lab, 0, *copy, lab->Addr(host), ntohs(std::uint16_t(who.portNo)),
                               who, paths));
        Received r;
        if (!WaitForCommand(socket, CMD_MESSAGE, &r, 5000)) {
            ADD_FAILURE() << "no offer";
            return 0;
        }
        EXPECT_EQ(r.packet.command, CMD_MESSAGE | OPT_ATTACH);
        *ext = r.packet.msgBuf + r.packet.exOffset;
        EXPECT_TRUE(WaitUntil([&] { return WindowCount(*lab, 0, "offers") > offers; }, 5000));
        offers = WindowCount(*lab, 0, "offers");
        return r.packet.packetNo;
    }
    // The number of messages whose attachments the copy offers, as its status file says
    // (a request would take the file and so change it).
    bool WaitOffers(int n) {
        offers = n;
        return WaitWindowCount(*lab, 0, "offers", n, 5000);
    }
    std::string Request(std::uint32_t command, int offerNo, int fileId, const PeerAddr &who) {
        return command == CMD_FILE_REQUEST ? RequestAt(offerNo, fileId, "0", who)
                                           : EncodePacket(who, ++packetNo, command,
                                                          (Hex(std::uint32_t(offerNo)) + ":" +
                                                           Hex(std::uint32_t(fileId)) + ":")
                                                              .c_str());
    }
    // A file request with the offset field as given.
    std::string RequestAt(int offerNo, int fileId, const std::string &offset, const PeerAddr &who) {
        std::string text =
            Hex(std::uint32_t(offerNo)) + ":" + Hex(std::uint32_t(fileId)) + ":" + offset + ":";
        return EncodePacket(who, ++packetNo, CMD_FILE_REQUEST, text.c_str());
    }
    // A connection from host that sends the request; -1 when the connection failed.
    int Ask(int host, const std::string &request) {
        int fd = lab->TcpConnect(host, lab->Addr(0), PORT);
        if (fd >= 0 && send(fd, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
            close(fd);
            return -1;
        }
        return fd;
    }
    // The n bytes a request gets, or what came of them before the connection broke.
    std::string Fetch(int host, const std::string &request, size_t n) {
        int fd = Ask(host, request);
        std::string got;
        if (fd >= 0) {
            ReadExactly(fd, n, &got);
            close(fd);
        }
        return got;
    }
    // What a request gets before the copy closes the connection.
    std::string Answer(int host, const std::string &request) {
        int fd = Ask(host, request);
        std::string got = fd >= 0 ? ReadUntilClosed(fd, 3000) : "no connection";
        if (fd >= 0)
            close(fd);
        return got;
    }

    std::unique_ptr<Lab> lab;
    std::string skipWhy;
    std::unique_ptr<LabPeer> peer;
    std::unique_ptr<LabProcess> copy;
    PeerAddr me;
    int packetNo = 100;
    int offers = 0; // as last seen
};

#define START_OR_SKIP()                                                                            \
    if (!Start()) {                                                                                \
        if (!skipWhy.empty())                                                                      \
            LAB_SKIP() << "network lab unavailable: " << skipWhy;                                  \
        return;                                                                                    \
    }

// The entries of a folder as the stream must describe them: header fields by path.
struct Expected {
    std::string name, size, attr, mtime, data;
};

TEST_F(FileServeLab, AFileAndAFolderTreeArriveWhole) {
    START_OR_SKIP();
    fs::path share = lab->HostDir(0) + "/share";
    fs::create_directories(share / "tree" / "sub" / "empty");
    std::string big = Pattern((3 << 20) + 17, 1);
    WriteFile(share / "big.bin", big, 0x60000001);
    WriteFile(share / "tree" / "a.txt", "alpha", 0x60000002);
    WriteFile(share / "tree" / "sub" / "b.bin", Pattern(200000, 2), 0x60000003);
    WriteFile(share / "tree" / "ro.txt", "read only", 0x60000004);
    chmod((share / "tree" / "ro.txt").c_str(), 0444);
    WriteFile(share / "tree" / ".hidden", "", 0x60000005);
    fs::create_symlink("/etc/passwd", share / "tree" / "outside");
    timespec t[2] = {{0x60000010, 0}, {0x60000010, 0}};
    utimensat(AT_FDCWD, (share / "tree").c_str(), t, 0);

    std::string ext;
    int offerNo = Offer({(share / "big.bin").string(), (share / "tree").string()}, &ext);
    ASSERT_NE(offerNo, 0);
    EXPECT_EQ(ext, "0:big.bin:0" + Hex(big.size()) + ":60000001:1:\a1:tree:00:60000010:2:\a");

    // Nothing for an address nothing is offered to, a wrong number or a wrong file.
    EXPECT_EQ(Answer(2, Request(CMD_FILE_REQUEST, offerNo, 0, me)), "");
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo + 1, 0, me)), "");
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 5, me)), "");
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 1, me)), ""); // a folder as a file
    PeerAddr stranger = MakePeerAddr("wang", lab->HostName(1).c_str(), PORT);
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 0, stranger)), "");

    // Both at once.
    int fileFd = Ask(1, Request(CMD_FILE_REQUEST, offerNo, 0, me));
    int dirFd = Ask(1, Request(CMD_DIR_REQUEST, offerNo, 1, me));
    ASSERT_GE(fileFd, 0);
    ASSERT_GE(dirFd, 0);
    std::string gotFile;
    std::vector<StreamEntry> tree;
    std::thread fileReader([&] { ReadExactly(fileFd, big.size(), &gotFile); });
    ASSERT_TRUE(ReadDirStream(dirFd, &tree));
    fileReader.join();
    EXPECT_TRUE(gotFile == big);
    close(fileFd);
    close(dirFd);

    std::map<std::string, Expected> want = {
        {"a.txt", {"a.txt", "000000005", "1", "60000002", "alpha"}},
        {"ro.txt", {"ro.txt", "000000009", "101", "60000004", "read only"}},
        {".hidden", {".hidden", "000000000", "1001", "60000005", ""}},
        {"b.bin", {"b.bin", "0000" + Hex(200000), "1", "60000003", Pattern(200000, 2)}},
        {"sub", {"sub", "000000000", "2", "", ""}},
        {"empty", {"empty", "000000000", "2", "", ""}},
    };
    ASSERT_GE(tree.size(), 2u);
    EXPECT_EQ(HeaderField(tree.front().header, 1), "tree");
    EXPECT_EQ(HeaderField(tree.front().header, 4), "14=60000010");
    EXPECT_EQ(tree.back().header.substr(4),
              ":.:0:3:14=60000010:16=" + Hex(std::uint32_t([&] {
                  FileInfo info;
                  EXPECT_TRUE(GetFileInfo((share / "tree").c_str(), &info));
                  return info.ctime;
              }())) +
                  ":");
    int files = 0, returns = 0;
    for (size_t i = 1; i + 1 < tree.size(); i++) {
        const StreamEntry &e = tree[i];
        std::string name = HeaderField(e.header, 1);
        if (name == ".") {
            returns++;
            continue;
        }
        ASSERT_TRUE(want.count(name)) << name; // the link to outside is not sent
        const Expected &x = want[name];
        EXPECT_EQ(HeaderField(e.header, 2), x.size) << name;
        EXPECT_EQ(HeaderField(e.header, 3), x.attr) << name;
        if (!x.mtime.empty()) {
            EXPECT_EQ(HeaderField(e.header, 4), "14=" + x.mtime) << name;
        }
        EXPECT_TRUE(e.data == x.data) << name;
        files++;
        want.erase(name);
    }
    EXPECT_TRUE(want.empty());
    EXPECT_EQ(files, 6);
    EXPECT_EQ(returns, 2); // sub and empty

    // Everything fetched: the offer is gone.
    EXPECT_TRUE(WaitOffers(0));
    EXPECT_EQ(Answer(1, Request(CMD_DIR_REQUEST, offerNo, 1, me)), "");
}

TEST_F(FileServeLab, AReleasedOfferServesNothingMore) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/one.txt";
    WriteFile(file, "one", 0x60000000);
    std::string ext;
    int offerNo = Offer({file.string()}, &ext);
    ASSERT_NE(offerNo, 0);
    ASSERT_TRUE(peer->SendTo(
        lab->Addr(0), PORT,
        EncodePacket(me, ++packetNo, CMD_FILES_RELEASE, std::to_string(offerNo).c_str())));
    EXPECT_TRUE(WaitOffers(0));
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 0, me)), "");

    // A goodbye releases too.
    offerNo = Offer({file.string()}, &ext);
    ASSERT_TRUE(peer->SendTo(lab->Addr(0), PORT, EncodePacket(me, ++packetNo, CMD_GOODBYE, "li")));
    EXPECT_TRUE(WaitOffers(0));
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 0, me)), "");
}

TEST_F(FileServeLab, SilentConnectionsAndGarbageLeaveTheCopyWorking) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/one.txt";
    WriteFile(file, "one", 0x60000000);
    std::string ext;
    int offerNo = Offer({file.string()}, &ext);
    ASSERT_NE(offerNo, 0);
    std::string fdDir = "/proc/" + std::to_string(copy->Pid()) + "/fd";
    std::string taskDir = "/proc/" + std::to_string(copy->Pid()) + "/task";
    int fds = CountDir(fdDir), threads = CountDir(taskDir);

    // 200 connections that say nothing and stay open, from the offered address and from
    // another: three times the pending bound.
    std::vector<int> open;
    for (int i = 0; i < 200; i++) {
        int fd = lab->TcpConnect(i % 2 ? 1 : 2, lab->Addr(0), PORT);
        ASSERT_GE(fd, 0) << i;
        open.push_back(fd);
    }
    EXPECT_TRUE(Answers());
    EXPECT_LE(CountDir(fdDir), fds + 64 + 2); // at most the pending bound
    EXPECT_EQ(CountDir(taskDir), threads);
    for (int fd : open)
        close(fd);
    open.clear();

    // Garbage requests and requests cut short get nothing.
    for (const std::string &bad :
         {std::string(4000, 'x'), std::string("1:1:li:"), std::string(259, ':'),
          std::string("\0\0\0\0", 4), Request(CMD_FILE_REQUEST, offerNo, 0, me).substr(0, 20)})
        EXPECT_EQ(Answer(1, bad), "");
    // The copy closes its ends as it sees the closes.
    EXPECT_TRUE(WaitUntil([&] { return CountDir(fdDir) <= fds + 1; }, 5000)) << CountDir(fdDir);
    EXPECT_TRUE(Answers());
    EXPECT_EQ(CountDir(taskDir), threads);

    // A client that takes the file and never reads: the copy goes on answering.
    fs::path big = lab->HostDir(0) + "/big.bin";
    WriteFile(big, Pattern(32 << 20, 3), 0x60000000);
    int bigNo = Offer({big.string()}, &ext);
    int stuck = Ask(1, Request(CMD_FILE_REQUEST, bigNo, 0, me));
    ASSERT_GE(stuck, 0);
    EXPECT_TRUE(WaitUntil([&] { return CountDir(taskDir) == threads + 1; }, 5000)) // its worker
        << CountDir(taskDir);
    EXPECT_TRUE(Answers());
    close(stuck);
    // The copy still fetches normally for the first offer.
    int fd = Ask(1, Request(CMD_FILE_REQUEST, offerNo, 0, me));
    std::string got;
    EXPECT_TRUE(ReadExactly(fd, 3, &got));
    EXPECT_EQ(got, "one");
    close(fd);
}

// The way a user takes: a send window of the copy lists li, a file dropped on it goes
// with the message, and li fetches it once it has acknowledged.
TEST_F(FileServeLab, ASendWindowOffersWhatIsDroppedOnIt) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/报告 1.txt";
    std::string bytes = Pattern(100000, 4);
    WriteFile(file, bytes, 0x60000000);
    ASSERT_TRUE(
        peer->SendTo(lab->Addr(0), PORT, EncodePacket(me, ++packetNo, CMD_HELLO, "Li", "")));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 5000));
    ASSERT_TRUE(SendCommandLines(
        *lab, 0, *copy,
        {"open", "select " + lab->Addr(1), "attach " + file.string(), "text the report", "press"}));
    Received r;
    ASSERT_TRUE(WaitForCommand(*peer, CMD_MESSAGE, &r, 5000)) << copy->Stderr();
    EXPECT_TRUE(r.packet.command & OPT_ATTACH);
    EXPECT_TRUE(r.packet.command & OPT_RECEIPT);
    EXPECT_STREQ(r.packet.msgBuf, "the report");
    EXPECT_STREQ(r.packet.msgBuf + r.packet.exOffset,
                 "0:\xb1\xa8\xb8\xe6 1.txt:0186a0:60000000:1:\a");
    ASSERT_TRUE(peer->SendTo(
        lab->Addr(0), PORT,
        EncodePacket(me, ++packetNo, CMD_MESSAGE_ACK, std::to_string(r.packet.packetNo).c_str())));
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000));
    EXPECT_TRUE(WaitOffers(1));

    int fd = Ask(1, Request(CMD_FILE_REQUEST, r.packet.packetNo, 0, me));
    ASSERT_GE(fd, 0);
    std::string got;
    EXPECT_TRUE(ReadExactly(fd, bytes.size(), &got));
    EXPECT_TRUE(got == bytes);
    close(fd);
    // Fetched: li has it all, the offer is gone.
    EXPECT_TRUE(WaitOffers(0));
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, r.packet.packetNo, 0, me)), "");
}

// One message to clients on two hosts: both fetch its file and its folder at the same
// time, four transfers at once, and each gets every byte; the offer goes once both have
// everything.
TEST_F(FileServeLab, TwoClientsOnTwoHostsFetchAtOnce) {
    START_OR_SKIP();
    fs::path share = lab->HostDir(0) + "/share";
    fs::create_directories(share / "tree" / "sub");
    std::string big = Pattern((2 << 20) + 5, 5), small = Pattern(150000, 6);
    WriteFile(share / "big.bin", big, 0x60000001);
    WriteFile(share / "tree" / "a.txt", "alpha", 0x60000002);
    WriteFile(share / "tree" / "sub" / "b.bin", small, 0x60000003);
    auto second = lab->Peer(2, PORT);
    ASSERT_TRUE(second);
    PeerAddr wang = MakePeerAddr("wang", lab->HostName(2).c_str(), PORT);
    ASSERT_TRUE(
        peer->SendTo(lab->Addr(0), PORT, EncodePacket(me, ++packetNo, CMD_HELLO, "Li", "")));
    ASSERT_TRUE(
        second->SendTo(lab->Addr(0), PORT, EncodePacket(wang, ++packetNo, CMD_HELLO, "Wang", "")));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 3, 5000));
    ASSERT_TRUE(
        SendCommandLines(*lab, 0, *copy,
                         {"open", "select " + lab->Addr(1), "select " + lab->Addr(2),
                          "attach " + (share / "big.bin").string(),
                          "attach " + (share / "tree").string(), "text for you both", "press"}));
    struct Client {
        Client(int host, const PeerAddr &who, LabPeer *socket)
            : host(host), who(who), socket(socket) {}
        int host;
        PeerAddr who;
        LabPeer *socket;
        int fileFd = -1, dirFd = -1;
        std::string file;
        std::vector<StreamEntry> tree;
        bool fileRead = false, treeRead = false;
    } clients[] = {{1, me, peer.get()}, {2, wang, second.get()}};
    int offerNo = 0;
    for (Client &c : clients) {
        Received r;
        ASSERT_TRUE(WaitForCommand(*c.socket, CMD_MESSAGE, &r, 5000)) << copy->Stderr();
        ASSERT_TRUE(r.packet.command & OPT_ATTACH);
        EXPECT_TRUE(offerNo == 0 || offerNo == r.packet.packetNo) << "one message";
        offerNo = r.packet.packetNo;
        ASSERT_TRUE(c.socket->SendTo(
            lab->Addr(0), PORT,
            EncodePacket(c.who, ++packetNo, CMD_MESSAGE_ACK, std::to_string(offerNo).c_str())));
    }
    ASSERT_TRUE(WaitWindowCount(*lab, 0, "send", 0, 5000));
    EXPECT_TRUE(WaitOffers(1));

    for (Client &c : clients) {
        c.fileFd = Ask(c.host, Request(CMD_FILE_REQUEST, offerNo, 0, c.who));
        c.dirFd = Ask(c.host, Request(CMD_DIR_REQUEST, offerNo, 1, c.who));
    }
    std::vector<std::thread> readers;
    for (Client &c : clients) {
        readers.emplace_back(
            [&c, n = big.size()] { c.fileRead = ReadExactly(c.fileFd, n, &c.file); });
        readers.emplace_back([&c] { c.treeRead = ReadDirStream(c.dirFd, &c.tree); });
    }
    for (std::thread &t : readers)
        t.join();
    for (Client &c : clients) {
        SCOPED_TRACE(c.who.userName);
        close(c.fileFd);
        close(c.dirFd);
        EXPECT_TRUE(c.fileRead && c.file == big);
        ASSERT_TRUE(c.treeRead);
        std::vector<std::string> names;
        std::map<std::string, std::string> data;
        for (const StreamEntry &e : c.tree) {
            names.push_back(HeaderField(e.header, 1));
            data[names.back()] = e.data;
        }
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".", ".", "a.txt", "b.bin", "sub", "tree"}));
        EXPECT_EQ(data["a.txt"], "alpha");
        EXPECT_TRUE(data["b.bin"] == small);
    }
    EXPECT_TRUE(WaitOffers(0));
}
// An offered file and folder replaced by links after the offer: what the links name (a
// private file, another folder) is not served, and the offer stays unfetched.
TEST_F(FileServeLab, AFileOrFolderSwappedForALinkAfterItsOfferIsNotServed) {
    START_OR_SKIP();
    fs::path home = lab->HostDir(0), secret = home / "private";
    fs::create_directories(secret / "inner");
    WriteFile(secret / "key.txt", "another user's key", 0x60000000);
    chmod((secret / "key.txt").c_str(), 0600);
    WriteFile(secret / "inner" / "x", "x", 0x60000000);
    fs::path file = home / "report.txt", folder = home / "tree";
    WriteFile(file, "report", 0x60000000);
    fs::create_directories(folder);
    WriteFile(folder / "a.txt", "alpha", 0x60000000);
    std::string ext;
    int offerNo = Offer({file.string(), folder.string()}, &ext);
    ASSERT_NE(offerNo, 0);

    fs::remove(file);
    fs::create_symlink(secret / "key.txt", file);
    fs::remove_all(folder);
    fs::create_directory_symlink(secret, folder);
    EXPECT_EQ(Answer(1, Request(CMD_FILE_REQUEST, offerNo, 0, me)), "");
    EXPECT_EQ(Answer(1, Request(CMD_DIR_REQUEST, offerNo, 1, me)), "");
    EXPECT_EQ(WindowCount(*lab, 0, "offers"), 1);
}

// An offset at or past the end, or one that is no hexadecimal number, gets nothing and
// counts as nothing: the file is still there to be fetched whole.
TEST_F(FileServeLab, AnOffsetAtOrPastTheEndOrNotANumberFailsTheTransfer) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/ten.txt";
    WriteFile(file, "0123456789", 0x60000000);
    std::string ext;
    int offerNo = Offer({file.string()}, &ext);
    ASSERT_NE(offerNo, 0);
    for (const char *offset : {"-1", "a", "b", "ffffffffffffffff", "+1", " 1"}) {
        EXPECT_EQ(Answer(1, RequestAt(offerNo, 0, offset, me)), "") << offset;
        EXPECT_EQ(WindowCount(*lab, 0, "offers"), 1) << offset;
    }
    EXPECT_EQ(Fetch(1, RequestAt(offerNo, 0, "9", me), 1), "9");
    EXPECT_TRUE(WaitOffers(0));
}

// The table of connections waiting for their request is full of one address's: another
// recipient's connection that was waiting first still gets its file.
TEST_F(FileServeLab, AFloodFromOneAddressLeavesAnotherRecipientWaiting) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/one.txt";
    WriteFile(file, "one", 0x60000000);
    auto second = lab->Peer(2, PORT);
    ASSERT_TRUE(second);
    PeerAddr wang = MakePeerAddr("wang", lab->HostName(2).c_str(), PORT);
    std::string ext;
    ASSERT_NE(Offer({file.string()}, &ext), 0); // li's address may connect
    int wangNo = OfferTo(wang, 2, *second, {file.string()}, &ext);
    ASSERT_NE(wangNo, 0);
    std::string fdDir = "/proc/" + std::to_string(copy->Pid()) + "/fd";
    int fds = CountDir(fdDir);
    int waiting = lab->TcpConnect(2, lab->Addr(0), PORT);
    ASSERT_GE(waiting, 0);
    ASSERT_TRUE(WaitUntil([&] { return CountDir(fdDir) >= fds + 1; }, 5000));
    std::vector<int> flood;
    for (int i = 0; i < 100; i++) {
        int fd = lab->TcpConnect(1, lab->Addr(0), PORT);
        ASSERT_GE(fd, 0) << i;
        flood.push_back(fd);
    }
    EXPECT_TRUE(Answers()); // the copy has taken every connection by now
    std::string request = Request(CMD_FILE_REQUEST, wangNo, 0, wang);
    ASSERT_EQ(send(waiting, request.data(), request.size(), MSG_NOSIGNAL), ssize_t(request.size()));
    std::string got;
    EXPECT_TRUE(ReadExactly(waiting, 3, &got));
    EXPECT_EQ(got, "one");
    close(waiting);
    for (int fd : flood)
        close(fd);
}

// Copies on one host: the same user on other ports, and another user. A request carries
// no messaging port; each copy is found by its names among the recipients at the address.
TEST_F(FileServeLab, CopiesOnOneHostEachFetchTheirOwn) {
    START_OR_SKIP();
    fs::path file = lab->HostDir(0) + "/one.txt";
    WriteFile(file, "one", 0x60000000);
    auto at2426 = lab->Peer(1, PORT + 1), at2427 = lab->Peer(1, PORT + 2);
    ASSERT_TRUE(at2426 && at2427);
    PeerAddr liAgain = MakePeerAddr("li", lab->HostName(1).c_str(), PORT + 1);
    PeerAddr zhao = MakePeerAddr("zhao", lab->HostName(1).c_str(), PORT + 2);
    std::string ext;
    int first = Offer({file.string()}, &ext);
    int second = OfferTo(liAgain, 1, *at2426, {file.string()}, &ext);
    int third = OfferTo(zhao, 1, *at2427, {file.string()}, &ext);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(Fetch(1, Request(CMD_FILE_REQUEST, second, 0, liAgain), 3), "one");
    EXPECT_EQ(Fetch(1, Request(CMD_FILE_REQUEST, third, 0, zhao), 3), "one");
    EXPECT_EQ(Fetch(1, Request(CMD_FILE_REQUEST, first, 0, me), 3), "one");
    EXPECT_TRUE(WaitOffers(0));
}
} // namespace

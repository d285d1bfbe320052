// The D-Bus interface of real copies, each lab host with a session bus of its own, driven
// by real clients (gdbus, dbus-send).
#include <pwd.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "../support/testfiles.h"
#include "lab.h"
#include "labbus.h"
#include "labcopy.h"
#include "net/packet.h"

namespace {
std::string UserName() {
    return getpwuid(getuid())->pw_name;
}

// Quick resends, so that an unanswered send ends within a second or two.
void FastRetries(Lab &lab, int host) {
    WriteSettings(lab, host, {DwordSetting("RetryMSec2", 200), DwordSetting("RetryMax", 2)});
}

// Waits until the copy on host lists a peer whose host name is name.
bool WaitListed(Lab &lab, int host, const std::string &name, int ms) {
    auto end = LabClock::now() + std::chrono::milliseconds(ms);
    do {
        if (CallQuill(lab, host, "Peers").out.find("'host': <'" + name + "'>") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (LabClock::now() < end);
    return false;
}

bool PostTestCommand(Lab &lab, int host, LabProcess &session, const std::string &line) {
    int pid = QuillChild(session);
    if (!pid)
        return false;
    std::ofstream(lab.HostDir(host) + "/commands", std::ios::trunc) << line << '\n';
    return kill(pid, SIGUSR1) == 0;
}
} // namespace

// A's Send reaches B, B tells its script, and A's script learns that B has it; a sealed
// message tells its text and its files only once it is opened in B's window (before, its
// files cannot be saved either), and A shows the opening.
TEST(ScriptBus, SendReachesPeerSealedTextWaitsForOpening) {
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    auto b = StartBusCopy(*lab, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitListed(*lab, 0, "lab1", 10000));
    BusMonitor onA(*lab, 0), onB(*lab, 1);
    ASSERT_TRUE(onA.Ready() && onB.Ready());

    std::string to = UserName() + "@lab1";
    ClientResult sent =
        CallQuill(*lab, 0, "Send", {"['" + to + "']", "'hello from a script'", "{}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    unsigned long long packet = ReplyNumber(sent.out);
    ASSERT_NE(packet, 0u) << sent.out;
    std::string got = onB.WaitLine({"MessageReceived", "'text': <'hello from a script'>"}, 5000);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.find("'from': <'" + UserName() + "@lab0'>"), std::string::npos) << got;
    EXPECT_NE(got.find("'address': <'10.99.0.1'>"), std::string::npos) << got;
    EXPECT_NE(got.find("'sealed': <false>"), std::string::npos) << got;
    std::string done = onA.WaitLine({"SendFinished", "uint64 " + std::to_string(packet)}, 5000);
    EXPECT_NE(done.find("['" + to + "'], @as []"), std::string::npos) << done;

    std::string secret = lab->HostDir(0) + "/plan.txt", inbox = lab->HostDir(1) + "/inbox";
    std::ofstream(secret) << "the plan";
    std::filesystem::create_directories(inbox);
    sent = CallQuill(
        *lab, 0, "Send",
        {"['10.99.0.2']", "'for your eyes'", "{'seal': <true>, 'files': <['" + secret + "']>}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    got = onB.WaitLine({"MessageReceived", "'sealed': <true>"}, 5000);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.find("'text': <''>"), std::string::npos) << got;
    EXPECT_EQ(got.find("for your eyes"), std::string::npos) << got;
    EXPECT_EQ(got.find("plan.txt"), std::string::npos) << got;
    std::string id = std::to_string(ReplyNumber(got));
    EXPECT_NE(CallQuill(*lab, 1, "SaveAttachments", {id, "'" + inbox + "'", "{}"})
                  .out.find("Error.UnknownMessage"),
              std::string::npos);
    ASSERT_TRUE(PostTestCommand(*lab, 1, *b, "envelope"));
    std::string opened = onB.WaitLine({"MessageOpened"}, 5000);
    EXPECT_NE(opened.find("uint64 " + id + ", 'for your eyes'"), std::string::npos) << opened;
    ClientResult save = CallQuill(*lab, 1, "SaveAttachments", {id, "'" + inbox + "'", "{}"});
    ASSERT_EQ(save.status, 0) << save.out;
    std::string job = std::to_string(ReplyNumber(save.out));
    EXPECT_NE(onB.WaitLine({"DownloadFinished", "uint64 " + job + ","}, 10000).find("true"),
              std::string::npos);
    EXPECT_EQ(ReadFile(inbox + "/plan.txt"), "the plan");
    done = onA.WaitLine({"SendFinished", "['10.99.0.2']"}, 5000);
    EXPECT_FALSE(done.empty());
    // The opening comes back to A as the notice of a message it sealed.
    EXPECT_TRUE(WaitWindowCount(*lab, 0, "notice", 1, 5000));
}

// Every file of a folder tree below root, with its bytes; folders as "name/".
std::map<std::string, std::string> Tree(const std::string &root) {
    std::map<std::string, std::string> tree;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root)) {
        std::string rel = std::filesystem::relative(e.path(), root);
        tree[e.is_directory() ? rel + "/" : rel] = e.is_directory() ? "" : ReadFile(e.path());
    }
    return tree;
}

// A folder offered by A's script arrives whole through B's script; the save is refused
// where the folder is no plain writable one, and a second save without overwrite finds
// nothing left to save.
TEST(ScriptBus, SavedFolderOfferArrivesWhole) {
    LAB_OR_SKIP(lab, 2);
    std::string offered = lab->HostDir(0) + "/tree";
    std::filesystem::create_directories(offered + "/sub/empty");
    std::ofstream(offered + "/a.txt") << "alpha";
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); i++)
        big[i] = char(i * 7 + i / 251);
    std::ofstream(offered + "/sub/b.bin", std::ios::binary) << big;
    std::string inbox = lab->HostDir(1) + "/inbox", readOnly = lab->HostDir(1) + "/ro";
    std::filesystem::create_directories(inbox);
    std::filesystem::create_directories(readOnly);
    // Root writes anywhere: only a read-only mount makes a folder that cannot be written.
    bool roMounted =
        mount(readOnly.c_str(), readOnly.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
        mount(nullptr, readOnly.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;

    auto a = StartBusCopy(*lab, 0);
    auto b = StartBusCopy(*lab, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitListed(*lab, 0, "lab1", 10000));
    BusMonitor onA(*lab, 0), onB(*lab, 1);
    ASSERT_TRUE(onA.Ready() && onB.Ready());
    // A name the attachment list cannot carry is the call's error, never a box on screen.
    std::string badName = lab->HostDir(0) + "/bad\x01name";
    std::ofstream(badName) << "x";
    ClientResult bad =
        CallQuill(*lab, 0, "Send", {"['10.99.0.2']", "'bad'", "{'files': <['" + badName + "']>}"});
    EXPECT_NE(bad.out.find("Error.BadFileName"), std::string::npos) << bad.out;
    ClientResult sent = CallQuill(
        *lab, 0, "Send", {"['10.99.0.2']", "'the tree'", "{'files': <['" + offered + "']>}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    std::string got = onB.WaitLine({"MessageReceived", "'the tree'"}, 5000);
    ASSERT_FALSE(got.empty());
    EXPECT_NE(got.find("'kind': <'folder'>"), std::string::npos) << got;
    EXPECT_NE(got.find("'name': <'tree'>"), std::string::npos) << got;
    std::string id = std::to_string(ReplyNumber(got));

    struct Refusal {
        std::string id, folder, options, error;
    } refusals[] = {
        {"999", inbox, "{}", "Error.UnknownMessage"},
        {id, "inbox", "{}", "Error.InvalidFolder"},
        {id, inbox + "/../inbox", "{}", "Error.InvalidFolder"},
        {id, inbox + "/missing", "{}", "Error.InvalidFolder"},
        {id, inbox, "{'overwrite': <'yes'>}", "Error.InvalidOption"},
        {id, roMounted ? readOnly : "", "{}", roMounted ? "Error.NotWritable" : "Error.Invalid"},
    };
    for (const Refusal &r : refusals) {
        ClientResult res =
            CallQuill(*lab, 1, "SaveAttachments", {r.id, "'" + r.folder + "'", r.options});
        EXPECT_NE(res.status, 0) << r.folder;
        EXPECT_NE(res.out.find(r.error), std::string::npos) << r.folder << ": " << res.out;
    }

    ClientResult save = CallQuill(*lab, 1, "SaveAttachments", {id, "'" + inbox + "'", "{}"});
    ASSERT_EQ(save.status, 0) << save.out;
    std::string job = std::to_string(ReplyNumber(save.out));
    std::string done = onB.WaitLine({"DownloadFinished", "uint64 " + job + ","}, 10000);
    EXPECT_NE(done.find("true"), std::string::npos) << done;
    EXPECT_EQ(Tree(inbox + "/tree"), Tree(offered));
    EXPECT_NE(CallQuill(*lab, 1, "SaveAttachments", {id, "'" + inbox + "'", "{}"})
                  .out.find("Error.UnknownMessage"),
              std::string::npos);
    if (roMounted)
        umount(readOnly.c_str());
}

// Where nothing answers, the send ends after its resends with that recipient failed.
TEST(ScriptBus, UnansweredAddressFailsAfterResends) {
    LAB_OR_SKIP(lab, 2);
    FastRetries(*lab, 0);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto silent = lab->Peer(1, 2425);
    BusMonitor onA(*lab, 0);
    ClientResult sent = CallQuill(*lab, 0, "Send", {"['10.99.0.2']", "'anyone?'", "{}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    std::string done = onA.WaitLine({"SendFinished"}, 10000);
    EXPECT_NE(done.find("@as [], ['10.99.0.2']"), std::string::npos) << done;
    // The first send and RetryMax + 1 resends, one packet number for all.
    std::set<int> numbers;
    int copies = 0;
    Received r;
    while (ReceivePacket(*silent, &r, 100))
        if (GET_MODE(r.packet.command) == CMD_MESSAGE) {
            copies++;
            numbers.insert(r.packet.packetNo);
        }
    EXPECT_EQ(copies, 4);
    EXPECT_EQ(numbers.size(), 1u);
}

// log: false keeps the message out of the sender's log and tells the peer so, lock: true
// sends it in an envelope, and an address named twice, with and without the port, is one
// recipient, whom one receipt satisfies.
TEST(ScriptBus, OptionsReachThePeerAndAnAddressNamedTwiceIsOneRecipient) {
    LAB_OR_SKIP(lab, 2);
    std::string log = lab->HostDir(0) + "/quill.log";
    WriteSettings(*lab, 0,
                  {DwordSetting("LogCheck", 1), StringSetting("LogFile", log),
                   DwordSetting("RetryMSec2", 300), DwordSetting("RetryMax", 2)});
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto x = lab->Peer(1, 2425);
    BusMonitor onA(*lab, 0);
    ASSERT_TRUE(onA.Ready());
    PeerAddr self = MakePeerAddr("x", "lab1", 2425);
    constexpr std::uint32_t BITS = OPT_NO_LOG | OPT_SEALED | OPT_LOCKED;
    struct Case {
        const char *text, *options;
        std::uint32_t bits;
    } cases[] = {
        {"kept out", "{'log': <false>, 'lock': <true>}", BITS},
        {"in the log", "{}", 0},
        {"sealed only", "{'seal': <true>}", OPT_SEALED},
    };
    for (const Case &c : cases) {
        ClientResult sent = CallQuill(
            *lab, 0, "Send",
            {"['10.99.0.2', '10.99.0.2:2425']", std::string("'") + c.text + "'", c.options});
        ASSERT_EQ(sent.status, 0) << sent.out;
        Received got; // past resends of the call before
        do
            ASSERT_TRUE(WaitForCommand(*x, CMD_MESSAGE, &got, 5000)) << c.text;
        while (std::string(got.packet.msgBuf) != c.text);
        EXPECT_EQ(got.packet.command & BITS, c.bits) << c.text;
        ASSERT_TRUE(x->SendTo(lab->Addr(0), 2425,
                              EncodePacket(self, got.packet.packetNo, CMD_MESSAGE_ACK,
                                           std::to_string(got.packet.packetNo).c_str())));
        std::string done = onA.WaitLine(
            {"SendFinished", "uint64 " + std::to_string(ReplyNumber(sent.out)) + ","}, 5000);
        EXPECT_NE(done.find("['10.99.0.2'], @as []"), std::string::npos) << done;
    }
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(log).find("sealed only") != std::string::npos; }, 5000));
    std::string logged = ReadFile(log);
    EXPECT_NE(logged.find("in the log"), std::string::npos) << logged;
    EXPECT_EQ(logged.find("kept out"), std::string::npos) << logged;
}

// Absence switched by a script is announced like the menu's: the other copy's script
// sees a PeersChanged and the peer absent, and present again after -1.
TEST(ScriptBus, SetAbsenceIsSeenByPeers) {
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    auto b = StartBusCopy(*lab, 1);
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(WaitListed(*lab, 0, "lab1", 10000));
    BusMonitor onA(*lab, 0);
    ASSERT_TRUE(onA.Ready());
    for (const char *slot : {"0", "-1"}) {
        ClientResult r = CallQuill(*lab, 1, "SetAbsence", {"--", slot});
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_FALSE(onA.WaitLine({"PeersChanged"}, 5000).empty()) << slot;
        std::string peers = CallQuill(*lab, 0, "Peers").out;
        size_t row = peers.find("'host': <'lab1'>");
        ASSERT_NE(row, std::string::npos) << peers;
        size_t start = peers.rfind('{', row), end = peers.find('}', row);
        std::string entry = peers.substr(start, end - start);
        EXPECT_NE(entry.find(std::string("'absent': <") + (slot[0] == '0' ? "true" : "false")),
                  std::string::npos)
            << entry;
    }
}

// Two copies on one desktop session, on two ports, own two names.
TEST(ScriptBus, TwoPortsOwnTwoNames) {
    LAB_OR_SKIP(lab, 1);
    auto first = StartBusCopy(*lab, 0);
    ASSERT_TRUE(first);
    auto second = lab->Start(0, {"2426"}, {"DBUS_SESSION_BUS_ADDRESS=" + BusAddress(*lab, 0)});
    auto end = LabClock::now() + std::chrono::seconds(10);
    ClientResult names;
    do {
        names = RunClient(*lab, 0,
                          {"gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o",
                           "/org/freedesktop/DBus", "-m", "org.freedesktop.DBus.ListNames"});
        if (names.out.find(BusName(2426)) != std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (LabClock::now() < end);
    EXPECT_NE(names.out.find("'" + BusName(2425) + "'"), std::string::npos) << names.out;
    EXPECT_NE(names.out.find("'" + BusName(2426) + "'"), std::string::npos) << names.out;
    EXPECT_EQ(CallQuill(*lab, 0, "Peers", {}, 2426).status, 0);
}

// Quit is the orderly shut-down: the goodbye goes out and the program ends with 0. A call
// that comes meanwhile gets an error, never a crash.
TEST(ScriptBus, QuitSaysGoodbye) {
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto watcher = lab->Peer(1, 2425);
    ClientResult quit = CallQuill(*lab, 0, "Quit");
    EXPECT_EQ(quit.status, 0) << quit.out;
    ClientResult late = CallQuill(*lab, 0, "Peers");
    EXPECT_NE(late.status, 0) << late.out;
    Received r;
    EXPECT_TRUE(WaitForCommand(*watcher, CMD_GOODBYE, &r, 5000));
    EXPECT_EQ(a->Wait(10000), std::optional<int>(0)) << a->Stderr();
}

// Without a session bus the copy runs as ever and says so in one line.
TEST(ScriptBus, NoSessionBusIsNoFailure) {
    LAB_OR_SKIP(lab, 1);
    std::string dir = lab->HostDir(0);
    auto copy = lab->Start(0, {},
                           {"DBUS_SESSION_BUS_ADDRESS=unix:path=" + dir + "/nobus",
                            "QUILL_TEST_STATUS_FILE=" + dir + "/status"});
    ASSERT_TRUE(copy);
    EXPECT_TRUE(WaitPeerCount(*lab, 0, 1, 10000)); // it hears its own entry
    EXPECT_TRUE(copy->Running());
    copy->Signal(SIGTERM);
    EXPECT_EQ(copy->Wait(10000), std::optional<int>(0));
    std::string err = copy->Stderr();
    EXPECT_NE(err.find("quill: no session bus"), std::string::npos) << err;
    size_t lines = 0;
    for (size_t at = err.find("session bus"); at != std::string::npos;
         at = err.find("session bus", at + 1))
        lines++;
    EXPECT_EQ(lines, 1u) << err;
}

struct BadCall {
    const char *name;
    std::vector<std::string> argv; // "X" stands for the scripted peer's address
    const char *error;             // in the client's output
};
void PrintTo(const BadCall &c, std::ostream *os) {
    *os << c.name;
}

class ScriptBadInput : public ::testing::TestWithParam<BadCall> {};

// A bad call gets a D-Bus error naming the fault, the copy lives on, and nobody named in
// the call is sent anything.
TEST_P(ScriptBadInput, ClearErrorNothingSent) {
    const BadCall &c = GetParam();
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto x = lab->Peer(1, 2425);
    std::vector<std::string> argv;
    for (const std::string &arg : c.argv) {
        std::string s = arg;
        for (size_t at; (at = s.find('X')) != std::string::npos;)
            s.replace(at, 1, lab->Addr(1));
        argv.push_back(s);
    }
    ClientResult r = RunClient(*lab, 0, argv);
    EXPECT_NE(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out.substr(0, 2000);
    Received got;
    EXPECT_FALSE(WaitForCommand(*x, CMD_MESSAGE, &got, 500));
    EXPECT_EQ(CallQuill(*lab, 0, "Peers").status, 0);
}

std::vector<std::string> Call(const std::string &method, std::vector<std::string> args) {
    std::vector<std::string> argv{"gdbus",      "call",        "--session",
                                  "-d",         BusName(2425), "-o",
                                  QUILL_OBJECT, "-m",          "net.brennick.Quill1." + method};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// Short entries: one argument of a command line holds at most 128 KiB.
std::string ManyRecipients(int n) {
    std::string list = "[";
    for (int i = 0; i < n; i++)
        list += (i ? ",'u@h" : "'u@h") + std::to_string(i) + "'";
    return list + "]";
}

INSTANTIATE_TEST_SUITE_P(
    Calls, ScriptBadInput,
    ::testing::Values(
        BadCall{"WrongArgumentType",
                {"dbus-send", "--session", "--print-reply", "--dest=" + BusName(2425), QUILL_OBJECT,
                 "net.brennick.Quill1.SetAbsence", "string:x"},
                "org.freedesktop.DBus.Error"},
        BadCall{"EmptyCall", Call("Send", {"@as []", "'hi'", "{}"}), "Error.NoRecipients"},
        BadCall{"UnknownPeerAmongGoodOnes", Call("Send", {"['X', 'nobody@nowhere']", "'hi'", "{}"}),
                "Error.UnknownPeer"},
        BadCall{"NoAddress", Call("Send", {"['X', '10.99.0']", "'hi'", "{}"}), "Error.UnknownPeer"},
        BadCall{"Broadcast", Call("Send", {"['255.255.255.255']", "'hi'", "{}"}),
                "Error.UnknownPeer"},
        BadCall{"BadPort", Call("Send", {"['X:65536']", "'hi'", "{}"}), "Error.UnknownPeer"},
        BadCall{"MissingFile",
                Call("Send", {"['X']", "'hi'", "{'files': <['/tmp/../nonexistent/file']>}"}),
                "Error.NoSuchFile"},
        BadCall{"RelativeFile", Call("Send", {"['X']", "'hi'", "{'files': <['script_test']>}"}),
                "Error.NoSuchFile"},
        BadCall{"OptionOfWrongType", Call("Send", {"['X']", "'hi'", "{'seal': <1>}"}),
                "Error.InvalidOption"},
        BadCall{"UnknownOption", Call("Send", {"['X']", "'hi'", "{'urgent': <true>}"}),
                "Error.InvalidOption"},
        BadCall{"TenThousandRecipients", Call("Send", {ManyRecipients(10000), "'hi'", "{}"}),
                "Error.TooManyRecipients"},
        BadCall{"AbsenceSlot", Call("SetAbsence", {"99"}), "Error.InvalidAbsence"}),
    [](const auto &info) { return std::string(info.param.name); });

// Text beyond the cut is cut as the send window cuts it: the first 7680 bytes.
// A text longer than the message carries is refused unless the caller agrees to the cut.
TEST(ScriptBus, LongTextIsCutOnlyWhenAskedTo) {
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto x = lab->Peer(1, 2425);
    std::string text(20000, 'q');
    ClientResult r = CallQuill(*lab, 0, "Send", {"['10.99.0.2']", "'" + text + "'", "{}"});
    EXPECT_NE(r.out.find("Error.TextTooLong"), std::string::npos) << r.out;
    Received got;
    EXPECT_FALSE(WaitForCommand(*x, CMD_MESSAGE, &got, 500));
    r = CallQuill(*lab, 0, "Send", {"['10.99.0.2']", "'" + text + "'", "{'cut': <true>}"});
    ASSERT_EQ(r.status, 0) << r.out;
    ASSERT_TRUE(WaitForCommand(*x, CMD_MESSAGE, &got, 5000));
    EXPECT_EQ(std::string(got.packet.msgBuf), std::string(7680, 'q'));
}

// A recorded peer that now announces no encryption: its Peers row says so with the
// recorded fingerprint, Send reports it failed without sending anything, and with the
// option insecure sends in clear.
TEST(ScriptBus, ARecipientWhoseEncryptionChangedFailsUnlessInsecure) {
    LAB_OR_SKIP(lab, 2);
    const std::string fp(64, 'b');
    std::filesystem::create_directories(lab->HostDir(0) + "/.config/Brennick");
    std::ofstream(lab->HostDir(0) + "/.config/Brennick/Tessaly.keys")
        << "li\tPC7\t1024\t" << fp << "\n";
    FastRetries(*lab, 0);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto li = lab->Peer(1, 2425);
    PeerAddr self = MakePeerAddr("li", "PC7", 2425);
    ASSERT_TRUE(li->SendTo(lab->Addr(0), 2425, EncodePacket(self, 1, CMD_HELLO_REPLY, "li")));
    ASSERT_TRUE(WaitListed(*lab, 0, "PC7", 5000));
    std::string rows = CallQuill(*lab, 0, "Peers").out;
    EXPECT_NE(rows.find("'keyChanged': <true>, 'keyFingerprint': <'" + fp + "'>"),
              std::string::npos)
        << rows;

    BusMonitor onA(*lab, 0);
    ASSERT_TRUE(onA.Ready());
    ClientResult sent = CallQuill(*lab, 0, "Send", {"['li@PC7']", "'secret'", "{}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    std::string done = onA.WaitLine({"SendFinished", "@as [], ['li@PC7']"}, 5000);
    EXPECT_FALSE(done.empty()) << "reported failed";
    Received got;
    EXPECT_FALSE(WaitForCommand(*li, CMD_MESSAGE, &got, 300)) << got.packet.msgBuf;

    sent = CallQuill(*lab, 0, "Send", {"['li@PC7']", "'in clear'", "{'insecure': <true>}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    ASSERT_TRUE(WaitForCommand(*li, CMD_MESSAGE, &got, 5000));
    EXPECT_STREQ(got.packet.msgBuf, "in clear");
    rows = CallQuill(*lab, 0, "Peers").out;
    EXPECT_NE(rows.find("'keyChanged': <false>, 'keyFingerprint': <''>, 'nick': <'li'>"),
              std::string::npos)
        << "accepted in clear: " << rows;
}

// A nick names the one known peer that has it; a nick two peers share is refused naming
// both, and nothing is sent.
TEST(ScriptBus, SendTakesANickThatOnePeerHas) {
    LAB_OR_SKIP(lab, 2);
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    auto li = lab->Peer(1, 2425), wang = lab->Peer(1, 2426), wang2 = lab->Peer(1, 2427);
    struct Entry {
        LabPeer *peer;
        PeerAddr self;
        const char *nick;
    } entries[] = {{li.get(), MakePeerAddr("li", "PC7", 2425), "Li"},
                   {wang.get(), MakePeerAddr("wang", "PC8", 2426), "Wang"},
                   {wang2.get(), MakePeerAddr("wang", "PC9", 2427), "Wang"}};
    for (const Entry &e : entries)
        ASSERT_TRUE(
            e.peer->SendTo(lab->Addr(0), 2425, EncodePacket(e.self, 1, CMD_HELLO_REPLY, e.nick)));
    ASSERT_TRUE(WaitListed(*lab, 0, "PC9", 5000));
    ASSERT_TRUE(WaitListed(*lab, 0, "PC7", 5000));

    ClientResult sent = CallQuill(*lab, 0, "Send", {"['Li']", "'by nick'", "{}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    Received got;
    ASSERT_TRUE(WaitForCommand(*li, CMD_MESSAGE, &got, 5000));
    EXPECT_STREQ(got.packet.msgBuf, "by nick");

    sent = CallQuill(*lab, 0, "Send", {"['Wang']", "'which one'", "{}"});
    EXPECT_NE(sent.status, 0);
    EXPECT_NE(sent.out.find("Error.AmbiguousPeer"), std::string::npos) << sent.out;
    EXPECT_NE(sent.out.find("wang@PC8, wang@PC9"), std::string::npos) << sent.out;
    EXPECT_FALSE(WaitForCommand(*wang, CMD_MESSAGE, &got, 300));
    EXPECT_FALSE(WaitForCommand(*wang2, CMD_MESSAGE, &got, 100));
}

// A folder sent to a bare address that the sender has not yet heard an entry from (right
// after both start, or a copy on another port) is saved whole by whoever answers there,
// also after a failed save, which says why.
TEST(ScriptBus, AFolderSentToAnAddressNotYetListedIsSaved) {
    LAB_OR_SKIP(lab, 2);
    std::string offered = lab->HostDir(0) + "/batch";
    std::filesystem::create_directories(offered);
    for (int i = 0; i < 50; i++)
        std::ofstream(offered + "/f" + std::to_string(i) + ".dat")
            << std::string(4096, char('a' + i % 26));
    std::string inbox = lab->HostDir(1) + "/inbox";
    std::filesystem::create_directories(inbox + "/batch");
    // On another port, neither hears the other's start-up entry.
    auto a = StartBusCopy(*lab, 0);
    auto b = StartBusCopy(*lab, 1, {"2426"});
    ASSERT_TRUE(a && b);
    BusMonitor onB(*lab, 1, 2426);
    ASSERT_TRUE(onB.Ready());
    ClientResult sent = CallQuill(
        *lab, 0, "Send", {"['10.99.0.2:2426']", "'batch'", "{'files': <['" + offered + "']>}"});
    ASSERT_EQ(sent.status, 0) << sent.out;
    std::string got = onB.WaitLine({"MessageReceived", "'batch'"}, 5000);
    ASSERT_FALSE(got.empty());
    std::string id = std::to_string(ReplyNumber(got));
    auto save = [&] {
        ClientResult started =
            CallQuill(*lab, 1, "SaveAttachments", {id, "'" + inbox + "'", "{}"}, 2426);
        EXPECT_EQ(started.status, 0) << started.out;
        std::string job = std::to_string(ReplyNumber(started.out));
        return onB.WaitLine({"DownloadFinished", "uint64 " + job + ","}, 10000);
    };
    // A folder of the name is in the way: never merged into.
    std::string done = save();
    EXPECT_NE(done.find("false, 'a folder of that name is already there: " + inbox + "/batch'"),
              std::string::npos)
        << done;
    std::filesystem::remove(inbox + "/batch");
    done = save();
    EXPECT_NE(done.find("true"), std::string::npos) << done;
    EXPECT_EQ(Tree(inbox + "/batch"), Tree(offered));
}

// Send mode and one copy per port, with real quill processes in lab hosts.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "lab.h"
#include "net/msgmng.h"
#include "platform/sockets.h"

namespace {
using namespace std::string_literals;

// ExpectPrinted searches the output for this text and HELP_NOTE byte for byte, so a change of
// wording in the program has to be made here too.
const char *USAGE = "quill [portno] [/MSG [/LOG] [/SEAL] <hostname or IP addr> <message>]";
const char *HELP_NOTE = "Send mode (/MSG) never encrypts: the message travels in clear.";

// The expected sender name comes from the passwd entry of the test's real user ID, not from an
// environment variable.
std::string UserName() {
    return getpwuid(getuid())->pw_name;
}

// The packet number field of a packet.
int PacketNo(const std::string &wire) {
    // Skips the leading "1:", and atoi stops at the next colon: "1:1700000000:bob:" gives
    // 1700000000. The test's comparison of the whole datagram covers the two skipped characters.
    return atoi(wire.c_str() + 2);
}

struct SendCase {
    // Also the suffix of the gtest name, so it must be unique within the suite and hold only
    // letters, digits or underscores.
    const char *name;
    // Has to agree with the port in args, or be 2425 when args names none.
    int port;                      // where host 1 listens
    std::vector<std::string> args; // "B" stands for host 1's address
    std::string tail;              // the packet after "1:<n>:<user>:<host>:"
};
// gtest finds this through the struct's namespace and prints the name instead of the raw bytes of
// the case.
void PrintTo(const SendCase &c, std::ostream *os) {
    *os << c.name;
}
} // namespace

class SendMode : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendMode, OneDatagramWithClockNumberAndExitZero) {
    LAB_OR_SKIP(lab, 2);
    const SendCase &c = GetParam();
    // The peer has to be listening before quill starts, because a datagram sent to an unbound port
    // is lost.
    auto peer = lab->Peer(1, c.port);
    ASSERT_TRUE(peer);
    std::vector<std::string> args;
    for (const auto &a : c.args)
        args.push_back(a == "B" ? lab->Addr(1) : a);

    // The clock is read on both sides of the run, so a packet number taken from it in seconds must
    // lie between the two readings, ends included.
    std::int32_t before = NowSeconds();
    auto quill = lab->Start(0, args);
    ASSERT_TRUE(quill);
    auto status = quill->Wait(10000);
    std::int32_t after = NowSeconds();
    ASSERT_TRUE(status) << "send mode did not end";
    EXPECT_EQ(*status, 0) << quill->Stderr();

    auto got = peer->Receive(2000);
    ASSERT_TRUE(got) << "nothing arrived";
    int no = PacketNo(got->bytes);
    EXPECT_GE(no, before);
    EXPECT_LE(no, after);
    // The number was checked above and is put back in here, so every other byte is compared
    // exactly, including the closing NUL.
    EXPECT_EQ(got->bytes,
              "1:" + std::to_string(no) + ":" + UserName() + ":" + lab->HostName(0) + ":" + c.tail);
    EXPECT_EQ(got->addr, ParseDottedAddr(lab->Addr(0).c_str()));
    EXPECT_FALSE(peer->Receive(300)) << "more than one datagram";
}

// The s suffix keeps the "\0" in the tail; a plain C string would end before it. Comparing the
// cases, /SEAL adds 512 to the command (655392 to 655904) and /LOG takes 131072 away (655904 to
// 524832). The last case also shows that options match in lower case and that an unknown one is
// skipped.
INSTANTIATE_TEST_SUITE_P(
    Lab, SendMode,
    ::testing::Values(SendCase{"Plain", 2425, {"/MSG", "B", "hi"}, "655392:hi\0"s},
                      SendCase{"LogSealOtherPort",
                               2426,
                               {"2426", "/MSG", "/LOG", "/SEAL", "B", "two", "words"},
                               "524832:two words\0"s},
                      SendCase{"LowerCaseAndUnknownOption",
                               2425,
                               {"/msg", "/X", "/seal", "B", "a"},
                               "655904:a\0"s}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {
// A command line that ends at once: its exit status and what it printed. "USAGE" stands
// for the usage text; an empty expectation means nothing at all on that stream.
struct CommandCase {
    const char *name;
    std::vector<std::string> args; // "B" stands for host 1's address
    int status;
    // "HELP" stands for the usage text followed by HELP_NOTE on a second line.
    std::string out, err;
};
void PrintTo(const CommandCase &c, std::ostream *os) {
    *os << c.name;
}

void ExpectPrinted(const std::string &printed, const std::string &expected) {
    // Needs its own branch, since find("") succeeds on any output.
    if (expected.empty()) {
        EXPECT_EQ(printed, "");
        return;
    }
    std::string want = expected == "USAGE"  ? USAGE
                       : expected == "HELP" ? USAGE + ("\n"s + HELP_NOTE)
                                            : expected;
    EXPECT_NE(printed.find(want), std::string::npos) << printed;
    // The search above accepts extra text around the expected words, as after the version number;
    // the newline count limits that to the same line.
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), expected == "HELP" ? 2 : 1)
        << printed;
}
} // namespace

class CommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, EndsAtOnceAndSendsNothing) {
    LAB_OR_SKIP(lab, 2);
    const CommandCase &c = GetParam();
    auto peer = lab->Peer(1, 2425);
    ASSERT_TRUE(peer);
    std::vector<std::string> args;
    for (const auto &a : c.args)
        args.push_back(a == "B" ? lab->Addr(1) : a);
    auto quill = lab->Start(0, args);
    auto status = quill->Wait(20000);
    // A command line wrongly taken for window mode would keep running, and shows up here as a
    // timeout.
    ASSERT_TRUE(status) << "window mode started";
    EXPECT_EQ(*status, c.status);
    ExpectPrinted(quill->Stdout(), c.out);
    ExpectPrinted(quill->Stderr(), c.err);
    EXPECT_FALSE(peer->Receive(300));
}

// The bad ports each catch a different parsing slip: 65536 becomes 0 when cut to 16 bits, 2425x
// passes a parser that stops at the first letter, and 184467440737095516170 is ten times 2^64 plus
// 10, so it would wrap to port 10.
INSTANTIATE_TEST_SUITE_P(
    Lab, CommandLine,
    ::testing::Values(CommandCase{"SendModeAlone", {"/MSG"}, 255, "", "USAGE"},
                      CommandCase{"SendModeNoText", {"/MSG", "/SEAL", "B"}, 255, "", "USAGE"},
                      CommandCase{"UnknownHost",
                                  {"/MSG", "no-such-host.invalid", "hi"},
                                  255,
                                  "",
                                  "quill: 无法解析主机名 no-such-host.invalid"},
                      CommandCase{"BroadcastAddress",
                                  {"/MSG", "255.255.255.255", "hi"},
                                  255,
                                  "",
                                  "quill: 不能发送到广播地址 255.255.255.255"},
                      CommandCase{"PortAboveRange", {"99999"}, 255, "", "USAGE"},
                      CommandCase{"PortJustAboveRange", {"65536"}, 255, "", "USAGE"},
                      CommandCase{"PortZero", {"0"}, 255, "", "USAGE"},
                      CommandCase{"PortNegative", {"-1"}, 255, "", "USAGE"},
                      CommandCase{"PortWithLetters", {"2425x"}, 255, "", "USAGE"},
                      CommandCase{"PortOverflowing", {"184467440737095516170"}, 255, "", "USAGE"},
                      CommandCase{"UnknownOption", {"--bogus"}, 255, "", "USAGE"},
                      CommandCase{
                          "BadPortInSendMode", {"70000", "/MSG", "B", "hi"}, 255, "", "USAGE"},
                      CommandCase{"Help", {"--help"}, 0, "HELP", ""},
                      CommandCase{"HelpAfterAPort", {"2426", "--help"}, 0, "HELP", ""},
                      CommandCase{"Version", {"--version"}, 0, "quill Ver2.01", ""}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {
// Window mode is up once its local socket exists.
bool WaitListening(const Lab &lab, int host, const std::string &className) {
    std::string path = lab.HostDir(host) + "/run/" + className;
    struct stat st {};
    // 500 tries 20 ms apart give about ten seconds; a failed stat only means the socket isn't
    // there yet.
    for (int i = 0; i < 500; i++) {
        if (stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}
} // namespace

TEST(WindowMode, OneCopyPerPort) {
    LAB_OR_SKIP(lab, 1);
    auto first = lab->Start(0, {});
    // Without this wait the second copy could claim the port first and the roles would swap.
    ASSERT_TRUE(WaitListening(*lab, 0, "quill_class")) << first->Stderr();

    // The first copy got no port argument, so this also shows that 2425 is the default.
    auto second = lab->Start(0, {"2425"});
    auto status = second->Wait(10000);
    ASSERT_TRUE(status) << "a second copy on the same port keeps running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(first->Running());

    auto other = lab->Start(0, {"2426"});
    // A port other than the default gets its own socket name, so both copies can run side by side
    // on one host.
    ASSERT_TRUE(WaitListening(*lab, 0, "quill_class_2426")) << other->Stderr();
    EXPECT_TRUE(other->Running());

    // A window-mode command line whose first "/" token is not /MSG.
    auto logFirst = lab->Start(0, {"/LOG", "/MSG", "10.99.0.9", "hi"});
    status = logFirst->Wait(10000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0); // the running copy on 2425 was asked to come forward

    // Only these two are still running; SIGTERM must end each with status 0.
    for (auto *p : {first.get(), other.get()}) {
        p->Signal(SIGTERM);
        status = p->Wait(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
}

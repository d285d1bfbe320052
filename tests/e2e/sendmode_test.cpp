// Send mode and one copy per port, with real quill processes in lab hosts.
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

const char *USAGE = "quill.exe [portno] [/MSG [/LOG] [/SEAL] <hostname or IP addr> <message>]";

std::string UserName() {
    return getpwuid(getuid())->pw_name;
}

// The packet number field of a packet.
int PacketNo(const std::string &wire) {
    return atoi(wire.c_str() + 2);
}

struct SendCase {
    const char *name;
    int port;                      // where host 1 listens
    std::vector<std::string> args; // "B" stands for host 1's address
    std::string tail;              // the packet after "1:<n>:<user>:<host>:"
};
void PrintTo(const SendCase &c, std::ostream *os) {
    *os << c.name;
}
} // namespace

class SendMode : public ::testing::TestWithParam<SendCase> {};

TEST_P(SendMode, OneDatagramWithClockNumberAndExitZero) {
    LAB_OR_SKIP(lab, 2);
    const SendCase &c = GetParam();
    auto peer = lab->Peer(1, c.port);
    ASSERT_TRUE(peer);
    std::vector<std::string> args;
    for (const auto &a : c.args)
        args.push_back(a == "B" ? lab->Addr(1) : a);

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
    EXPECT_EQ(got->bytes,
              "1:" + std::to_string(no) + ":" + UserName() + ":" + lab->HostName(0) + ":" + c.tail);
    EXPECT_EQ(got->addr, ParseDottedAddr(lab->Addr(0).c_str()));
    EXPECT_FALSE(peer->Receive(300)) << "more than one datagram";
}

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
struct FailCase {
    const char *name;
    std::vector<std::string> args;
    bool usage; // the usage text goes to standard error
};
void PrintTo(const FailCase &c, std::ostream *os) {
    *os << c.name;
}

} // namespace

class SendModeFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(SendModeFails, ExitsWith255AndSendsNothing) {
    LAB_OR_SKIP(lab, 2);
    const FailCase &c = GetParam();
    auto peer = lab->Peer(1, 2425);
    ASSERT_TRUE(peer);
    std::vector<std::string> args;
    for (const auto &a : c.args)
        args.push_back(a == "B" ? lab->Addr(1) : a);
    auto quill = lab->Start(0, args);
    auto status = quill->Wait(20000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 255);
    if (c.usage)
        EXPECT_NE(quill->Stderr().find(USAGE), std::string::npos) << quill->Stderr();
    else
        EXPECT_EQ(quill->Stderr(), "");
    EXPECT_FALSE(peer->Receive(300));
}

INSTANTIATE_TEST_SUITE_P(
    Lab, SendModeFails,
    ::testing::Values(FailCase{"Alone", {"/MSG"}, true},
                      FailCase{"NoText", {"/MSG", "/SEAL", "B"}, true},
                      FailCase{"UnknownHost", {"/MSG", "no-such-host.invalid", "hi"}, false},
                      FailCase{"BroadcastAddress", {"/MSG", "255.255.255.255", "hi"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

namespace {
// Window mode is up once its local socket exists.
bool WaitListening(const Lab &lab, int host, const std::string &className) {
    std::string path = lab.HostDir(host) + "/run/" + className;
    struct stat st {};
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
    ASSERT_TRUE(WaitListening(*lab, 0, "quill_class")) << first->Stderr();

    auto second = lab->Start(0, {"2425"});
    auto status = second->Wait(10000);
    ASSERT_TRUE(status) << "a second copy on the same port keeps running";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(first->Running());

    auto other = lab->Start(0, {"2426"});
    ASSERT_TRUE(WaitListening(*lab, 0, "quill_class_2426")) << other->Stderr();
    EXPECT_TRUE(other->Running());

    // A window-mode command line whose first "/" token is not /MSG.
    auto logFirst = lab->Start(0, {"/LOG", "/MSG", "10.99.0.9", "hi"});
    status = logFirst->Wait(10000);
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, 0); // the running copy on 2425 was asked to come forward

    for (auto *p : {first.get(), other.get()}) {
        p->Signal(SIGTERM);
        status = p->Wait(10000);
        ASSERT_TRUE(status);
        EXPECT_EQ(*status, 0);
    }
}

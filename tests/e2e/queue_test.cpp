// Messages queued for a copy that is not running: a script sends with queue to its
// address, is told who is queued, and the messages reach the copy once it starts, each
// once, in order and with its seal, also when the sender was restarted meanwhile, one
// whose file went meanwhile without it; the sender then signals Delivered with the
// number Send returned.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "lab.h"
#include "labbus.h"
#include "labcopy.h"

namespace {
std::unique_ptr<LabProcess> Headless(Lab &lab, int host) {
    return StartBusCopy(lab, host, {"--headless"});
}

void Quit(Lab &lab, int host, std::unique_ptr<LabProcess> &copy) {
    CallQuill(lab, host, "Quit");
    EXPECT_EQ(copy->Wait(10000), 0);
    copy.reset();
}

std::string History(Lab &lab, int host) {
    ClientResult r = CallQuill(lab, host, "History", {"''", "int64 0", "uint32 100"});
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
}

// The tray tip, the first line of the status file of a copy in window mode.
std::string TrayTip(Lab &lab, int host) {
    std::ifstream status(lab.HostDir(host) + "/status");
    std::string line;
    std::getline(status, line);
    return line;
}

size_t Count(const std::string &out, const std::string &piece) {
    size_t n = 0;
    for (size_t at = 0; (at = out.find(piece, at)) != std::string::npos; at += piece.size())
        n++;
    return n;
}
} // namespace

TEST(QueueLab, AbsentCopyGetsItsMessagesWhenItStartsAfterTheSenderRestarted) {
    LAB_OR_SKIP(lab, 2);
    // Resends given up quickly, so that the queue takes over within a second or two.
    WriteSettings(*lab, 0, {DwordSetting("RetryMSec2", 300), DwordSetting("RetryMax", 1)});
    auto a = Headless(*lab, 0);
    ASSERT_TRUE(a);
    std::string to = lab->Addr(1);
    std::string file = lab->HostDir(0) + "/report.txt";
    std::ofstream(file) << "gone before it could go";
    std::string withFile = "{'queue': <true>, 'files': <['" + file + "']>}";
    std::vector<unsigned long long> packets;
    {
        BusMonitor onA(*lab, 0);
        ASSERT_TRUE(onA.Ready());
        struct Message {
            std::string text, options;
        } messages[] = {
            {"the sealed plan 封好的", "{'queue': <true>, 'seal': <true>}"},
            {"second, in the clear", "{'queue': <true>}"},
            {"third, its file gone", withFile},
        };
        for (const Message &m : messages) {
            ClientResult sent =
                CallQuill(*lab, 0, "Send", {"['" + to + "']", "'" + m.text + "'", m.options});
            ASSERT_EQ(sent.status, 0) << sent.out;
            packets.push_back(ReplyNumber(sent.out));
            std::string no = "uint64 " + std::to_string(packets.back());
            // Queued names it, then SendFinished leaves it out of both lists.
            EXPECT_FALSE(onA.WaitLine({"Queued", no, "['" + to + "']"}, 10000).empty()) << m.text;
            EXPECT_FALSE(onA.WaitLine({"SendFinished", no, "@as [], @as []"}, 5000).empty())
                << m.text;
        }
        // Without the history a queue would be a promise not kept.
        ClientResult noLog = CallQuill(
            *lab, 0, "Send", {"['" + to + "']", "'x'", "{'queue': <true>, 'log': <false>}"});
        EXPECT_NE(noLog.out.find("Error.InvalidOption"), std::string::npos) << noLog.out;
    }
    EXPECT_EQ(Count(History(*lab, 0), "'state': <'queued'>"), 3u);
    std::remove(file.c_str());

    // A goes and comes back before B is there: the queue is still there.
    Quit(*lab, 0, a);
    a = Headless(*lab, 0);
    ASSERT_TRUE(a);
    EXPECT_EQ(Count(History(*lab, 0), "'state': <'queued'>"), 3u);
    BusMonitor onA(*lab, 0);
    ASSERT_TRUE(onA.Ready());

    auto b = Headless(*lab, 1);
    ASSERT_TRUE(b);
    for (unsigned long long packet : packets)
        EXPECT_FALSE(
            onA.WaitLine({"Delivered", "uint64 " + std::to_string(packet), "'" + to + "'"}, 15000)
                .empty())
            << packet;
    std::string sent = History(*lab, 0);
    EXPECT_EQ(Count(sent, "'state': <'delivered'>"), 3u) << sent;
    EXPECT_EQ(Count(sent, "'state': <'queued'>"), 0u) << sent;
    EXPECT_EQ(Count(sent, "'gone': <true>"), 1u) << sent; // the history says which

    // B has each once, newest first: the third without its file, the second in clear, the
    // first still sealed.
    std::string got = History(*lab, 1);
    EXPECT_EQ(Count(got, "'direction': <'in'>"), 3u) << got;
    EXPECT_NE(got.find("third, its file gone"), std::string::npos) << got;
    EXPECT_EQ(got.find("report.txt"), std::string::npos) << "offered though gone: " << got;
    size_t second = got.find("second, in the clear");
    ASSERT_NE(second, std::string::npos) << got;
    EXPECT_EQ(got.find("the sealed plan"), std::string::npos) << "a seal kept: " << got;
    EXPECT_EQ(Count(got, "'sealed': <true>"), 1u) << got;
    // Both copies have keys: each went encrypted, after the key exchange of that moment.
    EXPECT_EQ(Count(got, "'encrypted': <true>"), 3u) << got;
    size_t sealedRow = got.rfind("'id': <uint64 ");
    ASSERT_GT(sealedRow, second) << got;
    std::string id = got.substr(sealedRow + 7, got.find('>', sealedRow) - sealedRow - 7);
    ClientResult opened = CallQuill(*lab, 1, "OpenMessage", {id, "''"});
    EXPECT_EQ(opened.out, "('the sealed plan 封好的',)\n");

    // Nothing is left to cancel.
    ClientResult cancel = CallQuill(*lab, 0, "CancelQueued", {"uint64 1"});
    EXPECT_NE(cancel.out.find("Error.UnknownMessage"), std::string::npos) << cancel.out;
    Quit(*lab, 1, b);
    Quit(*lab, 0, a);
}

// In window mode the tray tip counts the waiting messages until they are delivered.
TEST(QueueLab, TheTrayTipCountsTheWaitingMessages) {
    LAB_OR_SKIP(lab, 2);
    WriteSettings(*lab, 0, {DwordSetting("RetryMSec2", 300), DwordSetting("RetryMax", 1)});
    auto a = StartBusCopy(*lab, 0);
    ASSERT_TRUE(a);
    ASSERT_TRUE(WaitUntil([&] { return TrayTip(*lab, 0) == "Tessaly (1)"; }, 10000))
        << TrayTip(*lab, 0);
    std::string to = lab->Addr(1);
    for (const char *text : {"'one'", "'two'"})
        ASSERT_EQ(CallQuill(*lab, 0, "Send", {"['" + to + "']", text, "{'queue': <true>}"}).status,
                  0);
    EXPECT_TRUE(WaitUntil([&] { return TrayTip(*lab, 0) == "Tessaly (1)  待发 2"; }, 10000))
        << TrayTip(*lab, 0);
    auto b = Headless(*lab, 1);
    ASSERT_TRUE(b);
    EXPECT_TRUE(WaitUntil([&] { return TrayTip(*lab, 0) == "Tessaly (2)"; }, 15000))
        << TrayTip(*lab, 0);
    Quit(*lab, 1, b);
    Quit(*lab, 0, a);
}

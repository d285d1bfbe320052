// A script's Send arguments as the service reads them: the options as send flags, the
// recipients as peers, each sent once, and the refusals by name.
#include "script/scriptargs.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/makepeer.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "util/textutil.h"

namespace {
constexpr int PORT = 2425;
constexpr std::uint32_t SEAL = OPT_SEALED | OPT_OPEN_ACK;

TEST(ScriptArgs, OptionsBecomeSendFlags) {
    struct Case {
        const char *name;
        QVariantMap options;
        std::uint32_t command;
        bool log;
    } cases[] = {
        {"none", {}, 0, true},
        {"log false", {{"log", false}}, OPT_NO_LOG, false},
        {"log true", {{"log", true}}, 0, true},
        {"seal", {{"seal", true}}, SEAL, true},
        {"seal false", {{"seal", false}}, 0, true},
        {"lock", {{"lock", true}}, SEAL | OPT_LOCKED, true},
        // A lock is on an envelope, whatever seal says.
        {"lock without seal", {{"lock", true}, {"seal", false}}, SEAL | OPT_LOCKED, true},
        {"all",
         {{"lock", true}, {"log", false}, {"seal", true}},
         SEAL | OPT_LOCKED | OPT_NO_LOG,
         false},
    };
    for (const Case &c : cases) {
        SendOptions opts;
        ScriptError error;
        ASSERT_TRUE(ReadSendOptions(c.options, &opts, &error)) << c.name;
        EXPECT_EQ(opts.command, c.command) << c.name;
        EXPECT_EQ(opts.log, c.log) << c.name;
        EXPECT_TRUE(opts.files.isEmpty()) << c.name;
    }
    SendOptions opts;
    ScriptError error;
    ASSERT_TRUE(ReadSendOptions({{"files", QStringList{"/a", "/b c"}}}, &opts, &error));
    EXPECT_EQ(opts.files, (QStringList{"/a", "/b c"}));
    EXPECT_FALSE(opts.queue);
    ASSERT_TRUE(ReadSendOptions({{"queue", true}, {"seal", true}}, &opts, &error));
    EXPECT_TRUE(opts.queue);
}

TEST(ScriptArgs, OptionsOfWrongTypeOrNameAreRefused) {
    const QVariantMap bad[] = {
        {{"seal", 1}},
        {{"lock", "yes"}},
        {{"log", 0}},
        {{"files", "/a"}},
        {{"urgent", true}},
        {{"seal", true}, {"zz", true}},
        {{"queue", 1}},
        // Only a message the history keeps can wait.
        {{"queue", true}, {"log", false}},
    };
    for (const QVariantMap &options : bad) {
        SendOptions opts;
        ScriptError error;
        EXPECT_FALSE(ReadSendOptions(options, &opts, &error)) << options.lastKey().toStdString();
        EXPECT_STREQ(error.name, "InvalidOption");
        EXPECT_FALSE(error.text.isEmpty());
    }
}

class ScriptTargetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Two peers share a nick; one nick holds an "@".
        for (const PeerRow &row : {PeerRow{"li", "pc7", "小李", "", "10.99.0.7"},
                                   PeerRow{"wu", "pc8", "老吴", "", "10.99.0.8"},
                                   PeerRow{"wu", "pc10", "老吴", "", "10.99.0.10"},
                                   PeerRow{"zh", "pc5", "zh@home", "", "10.99.0.5"}}) {
            Peer &p = store.emplace_back();
            FillPeer(&p, row);
            CopyBounded(p.nickName, Utf8ToWire(row.nick).c_str(), MAX_NAMEBUF);
            peers.Add(&p);
        }
    }
    void TearDown() override {
        for (Peer &p : store)
            peers.Remove(&p);
    }
    // The recipients of to as "address:port", and their names as given.
    bool Find(const QStringList &to, std::vector<std::string> *sent,
              std::vector<std::string> *names = nullptr) {
        std::vector<Peer *> targets;
        std::vector<std::string> named;
        if (!FindScriptTargets(to, peers, PORT, &targets, &named, &error)) {
            EXPECT_TRUE(targets.empty());
            return false;
        }
        for (Peer *p : targets) {
            char dotted[16];
            FormatDottedAddr(p->addr, dotted);
            sent->push_back(std::string(dotted) + ":" + std::to_string(ntohs(p->portNo)));
        }
        if (names)
            *names = named;
        DropScriptTargets(&targets);
        return true;
    }

    std::deque<Peer> store;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    ScriptError error;
};

TEST_F(ScriptTargetsTest, EachRecipientIsSentOnce) {
    using Strings = std::vector<std::string>;
    struct Case {
        QStringList to;
        Strings sent;
        Strings names;
    } cases[] = {
        // An address nobody announced, with and without the own port: one copy.
        {{"10.99.0.9", "10.99.0.9:2425"}, {"10.99.0.9:2425"}, {"10.99.0.9"}},
        {{"10.99.0.9:2425", "10.99.0.9"}, {"10.99.0.9:2425"}, {"10.99.0.9:2425"}},
        // Another port is another copy of the program.
        {{"10.99.0.9", "10.99.0.9:2426"},
         {"10.99.0.9:2425", "10.99.0.9:2426"},
         {"10.99.0.9", "10.99.0.9:2426"}},
        // A known peer by name and by its address.
        {{"li@pc7", "10.99.0.7", "10.99.0.7:2425"}, {"10.99.0.7:2425"}, {"li@pc7"}},
        {{"10.99.0.8", "wu@pc8", "li@pc7", "li@pc7"},
         {"10.99.0.8:2425", "10.99.0.7:2425"},
         {"10.99.0.8", "li@pc7"}},
        // A nick exactly one known peer has names it, beside its other names too.
        {{"小李"}, {"10.99.0.7:2425"}, {"小李"}},
        {{"小李", "li@pc7", "10.99.0.7"}, {"10.99.0.7:2425"}, {"小李"}},
        {{"zh@home", "wu@pc8"}, {"10.99.0.5:2425", "10.99.0.8:2425"}, {"zh@home", "wu@pc8"}},
    };
    for (const Case &c : cases) {
        Strings sent, names;
        ASSERT_TRUE(Find(c.to, &sent, &names)) << c.to.join(' ').toStdString();
        EXPECT_EQ(sent, c.sent) << c.to.join(' ').toStdString();
        EXPECT_EQ(names, c.names) << c.to.join(' ').toStdString();
    }
}

TEST_F(ScriptTargetsTest, AnEntryThatNamesNobodyRefusesTheCall) {
    QStringList many;
    for (int i = 0; i <= SCRIPT_MAX_RECIPIENTS; i++)
        many << QStringLiteral("10.99.1.%1").arg(i % 250 + 1);
    struct Case {
        QStringList to;
        const char *error;
    } cases[] = {
        {{}, "NoRecipients"},
        {many, "TooManyRecipients"},
        {{"10.99.0.9", "nobody@pc7"}, "UnknownPeer"},
        {{"li@pc7", "10.99"}, "UnknownPeer"}, // a script means four parts
        {{"255.255.255.255"}, "UnknownPeer"},
        {{"224.0.0.1"}, "UnknownPeer"},
        {{"0.1.2.3"}, "UnknownPeer"},
        {{"10.99.0.9:0"}, "UnknownPeer"},
        {{"10.99.0.9:65536"}, "UnknownPeer"},
        {{"10.99.0.9:24x"}, "UnknownPeer"},
        {{"@pc7"}, "UnknownPeer"},
        {{""}, "UnknownPeer"},
        {{"小"}, "UnknownPeer"}, // part of a nick names nobody
        {{"li@pc7", "老吴"}, "AmbiguousPeer"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> sent;
        EXPECT_FALSE(Find(c.to, &sent)) << c.to.join(' ').toStdString();
        EXPECT_STREQ(error.name, c.error) << c.to.join(' ').toStdString();
    }
    // The candidates of a shared nick are named, so that the script can pick one.
    std::vector<std::string> none;
    EXPECT_FALSE(Find({"老吴"}, &none));
    EXPECT_EQ(error.text.toStdString(), "several peers are called 老吴: wu@pc10, wu@pc8");
    many.removeLast(); // the limit itself is taken
    std::vector<std::string> sent;
    EXPECT_TRUE(Find(many, &sent));
    EXPECT_EQ(sent.size(), 250u);
}
} // namespace

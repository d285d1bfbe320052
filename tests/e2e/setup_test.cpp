// The setup dialog of a real copy: a new nick name reaches the other copies at once.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "lab.h"
#include "labcopy.h"
#include "platform/codepage.h"

namespace {
constexpr int PORT = 2425;
constexpr unsigned MENU_SETUP = 10001;
} // namespace

TEST(LabSetup, ANickChangedInTheSetupDialogIsListedByTheOtherCopy) {
    LAB_OR_SKIP(lab, 3);
    WriteSettings(*lab, 0, {StringSetting("NickNameStr", "old")});
    WriteSettings(*lab, 1, {StringSetting("NickNameStr", "other")});
    auto changer = StartCopy(*lab, 0);
    auto lister = StartCopy(*lab, 1);
    ASSERT_TRUE(WaitPeerCount(*lab, 1, 2, 10000));
    ASSERT_TRUE(WaitPeerCount(*lab, 0, 2, 10000));

    // The menu opens the dialog through a posted command, and the controls can only be set
    // once it is there: the two go again until the new name is saved.
    auto saved = [&] {
        return SavedSettings(*lab, 0).find("\"NickNameStr\"=\"新名字\"") != std::string::npos;
    };
    bool applied = false;
    for (int round = 0; round < 25 && !applied; round++) {
        ASSERT_TRUE(SendCommands(*lab, 0, *changer, {MENU_SETUP}));
        WaitUntil(saved, 200);
        ASSERT_TRUE(SendCommandTokens(*lab, 0, *changer, {"103.1034=新名字", "103.1"}));
        applied = WaitUntil(saved, 200 + 100 * round);
    }
    ASSERT_TRUE(applied) << SavedSettings(*lab, 0);

    // The lister's own list, as it hands it out to whoever asks.
    auto getter = lab->Peer(2, 3900);
    PeerAddr self = MakePeerAddr("getter", "pg", 3900);
    std::string listed;
    for (int round = 0; round < 20 && listed.find("\a新名字\a") == std::string::npos; round++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(getter->SendTo(lab->Addr(1), PORT,
                                   EncodePacket(self, 10 + round, CMD_LIST_REQUEST, "0")));
        Received r;
        if (WaitForCommand(*getter, CMD_LIST_REPLY, &r, 1000))
            listed = WireToUtf8(r.packet.msgBuf);
    }
    EXPECT_NE(listed.find("\a新名字\a"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("\aold\a"), std::string::npos) << listed;
}

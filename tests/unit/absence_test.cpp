// Absence switched as the tray menu, the send window and the scripts switch it: where it
// ends, what it announces, and the automatic reply it gives.
#include "core/absence.h"

#include <gtest/gtest.h>

#include "../support/freeport.h"
#include "util/textutil.h"

namespace {
class AbsenceTest : public ::testing::Test {
protected:
    AbsenceTest() : cfg(FreePort()), absence(cfg, [this] { announced++; }) {
        cfg.AbsenceHead.resize(3);
        cfg.AbsenceStr.resize(3);
        for (int i = 0; i < 3; i++) {
            std::string n = std::to_string(i);
            CopyBounded(cfg.AbsenceHead[size_t(i)].data(), ("head" + n).c_str(), CFG_NAMEBUF);
            CopyBounded(cfg.AbsenceStr[size_t(i)].data(), ("away" + n).c_str(), MAX_PATH);
        }
        cfg.AbsenceStr[2][0] = 0; // an empty text: no reply
    }
    Cfg cfg;
    Absence absence;
    int announced = 0;
};
} // namespace

TEST_F(AbsenceTest, EachSwitchEndsWhereItShouldAndAnnouncesOnlyWhatChanged) {
    struct Step {
        const char *what;
        std::function<bool(Absence &)> run;
        bool result, on;
        int choice, announced;
        const char *reply;
    } steps[] = {
        {"toggle on",
         [](Absence &a) {
             a.Toggle();
             return true;
         },
         true, true, 0, 1, "away0"},
        // A head while absent keeps absence on with the new text and announces again.
        {"head 1", [](Absence &a) { return a.Choose(1); }, true, true, 1, 2, "away1"},
        {"head 1 again", [](Absence &a) { return a.Choose(1); }, true, true, 1, 3, "away1"},
        {"head out of range", [](Absence &a) { return a.Choose(3); }, false, true, 1, 3, "away1"},
        {"negative head", [](Absence &a) { return a.Set(-2); }, false, true, 1, 3, "away1"},
        {"head with an empty text", [](Absence &a) { return a.Set(2); }, true, true, 2, 4, nullptr},
        {"script ends it", [](Absence &a) { return a.Set(-1); }, true, false, 2, 5, nullptr},
        // Ending absence when it is off changes nothing and tells nobody.
        {"script ends it again", [](Absence &a) { return a.Set(-1); }, true, false, 2, 5, nullptr},
        {"script head 0", [](Absence &a) { return a.Set(0); }, true, true, 0, 6, "away0"},
    };
    for (const Step &s : steps) {
        EXPECT_EQ(s.run(absence), s.result) << s.what;
        EXPECT_EQ(absence.IsOn(), s.on) << s.what;
        EXPECT_EQ(cfg.AbsenceChoice, s.choice) << s.what;
        EXPECT_EQ(announced, s.announced) << s.what;
        if (s.reply)
            EXPECT_STREQ(absence.ReplyText(), s.reply) << s.what;
        else
            EXPECT_EQ(absence.ReplyText(), nullptr) << s.what;
    }
    EXPECT_EQ(absence.HeadText(), "head0");
    cfg.AbsenceChoice = 7; // a choice the loaded heads do not have
    EXPECT_EQ(absence.HeadText(), "");
    EXPECT_EQ(absence.ReplyText(), nullptr);
}

/*
 * Runs the settings object against real store files: a test puts a fixture or single values in
 * place, loads a Cfg and compares its fields, the store on disk and the message boxes shown.
 * Loading can itself write the store, so several tests read the file back without a save. Port
 * 2425 uses the plain application key; another port adds its number and starts from the default
 * copy until it has settings of its own. Save takes a mask of groups, and the tests check both
 * what a group writes and what it leaves alone. Each Reader is made after the load or save it
 * checks.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/tregist.h"
#include "net/msgmng.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "settings/cfg.h"

#include "../support/testfiles.h"

namespace fs = std::filesystem;

namespace {

// Settings hold their texts in the wire's encoding while this source is UTF-8, so expected texts
// with Chinese characters are converted before they are compared.
std::string W(const char *utf8) {
    return Utf8ToWire(utf8);
}

// A settings folder of its own per test, fixtures copied in, message boxes recorded.
class CfgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment belongs to the whole process, so these variables are set anew for each
        // test, whatever the one before left in them. This must come before a Cfg or TRegist is
        // made, or it could work on the user's own settings.
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        // The defaults offered follow the desktop's language: a Chinese one here.
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", "zh_CN.UTF-8", 1);
        fs::create_directories(dir / "Brennick");
        // The handler keeps a pointer to this fixture, which is why TearDown takes it out again
        // before the fixture goes.
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned type) {
                // A box is kept as text|caption|type, so one without a caption and of type 0 reads
                // "text||0".
                boxes.push_back(std::string(text) + "|" + std::string(caption) + "|" +
                                std::to_string(type));
                return IDOK;
            });
    }
    void TearDown() override { SetMessageBoxTestHandler({}); }

    // The names match MakeAppName: port 2426 has its store in Tessaly2426.reg beside Tessaly.reg.
    fs::path StoreFile(const char *app = "Tessaly") const {
        return dir / "Brennick" / (std::string(app) + ".reg");
    }
    void Install(const char *fixture, const char *app = "Tessaly") {
        // Fixtures are copied because loading may rewrite the store; the originals stay as they
        // are for the next test.
        fs::copy_file(fs::path(QUILL_TEST_DATA) / "cfg" / fixture, StoreFile(app),
                      fs::copy_options::overwrite_existing);
    }
    // A new object each time, so whatever a second call shows must have come through the store and
    // not from memory.
    std::unique_ptr<Cfg> Loaded(int port = 2425) {
        auto cfg = std::make_unique<Cfg>(port);
        EXPECT_TRUE(cfg->Load());
        return cfg;
    }

    // Reads of the store as it is on disk now; key is a path below the application key.
    struct Reader {
        TRegist reg;
        // Stays false from the first key that is not there. The && then keeps later names from
        // being looked up below the wrong key, and all reads report a missing value.
        bool ok = true;
        Reader(const char *app, const std::vector<const char *> &keys) : reg("Brennick", app) {
            for (const char *k : keys)
                ok = ok && reg.PushKey(k, false);
        }
        // The marker tells a value that is not stored from a stored empty text. A null name reads
        // the key's own unnamed value, where the version stands.
        std::string Str(const char *name) {
            char buf[1024] = {};
            return ok && reg.ReadStr(name, buf, sizeof buf) ? buf : "<missing>";
        }
        // The default marker is a number the tests do not store; a caller can pass another.
        int Int(const char *name, int missing = -12345) {
            int v = missing;
            if (ok)
                reg.ReadInt(name, &v);
            return v;
        }
        // Names come in the order the store lists them, and the tests compare that order too.
        std::vector<std::string> ValueNames() {
            std::vector<std::string> out;
            char buf[256];
            for (int i = 0; ok && reg.ValueAt(i, buf, sizeof buf); i++)
                out.push_back(buf);
            return out;
        }
        std::vector<std::string> KeyNames() {
            std::vector<std::string> out;
            char buf[256];
            for (int i = 0; ok && reg.KeyAt(i, buf, sizeof buf); i++)
                out.push_back(buf);
            return out;
        }
    };

    // Must stay above dir: members are initialised in the order of their declaration, and dir
    // takes its path from this one.
    TempDir temp{"quill-cfg"};
    fs::path dir = temp.Path();
    std::vector<std::string> boxes;
};

std::vector<std::string> Targets(Cfg &cfg) {
    std::vector<std::string> out;
    for (TListObj *obj = cfg.broadcastList.First(); obj; obj = cfg.broadcastList.Next(obj)) {
        auto *e = static_cast<AddrEntry *>(obj);
        char text[INET_ADDRSTRLEN];
        // Address and port are kept in network byte order: inet_ntop takes the address as it is,
        // the port needs ntohs.
        in_addr in{e->addr};
        inet_ntop(AF_INET, &in, text, sizeof text);
        out.push_back(std::string(text) + ":" + std::to_string(ntohs(e->portNo)));
    }
    return out;
}

// One "protocol=program" per entry in list order; a protocol without a program ends at the '='.
std::vector<std::string> Urls(Cfg &cfg) {
    std::vector<std::string> out;
    for (TListObj *obj = cfg.urlList.First(); obj; obj = cfg.urlList.Next(obj)) {
        auto *e = static_cast<UrlEntry *>(obj);
        out.push_back(std::string(e->protocol) + "=" + e->program);
    }
    return out;
}

// With no store at all, Load still succeeds and writes the defaults itself; nothing here calls
// Save.
TEST_F(CfgTest, FirstStartWritesEveryDefaultInOrder) {
    auto cfg = Loaded(2425);
    EXPECT_EQ(cfg->RecvMax, 100);
    EXPECT_STREQ(cfg->QuoteStr, ">");
    EXPECT_STREQ(cfg->LogFile, "quill.log"); // LogCheck is off: left relative
    EXPECT_EQ(cfg->AbsenceStr.size(), 8u);
    EXPECT_EQ(cfg->AbsenceStr[7].data(), W("正在休息。请勿打扰\r\n"));
    EXPECT_EQ(cfg->AbsenceHead[6].data(), W("嘘"));
    EXPECT_EQ(cfg->FindStr.size(), 12u);
    EXPECT_EQ(Urls(*cfg),
              (std::vector<std::string>{"HTTP=", "HTTPS=", "FTP=", "FILE=", "TELNET="}));
    EXPECT_TRUE(boxes.empty());

    // The whole store, byte for byte.
    EXPECT_EQ(ReadFile(StoreFile()),
              ReadFile(fs::path(QUILL_TEST_DATA) / "cfg" / "first_start_2425.expected.reg"));
}

TEST_F(CfgTest, OtherPortStartsFromDefaultCopyAndKeepsItsOwnAfterFirstSave) {
    Install("tessaly_saved.reg");
    // Taken before the load, so the comparison further down covers both the load and the save of
    // the other port.
    std::string before = ReadFile(StoreFile());
    auto cfg = Loaded(2426);
    EXPECT_EQ(cfg->NoBeep, 1);
    EXPECT_EQ(cfg->RetryMax, 7);
    EXPECT_EQ(cfg->NickNameStr, W("李四"));
    EXPECT_STREQ(cfg->QuoteStr, "| ");
    EXPECT_EQ(cfg->AbsenceCheck, 1); // restored, as AbsenceSave asks
    EXPECT_EQ(cfg->SendWidth[SW_NICKNAME], 100);
    ASSERT_EQ(cfg->priorityHosts.Count(), 1);
    EXPECT_EQ(cfg->priorityHosts.Item(0, 0)->nickName, W("王五"));
    // Loading from the default copy stored no NoPopup below 2426's own key: the read gives back
    // its marker, -1.
    EXPECT_FALSE(Reader("Tessaly2426", {}).Int("NoPopup", -1) != -1);

    cfg->RetryMax = 9;
    ASSERT_TRUE(cfg->Save(SAVE_MAIN));
    EXPECT_EQ(ReadFile(StoreFile()), before); // the default copy's store is untouched
    EXPECT_EQ(Reader("Tessaly2426", {}).Str(nullptr), "Ver2.01");
    EXPECT_EQ(Reader("Tessaly2426", {}).Int("RetryMax"), 9);
    // The nickname came from the default copy and was not changed here; the save writes it below
    // the new key all the same, so 2426 no longer depends on the default copy for it.
    EXPECT_EQ(Reader("Tessaly2426", {}).Str("NickNameStr"), W("李四"));

    // From now on 2426 reads its own key.
    auto again = Loaded(2426);
    EXPECT_EQ(again->RetryMax, 9);
    // The two ports have parted: 9 for 2426, still 7 for 2425.
    EXPECT_EQ(Loaded(2425)->RetryMax, 7);
}

// Another version is no reset: stored values such as RetryMax 7 survive, the version is brought up
// to date and missing defaults are filled in.
TEST_F(CfgTest, VersionMismatchRewritesEverything) {
    Install("tessaly_saved.reg");
    {
        // The inner scope ends this TRegist before Cfg opens the same store.
        TRegist reg("Brennick", "Tessaly");
        reg.WriteStr(nullptr, "Ver1.00");
    }
    auto cfg = Loaded(2425);
    Reader r("Tessaly", {});
    EXPECT_EQ(r.Str(nullptr), "Ver2.01");
    EXPECT_EQ(r.Int("RetryMax"), 7);
    EXPECT_EQ(r.Int("OpenCheck"), 1); // a default that was missing is now written
}

// A subkey named Debug makes the load write the store anew from the loaded settings, so values and
// keys that Cfg does not know are lost.
TEST_F(CfgTest, DebugSubkeyRewritesTheStoreFromWhatWasUnderstood) {
    Install("debug.reg");
    auto cfg = Loaded(2425);
    EXPECT_STREQ(cfg->NickNameStr, "kept");
    Reader r("Tessaly", {});
    EXPECT_EQ(r.Str("NickNameStr"), "kept");
    EXPECT_EQ(r.Str("Unknown"), "<missing>");
    auto keys = r.KeyNames();
    // Debug goes along with the unknown keys, so the request for a rewrite does not stay in the
    // store.
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Debug"), 0);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), "Leftover"), 0);
}

TEST_F(CfgTest, DebugSubkeyOfTheDefaultCopyIsNotEmptiedByAnotherPort) {
    Install("debug.reg");
    auto cfg = Loaded(2426);
    EXPECT_STREQ(cfg->NickNameStr, "kept");
    // The default copy belongs to port 2425, so a request for a rewrite found there must not make
    // 2426 drop anything from it.
    EXPECT_EQ(Reader("Tessaly", {}).Str("Unknown"), "dropped on rewrite");
    // The load itself wrote 2426's own key here, unlike a start from a default copy without Debug.
    EXPECT_EQ(Reader("Tessaly2426", {}).Str("NickNameStr"), "kept");
    EXPECT_EQ(Reader("Tessaly2426", {}).Str("Unknown"), "<missing>");
}

TEST_F(CfgTest, DamagedStoreLoadsSensibleValues) {
    Install("damaged.reg");
    auto cfg = Loaded(2425);
    EXPECT_EQ(cfg->NoBeep, 0);          // a string where a number belongs
    EXPECT_EQ(cfg->RetryMax, 3);        // nine hex digits: an unreadable line
    EXPECT_STREQ(cfg->NickNameStr, ""); // a number where a string belongs
    // These 49 characters take 50 bytes with the terminator.
    EXPECT_STREQ(cfg->GroupNameStr, "0123456789012345678901234567890123456789012345678");
    EXPECT_STREQ(cfg->QuoteStr, ">"); // 50 bytes do not fit 50 with the terminator
    EXPECT_STREQ(cfg->Lang, "");      // longer than its 10 bytes
    // 180 days in seconds: 180 * 86400.
    EXPECT_EQ(cfg->KeepHostTime, 15552000);
    EXPECT_STREQ(cfg->LogFile, "quill.log");
    EXPECT_EQ(cfg->AbsenceCheck, 0); // AbsenceSave is off
    EXPECT_EQ(cfg->UpdateTime, 10);  // never read
    EXPECT_EQ(cfg->AbsenceMax, DEFAULT_ABSENCEMAX);
    ASSERT_EQ(cfg->AbsenceStr.size(), 8u);
    EXPECT_EQ(cfg->AbsenceStr[0].data(), W("很长的文字"));
    EXPECT_EQ(cfg->AbsenceHead[0].data(), W("事"));
    // A history count above the limit is cut to it, and the list is given just that many entries.
    EXPECT_EQ(cfg->FindMax2, MAX_FINDMAX);
    ASSERT_EQ(cfg->FindStr.size(), static_cast<size_t>(MAX_FINDMAX));
    EXPECT_EQ(cfg->FindStr[0].data(), W("历史"));
    // An order that cannot be used is replaced as a whole by 0, 1, 2 and so on; no part of it is
    // kept.
    for (int i = 0; i < MAX_SENDWIDTH; i++)
        EXPECT_EQ(cfg->SendOrder[i], i);
    EXPECT_EQ(cfg->SendEditFont.lfHeight, -12);
    EXPECT_EQ(cfg->SendEditFont.lfWeight, 700);
    EXPECT_EQ(cfg->SendEditFont.lfItalic, 0xFF);
    EXPECT_STREQ(cfg->SendEditFont.lfFaceName, "");
    EXPECT_EQ(cfg->RecvEditFont.lfCharSet, 134);
    EXPECT_EQ(cfg->RecvEditFont.lfFaceName, W("文泉驿微米黑"));
    EXPECT_TRUE(IsLogFontEmpty(cfg->RecvHeadFont));
}

TEST_F(CfgTest, AbsenceAndHistoryCounts) {
    // Counts from 1 to 100 are taken as stored. Zero and negative ones give the defaults, 8 texts
    // and 12 searches, and larger ones are cut to 100.
    struct Case {
        int stored, absenceMax, findMax;
    } cases[] = {
        {10, 10, 10}, {1, 1, 1}, {0, 8, 12}, {-3, 8, 12}, {100, 100, 100}, {100000, 100, 100},
    };
    for (const Case &c : cases) {
        // Without this a case would start with the values the one before left in the store.
        fs::remove(StoreFile());
        {
            TRegist reg("Brennick", "Tessaly");
            reg.WriteStr(nullptr, "Ver2.01");
            reg.WriteInt("NoPopup", 0);
            reg.WriteInt("AbsenceMax", c.stored);
            // FindMax2 stands below the FindStr key, so AbsenceMax has to be written before this
            // step down.
            reg.PushKey("FindStr", true);
            reg.WriteInt("FindMax2", c.stored);
        }
        auto cfg = Loaded(2425);
        EXPECT_EQ(cfg->AbsenceMax, c.absenceMax) << c.stored;
        EXPECT_EQ(cfg->AbsenceStr.size(), static_cast<size_t>(c.absenceMax));
        EXPECT_EQ(cfg->FindMax2, c.findMax) << c.stored;
        EXPECT_EQ(cfg->FindStr.size(), static_cast<size_t>(c.findMax));
        if (c.absenceMax == 10) {
            // Slots 8 and 9 lie past the eight default texts and both get the first of them. The
            // texts do not start over: slot 9 would then hold the one of slot 1.
            EXPECT_EQ(cfg->AbsenceHead[8].data(), W("事"));
            EXPECT_EQ(cfg->AbsenceStr[9].data(), W("有事不在\r\n"));
            EXPECT_EQ(cfg->AbsenceHead[1].data(), W("餐"));
        }
    }
}

// A new user is offered absence texts in the language of the windows; texts stored with
// the Chinese defaults stay as stored, whatever the language.
TEST_F(CfgTest, AbsenceDefaultsFollowTheLanguage) {
    struct Case {
        // Looked at in this order, the first that is set and not empty decides: LC_MESSAGES of
        // de_DE wins over LANG of zh_CN and gives English. Any Chinese locale gives the Chinese
        // texts, everything else the English ones.
        const char *lcAll, *lcMessages, *lang;
        // An explicit English or Chinese setting wins over the environment.
        int setting;
        const char *head0;
    } cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", UILANG_DESKTOP, "事"},
        {nullptr, nullptr, "zh_TW.UTF-8", UILANG_DESKTOP, "事"},
        {nullptr, nullptr, "en_US.UTF-8", UILANG_DESKTOP, "Busy"},
        {nullptr, nullptr, "C.UTF-8", UILANG_DESKTOP, "Busy"},
        {nullptr, nullptr, nullptr, UILANG_DESKTOP, "Busy"},
        {nullptr, "de_DE.UTF-8", "zh_CN.UTF-8", UILANG_DESKTOP, "Busy"},
        {"zh_CN.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8", UILANG_DESKTOP, "事"},
        {"", "zh_SG.UTF-8", "en_GB.UTF-8", UILANG_DESKTOP, "事"}, // empty is unset
        {nullptr, nullptr, "zh_CN.UTF-8", UILANG_ENGLISH, "Busy"},
        {nullptr, nullptr, "en_US.UTF-8", UILANG_CHINESE, "事"},
        {nullptr, nullptr, "en_US.UTF-8", 7, "Busy"}, // out of range: the desktop's
    };
    // A null value removes the variable, which is not the same case as setting it to an empty
    // text.
    auto set = [](const char *name, const char *value) {
        value ? setenv(name, value, 1) : unsetenv(name);
    };
    for (const Case &c : cases) {
        set("LC_ALL", c.lcAll);
        set("LC_MESSAGES", c.lcMessages);
        set("LANG", c.lang);
        fs::remove(StoreFile());
        {
            TRegist reg("Brennick", "Tessaly");
            reg.WriteInt("NoPopup", 0);
            reg.WriteInt("UILanguage", c.setting);
        }
        auto cfg = Loaded();
        // The setting is kept as stored even when it is out of range: 7 stays 7, though the texts
        // then follow the desktop.
        EXPECT_EQ(cfg->UILanguage, c.setting);
        EXPECT_EQ(cfg->AbsenceHead[0].data(), W(c.head0)) << c.lang << " " << c.setting;
        // The expected language is read off the expected head, so slot 7 is checked against the
        // same language as slot 0.
        bool english = std::strcmp(c.head0, "Busy") == 0;
        EXPECT_EQ(
            cfg->AbsenceStr[7].data(),
            W(english ? "Taking a break. Please do not disturb.\r\n" : "正在休息。请勿打扰\r\n"));
    }

    set("LC_ALL", nullptr);
    set("LC_MESSAGES", nullptr);
    set("LANG", "en_US.UTF-8");
    fs::remove(StoreFile());
    {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteInt("NoPopup", 0);
        // Just the first head and text are stored, so the other slots have to be filled from the
        // defaults under an English desktop.
        reg.PushKey("AbsenceStr", true);
        reg.WriteStr("AbsenceHead0", W("事").c_str());
        reg.WriteStr("AbsenceStr0", W("有事不在\r\n").c_str());
    }
    auto cfg = Loaded();
    EXPECT_EQ(cfg->AbsenceHead[0].data(), W("事"));
    EXPECT_EQ(cfg->AbsenceStr[0].data(), W("有事不在\r\n"));
    EXPECT_EQ(cfg->AbsenceHead[1].data(), W("Lunch")); // not stored: offered in English
    // Saving everything writes the mixed list; the second load shows that the stored Chinese head
    // is still not replaced by an English one.
    cfg->Save(SAVE_EVERYTHING);
    EXPECT_EQ(Loaded()->AbsenceHead[0].data(), W("事"));
}

// The waits of the start, the shut-down and the resends: a damaged value must not make
// the goodbye wait for weeks (dword:ffffffff is -1, a wait of about 24 days as a timer).
TEST_F(CfgTest, WaitTimesLoadSensibleValues) {
    // Zero is a valid wait and is kept. A negative value gives each setting its own default, 500,
    // 3000 or 1500, and anything above 60000 is cut to 60000.
    struct Case {
        int stored, delay, listGet, retry;
    } cases[] = {
        {700, 700, 700, 700},         {0, 0, 0, 0},
        {-1, 500, 3000, 1500},        {INT32_MIN, 500, 3000, 1500},
        {60000, 60000, 60000, 60000}, {0x7FFFFFFF, 60000, 60000, 60000},
    };
    for (const Case &c : cases) {
        fs::remove(StoreFile());
        {
            TRegist reg("Brennick", "Tessaly");
            reg.WriteStr(nullptr, "Ver2.01");
            reg.WriteInt("NoPopup", 0);
            reg.WriteInt("DelayTime", c.stored);
            reg.WriteInt("ListGetMSec", c.stored);
            reg.WriteInt("RetryMSec2", c.stored);
        }
        auto cfg = Loaded(2425);
        EXPECT_EQ(cfg->DelayTime, c.delay) << c.stored;
        EXPECT_EQ(cfg->ListGetMSec, c.listGet) << c.stored;
        EXPECT_EQ(cfg->RetryMSec2, c.retry) << c.stored;
    }
}

TEST_F(CfgTest, RetryAndWindowCountsLoadSensibleValues) {
    // The two limits treat zero differently: no retries is a valid choice, no receive windows is
    // not and gives the default. Negative values give 0 retries and the default number of windows;
    // too large ones are cut to the maximum.
    struct Case {
        int stored, retryMax, recvMax;
    } cases[] = {
        {5, 5, 5},
        {0, 0, DEFAULT_RECVMAX},
        {-1, 0, DEFAULT_RECVMAX},
        {INT32_MIN, 0, DEFAULT_RECVMAX},
        {0x7FFFFFFF, MAX_RETRYMAX, MAX_RECVMAX},
    };
    for (const Case &c : cases) {
        fs::remove(StoreFile());
        {
            TRegist reg("Brennick", "Tessaly");
            reg.WriteStr(nullptr, "Ver2.01");
            reg.WriteInt("NoPopup", 0);
            reg.WriteInt("RetryMax", c.stored);
            // RecvMax is stored under this name, not its own.
            reg.WriteInt("RecvMaxNT", c.stored);
        }
        auto cfg = Loaded(2425);
        EXPECT_EQ(cfg->RetryMax, c.retryMax) << c.stored;
        EXPECT_EQ(cfg->RecvMax, c.recvMax) << c.stored;
    }
}

TEST_F(CfgTest, InvalidSendOrderIsNotSavedAndSaysSo) {
    auto cfg = Loaded(2425);
    // An order must hold each of 0 to 6 once. The first has 5 twice and no 6, the second a 7, the
    // third a -1.
    const int bad[][MAX_SENDWIDTH] = {
        {0, 1, 2, 3, 4, 5, 5}, {0, 1, 2, 3, 4, 5, 7}, {-1, 1, 2, 3, 4, 5, 6}};
    for (const auto &order : bad) {
        boxes.clear();
        std::copy(order, order + MAX_SENDWIDTH, cfg->SendOrder);
        // A changed width goes along to show that a bad order holds back the order alone: Save
        // still succeeds and the 77 reaches the store.
        cfg->SendWidth[SW_USER] = 77;
        ASSERT_TRUE(cfg->Save(SAVE_LAYOUT));
        EXPECT_EQ(boxes, (std::vector<std::string>{"非法命令||0"}));
        Reader r("Tessaly", {"WindowSize", "SendOrder"});
        // The store still has the order that the first load wrote as a default.
        for (int i = 0; i < MAX_SENDWIDTH; i++)
            EXPECT_EQ(r.Int(std::to_string(i).c_str()), i);
        EXPECT_EQ(Reader("Tessaly", {"WindowSize"}).Int("SendUserName"), 77);
    }
    boxes.clear();
    const int good[MAX_SENDWIDTH] = {6, 5, 4, 3, 2, 1, 0};
    std::copy(good, good + MAX_SENDWIDTH, cfg->SendOrder);
    ASSERT_TRUE(cfg->Save(SAVE_LAYOUT));
    EXPECT_TRUE(boxes.empty());
    // A proper order must also come back through a load, which has its own check of what it reads.
    auto again = Loaded(2425);
    EXPECT_EQ(std::vector<int>(again->SendOrder, again->SendOrder + MAX_SENDWIDTH),
              (std::vector<int>{6, 5, 4, 3, 2, 1, 0}));
}

TEST_F(CfgTest, BroadcastTargetsLoadOnceAndAreRenumberedOnSave) {
    Install("targets.reg");
    auto cfg = Loaded(2426);
    // The targets come from the default copy but carry the port of the Cfg that loaded them, 2426.
    EXPECT_EQ(Targets(*cfg), (std::vector<std::string>{"192.168.1.255:2426", "10.0.0.255:2426",
                                                       "172.16.0.255:2426"}));
    ASSERT_TRUE(cfg->Save(SAVE_TARGETS));
    Reader r("Tessaly2426", {"BroadCast"});
    // Values are named by position from 0 without gaps, whatever names they were loaded under.
    EXPECT_EQ(r.ValueNames(), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(r.Str("1"), "10.0.0.255");

    // Fewer targets: the numbers past the end go.
    auto *first = static_cast<AddrEntry *>(cfg->broadcastList.First());
    // Taken out of the list before it is deleted; otherwise the save below would walk into freed
    // memory.
    Unlink(first);
    delete first;
    ASSERT_TRUE(cfg->Save(SAVE_TARGETS));
    // With two targets left, the value "2" has to go as well, or the next load would bring back a
    // third target.
    EXPECT_EQ(Reader("Tessaly2426", {"BroadCast"}).ValueNames(),
              (std::vector<std::string>{"0", "1"}));
}

TEST_F(CfgTest, SavedHostsLoadDropAndWipe) {
    Install("hostinfo.reg");
    // Taken before the load, as the time given to a host without one is measured against it below.
    int32_t now = NowSeconds();
    auto cfg = Loaded(2425);
    PeerList &hosts = cfg->priorityHosts;
    std::vector<std::string> names;
    for (int i = 0; i < hosts.Count(); i++)
        names.push_back(std::string(hosts.Item(0, i)->userName) + ":" + hosts.Item(0, i)->hostName);
    // plain has the default priority, nopriority none, noname no user name, and "copy of
    // li" holds li:PC7 again.
    EXPECT_EQ(names, (std::vector<std::string>{"li:PC7", "notime:PC5", "old:PC4"}));
    Peer *li = hosts.Find(PEER_VIEW_NAME, *hosts.Item(0, 0));
    EXPECT_EQ(li->priority, 50);
    EXPECT_EQ(li->refCnt, 1);
    EXPECT_EQ(li->addr, htonl(0x0A000007));
    EXPECT_EQ(li->portNo, htons(2425));
    EXPECT_EQ(li->nickName, W("李"));
    Peer *notime = hosts.Item(0, 1);
    EXPECT_EQ(notime->priority, -1);
    EXPECT_EQ(notime->addr, 0u);
    // A host stored without a time is taken as last seen 90 days ago, halfway to expiry. The 5
    // seconds allow for the time between this clock reading and the load's.
    EXPECT_NEAR(notime->updateTime, now - 7776000, 5); // half of 180 days

    // Something was dropped, so HostInfo was rewritten from the loaded hosts; the expired
    // host is not written.
    Reader r("Tessaly", {"HostInfo"});
    EXPECT_EQ(r.KeyNames(), (std::vector<std::string>{"li:PC7", "notime:PC5"}));
    // Values standing directly in HostInfo, outside the key of a host, went with the rewrite.
    EXPECT_TRUE(r.ValueNames().empty());
    EXPECT_EQ(Reader("Tessaly", {"HostInfo", "li:PC7"}).Int("Priority"), 50);
}

TEST_F(CfgTest, SavingHostsPrunesOnlyWhatItDoesNotWrite) {
    auto cfg = Loaded(2425);
    // Returns the record itself, still in the list, so that the test can age or demote a host
    // after it was saved.
    auto host = [&](const char *user, int priority, int32_t updated) {
        auto *p = new Peer;
        std::snprintf(p->userName, sizeof p->userName, "%s", user);
        std::snprintf(p->hostName, sizeof p->hostName, "PC");
        p->priority = priority;
        p->updateTime = updated;
        EXPECT_TRUE(cfg->priorityHosts.Add(p));
        return p;
    };
    int32_t now = NowSeconds();
    host("fresh", 3, now);
    Peer *aging = host("aging", 3, now);
    Peer *demoted = host("demoted", 4, now);
    ASSERT_TRUE(cfg->Save(SAVE_PEERS));
    {
        TRegist reg("Brennick", "Tessaly");
        reg.PushKey("HostInfo", true);
        // A host key that this Cfg does not have in its list, as another writer of the store might
        // leave it.
        reg.PushKey("someone:else", true);
        reg.WriteInt("Priority", 2);
    }
    // The three hosts of the list and the one written by hand.
    EXPECT_EQ(Reader("Tessaly", {"HostInfo"}).KeyNames().size(), 4u);

    // Ten seconds past the keeping time, so this host is no longer written; nor is the next one,
    // since a host of default priority is not saved.
    aging->updateTime = now - cfg->KeepHostTime - 10;
    demoted->priority = DEFAULT_PRIORITY;
    ASSERT_TRUE(cfg->Save(SAVE_PEERS)); // neither wipe nor prune: nothing goes
    EXPECT_EQ(Reader("Tessaly", {"HostInfo"}).KeyNames().size(), 4u);

    // Pruning removes the keys of listed hosts that are not written, here aging and demoted. The
    // key of someone else is not in the list and stays.
    ASSERT_TRUE(cfg->Save(SAVE_PEERS | SAVE_PEERS_PRUNE));
    EXPECT_EQ(Reader("Tessaly", {"HostInfo"}).KeyNames(),
              (std::vector<std::string>{"fresh:PC", "someone:else"}));
    EXPECT_EQ(cfg->priorityHosts.Count(), 3); // the list itself stays

    // Wiping empties HostInfo before the hosts are written, so even the key that is not in the
    // list goes.
    ASSERT_TRUE(cfg->Save(SAVE_PEERS | SAVE_PEERS_WIPE));
    EXPECT_EQ(Reader("Tessaly", {"HostInfo"}).KeyNames(), (std::vector<std::string>{"fresh:PC"}));
}

// A backslash in a name from the wire must not nest keys in the store.
TEST_F(CfgTest, HostNamesFromTheWireStayOneKey) {
    {
        auto cfg = Loaded(2425);
        auto *p = new Peer;
        // Both names hold characters with a meaning in the store's text: the backslash parts keys,
        // and a line break or bracket could look like the start of another key.
        std::snprintf(p->userName, sizeof p->userName, "a\\..\\b");
        std::snprintf(p->hostName, sizeof p->hostName, "PC]\n[x");
        p->priority = 3;
        p->updateTime = NowSeconds();
        ASSERT_TRUE(cfg->priorityHosts.Add(p));
        ASSERT_TRUE(cfg->Save(SAVE_PEERS));
    }
    // In the key name the backslashes and the line break become '_', while the brackets stay.
    EXPECT_EQ(Reader("Tessaly", {"HostInfo"}).KeyNames(),
              (std::vector<std::string>{"a_.._b:PC]_[x"}));
    auto cfg = Loaded(2425);
    ASSERT_EQ(cfg->priorityHosts.Count(), 1);
    // The names come back unchanged, so they are read from values inside the key and not from its
    // altered name.
    EXPECT_STREQ(cfg->priorityHosts.Item(0, 0)->userName, "a\\..\\b");
    EXPECT_STREQ(cfg->priorityHosts.Item(0, 0)->hostName, "PC]\n[x");
}

TEST_F(CfgTest, StoredProtocolNamesRenameDefaultsAndAppend) {
    Install("urls.reg");
    auto cfg = Loaded(2425);
    // A stored name that matches a default apart from case takes over its place and spelling: ftp
    // stands where FTP was. Unknown protocols are added behind the defaults, and defaults that are
    // not stored keep an empty program.
    EXPECT_EQ(Urls(*cfg), (std::vector<std::string>{
                              "HTTP=/usr/bin/firefox", "HTTPS=", "ftp=/usr/bin/lftp",
                              "FILE=", "TELNET=", "gopher=/usr/local/bin/gopher",
                              "averyveryveryveryveryveryveryveryveryveryverylong=/bin/true"}));
    UrlEntry *ftp = FindUrlEntry(cfg->urlList, "FTP");
    ASSERT_NE(ftp, nullptr);
    EXPECT_STREQ(ftp->protocol, "ftp");
    // The lookup ignores case, so both spellings give the same entry.
    EXPECT_EQ(FindUrlEntry(cfg->urlList, "Gopher"), FindUrlEntry(cfg->urlList, "gopher"));
    EXPECT_EQ(FindUrlEntry(cfg->urlList, "news"), nullptr);

    ASSERT_TRUE(cfg->Save(SAVE_URLS));
    Reader r("Tessaly", {"ClickableUrl"});
    EXPECT_EQ(r.Str("ftp"), "/usr/bin/lftp");
    // A protocol without a program is stored too, as an empty text rather than left out.
    EXPECT_EQ(r.Str("TELNET"), "");
    EXPECT_EQ(Reader("Tessaly", {}).Int("DefaultUrl"), 1);
    EXPECT_EQ(Reader("Tessaly", {}).Int("RetryMax"), -12345); // not a SAVE_URLS value
}

TEST_F(CfgTest, EarlierPasswordLayoutUnlocksUntilChanged) {
    Install("oldpassword.reg");
    auto cfg = Loaded(2425);
    // Loading leaves the earlier form as it is; the check accepts it without converting it.
    EXPECT_STREQ(cfg->PasswordStr, "\x1E\x1D\x1C");
    EXPECT_TRUE(CheckPasswordForm(cfg->PasswordStr, "abc"));
    EXPECT_FALSE(CheckPasswordForm(cfg->PasswordStr, "abd"));

    // The new form is written over the old one in the settings and reaches the store with the
    // save.
    ASSERT_TRUE(MakePasswordForm("abc", cfg->PasswordStr));
    ASSERT_TRUE(cfg->Save(SAVE_MAIN));
    std::string stored = Reader("Tessaly", {}).Str("PasswordStr");
    // rfind from position 0 finds the prefix at the very start or not at all.
    EXPECT_EQ(stored.rfind("$pbkdf2-sha256$", 0), 0u);
    // Nothing of the earlier layout is left (its bytes are all control bytes here);
    // "abc" itself may well occur among the hex digits, so that is not looked for.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [](char c) { return c < 0x20; }), 0);
    EXPECT_TRUE(CheckPasswordForm(Loaded(2425)->PasswordStr, "abc"));
}

TEST_F(CfgTest, GroupsWriteOnlyTheirValues) {
    auto cfg = Loaded(2425);
    // The load wrote every default, so the store is removed; whatever is in it after the save
    // comes from that one group.
    fs::remove(StoreFile());
    cfg->AbsenceSave = 0;
    cfg->AbsenceCheck = 1;
    ASSERT_TRUE(cfg->Save(SAVE_AWAY));
    Reader r("Tessaly", {});
    EXPECT_EQ(r.ValueNames(),
              (std::vector<std::string>{"AbsenceSave", "AbsenceCheck", "AbsenceMax"}));
    EXPECT_EQ(r.KeyNames(), (std::vector<std::string>{"AbsenceStr"}));
    // AbsenceSave counts when loading, where 0 leaves absence off, and not when saving.
    EXPECT_EQ(r.Int("AbsenceCheck"), 1); // written whatever AbsenceSave says
}

TEST_F(CfgTest, FontsRoundTrip) {
    auto cfg = Loaded(2425);
    LOGFONT lf;
    // The fields are set to values other than zero, so one that is not stored or not read back
    // shows up as a difference.
    lf.lfHeight = -15;
    lf.lfWidth = 3;
    lf.lfEscapement = 9;
    lf.lfOrientation = 8;
    lf.lfWeight = 700;
    lf.lfItalic = 1;
    lf.lfUnderline = 1;
    lf.lfStrikeOut = 1;
    lf.lfCharSet = 134;
    lf.lfOutPrecision = 3;
    lf.lfClipPrecision = 2;
    lf.lfQuality = 1;
    lf.lfPitchAndFamily = 0x31;
    std::snprintf(lf.lfFaceName, sizeof lf.lfFaceName, "%s", W("宋体").c_str());
    cfg->RecvHeadFont = lf;
    ASSERT_TRUE(cfg->Save(SAVE_FONTS));
    auto again = Loaded(2425);
    // Compares whole structures, including the bytes of the face name behind its terminator, so
    // those have to agree as well.
    EXPECT_EQ(std::memcmp(&again->RecvHeadFont, &lf, sizeof lf), 0);
    EXPECT_TRUE(IsLogFontEmpty(again->SendEditFont));
    // Thirteen numbers and the face name, one value each.
    EXPECT_EQ(Reader("Tessaly", {"Fonts", "RecvHead"}).ValueNames().size(), 14u);
}

TEST_F(CfgTest, LogPathIsMadeAbsoluteWhenLoggingIsOn) {
    {
        TRegist reg("Brennick", "Tessaly");
        reg.WriteStr(nullptr, "Ver2.01");
        reg.WriteInt("NoPopup", 0);
        // No LogFile is stored, so the default name is the one made absolute, against the current
        // directory of the test process. On a first start, with logging off, the same name stays
        // relative.
        reg.WriteInt("LogCheck", 1);
    }
    auto cfg = Loaded(2425);
    EXPECT_EQ(std::string(cfg->LogFile), (fs::current_path() / "quill.log").string());
}

TEST(MakeLogPath, Forms) {
    std::string cwd = fs::current_path().string();
    // A relative path is joined to the current directory, and "." and ".." are resolved, so
    // logs/../quill.log loses its logs part; the test creates no such folder. A network path, an
    // empty one and one that would grow too long stay as they are.
    struct Case {
        std::string in, out;
    } cases[] = {
        {"quill.log", cwd + "/quill.log"},
        {"logs/../quill.log", cwd + "/quill.log"},
        {"/var/log/./q.log", "/var/log/q.log"},
        {"\\\\server\\c:\\quill.log", "\\\\server\\c:\\quill.log"}, // network path with drive
        {"", ""},
        {std::string(250, 'b'), std::string(250, 'b')}, // would not fit once absolute
    };
    for (const Case &c : cases) {
        // The path is rewritten in place, so it needs a buffer of full size and not just the
        // length of the input.
        char path[MAX_PATH] = {};
        std::snprintf(path, sizeof path, "%s", c.in.c_str());
        MakeLogPath(path);
        EXPECT_EQ(path, c.out) << c.in;
    }
}

// Port 2425 alone goes without a number; others are added as plain digits, without leading zeros.
TEST(Cfg, AppNames) {
    EXPECT_EQ(MakeAppName(2425), "Tessaly");
    EXPECT_EQ(MakeAppName(2426), "Tessaly2426");
    EXPECT_EQ(MakeAppName(80), "Tessaly80");
}

TEST(Cfg, SharedPriorityRecordOutlivesTheSettings) {
    // Declared outside the block below, so that this list still holds the record when the settings
    // are gone.
    PeerList known{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    Peer *shared = new Peer;
    std::snprintf(shared->userName, sizeof shared->userName, "u");
    {
        Cfg cfg(2425);
        // No Load is called on this Cfg, so the test enables the view by name itself before
        // adding.
        cfg.priorityHosts.EnableView(PEER_VIEW_NAME);
        ASSERT_TRUE(cfg.priorityHosts.Add(shared));
        ASSERT_TRUE(known.Add(shared));
        EXPECT_EQ(shared->refCnt, 2);
    }
    // Each list counted one use; the end of the settings gave back theirs and left the record
    // alive for the other list.
    EXPECT_EQ(shared->refCnt, 1); // still ours through the known-peer list
    // Taken out before the delete, so that the list does not hold a freed record when it is
    // destroyed in turn.
    ASSERT_TRUE(known.Remove(shared));
    delete shared;
}

} // namespace

// Global keys through the desktop portal, against a fake portal on a private session bus:
// whether keys are offered at all, the shortcuts a bind sends, an activated key reaching
// its window, a change binding all anew, and the detail dialog with and without a portal.
#include "platform/gui/portalkeys.h"

#include <QCoreApplication>
#include <chrono>

#include "../support/fakeportal.h"
#include "../support/privatebus.h"
#include "framework/twin.h"
#include "guitest.h"
#include "platform/gui/hotkey.h"
#include "platform/gui/window.h"
#include "platform/umsg.h"
#include "res/setupres.h"
#include "setup/logdlg.h"
#include "setupfixture.h"

namespace {
template <class F> bool PumpUntil(F cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

// One bus for the program: the session bus of every portal here, the desktop's too.
PrivateBus &Bus() {
    static PrivateBus bus("portalkeys");
    static bool set = setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1) == 0;
    (void)set;
    return bus;
}

QDBusConnection Connect(const char *name) {
    return QDBusConnection::connectToBus(QString::fromStdString(Bus().address), name);
}

// Records the hotkeys its window gets.
class KeyWin : public TWin {
public:
    std::vector<WPARAM> keys;
    LRESULT OnHotKey(WPARAM id) override {
        keys.push_back(id);
        return 1;
    }
};

class PortalKeysTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Bus().address.empty()) << "dbus-daemon did not start";
        ASSERT_TRUE(client.isConnected());
        ASSERT_TRUE(win.CreateWin(nullptr, "keys"));
    }
    void TearDown() override { portal.Stop(); }

    QDBusConnection client = Connect("portalkeys-client");
    FakePortal portal{Connect("portalkeys-portal")};
    KeyWin win;
};

const std::string SEND_KEY = PortalTrigger(MOD_CONTROL | MOD_ALT, 'S');
const std::string RECV_KEY = PortalTrigger(MOD_CONTROL | MOD_ALT, 'R');
} // namespace

TEST(PortalTrigger, KeysInThePortalsForm) {
    const struct {
        UINT mods, vk;
        const char *trigger;
    } cases[] = {
        {MOD_CONTROL | MOD_ALT, 'S', "CTRL+ALT+s"},
        {MOD_SHIFT, VK_F1 + 4, "SHIFT+F5"},
        {MOD_WIN | MOD_SHIFT, '0', "SHIFT+LOGO+0"},
        {0, 'Z', "z"},
        {MOD_ALT, VK_F12, "ALT+F12"},
        {MOD_ALT, ' ', ""}, // no key RegisterHotKey takes
        {MOD_ALT, 'a', ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PortalTrigger(c.mods, c.vk), c.trigger) << c.mods << " " << c.vk;
}

// Keys only where the portal runs and offers the interface; elsewhere nothing is bound.
TEST_F(PortalKeysTest, KeysAreOfferedOnlyWhereThePortalHasTheInterface) {
    const struct {
        bool running;
        unsigned version;
        bool offered;
    } cases[] = {{false, 0, false}, {true, 0, false}, {true, 1, true}, {true, 2, true}};
    for (const auto &c : cases) {
        if (c.running) {
            ASSERT_TRUE(portal.Start(c.version));
        }
        PortalKeys keys(client);
        EXPECT_EQ(keys.Offered(), c.offered) << c.running << " " << c.version;
        EXPECT_EQ(keys.Bind(win.hWnd, UM_OPEN_SEND, SEND_KEY, "打开发送窗口"), c.offered);
        portal.Stop();
    }
}

TEST_F(PortalKeysTest, OneBindSendsTheKeysAndAnActivatedKeyReachesItsWindow) {
    ASSERT_TRUE(portal.Start(2));
    PortalKeys keys(client);
    ASSERT_TRUE(keys.Bind(win.hWnd, UM_OPEN_SEND, SEND_KEY, "打开发送窗口"));
    ASSERT_TRUE(keys.Bind(win.hWnd, UM_SHOW_RECEIVED, RECV_KEY, "显示收到的消息"));
    ASSERT_TRUE(PumpUntil([&] { return !portal.Binds().empty(); }));
    Bound bound = portal.Binds().front();
    EXPECT_EQ(bound.signature, "oa(sa{sv})sa{sv}");
    ASSERT_EQ(bound.keys.size(), 2u);
    const BoundKey expected[] = {
        {QString("hotkey-%1").arg(UM_SHOW_RECEIVED), "显示收到的消息", "CTRL+ALT+r"},
        {QString("hotkey-%1").arg(UM_OPEN_SEND), "打开发送窗口", "CTRL+ALT+s"},
    };
    for (const BoundKey &e : expected) {
        auto it = std::find_if(bound.keys.begin(), bound.keys.end(),
                               [&](const BoundKey &k) { return k.id == e.id; });
        ASSERT_NE(it, bound.keys.end()) << e.id.toStdString();
        EXPECT_EQ(it->description, e.description);
        EXPECT_EQ(it->trigger, e.trigger);
    }

    // Another session's key and an unknown id are not ours; the signals come in order.
    portal.Activate(bound.session + "x", expected[1].id);
    portal.Activate(bound.session, "hotkey-1");
    portal.Activate(bound.session, expected[1].id);
    ASSERT_TRUE(PumpUntil([&] { return !win.keys.empty(); }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(win.keys, std::vector<WPARAM>{UM_OPEN_SEND});
    EXPECT_EQ(portal.Binds().size(), 1u); // both keys went in the one session
}

// A session binds once: a changed key closes it and binds every key in a new one; an
// activation of the old one is stale. Without keys the session goes and nothing is bound.
TEST_F(PortalKeysTest, AChangedKeyBindsAllInANewSessionAndNoneClosesIt) {
    ASSERT_TRUE(portal.Start(1));
    PortalKeys keys(client);
    ASSERT_TRUE(keys.Bind(win.hWnd, UM_OPEN_SEND, SEND_KEY, "打开发送窗口"));
    ASSERT_TRUE(keys.Bind(win.hWnd, UM_SHOW_RECEIVED, RECV_KEY, "显示收到的消息"));
    ASSERT_TRUE(PumpUntil([&] { return portal.Binds().size() == 1; }));
    QString first = portal.Binds()[0].session;

    ASSERT_TRUE(keys.Bind(win.hWnd, UM_OPEN_SEND, SEND_KEY, "打开发送窗口")); // unchanged
    ASSERT_TRUE(
        keys.Bind(win.hWnd, UM_SHOW_RECEIVED, PortalTrigger(MOD_SHIFT, VK_F1), "显示收到的消息"));
    ASSERT_TRUE(PumpUntil([&] { return portal.Binds().size() == 2; }));
    Bound second = portal.Binds()[1];
    EXPECT_NE(second.session, first);
    EXPECT_EQ(portal.Closed(), std::vector<QString>{first});
    ASSERT_EQ(second.keys.size(), 2u);
    for (const BoundKey &k : second.keys)
        EXPECT_EQ(k.trigger,
                  k.id == QString("hotkey-%1").arg(UM_OPEN_SEND) ? "CTRL+ALT+s" : "SHIFT+F1");

    portal.Activate(first, QString("hotkey-%1").arg(UM_OPEN_SEND));
    portal.Activate(second.session, QString("hotkey-%1").arg(UM_SHOW_RECEIVED));
    ASSERT_TRUE(PumpUntil([&] { return !win.keys.empty(); }));
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(win.keys, std::vector<WPARAM>{UM_SHOW_RECEIVED});

    EXPECT_TRUE(keys.Unbind(win.hWnd, UM_OPEN_SEND));
    EXPECT_TRUE(keys.Unbind(win.hWnd, UM_SHOW_RECEIVED));
    EXPECT_FALSE(keys.Unbind(win.hWnd, UM_SHOW_RECEIVED));
    ASSERT_TRUE(PumpUntil([&] { return portal.Closed().size() == 2; }));
    EXPECT_EQ(portal.Closed()[1], second.session);
    PumpUntil([] { return false; }, 50);
    EXPECT_EQ(portal.Binds().size(), 2u);
}

namespace {
class PortalLogDlgTest : public setuptest::SetupFixture {
protected:
    FakePortal portal{Connect("portalkeys-desktop")};
};
} // namespace

// With the desktop's portal offering keys, the detail dialog's box is the setting as on
// X11; the same dialog says "none" where no portal offers them (logdlg_test).
TEST_F(PortalLogDlgTest, WithThePortalsKeysTheHotkeyBoxIsTheSetting) {
    ASSERT_FALSE(Bus().address.empty());
    ASSERT_TRUE(portal.Start(1));
    ASSERT_TRUE(HotKeysOffered());
    cfg->HotKeyCheck = 0;
    LogDlg dlg(*cfg, host);
    ASSERT_TRUE(dlg.CreateModeless());
    EXPECT_EQ(Text(dlg, LOG_HOTKEY), "启用热键 (Ctrl+Alt+S,R)");
    EXPECT_TRUE(IsWindowEnabled(dlg.GetItem(LOG_HOTKEY)));
    ButtonClick(dlg.GetItem(LOG_HOTKEY));
    Command(dlg, IDOK);
    EXPECT_EQ(cfg->HotKeyCheck, 1);
    portal.Stop();
}

// The notifier against a fake notification server on a private session bus: the inline
// reply offered only where the server lists it and a hook takes it, and a reply typed in
// a notification reaching the hook for that notification's sender only.
#include "notify/notifier.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "../support/privatebus.h"
#include "guitest.h"

namespace {
const char *const SERVICE = "org.freedesktop.Notifications";
const char *const PATH = "/org/freedesktop/Notifications";

// Turns the event loop in slices of up to 5 ms until cond holds or ms has passed. Without this
// loop no queued call or bus signal reaches objects on the test's thread. The condition is asked
// once more at the end, so one met in the last round still counts as met.
template <class F> bool PumpUntil(F cond, int ms = 5000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return cond();
}

// The session bus of the whole program, the notifier's too.
PrivateBus &Bus() {
    static PrivateBus bus("notifier");
    // Runs once, after the bus above has an address to give. It has to come before the first use
    // of the session bus in the process, for Qt keeps that connection once it is made; the tests
    // therefore call Bus() before they build a Notifier.
    static bool set = setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1) == 0;
    (void)set;
    return bus;
}

struct Notified {
    uint id = 0;
    QString summary;
    QStringList actions;
};

// Numbers its notifications from 1 and records what each showed; answers on a thread of
// its own, for the notifier asks the capabilities with a blocking call.
class FakeNotifications : public QDBusVirtualObject {
public:
    FakeNotifications(QDBusConnection bus, QStringList capabilities)
        : bus(std::move(bus)), capabilities(std::move(capabilities)) {
        thread.start();
        moveToThread(&thread);
        // The bus registration runs on the server's thread, and the constructor waits for it. Once
        // it returns, "started" is final and can be read without a lock.
        QMetaObject::invokeMethod(
            this,
            [this] {
                started = this->bus.registerVirtualObject(PATH, this) &&
                          this->bus.registerService(SERVICE);
            },
            Qt::BlockingQueuedConnection);
    }
    ~FakeNotifications() override {
        // The name and path are given back while the thread's event loop still runs, for a
        // blocking call into a stopped thread would never return. Only then is the loop ended and
        // waited for, so no handler can touch the members as they are destroyed. The next server
        // can then claim the same name.
        QMetaObject::invokeMethod(
            this,
            [this] {
                bus.unregisterService(SERVICE);
                bus.unregisterObject(PATH);
            },
            Qt::BlockingQueuedConnection);
        thread.quit();
        thread.wait();
    }

    std::vector<Notified> Shown() {
        // Notify fills the list on the server's thread while the test polls from its own, hence
        // the lock and a returned copy rather than a reference.
        std::lock_guard lock(mutex);
        return shown;
    }
    void Replied(uint id, const QString &text) {
        QDBusMessage signal = QDBusMessage::createSignal(PATH, SERVICE, "NotificationReplied")
                              << id << text;
        bus.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &) override {
        const QList<QVariant> args = m.arguments();
        if (m.member() == "GetCapabilities") {
            bus.send(m.createReply(capabilities));
        } else if (m.member() == "Notify" && args.size() == 8) {
            std::lock_guard lock(mutex);
            // A nonzero second argument names a notification to replace, and its number is kept.
            // Otherwise the number is the count so far plus one: with two entries recorded, the
            // next gets 3. A replacement is appended as well, so the list counts calls.
            uint id = args[1].toUInt() ? args[1].toUInt() : uint(shown.size() + 1);
            shown.push_back({id, args[3].toString(), args[5].toStringList()});
            bus.send(m.createReply(id));
        } else if (m.member() == "CloseNotification") {
            bus.send(m.createReply());
        } else {
            // False makes Qt answer the caller with a D-Bus error, so an unexpected call, or a
            // Notify without its eight arguments, does not pass silently.
            return false;
        }
        return true;
    }

    bool started = false;

private:
    QDBusConnection bus;
    QStringList capabilities;
    QThread thread;
    std::mutex mutex;
    std::vector<Notified> shown;
};

QDBusConnection ServerConnection() {
    static int count = 0;
    // connectToBus hands back the existing connection when a name is used again, so the counter
    // gives each server one of its own.
    return QDBusConnection::connectToBus(QString::fromStdString(Bus().address),
                                         QString("notifier-server-%1").arg(++count));
}

const Notifier::SenderKey BO = Notifier::KeyOf(0x0100007F, 0x7909);
const Notifier::SenderKey LI = Notifier::KeyOf(0x0200007F, 0x7909);

} // namespace

TEST(NotifierTest, TheInlineReplyIsOfferedWhereTheServerListsItAndAHookTakesIt) {
    ASSERT_FALSE(Bus().address.empty()) << "dbus-daemon did not start";
    const struct {
        const char *name;
        QStringList capabilities;
        bool hook, offered;
    } cases[] = {
        {"listed, hook set", {"actions", "body", "inline-reply"}, true, true},
        {"not listed", {"actions", "body", "body-markup"}, true, false},
        {"listed, no hook", {"actions", "inline-reply"}, false, false},
        {"no capabilities at all", {}, true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the notifier, so the server is on the bus when the notifier comes up and
        // is still there when the notifier is destroyed.
        FakeNotifications server(ServerConnection(), c.capabilities);
        ASSERT_TRUE(server.started);
        Notifier::Hooks hooks;
        hooks.open = [](Notifier::SenderKey) {};
        hooks.reply = [](Notifier::SenderKey) {};
        if (c.hook)
            hooks.inlineReply = [](Notifier::SenderKey, const std::string &) {};
        Notifier notifier(std::move(hooks));
        notifier.Add(BO, "Bo", "lunch?");
        ASSERT_TRUE(PumpUntil([&] { return server.Shown().size() == 1; }));
        QStringList actions = server.Shown()[0].actions;
        // The list is flat, a key followed by its label, so the first four strings are two
        // actions. They are expected in every case, whatever the server lists.
        EXPECT_EQ(actions.mid(0, 4), QStringList({"default", "打开", "reply", "回复"}));
        EXPECT_EQ(actions.contains("inline-reply"), c.offered) << actions.join(",").toStdString();
        if (c.offered) {
            EXPECT_EQ(actions.mid(4), QStringList({"inline-reply", "回复"}));
        }
    }
}

// A reply goes to the sender whose notification it was typed in; one for a number the
// notifier did not show, for a transfer's notification, or without text, goes nowhere.
TEST(NotifierTest, AReplyTypedInANotificationReachesTheHookForItsSenderOnly) {
    ASSERT_FALSE(Bus().address.empty()) << "dbus-daemon did not start";
    FakeNotifications server(ServerConnection(), {"actions", "body", "inline-reply"});
    ASSERT_TRUE(server.started);
    std::vector<std::pair<Notifier::SenderKey, std::string>> replies;
    Notifier::Hooks hooks;
    // The hook writes to "replies" by reference; the vector stands before the notifier and so
    // outlives it.
    hooks.inlineReply = [&](Notifier::SenderKey sender, const std::string &text) {
        replies.emplace_back(sender, text);
    };
    hooks.openTransfer = [](Notifier::TransferKey) {};
    Notifier notifier(std::move(hooks));
    notifier.Add(BO, "Bo", "lunch?");
    notifier.Add(LI, "Li", "在吗");
    notifier.AddTransfer(7, true, "Bo", "done");
    ASSERT_TRUE(PumpUntil([&] { return server.Shown().size() == 3; }));
    uint bo = 0, li = 0, transfer = 0;
    for (const Notified &n : server.Shown())
        (n.actions.contains("default") ? transfer : n.summary == "Bo" ? bo : li) = n.id;
    // hooks.open is unset here while openTransfer is set, so "default" marks the transfer's
    // notification alone. All three numbers must be found, or the replies below would be sent to
    // number 0.
    ASSERT_TRUE(bo && li && transfer);

    // The signals come in order: once the last two arrived, the first were seen too.
    server.Replied(99, "stray");
    server.Replied(transfer, "to a transfer");
    server.Replied(bo, "");
    server.Replied(li, "好的，马上到");
    server.Replied(bo, "ok");
    // Five signals went out and two may pass. One let through wrongly would stand ahead of them in
    // the list and fail the exact comparison below.
    ASSERT_TRUE(PumpUntil([&] { return replies.size() >= 2; }));
    using Reply = std::pair<Notifier::SenderKey, std::string>;
    EXPECT_EQ(replies, (std::vector<Reply>{{LI, "好的，马上到"}, {BO, "ok"}}));
}

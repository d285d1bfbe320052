/*
 * Keeps one desktop notification per sender or transfer window in step with the notification
 * server on the session bus. Adding stores the newest text in the shown map and goes through Put
 * to Send, whose asynchronous answer brings the number that later replacements, closes and signals
 * rely on. While that answer is outstanding, further changes to the entry are only marked and go
 * out together afterwards. Signals from the server are matched to an entry by its number and
 * passed on to the hooks.
 */
#include "notify/notifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>
#include <iterator>

#include "notify/notifytext.h"
#include "platform/uitext.h"

namespace {
const char *const SERVICE = "org.freedesktop.Notifications";
const char *const PATH = "/org/freedesktop/Notifications";
const char *const IFACE = "org.freedesktop.Notifications";
// Bounds both the blocking capability question and the wait for the answer to a Notify call.
constexpr int CALL_TIMEOUT_MSEC = 2000;

QDBusMessage Call(const char *method) {
    return QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, method);
}
} // namespace

Notifier::Notifier(Hooks hooks) : hooks(std::move(hooks)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // These connections are made by signature text, so the slots must keep exactly these parameter
    // types. The signals also arrive for notifications of other programs, which FindById filters
    // out.
    bus.connect(SERVICE, PATH, IFACE, "ActionInvoked", this, SLOT(OnAction(uint, QString)));
    bus.connect(SERVICE, PATH, IFACE, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
    bus.connect(SERVICE, PATH, IFACE, "NotificationReplied", this, SLOT(OnReplied(uint, QString)));
}

Notifier::~Notifier() {
    CloseAll();
}

bool Notifier::CanInlineReply() {
    if (inlineReply < 0) {
        // This blocks the calling thread for up to two seconds, so the outcome is kept: an error,
        // a timeout or an empty answer stores 0 and the question is not put again.
        QDBusMessage reply = QDBusConnection::sessionBus().call(Call("GetCapabilities"),
                                                                QDBus::Block, CALL_TIMEOUT_MSEC);
        inlineReply = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      reply.arguments().first().toStringList().contains("inline-reply");
    }
    return inlineReply > 0;
}

void Notifier::Add(SenderKey sender, const std::string &summary, const std::string &body) {
    // Leaving before the map is touched avoids an entry that no server would ever number.
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    Key key{false, sender};
    Shown &s = shown[key];
    s.count++;
    s.summary = summary;
    s.body = body;
    Put(key, s);
}

void Notifier::AddTransfer(TransferKey transfer, bool ok, const std::string &summary,
                           const std::string &body) {
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    Key key{true, transfer};
    Shown &s = shown[key];
    s.count = 1;
    s.summary = summary;
    s.body = body;
    s.category = ok ? "transfer.complete" : "transfer.error";
    Put(key, s);
}

void Notifier::Put(Key key, Shown &s) {
    // Three quick messages make one call with count 1, then only raise the count to 3 and set
    // stale. If the answer brings number 7, a single further call replaces notification 7 with the
    // text for 3 messages.
    if (s.pending) {
        s.stale = true; // sent again with the server's number once it answered
        return;
    }
    Send(key, s);
}

void Notifier::Send(Key key, Shown &s) {
    // The list alternates an action's key and its label. The keys must match the strings compared
    // in OnAction, while a typed reply comes back through OnReplied instead.
    QStringList actions;
    if (key.transfer) {
        if (hooks.openTransfer)
            actions << "default" << UiText("打开");
    } else {
        if (hooks.open)
            actions << "default" << UiText("打开");
        if (hooks.reply)
            actions << "reply" << UiText("回复");
        if (hooks.inlineReply && CanInlineReply())
            actions << "inline-reply" << UiText("回复");
    }
    QVariantMap hints{{"category", QString::fromLatin1(s.category)}, {"desktop-entry", "quill"}};
    std::string body = key.transfer ? s.body : CountedBody(s.count, s.body);
    QDBusMessage call = Call("Notify");
    // An id of 0 asks for a new notification and any other replaces the one with that number; the
    // final -1 leaves the expiry time to the server.
    call << QString("Tessaly") << s.id << QString("quill") << QString::fromStdString(s.summary)
         << QString::fromStdString(body) << actions << hints << int(-1);
    s.pending = true;
    s.stale = false;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, CALL_TIMEOUT_MSEC), this);
    // The key is captured rather than the entry, because the entry may be erased before the answer
    // comes. With this as context, the callback cannot run after the notifier is destroyed.
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](auto *w) {
        w->deleteLater();
        auto it = shown.find(key);
        if (it == shown.end()) { // closed meanwhile: the one that arrived goes too
            QDBusPendingReply<uint> reply = *w;
            if (reply.isValid())
                QDBusConnection::sessionBus().asyncCall(Call("CloseNotification") << reply.value());
            return;
        }
        QDBusPendingReply<uint> reply = *w;
        it->second.pending = false;
        // After a failed call the entry keeps the number it had, so the next send still replaces
        // the right notification or, with 0, asks for a new one.
        if (reply.isValid())
            it->second.id = reply.value();
        if (it->second.stale)
            Send(key, it->second);
    });
}

void Notifier::Close(SenderKey sender) {
    Close(Key{false, sender});
}

void Notifier::CloseTransfer(TransferKey transfer) {
    Close(Key{true, transfer});
}

void Notifier::Close(Key key) {
    auto it = shown.find(key);
    if (it == shown.end())
        return;
    // Without a number there is nothing to close by yet; erasing the entry is what tells the
    // callback in Send to close a notification that arrives later.
    if (it->second.id)
        QDBusConnection::sessionBus().asyncCall(Call("CloseNotification") << it->second.id);
    shown.erase(it);
}

void Notifier::CloseMessages() {
    for (auto it = shown.begin(); it != shown.end();) {
        // Close erases the current element, so its successor is taken first; other iterators of a
        // map survive the erase.
        auto next = std::next(it);
        if (!it->first.transfer)
            Close(it->first);
        it = next;
    }
}

void Notifier::CloseAll() {
    while (!shown.empty())
        Close(shown.begin()->first);
}

bool Notifier::FindById(uint id, Key *key) const {
    for (const auto &[k, s] : shown) {
        // Entries still waiting for their first number all hold 0, so an id of 0 must not match
        // any of them.
        if (id && s.id == id) {
            *key = k;
            return true;
        }
    }
    return false;
}

void Notifier::OnAction(uint id, const QString &action) {
    Key key;
    if (!FindById(id, &key))
        return; // another program's
    if (key.transfer) {
        if (action == "default" && hooks.openTransfer)
            hooks.openTransfer(key.id);
    } else if (action == "default" && hooks.open) {
        hooks.open(key.id);
    } else if (action == "reply" && hooks.reply) {
        hooks.reply(key.id);
    }
}

void Notifier::OnClosed(uint id, uint) {
    Key key;
    // A close made by this class has already erased its entry, so the signal that follows it finds
    // nothing here.
    if (FindById(id, &key))
        shown.erase(key); // the next message starts a new one
}

void Notifier::OnReplied(uint id, const QString &text) {
    Key key;
    if (hooks.inlineReply && FindById(id, &key) && !key.transfer && !text.isEmpty())
        hooks.inlineReply(key.id, text.toStdString());
}

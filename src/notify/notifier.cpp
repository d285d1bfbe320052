#include "notify/notifier.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

#include "notify/notifytext.h"
#include "platform/uitext.h"

namespace {
const char *const SERVICE = "org.freedesktop.Notifications";
const char *const PATH = "/org/freedesktop/Notifications";
const char *const IFACE = "org.freedesktop.Notifications";
constexpr int CALL_TIMEOUT_MSEC = 2000;

QDBusMessage Call(const char *method) {
    return QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, method);
}
} // namespace

Notifier::Notifier(Hooks hooks) : hooks(std::move(hooks)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    bus.connect(SERVICE, PATH, IFACE, "ActionInvoked", this, SLOT(OnAction(uint, QString)));
    bus.connect(SERVICE, PATH, IFACE, "NotificationClosed", this, SLOT(OnClosed(uint, uint)));
    bus.connect(SERVICE, PATH, IFACE, "NotificationReplied", this, SLOT(OnReplied(uint, QString)));
}

Notifier::~Notifier() {
    CloseAll();
}

bool Notifier::CanInlineReply() {
    if (inlineReply < 0) {
        QDBusMessage reply = QDBusConnection::sessionBus().call(Call("GetCapabilities"),
                                                                QDBus::Block, CALL_TIMEOUT_MSEC);
        inlineReply = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                      reply.arguments().first().toStringList().contains("inline-reply");
    }
    return inlineReply > 0;
}

void Notifier::Add(SenderKey sender, const std::string &summary, const std::string &body) {
    if (!QDBusConnection::sessionBus().isConnected())
        return;
    Shown &s = shown[sender];
    s.count++;
    s.summary = summary;
    s.body = body;
    if (s.pending) {
        s.stale = true; // sent again with the server's number once it answered
        return;
    }
    Send(sender, s);
}

void Notifier::Send(SenderKey sender, Shown &s) {
    QStringList actions;
    if (hooks.open)
        actions << "default"
                << "打开";
    if (hooks.reply)
        actions << "reply"
                << "回复";
    if (hooks.inlineReply && CanInlineReply())
        actions << "inline-reply"
                << "回复";
    QVariantMap hints{{"category", "im.received"}, {"desktop-entry", "quill"}};
    QDBusMessage call = Call("Notify");
    call << QString("Tessaly") << s.id << QString("quill") << QString::fromStdString(s.summary)
         << QString::fromStdString(CountedBody(s.count, s.body)) << actions << hints << int(-1);
    s.pending = true;
    s.stale = false;
    auto *watcher = new QDBusPendingCallWatcher(
        QDBusConnection::sessionBus().asyncCall(call, CALL_TIMEOUT_MSEC), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, sender](auto *w) {
        w->deleteLater();
        auto it = shown.find(sender);
        if (it == shown.end()) { // closed meanwhile: the one that arrived goes too
            QDBusPendingReply<uint> reply = *w;
            if (reply.isValid())
                QDBusConnection::sessionBus().asyncCall(Call("CloseNotification") << reply.value());
            return;
        }
        QDBusPendingReply<uint> reply = *w;
        it->second.pending = false;
        if (reply.isValid())
            it->second.id = reply.value();
        if (it->second.stale)
            Send(sender, it->second);
    });
}

void Notifier::Close(SenderKey sender) {
    auto it = shown.find(sender);
    if (it == shown.end())
        return;
    if (it->second.id)
        QDBusConnection::sessionBus().asyncCall(Call("CloseNotification") << it->second.id);
    shown.erase(it);
}

void Notifier::CloseAll() {
    while (!shown.empty())
        Close(shown.begin()->first);
}

bool Notifier::FindById(uint id, SenderKey *sender) const {
    for (const auto &[key, s] : shown) {
        if (id && s.id == id) {
            *sender = key;
            return true;
        }
    }
    return false;
}

void Notifier::OnAction(uint id, const QString &key) {
    SenderKey sender;
    if (!FindById(id, &sender))
        return; // another program's
    if (key == "default" && hooks.open)
        hooks.open(sender);
    else if (key == "reply" && hooks.reply)
        hooks.reply(sender);
}

void Notifier::OnClosed(uint id, uint) {
    SenderKey sender;
    if (FindById(id, &sender))
        shown.erase(sender); // the next message starts a new one
}

void Notifier::OnReplied(uint id, const QString &text) {
    SenderKey sender;
    if (hooks.inlineReply && FindById(id, &sender) && !text.isEmpty())
        hooks.inlineReply(sender, text.toStdString());
}

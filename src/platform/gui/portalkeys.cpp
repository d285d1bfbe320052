/*
 * Turns registered (window, id) keys into shortcuts of the desktop portal, and the portal's
 * Activated signals back into WM_HOTKEY messages. Bind and Unbind change the key table and
 * schedule one Rebind, which closes the old session and asks for a new one. The answer to
 * CreateSession reaches OnResponse, which then sends the whole table with BindShortcuts. Each
 * request carries the generation it was made in, which tells late answers from current ones. All
 * of this needs a running Qt event loop.
 */
#include "platform/gui/portalkeys.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QTimer>

#include "platform/gui/hotkey.h"
#include "platform/gui/qtext.h"
#include "platform/loop/msgwindow.h"
#include "platform/loop/winpost.h"

namespace {
const char *const SERVICE = "org.freedesktop.portal.Desktop";
const char *const PATH = "/org/freedesktop/portal/desktop";
const char *const IFACE = "org.freedesktop.portal.GlobalShortcuts";
const char *const REQUEST_IFACE = "org.freedesktop.portal.Request";
constexpr int CALL_TIMEOUT_MSEC = 3000;

// One entry of BindShortcuts: (id, {description, preferred_trigger}).
struct Shortcut {
    QString id;
    QVariantMap info;
};

// Writes the D-Bus structure (sa{sv}), so a list of them becomes the a(sa{sv}) that BindShortcuts
// takes. The field order is part of that signature, and operator>> must read in the same order.
QDBusArgument &operator<<(QDBusArgument &arg, const Shortcut &s) {
    arg.beginStructure();
    arg << s.id << s.info;
    arg.endStructure();
    return arg;
}

const QDBusArgument &operator>>(const QDBusArgument &arg, Shortcut &s) {
    arg.beginStructure();
    arg >> s.id >> s.info;
    arg.endStructure();
    return arg;
}
} // namespace

Q_DECLARE_METATYPE(Shortcut)

PortalKeys::PortalKeys(QDBusConnection bus_) : bus(std::move(bus_)) {
    // QtDBus can put the shortcut list into a message only after both the element and the list
    // type are registered.
    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<QList<Shortcut>>();
    // Every session's keys arrive by this one signal; OnActivated keeps the bound one's.
    if (bus.isConnected())
        bus.connect(SERVICE, PATH, IFACE, "Activated", this, SLOT(OnActivated(QDBusMessage)));
}

PortalKeys::~PortalKeys() {
    CloseSession(session);
}

bool PortalKeys::Offered() {
    // The no is stored before asking, so a missing bus, an error reply or a timeout also counts as
    // the lasting answer. The first call can block for up to 3000 ms.
    if (offered < 0) {
        offered = 0;
        if (bus.isConnected()) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                SERVICE, PATH, "org.freedesktop.DBus.Properties", "Get");
            get << QString(IFACE) << QString("version");
            QDBusMessage reply = bus.call(get, QDBus::Block, CALL_TIMEOUT_MSEC);
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                offered = reply.arguments().first().value<QDBusVariant>().variant().toUInt() >= 1;
        }
    }
    return offered > 0;
}

bool PortalKeys::Bind(HWND h, int id, const std::string &trigger, const std::string &description) {
    if (!Offered() || !IsWindow(h))
        return false;
    Key key{trigger, description};
    auto it = keys.find({h, id});
    // An unchanged key keeps the running session; a rebind would close it and could make the
    // portal ask the user again.
    if (it != keys.end() && it->second.trigger == trigger && it->second.description == description)
        return true;
    keys[{h, id}] = key;
    Schedule();
    return true;
}

bool PortalKeys::Unbind(HWND h, int id) {
    if (!keys.erase({h, id}))
        return false;
    Schedule();
    return true;
}

void PortalKeys::Schedule() {
    // The old flag comes back from exchange: of three changes in one turn, the first starts the
    // timer and the other two return here.
    if (std::exchange(scheduled, true))
        return;
    QTimer::singleShot(0, this, [this] {
        scheduled = false;
        Rebind();
    });
}

// A session's shortcuts are bound once: a change closes it and binds all in a new one.
void PortalKeys::Rebind() {
    // Counted up before anything is sent, so a CreateSession answer still under way is recognised
    // as older in OnResponse.
    generation++;
    CloseSession(std::exchange(session, QString()));
    // Keys of windows destroyed without Unbind drop out here.
    for (auto it = keys.begin(); it != keys.end();)
        it = IsWindow(it->first.first) ? std::next(it) : keys.erase(it);
    if (keys.empty())
        return;
    // Ask draws its own number from the same counter: from 0, the session gets quill1 and the
    // request quill2.
    QString token = QString("quill%1").arg(++tokens);
    Ask(Step::Create, "CreateSession", {}, {{"session_handle_token", token}});
}

void PortalKeys::Ask(Step step, const char *method, QList<QVariant> args, QVariantMap options) {
    QString token = QString("quill%1").arg(++tokens);
    options["handle_token"] = token;
    // The portal names the request after the caller's unique name: ":1.42" -> "1_42".
    QString sender = bus.baseService().mid(1).replace('.', '_');
    // For sender 1_42 and token quill2 the path ends in request/1_42/quill2. It must match the
    // portal's own rule exactly, or Response is never received.
    QString request = QString("%1/request/%2/%3").arg(PATH, sender, token);
    bus.connect(SERVICE, request, REQUEST_IFACE, "Response", this,
                SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    requests[request] = {step, generation};
    QDBusMessage call = QDBusMessage::createMethodCall(SERVICE, PATH, IFACE, method);
    args.append(options);
    call.setArguments(args);
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, CALL_TIMEOUT_MSEC), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, request](auto *w) {
        w->deleteLater();
        // A successful reply leaves the entry in place, since the result follows as Response. If
        // Response came first, erase returns 0 and nothing is disconnected twice.
        if (w->isError() && requests.erase(request)) // no answer is coming
            bus.disconnect(SERVICE, request, REQUEST_IFACE, "Response", this,
                           SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    });
}

void PortalKeys::OnResponse(uint response, const QVariantMap &results,
                            const QDBusMessage &message) {
    auto it = requests.find(message.path());
    if (it == requests.end())
        return;
    // Copied because erase invalidates the iterator.
    Request request = it->second;
    requests.erase(it);
    bus.disconnect(SERVICE, message.path(), REQUEST_IFACE, "Response", this,
                   SLOT(OnResponse(uint, QVariantMap, QDBusMessage)));
    if (response != 0 || request.step != Step::Create)
        return; // refused or cancelled by the user: no keys this time
    // The documents give the handle as a string, some portals send an object path.
    QVariant handle = results.value("session_handle");
    QString path = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                        : handle.toString();
    if (path.isEmpty())
        return;
    if (request.generation != generation) {
        CloseSession(path); // the keys changed meanwhile: a newer session is on its way
        return;
    }
    // Set before BindShortcuts is answered, so OnActivated accepts this session's keys from here
    // on.
    session = path;
    QList<Shortcut> shortcuts;
    for (const auto &[owner, key] : keys) {
        QVariantMap info{{"description", UiQs(key.description)}};
        if (!key.trigger.empty())
            info["preferred_trigger"] = QString::fromStdString(key.trigger);
        shortcuts.append({ShortcutId(owner.second), info});
    }
    // Ask appends the options map as the fourth argument, after session, shortcuts and parent
    // window.
    Ask(Step::Bind, "BindShortcuts",
        {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(shortcuts), QString()},
        {});
}

// (session o, shortcut s, timestamp t, options a{sv})
void PortalKeys::OnActivated(const QDBusMessage &message) {
    const QList<QVariant> args = message.arguments();
    if (session.isEmpty() || args.size() < 2 || args[0].value<QDBusObjectPath>().path() != session)
        return;
    QString shortcut = args[1].toString();
    for (const auto &[owner, key] : keys)
        if (ShortcutId(owner.second) == shortcut)
            PostWinMessage(owner.first, WM_HOTKEY, WPARAM(owner.second), 0);
}

// Sends Close without waiting for a reply, so neither Rebind nor the destructor blocks on the
// portal.
void PortalKeys::CloseSession(const QString &path) {
    if (path.isEmpty())
        return;
    bus.asyncCall(
        QDBusMessage::createMethodCall(SERVICE, path, "org.freedesktop.portal.Session", "Close"));
}

// The portal keeps the user's choice by this name from run to run.
QString PortalKeys::ShortcutId(int id) {
    return QString("hotkey-%1").arg(id);
}

PortalKeys &DesktopPortalKeys() {
    // Never deleted, so its destructor does not run during static destruction at exit.
    static auto *keys = new PortalKeys(QDBusConnection::sessionBus());
    return *keys;
}

// Modifiers come out in the order of the table below, whatever their bit values: MOD_SHIFT |
// MOD_CONTROL with VK_F1 + 4 gives "CTRL+SHIFT+F5". With no modifier the key stands alone.
std::string PortalTrigger(UINT modifiers, UINT vk) {
    std::string key;
    if (vk >= 'A' && vk <= 'Z')
        key = char(vk - 'A' + 'a');
    else if (vk >= '0' && vk <= '9')
        key = char(vk);
    else if (vk >= VK_F1 && vk <= VK_F12)
        key = "F" + std::to_string(vk - VK_F1 + 1);
    else
        return {};
    std::string trigger;
    const std::pair<UINT, const char *> names[] = {
        {MOD_CONTROL, "CTRL"}, {MOD_ALT, "ALT"}, {MOD_SHIFT, "SHIFT"}, {MOD_WIN, "LOGO"}};
    for (const auto &[mod, name] : names)
        if (modifiers & mod)
            trigger += std::string(name) + "+";
    return trigger + key;
}

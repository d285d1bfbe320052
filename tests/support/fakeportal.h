#pragma once
// A desktop portal's global shortcuts as the documents describe them, for tests: requests
// answered by Response on the request's path named after the caller, sessions that bind
// once and can be closed, Activated sent on demand. A window test drives it through its
// methods; a lab program puts it on a bus, where a test drives it with gdbus through the
// interface net.brennick.test.FakePortal (Bound() -> as "id|description|trigger" of the
// last bind, Activate(s id) for the last bound session).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

constexpr const char *FAKE_PORTAL = "org.freedesktop.portal.Desktop";
constexpr const char *FAKE_PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char *FAKE_PORTAL_KEYS = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char *FAKE_PORTAL_TEST = "net.brennick.test.FakePortal";

struct BoundKey {
    QString id, description, trigger;
};
struct Bound {
    QString session, signature;
    std::vector<BoundKey> keys;
};

// It answers on a thread of its own, so a blocking call of the test's thread to it (the
// probe) does not wait on the test's loop.
class FakePortal : public QDBusVirtualObject {
public:
    explicit FakePortal(QDBusConnection bus) : bus(std::move(bus)) {
        thread.start();
        moveToThread(&thread);
    }
    ~FakePortal() override {
        Stop();
        thread.quit();
        thread.wait();
    }

    // version 0: the portal runs but offers no global shortcuts.
    // Registered from its own thread, where the bus's helpers for it must live.
    bool Start(unsigned version_) {
        version = version_;
        bool ok = false;
        QMetaObject::invokeMethod(
            this,
            [&] {
                ok = bus.registerVirtualObject(FAKE_PORTAL_PATH, this, QDBusConnection::SubPath) &&
                     bus.registerService(FAKE_PORTAL);
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }
    void Stop() {
        QMetaObject::invokeMethod(
            this,
            [&] {
                bus.unregisterService(FAKE_PORTAL);
                bus.unregisterObject(FAKE_PORTAL_PATH, QDBusConnection::UnregisterTree);
            },
            Qt::BlockingQueuedConnection);
    }

    std::vector<Bound> Binds() {
        std::lock_guard lock(mutex);
        return binds;
    }
    std::vector<QString> Closed() {
        std::lock_guard lock(mutex);
        return closed;
    }
    void Activate(const QString &session, const QString &id) {
        QDBusMessage signal =
            QDBusMessage::createSignal(FAKE_PORTAL_PATH, FAKE_PORTAL_KEYS, "Activated");
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1000)
               << QVariantMap();
        bus.send(signal);
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &) override {
        const QList<QVariant> args = m.arguments();
        if (m.member() == "Get" && m.interface() == "org.freedesktop.DBus.Properties") {
            if (version == 0 || args.value(0).toString() != FAKE_PORTAL_KEYS)
                bus.send(m.createErrorReply("org.freedesktop.DBus.Error.UnknownInterface",
                                            "no such interface"));
            else
                bus.send(m.createReply(QVariant::fromValue(QDBusVariant(version.load()))));
        } else if (m.member() == "CreateSession" && m.interface() == FAKE_PORTAL_KEYS) {
            QVariantMap options = qdbus_cast<QVariantMap>(args.value(0));
            QString session = Path("session", m, options.value("session_handle_token"));
            Answer(m, options, {{"session_handle", session}});
        } else if (m.member() == "BindShortcuts" && m.interface() == FAKE_PORTAL_KEYS) {
            Bound bound{args.value(0).value<QDBusObjectPath>().path(), m.signature(), {}};
            const auto list = args.value(1).value<QDBusArgument>();
            list.beginArray();
            while (!list.atEnd()) {
                QString id;
                QVariantMap info;
                list.beginStructure();
                list >> id >> info;
                list.endStructure();
                bound.keys.push_back({id, info.value("description").toString(),
                                      info.value("preferred_trigger").toString()});
            }
            list.endArray();
            {
                std::lock_guard lock(mutex);
                binds.push_back(bound);
            }
            Answer(m, qdbus_cast<QVariantMap>(args.value(3)), {});
        } else if (m.member() == "Bound" && m.interface() == FAKE_PORTAL_TEST) {
            QStringList bound;
            std::vector<Bound> all = Binds();
            for (const BoundKey &k : all.empty() ? std::vector<BoundKey>{} : all.back().keys)
                bound << k.id + "|" + k.description + "|" + k.trigger;
            bus.send(m.createReply(bound));
        } else if (m.member() == "Activate" && m.interface() == FAKE_PORTAL_TEST) {
            std::vector<Bound> all = Binds();
            if (!all.empty())
                Activate(all.back().session, args.value(0).toString());
            bus.send(m.createReply());
        } else if (m.member() == "Close" && m.interface() == "org.freedesktop.portal.Session") {
            std::lock_guard lock(mutex);
            closed.push_back(m.path());
            bus.send(m.createReply());
        } else {
            return false;
        }
        return true;
    }

private:
    static QString Path(const char *kind, const QDBusMessage &m, const QVariant &token) {
        return QString("%1/%2/%3/%4")
            .arg(FAKE_PORTAL_PATH, kind, m.service().mid(1).replace('.', '_'), token.toString());
    }
    // The request's handle as the reply, then its Response.
    void Answer(const QDBusMessage &m, const QVariantMap &options, const QVariantMap &results) {
        QString request = Path("request", m, options.value("handle_token"));
        bus.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QDBusMessage response =
            QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
        response << uint(0) << results;
        bus.send(response);
    }

    QDBusConnection bus;
    QThread thread;
    std::atomic<unsigned> version = 0;
    std::mutex mutex;
    std::vector<Bound> binds;
    std::vector<QString> closed;
};

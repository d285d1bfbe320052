// The rows of the D-Bus Peers() call: what each field shows for a table of peers, and
// the rows streamed without maps going out as the very bytes QtDBus makes of the maps.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusServer>
#include <QDBusVirtualObject>

#include <dbus/dbus.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "../support/makepeer.h"
#include "../support/testfiles.h"
#include "net/packet.h"
#include "script/peermaps.h"

namespace {
// Fills a peer table and checks it from two sides: the value each field of a PeerMaps() row holds,
// and the bytes a D-Bus client gets for those rows. For the second, RowsObject answers on a
// private server in the test's thread while Call() asks from another thread through libdbus, below
// QtDBus. The lists hold plain pointers to peers owned by a vector beside them, so each test
// empties its list before that vector goes.
TEST(PeerMaps, FieldsOfEachPeer) {
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    struct Expect {
        const char *user, *host, *nick, *group, *address;
        quint16 port;
        quint32 status;
    } cases[] = {
        {"amy", "pc1", "Amy", "Dev", "10.0.0.1", 2425, OPT_ABSENT},
        // GBK wire bytes of 李 and 开发; an invalid byte reads as the replacement character.
        {"li", "pc2", "\xC0\xEE", "\xBF\xAA\xB7\xA2", "192.168.1.20", 2426, OPT_CAN_ENCRYPT},
        {"x", "pc3", "", "\xFF", "10.0.0.3", 1, 0},
    };
    std::vector<std::unique_ptr<Peer>> owned;
    for (const Expect &c : cases) {
        auto p = std::make_unique<Peer>();
        FillPeer(p.get(), {c.user, c.host, c.nick, c.group, c.address, 10, c.status, c.port});
        ASSERT_TRUE(peers.Add(p.get()));
        owned.push_back(std::move(p));
    }
    QList<QVariantMap> rows = PeerMaps(peers, nullptr);
    ASSERT_EQ(rows.size(), 3);
    const QString want[][5] = {
        {"amy", "pc1", "Amy", "Dev", "10.0.0.1"},
        {"li", "pc2", QString::fromUtf8("李"), QString::fromUtf8("开发"), "192.168.1.20"},
        {"x", "pc3", "", QString::fromUtf8("\xEF\xBF\xBD"), "10.0.0.3"},
    };
    for (int i = 0; i < 3; i++) {
        const QVariantMap &r = rows[i];
        EXPECT_EQ(r.value("user").toString(), want[i][0]);
        EXPECT_EQ(r.value("host").toString(), want[i][1]);
        EXPECT_EQ(r.value("nick").toString(), want[i][2]);
        EXPECT_EQ(r.value("group").toString(), want[i][3]);
        EXPECT_EQ(r.value("address").toString(), want[i][4]);
        EXPECT_EQ(r.value("port"), QVariant::fromValue(cases[i].port));
        EXPECT_EQ(r.value("status"), QVariant::fromValue(cases[i].status));
        EXPECT_EQ(r.value("absent").toBool(), (cases[i].status & OPT_ABSENT) != 0);
        EXPECT_EQ(r.value("encrypt").toBool(), (cases[i].status & OPT_CAN_ENCRYPT) != 0);
        EXPECT_EQ(r.value("keyFingerprint"), QVariant(QString())); // no key held
        EXPECT_EQ(r.value("keyChanged"), QVariant(false));
        // The five texts, port, status, absent, encrypt and the two key fields make 11, so a field
        // added to the rows fails here until it gets its own check.
        EXPECT_EQ(r.size(), 11);
    }
    // The owning vector was declared after the list and is destroyed first; emptying the list here
    // leaves it no pointers to freed peers.
    while (peers.Count())
        peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
}

// Answers Maps with PeerMaps() and Streamed with PeerRows, as the program's two ways.
class RowsObject : public QDBusVirtualObject {
public:
    // Keeps only a reference and a pointer, so the list and the key store must outlive this
    // object.
    RowsObject(const PeerList &peers, const KeyTrust *trust) : peers(peers), trust(trust) {}
    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &call, const QDBusConnection &connection) override {
        // Any member name other than Maps takes the streamed way. PeerRows carries pointers, not
        // copies, so the peers must stay unchanged until the reply is written.
        QVariant rows = call.member() == "Maps" ? QVariant::fromValue(PeerMaps(peers, trust))
                                                : QVariant::fromValue(PeerRows{&peers, trust});
        return connection.send(call.createReply(rows));
    }

private:
    const PeerList &peers;
    const KeyTrust *trust;
};

struct Reply {
    std::string signature, body;
};

// A call over the connection; the reply's signature and body as they came.
Reply Call(DBusConnection *c, const char *member) {
    // No destination name: the connection goes straight to the server, with no bus between to
    // route by name.
    DBusMessage *call = dbus_message_new_method_call(nullptr, "/rows", "test.Rows", member);
    // Blocks this thread for up to 10 seconds, so another thread must be answering. An error or
    // timeout gives null, hence an empty Reply that fails the signature check.
    DBusMessage *reply = dbus_connection_send_with_reply_and_block(c, call, 10000, nullptr);
    dbus_message_unref(call);
    if (!reply)
        return {};
    Reply r;
    // The signature belongs to the message, so it is copied before the unref below.
    r.signature = dbus_message_get_signature(reply);
    char *wire = nullptr;
    int len = 0;
    dbus_message_marshal(reply, &wire, &len);
    std::string all(wire, size_t(len));
    dbus_free(wire);
    // The header's length field says where the body starts: 16 bytes, fields, padding to 8.
    std::uint32_t fields = 0, body = 0;
    std::memcpy(&body, all.data() + 4, 4); // written in this machine's byte order
    std::memcpy(&fields, all.data() + 12, 4);
    // With 45 bytes of fields, 16 + 45 = 61 rounds up to 64. Only the body is kept, since the
    // header holds serial numbers that differ between two replies.
    size_t start = (16 + size_t(fields) + 7) / 8 * 8;
    r.body = all.substr(start, body);
    dbus_message_unref(reply);
    return r;
}

TEST(PeerMaps, StreamedRowsAreTheBytesOfTheMaps) {
    // QCoreApplication keeps referring to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "peermaps_test", *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    RegisterPeerRows();
    qDBusRegisterMetaType<QList<QVariantMap>>();

    // Names in GBK and one that does not read; a peer with a key that changed since it was
    // recorded, and one downgraded, so every field holds something.
    const PeerRow table[] = {
        {"amy", "pc1", "Amy", "Dev", "10.0.0.1", 10, OPT_ABSENT, 2425},
        {"li", "pc2", "\xC0\xEE", "\xBF\xAA\xB7\xA2", "192.168.1.20", 10, OPT_CAN_ENCRYPT, 2426},
        {"x", "pc3", "", "\xFF", "10.0.0.3", 10, 0, 1},
        {"old", "pc4", "\xC0\xEE", "", "10.0.0.4", 10, 0, 65535},
    };
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    std::vector<std::unique_ptr<Peer>> owned;
    for (const PeerRow &row : table) {
        owned.push_back(std::make_unique<Peer>());
        FillPeer(owned.back().get(), row);
        ASSERT_TRUE(peers.Add(owned.back().get()));
    }
    TempDir dir("quill-rows");
    KeyTrust trust((dir.Path() / "keys").string());
    KeyRecord first, second;
    // Two keys that differ in the modulus alone, enough for the store to tell them apart.
    first.key.assign(MIN_MODULUS, 0x5A);
    first.exponent = second.exponent = 0x10001;
    second.key.assign(MIN_MODULUS, 0xA5);
    Peer &li = *owned[1], &old = *owned[3];
    // The order matters: the first key has to be on record before the second can count as changed.
    ASSERT_EQ(trust.Check(li, first), KeyCheck::First);
    ASSERT_EQ(trust.Check(li, second), KeyCheck::Changed);
    li.pubKey = second;
    ASSERT_EQ(trust.Check(old, first), KeyCheck::First); // and it announces no encryption
    for (const QVariantMap &row : PeerMaps(peers, &trust)) {
        bool marked = row.value("user") == "li" || row.value("user") == "old";
        EXPECT_EQ(row.value("keyChanged").toBool(), marked)
            << row.value("user").toString().toStdString();
        EXPECT_EQ(row.value("keyFingerprint").toString().isEmpty(), !marked);
    }

    // The casts give both items one type, without which the list's type could not be deduced.
    for (const KeyTrust *t :
         {static_cast<const KeyTrust *>(nullptr), static_cast<const KeyTrust *>(&trust)}) {
        SCOPED_TRACE(t ? "with the key store" : "without one");
        RowsObject object(peers, t);
        QDBusServer server("unix:tmpdir=/tmp");
        ASSERT_TRUE(server.isConnected()) << server.lastError().message().toStdString();
        // The handler gets a const connection; the copy refers to the same one and allows the
        // registration. The path must match the one in Call().
        QObject::connect(&server, &QDBusServer::newConnection, [&](const QDBusConnection &c) {
            QDBusConnection(c).registerVirtualObject("/rows", &object);
        });
        std::string address = server.address().toStdString();
        Reply maps, streamed;
        std::atomic<bool> done = false;
        std::thread client([&] {
            // A private connection has to be closed before its last unref. If opening fails, both
            // replies stay empty and the flag is still set, so the loop below ends.
            if (DBusConnection *c = dbus_connection_open_private(address.c_str(), nullptr)) {
                maps = Call(c, "Maps");
                streamed = Call(c, "Streamed");
                dbus_connection_close(c);
                dbus_connection_unref(c);
            }
            done = true;
        });
        // The server answers from this thread's event loop; joining at once would leave the client
        // waiting until its timeout. The replies are read only after the join.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.join();
        EXPECT_EQ(maps.signature, "aa{sv}");
        EXPECT_EQ(streamed.signature, "aa{sv}");
        // At least 4 rows of 11 fields at 16 bytes, 704 in all, so two empty bodies cannot pass as
        // equal.
        EXPECT_GT(maps.body.size(), 4 * 11 * 16u);
        // A QVariantMap is walked in key order, absent, address, encrypt and so on to user, so the
        // streamed rows must write their fields in that order too.
        EXPECT_TRUE(streamed.body == maps.body);
    }
    while (peers.Count())
        peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
}

} // namespace

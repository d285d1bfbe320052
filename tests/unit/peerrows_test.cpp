// The rows of the D-Bus Peers() call: what each field shows for a table of peers, and the
// type the bus sees.
#include <QDBusMetaType>

#include <gtest/gtest.h>

#include "../support/makepeer.h"
#include "net/packet.h"
#include "script/peerrows.h"

namespace {
TEST(PeerRows, FieldsOfEachPeer) {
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
    PeerRows rows = MakePeerRows(peers, nullptr);
    ASSERT_EQ(rows.rows.size(), 3);
    const QString want[][5] = {
        {"amy", "pc1", "Amy", "Dev", "10.0.0.1"},
        {"li", "pc2", QString::fromUtf8("李"), QString::fromUtf8("开发"), "192.168.1.20"},
        {"x", "pc3", "", QString::fromUtf8("\xEF\xBF\xBD"), "10.0.0.3"},
    };
    for (int i = 0; i < 3; i++) {
        const PeerInfo &r = rows.rows[i];
        EXPECT_EQ(r.user, want[i][0]);
        EXPECT_EQ(r.host, want[i][1]);
        EXPECT_EQ(r.nick, want[i][2]);
        EXPECT_EQ(r.group, want[i][3]);
        EXPECT_EQ(r.address, want[i][4]);
        EXPECT_EQ(r.port, cases[i].port);
        EXPECT_EQ(r.status, cases[i].status);
        EXPECT_TRUE(r.keyFingerprint.isEmpty()); // no key held
        EXPECT_FALSE(r.keyChanged);
    }
    while (peers.Count())
        peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
}

// The bus sees the rows as an array of maps from names to variants, as a list of maps was.
TEST(PeerRows, GoOnTheBusAsAnArrayOfMaps) {
    qDBusRegisterMetaType<PeerRows>();
    EXPECT_STREQ(QDBusMetaType::typeToSignature(QMetaType::fromType<PeerRows>()), "aa{sv}");
}
} // namespace

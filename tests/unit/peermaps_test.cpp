// The rows of the D-Bus Peers() call: what each field shows for a table of peers.

#include <gtest/gtest.h>

#include "../support/makepeer.h"
#include "net/packet.h"
#include "script/peermaps.h"

namespace {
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
        EXPECT_EQ(r.size(), 11);
    }
    while (peers.Count())
        peers.Remove(peers.Item(PEER_VIEW_NAME, 0));
}

} // namespace

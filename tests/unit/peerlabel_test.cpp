/*
 * Checks the one-line label that describes a peer, built from its names, its absence mark and, if
 * the settings ask for it, its address. Plain field tables are turned into Peer records, labelled
 * under a given Cfg and compared with the exact text. The second half starts from a sender's
 * record and looks it up by address in a PeerList: a listed record of the same person supplies the
 * full label, anything else only the bare user and host.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

#include "net/packet.h"
#include "peers/peerlist.h"
#include "settings/cfg.h"
#include "settings/cfglabel.h"
#include "util/textutil.h"

namespace {

struct PeerFields {
    const char *nick;
    const char *user;
    const char *group;
    const char *host;
    bool absent;
    const char *ip;
    int port;
};

// Address and port are stored in network order, as the list compares them, while the tables give
// them in readable form.
Peer MakePeer(const PeerFields &f) {
    Peer p;
    CopyBounded(p.nickName, f.nick, MAX_NAMEBUF);
    CopyBounded(p.userName, f.user, MAX_NAMEBUF);
    CopyBounded(p.groupName, f.group, MAX_NAMEBUF);
    CopyBounded(p.hostName, f.host, MAX_NAMEBUF);
    p.status = f.absent ? OPT_ABSENT : 0;
    inet_pton(AF_INET, f.ip, &p.addr);
    p.portNo = htons(uint16_t(f.port));
    return p;
}

std::string Label(const Cfg &cfg, const Peer &p) {
    char out[MAX_PEERLABEL];
    MakePeerLabel(cfg, p, out);
    return out;
}

struct LabelCase {
    int nickNameCheck;
    int ipAddrCheck;
    PeerFields peer;
    const char *expected;
};

TEST(PeerLabel, Forms) {
    const LabelCase cases[] = {
        {2,
         1,
         {"Li", "li", "Sales", "PC7", true, "10.0.0.5", 2425},
         "Li[li] *(Sales/PC7/10.0.0.5)"},
        {1, 0, {"Li", "li", "Sales", "PC7", false, "10.0.0.5", 2425}, "Li (Sales/PC7)"},
        {0, 0, {"Li", "li", "Sales", "PC7", false, "10.0.0.5", 2425}, "li (Sales/PC7)"},
        // No nick name: the user name, in both nick name forms.
        {1, 0, {"", "li", "Sales", "PC7", false, "10.0.0.5", 2425}, "li (Sales/PC7)"},
        {2, 0, {"", "li", "Sales", "PC7", true, "10.0.0.5", 2425}, "li *(Sales/PC7)"},
        // No group: no slash before the host.
        {1, 0, {"Li", "li", "", "PC7", false, "10.0.0.5", 2425}, "Li (PC7)"},
        {1, 1, {"Li", "li", "", "PC7", false, "192.168.100.200", 2425}, "Li (PC7/192.168.100.200)"},
        // A hand-edited setting above 2 still means the nick name alone.
        {3, 0, {"Li", "li", "Sales", "PC7", false, "10.0.0.5", 2425}, "Li (Sales/PC7)"},
        // Wire text passes through as it is: 李 and 销售 in GBK.
        {2,
         0,
         {"\xC0\xEE", "li", "\xCF\xFA\xCA\xDB", "PC7", false, "10.0.0.5", 2425},
         "\xC0\xEE[li] (\xCF\xFA\xCA\xDB/PC7)"},
    };
    for (const LabelCase &c : cases) {
        // A new Cfg for each case keeps one row's settings from reaching the next.
        Cfg cfg(2425);
        cfg.NickNameCheck = c.nickNameCheck;
        cfg.IPAddrCheck = c.ipAddrCheck;
        EXPECT_EQ(Label(cfg, MakePeer(c.peer)), c.expected) << c.expected;
    }
}

// Four names of 49 bytes, the absence mark and a 15-character address make 219 bytes. The strict
// comparison below leaves room for the ending zero.
TEST(PeerLabel, LongestFormFits) {
    std::string name(49, 'n');
    Cfg cfg(2425);
    cfg.NickNameCheck = 2;
    cfg.IPAddrCheck = 1;
    Peer p = MakePeer(
        {name.c_str(), name.c_str(), name.c_str(), name.c_str(), true, "255.255.255.255", 65535});
    std::string expected = name + "[" + name + "] *(" + name + "/" + name + "/255.255.255.255)";
    EXPECT_EQ(Label(cfg, p), expected);
    EXPECT_LT(expected.size(), size_t(MAX_PEERLABEL));
}

// A list with address view holding Li (li on PC7) at 10.0.0.5:2425.
class PeerLabelByAddr : public ::testing::Test {
protected:
    void SetUp() override {
        cfg.NickNameCheck = 1;
        listed = MakePeer({"Li", "li", "Sales", "PC7", true, "10.0.0.5", 2425});
        ASSERT_TRUE(list.Add(&listed));
    }
    // Takes the record out while both still exist, so its reference is given back before it is
    // destroyed.
    void TearDown() override { list.Remove(&listed); }

    std::string ByAddr(const PeerList &l, const PeerFields &sender) {
        Peer p = MakePeer(sender);
        char out[MAX_PEERLABEL];
        MakePeerLabelByAddr(cfg, p, l, out);
        return out;
    }

    Cfg cfg{2425};
    Peer listed;
    // Declared after the record it points to, so it is destroyed first.
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
};

// The star, the nick name and the group can only come from the listed record, because the sender
// has none of them.
TEST_F(PeerLabelByAddr, ListedSamePersonGivesFullRecord) {
    // Names compare ignoring case; the sender's own fields beyond identity are ignored.
    EXPECT_EQ(ByAddr(list, {"", "LI", "", "pc7", false, "10.0.0.5", 2425}), "Li *(Sales/PC7)");
}

// A match needs address, port and both names together; if one differs, the listed nick name and
// group must not be shown for someone else.
TEST_F(PeerLabelByAddr, OtherwiseBareIdentity) {
    struct {
        PeerFields sender;
        const char *expected;
    } cases[] = {
        // Someone else now at the listed address.
        {{"", "wang", "", "PC9", false, "10.0.0.5", 2425}, "wang (PC9)"},
        // Same names at another port or address: not this record.
        {{"", "li", "", "PC7", false, "10.0.0.5", 2426}, "li (PC7)"},
        {{"", "li", "", "PC7", false, "10.0.0.6", 2425}, "li (PC7)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ByAddr(list, c.sender), c.expected) << c.expected;

    // The address setting applies to the bare form too.
    cfg.IPAddrCheck = 1;
    EXPECT_EQ(ByAddr(list, {"", "wang", "", "PC9", false, "10.0.0.5", 2425}),
              "wang (PC9/10.0.0.5)");
}

// The list does hold a matching record, but without the address view it cannot be looked up by
// address, so the label falls back.
TEST_F(PeerLabelByAddr, ListWithoutAddressViewGivesBareIdentity) {
    PeerList byName{PEER_VIEW_NAME};
    Peer other = MakePeer({"Li", "li", "Sales", "PC7", true, "10.0.0.5", 2425});
    ASSERT_TRUE(byName.Add(&other));
    EXPECT_EQ(ByAddr(byName, {"", "li", "", "PC7", false, "10.0.0.5", 2425}), "li (PC7)");
    // The record was declared after the list and is destroyed before it; without this the list
    // would briefly point to a dead record.
    byName.Remove(&other);
}

} // namespace

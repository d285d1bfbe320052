// The send list's order, cell texts, row marks and find match, over tables of peers.
#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/makepeer.h"
#include "net/packet.h"
#include "sending/peerorder.h"

namespace {
using namespace std::string_literals;

// Rows are built by bisecting each peer into place, as the send window does, and not by sorting.
// The order in which peers are handed in therefore matters wherever the comparison has no fixed
// answer.
class PeerOrderTest : public ::testing::Test {
protected:
    Peer *Add(const PeerRow &s) {
        // Further Add calls do not move this record, because a deque keeps references valid when
        // it grows at its end. The row vectors hold such pointers.
        Peer &p = store.emplace_back();
        FillPeer(&p, s);
        return &p;
    }
    // The rows a send window shows after inserting the peers one by one.
    std::vector<Peer *> Insert(const std::vector<Peer *> &peers, const SortKeys &keys) {
        std::vector<Peer *> rows;
        for (Peer *p : peers)
            rows.insert(rows.begin() + BisectPeer(rows, *p, keys), p);
        return rows;
    }
    std::vector<std::string> Names(const std::vector<Peer *> &peers, const SortKeys &keys) {
        std::vector<std::string> names;
        for (Peer *p : Insert(peers, keys))
            names.push_back(p->userName);
        return names;
    }
    std::deque<Peer> store;
};

TEST_F(PeerOrderTest, DefaultOrderByPriorityGroupAndSecondKey) {
    std::vector<Peer *> peers = {
        // Addresses that differ before the last octet: compared as numbers, 9.x < 10.x.
        Add({"dan", "h4", "", "Sales", "10.0.1.4"}),
        Add({"amy", "h1", "", "Dev", "10.2.0.1"}),
        Add({"bob", "h2", "", "", "9.200.0.9"}),
        Add({"cat", "h3", "", "Dev", "10.0.0.3", 30}), // raised: first
        Add({"eve", "h5", "", "Ops", "10.0.2.3"}),
        Add({"fay", "h6", "", "Sales", "10.0.0.1", 0}), // hidden priority: last
        Add({"zed", "h0", "", "Dev", "10.0.0.8", 10, OPT_SORT_LAST}),
    };
    struct Case {
        std::uint32_t sort;
        const char *own;
        std::vector<std::string> names;
    } cases[] = {
        // No own group: groups play no part.
        {SORT_BY_NAME, "", {"cat", "amy", "bob", "dan", "eve", "fay", "zed"}},
        {SORT_BY_NAME | SORT_FLAT, "Ops", {"cat", "amy", "bob", "dan", "eve", "fay", "zed"}},
        // Own group first, then the others by name, the one without a group last.
        {SORT_BY_NAME, "Sales", {"cat", "dan", "amy", "eve", "bob", "fay", "zed"}},
        // Inverted groups: the own group stays first, no group comes first among the rest.
        {SORT_BY_NAME | SORT_INVERT_GROUPS,
         "Sales",
         {"cat", "dan", "bob", "eve", "amy", "fay", "zed"}},
        {SORT_BY_ADDRESS | SORT_FLAT, "", {"cat", "bob", "dan", "eve", "amy", "fay", "zed"}},
        {SORT_BY_ADDRESS | SORT_FLAT | SORT_INVERT_SECOND,
         "",
         {"cat", "amy", "eve", "dan", "bob", "fay", "zed"}},
        // The whole order inverted, also the own group; sort-last peers stay at the bottom.
        {SORT_BY_NAME | SORT_INVERT_ALL,
         "Sales",
         {"fay", "bob", "eve", "amy", "dan", "cat", "zed"}},
        // Any other low byte sorts by name.
        {7, "", {"cat", "amy", "bob", "dan", "eve", "fay", "zed"}},
    };
    for (const Case &c : cases) {
        SortKeys keys;
        keys.sort = c.sort;
        keys.ownGroup = c.own;
        EXPECT_EQ(Names(peers, keys), c.names) << std::hex << c.sort << " own " << c.own;
    }
}

// Priorities and groups are equal here, so the second key alone decides. By name the texts are
// Bob, amy, u3 and Bob: "B" (0x42) is below "a" (0x61), which gives u1, u4, u2, u3, and folding
// case moves amy to the front. SORT_INVERT_SECOND turns the tie between equal hosts around as
// well, so u4 comes before u1.
TEST_F(PeerOrderTest, SecondKeys) {
    std::vector<Peer *> peers = {
        Add({"u1", "beta", "Bob", "", "10.0.0.3"}),
        Add({"u2", "Alpha", "amy", "", "10.0.0.2"}),
        Add({"u3", "alpha", "", "", "10.0.0.1"}), // display name u3
        Add({"u4", "beta", "Bob", "", "10.0.0.4"}),
    };
    struct Case {
        std::uint32_t sort;
        std::vector<std::string> names;
    } cases[] = {
        // Byte-wise: upper case before lower; equal display and host names go by user.
        {SORT_BY_NAME, {"u1", "u4", "u2", "u3"}},
        {SORT_BY_NAME | SORT_FOLD_CASE, {"u2", "u1", "u4", "u3"}},
        {SORT_BY_HOST, {"u2", "u3", "u1", "u4"}},
        // Folded hosts are equal: the address decides.
        {SORT_BY_HOST | SORT_FOLD_CASE, {"u3", "u2", "u1", "u4"}},
        {SORT_BY_HOST | SORT_INVERT_SECOND, {"u4", "u1", "u3", "u2"}},
    };
    for (const Case &c : cases) {
        SortKeys keys;
        keys.sort = c.sort;
        EXPECT_EQ(Names(peers, keys), c.names) << std::hex << c.sort;
    }
}

// Both directions answer -1, so this comparison is no strict ordering and must not be given to
// std::sort, which requires one. It suits bisecting, where a new peer lands before those with the
// same address.
TEST_F(PeerOrderTest, EqualAddressesNeverCompareEqual) {
    Peer *a = Add({"a", "h", "", "", "10.0.0.7"});
    Peer *b = Add({"b", "h", "", "", "10.0.0.7"});
    SortKeys keys;
    keys.sort = SORT_BY_ADDRESS;
    EXPECT_EQ(ComparePeers(*a, *b, keys), -1);
    EXPECT_EQ(ComparePeers(*b, *a, keys), -1); // the newcomer goes first
    // Sorting by the address column of the header must behave the same as the address sort key.
    keys.sort = 0;
    keys.sortItem = KIND_IPADDR;
    EXPECT_EQ(ComparePeers(*a, *b, keys), -1);
}

// Neither a column nor its direction moves the sort-last peer u0 from the bottom. u2 has no nick
// name and sorts by its user name, after Ann and Cy. In the absence column u2 and u3 tie, and the
// default order puts u2 first for its priority of 30. The priority column itself runs upwards,
// unlike the default order.
TEST_F(PeerOrderTest, HeaderSortsPerKind) {
    std::vector<Peer *> peers = {
        Add({"u1", "hc", "Cy", "G2", "10.0.0.3", 20, OPT_ABSENT}),
        Add({"u3", "ha", "Ann", "", "10.0.0.1", 10}),
        Add({"u2", "hb", "", "G1", "10.0.0.2", 30}),
        Add({"u0", "hz", "Zoe", "G0", "10.0.0.9", 10, OPT_SORT_LAST}),
    };
    struct Case {
        int kind;
        bool reverse;
        std::vector<std::string> names;
    } cases[] = {
        {KIND_NICKNAME, false, {"u3", "u1", "u2", "u0"}},
        {KIND_NICKNAME, true, {"u2", "u1", "u3", "u0"}},
        {KIND_ABSENCE, false, {"u2", "u3", "u1", "u0"}}, // ties: the default order
        {KIND_GROUP, false, {"u2", "u1", "u3", "u0"}},   // no group after every group
        {KIND_HOST, true, {"u1", "u2", "u3", "u0"}},
        {KIND_IPADDR, false, {"u3", "u2", "u1", "u0"}},
        {KIND_USER, false, {"u1", "u2", "u3", "u0"}},
        {KIND_PRIORITY, false, {"u3", "u1", "u2", "u0"}},
        {KIND_PRIORITY, true, {"u2", "u1", "u3", "u0"}},
    };
    for (const Case &c : cases) {
        SortKeys keys;
        keys.sortItem = c.kind;
        keys.reverse = c.reverse;
        EXPECT_EQ(Names(peers, keys), c.names) << c.kind << " " << c.reverse;
    }
}

// The address as its four octets in wire order: an order of its own, not the one under test.
std::vector<unsigned char> Octets(const Peer &p) {
    const auto *b = reinterpret_cast<const unsigned char *>(&p.addr);
    return {b, b + sizeof(p.addr)};
}

// Over every Sort value, header column and direction: sort-last peers are at the bottom,
// the rows are in order wherever the compared peers differ in address, and the address
// column orders them by their octets.
TEST_F(PeerOrderTest, EveryCombinationKeepsItsOrder) {
    std::vector<Peer *> peers;
    const char *groups[] = {"", "Dev", "dev", "Ops"};
    const char *nicks[] = {"", "Bo", "bo", "\xB0\xA1", "\xFF\xFF"}; // GBK and an invalid byte
    for (int i = 0; i < 24; i++) {
        char user[16], host[16], addr[16];
        snprintf(user, sizeof(user), "u%02d", (i * 7) % 24);
        snprintf(host, sizeof(host), "%c", "aAbB"[i % 4]);
        snprintf(addr, sizeof(addr), "10.0.%d.%d", i % 3, i % 5);
        std::uint32_t status = (i % 11 == 3 ? OPT_SORT_LAST : 0) | (i % 2 ? OPT_ABSENT : 0);
        Peer *p = Add({"", "", "", "", addr, 10 * (i % 4), status});
        snprintf(p->userName, sizeof(p->userName), "%s", user);
        snprintf(p->hostName, sizeof(p->hostName), "%s", host);
        snprintf(p->nickName, sizeof(p->nickName), "%s", nicks[i % 5]);
        snprintf(p->groupName, sizeof(p->groupName), "%s", groups[i % 4]);
        peers.push_back(p);
    }
    const std::uint32_t flags[] = {SORT_FLAT, SORT_FOLD_CASE, SORT_INVERT_ALL, SORT_INVERT_GROUPS,
                                   SORT_INVERT_SECOND};
    for (std::uint32_t low : {0u, 1u, 2u, 9u}) {
        for (unsigned mask = 0; mask < 32; mask++) {
            for (int kind = -1; kind < MAX_KIND; kind++) {
                for (bool reverse : {false, true}) {
                    SortKeys keys;
                    keys.sort = low;
                    for (int f = 0; f < 5; f++)
                        if (mask & (1u << f))
                            keys.sort |= flags[f];
                    keys.ownGroup = "Dev";
                    keys.sortItem = kind;
                    keys.reverse = reverse;
                    std::vector<Peer *> rows = Insert(peers, keys);
                    // A reload sorts once and must show what inserting gave; a change
                    // finds its row by bisection.
                    std::vector<Peer *> sorted = peers;
                    SortPeers(&sorted, keys);
                    ASSERT_EQ(sorted, rows) << std::hex << keys.sort << " kind " << std::dec << kind
                                            << " reverse " << reverse;
                    for (size_t i = 0; i < rows.size(); i++)
                        ASSERT_EQ(FindPeerRow(rows, *rows[i], keys), int(i))
                            << std::hex << keys.sort << " kind " << std::dec << kind;
                    auto last = std::find_if(rows.begin(), rows.end(),
                                             [](Peer *p) { return p->status & OPT_SORT_LAST; });
                    ASSERT_TRUE(std::all_of(last, rows.end(),
                                            [](Peer *p) { return p->status & OPT_SORT_LAST; }))
                        << std::hex << keys.sort << " " << kind;
                    for (size_t i = 0; i + 1 < rows.size(); i++) {
                        if (rows[i]->addr == rows[i + 1]->addr)
                            continue;
                        if (rows[i]->status & rows[i + 1]->status & OPT_SORT_LAST)
                            continue;
                        if (kind == KIND_IPADDR && !(rows[i + 1]->status & OPT_SORT_LAST)) {
                            ASSERT_EQ(Octets(*rows[i]) < Octets(*rows[i + 1]), !reverse)
                                << std::hex << keys.sort << " row " << std::dec << i;
                        }
                        ASSERT_LE(ComparePeers(*rows[i], *rows[i + 1], keys), 0)
                            << std::hex << keys.sort << " kind " << std::dec << kind << " row "
                            << i;
                    }
                }
            }
        }
    }
}

// A peer whose sort key changed since it was placed (the window is told after the
// change) is still found, and one that is not listed is not.
TEST_F(PeerOrderTest, FindsAChangedPeerAndNoStranger) {
    std::vector<Peer *> peers;
    for (const char *name : {"ann", "bob", "cat", "dan", "eve", "fay", "gus"})
        peers.push_back(Add({name, "h", "", "", "10.0.0.1"}));
    SortKeys keys;
    std::vector<Peer *> rows = Insert(peers, keys);
    snprintf(rows[1]->userName, sizeof(rows[1]->userName), "zed"); // bob, now last by name
    EXPECT_EQ(FindPeerRow(rows, *rows[1], keys), 1);
    snprintf(rows[5]->nickName, sizeof(rows[5]->nickName), "Al"); // fay, now first by name
    EXPECT_EQ(FindPeerRow(rows, *rows[5], keys), 5);
    Peer *stranger = Add({"cat", "h", "", "", "10.0.0.1"});
    EXPECT_EQ(FindPeerRow(rows, *stranger, keys), -1);
    EXPECT_EQ(FindPeerRow({}, *stranger, keys), -1);
}

// Clicks on the nick name column go forward, reverse, no column and forward again. The host column
// only switches between forward and reverse and never returns to the default order.
TEST(PeerOrder, HeaderClickCycle) {
    SortKeys keys;
    std::vector<std::pair<int, bool>> seen;
    for (int i = 0; i < 4; i++) {
        ClickHeader(&keys, KIND_NICKNAME);
        seen.emplace_back(keys.sortItem, keys.reverse);
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<int, bool>>{{0, false}, {0, true}, {-1, false}, {0, false}}));
    // The keys are kept from the first loop, where the nick name column is active. The first host
    // click therefore also shows that changing the column starts forward.
    seen.clear();
    for (int i = 0; i < 3; i++) {
        ClickHeader(&keys, KIND_HOST);
        seen.emplace_back(keys.sortItem, keys.reverse);
    }
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{3, false}, {3, true}, {3, false}}));
}

TEST(PeerOrder, CellTexts) {
    Peer p;
    FillPeer(&p, {"li", "PC7", "", "Sales", "192.168.1.20", 10, OPT_ABSENT});
    // Without a nick name the cell shows the user name, so it is not left blank.
    EXPECT_EQ(CellText(p, KIND_NICKNAME, 5), "li");
    snprintf(p.nickName, sizeof(p.nickName), "Li");
    const std::pair<int, std::string> cells[] = {
        {KIND_NICKNAME, "Li"},         {KIND_ABSENCE, "*"},
        {KIND_GROUP, "Sales"},         {KIND_HOST, "PC7"},
        {KIND_IPADDR, "192.168.1.20"}, {KIND_USER, "li"},
        {KIND_PRIORITY, "-"},          {99, ""},
    };
    for (const auto &[kind, text] : cells)
        EXPECT_EQ(CellText(p, kind, 5), text) << kind;
    // With 6 as the last argument, values above 10 show as 7 minus their tens: 20 gives 5, 50
    // gives 2 and 60 gives 1. Zero and below show "X", and 10 shows "-".
    const std::pair<int, std::string> priorities[] = {{0, "X"},  {-5, "X"}, {10, "-"},
                                                      {20, "5"}, {50, "2"}, {60, "1"}};
    for (const auto &[value, text] : priorities) {
        p.priority = value;
        EXPECT_EQ(CellText(p, KIND_PRIORITY, 6), text) << value;
    }
}

// Without the encrypt bit, absent and present give 1 and 2, and the file server bit raises these
// to 3 and 4. The encrypt bit outweighs the file server bit: a present peer with both gets 0, the
// same as with encryption alone.
TEST(PeerOrder, RowMarks) {
    const std::pair<std::uint32_t, unsigned> marks[] = {
        {OPT_ABSENT, 1},
        {0, 2},
        {OPT_ABSENT | OPT_FILE_SERVER, 3},
        {OPT_FILE_SERVER, 4},
        {OPT_ABSENT | OPT_CAN_ENCRYPT, 5},
        {OPT_CAN_ENCRYPT, 0},
        {OPT_CAN_ENCRYPT | OPT_FILE_SERVER, 0},
    };
    for (const auto &[status, index] : marks)
        EXPECT_EQ(RowMark(status), index) << std::hex << status;
}

TEST(PeerOrder, FindMatches) {
    // 0x61 is the letter "a" on its own but the second half of a character after 0xB0. Raising it
    // to 0x41 would turn the text into another character.
    EXPECT_EQ(UpperWire("ab\xB0\x61z"), "AB\xB0\x61Z"); // a trail byte keeps its case
    // A lead byte with nothing after it is kept, and the scan must not step past the end of the
    // text to look for its partner.
    EXPECT_EQ(UpperWire("x\x81"), "X\x81");             // a lead byte at the end
    Peer p;
    FillPeer(&p, {"login", "pc-Nine", "Li Lei", "Sales"});
    struct Case {
        const char *text;
        bool all;
        bool match;
    } cases[] = {
        {"LEI", false, true}, {"li l", false, true}, {"nine", false, false}, {"nine", true, true},
        {"SAL", true, true},  {"gin", true, true},   {"xyz", true, false},
    };
    // The search text is raised to upper case by the caller, and a match may lie anywhere inside a
    // field. Without "all" the host name is not searched, so "nine" misses "pc-Nine"; with it,
    // host, group and user name count too, as "gin" in "login" shows.
    for (const Case &c : cases)
        EXPECT_EQ(FindMatch(p, UpperWire(c.text), c.all), c.match) << c.text;
}
} // namespace

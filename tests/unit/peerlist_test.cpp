/*
 * Exercises the sorted peer list and the comparisons beneath it. Listed records come from a Peers
 * holder, go into a list whose views are chosen at construction or by EnableView, and are read
 * back through Item, Find and Count. A view is one sort order over the same record pointers, so an
 * add or removal must succeed in all views or change none. The holder is declared before the list
 * and so outlives it, while refCnt tells how many lists hold a record.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peers/peercompare.h"
#include "peers/peerlist.h"

namespace {

// Records for a test; the list never owns them.
class Peers {
public:
    // The copies stop one byte short of each field and rely on a new Peer being zeroed for the
    // ending zero. The default address is the same for every record, so a list with an address
    // view needs distinct ones passed in.
    Peer *Make(const char *user, const char *host, const char *ip = "10.0.0.1", int port = 2425,
               int priority = 10) {
        auto p = std::make_unique<Peer>();
        std::strncpy(p->userName, user, sizeof p->userName - 1);
        std::strncpy(p->hostName, host, sizeof p->hostName - 1);
        inet_pton(AF_INET, ip, &p->addr);
        p->portNo = htons(static_cast<uint16_t>(port));
        p->priority = priority;
        owned.push_back(std::move(p));
        return owned.back().get();
    }

private:
    // Growth of the vector moves only the unique_ptrs, so the pointers handed out by Make stay
    // valid.
    std::vector<std::unique_ptr<Peer>> owned;
};

std::vector<std::string> UserOrder(const PeerList &list, int view) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); i++)
        out.push_back(list.Item(view, i)->userName);
    return out;
}

TEST(PeerList, FindInEmptyListGivesNoneAtZero) {
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    Peer key;
    // Starts at a value Find cannot give, which shows that the position is written even when
    // nothing is found.
    int pos = -1;
    EXPECT_EQ(list.Find(PEER_VIEW_NAME, key, &pos), nullptr);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(list.Find(PEER_VIEW_ADDR, key, &pos), nullptr);
    EXPECT_EQ(pos, 0);
}

TEST(PeerList, NameViewSortsAndRefusesSameNamesIgnoringCase) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME};
    Peer *beta = peers.Make("beta", "h");
    ASSERT_TRUE(list.Add(beta));
    ASSERT_TRUE(list.Add(peers.Make("alpha", "h")));
    ASSERT_TRUE(list.Add(peers.Make("gamma", "h")));
    EXPECT_EQ(UserOrder(list, PEER_VIEW_NAME),
              (std::vector<std::string>{"alpha", "beta", "gamma"}));

    // A refused record must be left untouched: its count stays 0 and the list's size does not
    // change.
    Peer *upper = peers.Make("ALPHA", "H", "10.0.0.9");
    EXPECT_FALSE(list.Add(upper));
    EXPECT_EQ(upper->refCnt, 0);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(beta->refCnt, 1);

    int pos = -1;
    EXPECT_EQ(list.Find(PEER_VIEW_NAME, *peers.Make("BETA", "H"), &pos), beta);
    EXPECT_EQ(pos, 1);
    // For a missing key the position is where it would be inserted: "b" goes before beta, at 1,
    // and "zeta" after all three, at 3.
    EXPECT_EQ(list.Find(PEER_VIEW_NAME, *peers.Make("b", "h"), &pos), nullptr);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(list.Find(PEER_VIEW_NAME, *peers.Make("zeta", "h"), &pos), nullptr);
    EXPECT_EQ(pos, 3);
}

// A clash in one view is enough to refuse a record: u2 has new names but a used address and port.
// Another port on the same address is a different key.
TEST(PeerList, TwoViewsRefuseSameAddressAndPort) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    ASSERT_TRUE(list.Add(peers.Make("u1", "h1", "10.0.0.5", 2425)));
    EXPECT_FALSE(list.Add(peers.Make("u2", "h2", "10.0.0.5", 2425)));
    EXPECT_TRUE(list.Add(peers.Make("u3", "h3", "10.0.0.5", 2426)));
    EXPECT_EQ(list.Count(), 2);
}

// Here names and address form one key, so equal names clash only when the address is equal too.
// The third record differs from the second just in letter case and is refused.
TEST(PeerList, NameAddrViewKeepsSameNamesAtOtherAddresses) {
    Peers peers;
    PeerList list{PEER_VIEW_NAMEADDR};
    ASSERT_TRUE(list.Add(peers.Make("u", "h", "10.0.0.5")));
    EXPECT_TRUE(list.Add(peers.Make("U", "H", "10.0.0.6")));
    EXPECT_FALSE(list.Add(peers.Make("u", "H", "10.0.0.6")));
    EXPECT_EQ(list.Count(), 2);
}

// The last octet weighs most: 10.0.0.2 < 9.0.0.3 < 1.0.0.4; ports by their
// network-order value (2425 is 0x7909, 2426 is 0x7A09, 256 is 0x0001).
TEST(PeerList, AddressViewOrder) {
    Peers peers;
    PeerList list{PEER_VIEW_ADDR};
    Peer *a = peers.Make("a", "h", "1.0.0.4");
    Peer *b = peers.Make("b", "h", "9.0.0.3");
    Peer *c = peers.Make("c", "h", "10.0.0.2", 2426);
    Peer *d = peers.Make("d", "h", "10.0.0.2", 2425);
    Peer *e = peers.Make("e", "h", "10.0.0.2", 256);
    for (Peer *p : {a, b, c, d, e})
        ASSERT_TRUE(list.Add(p));
    EXPECT_EQ(UserOrder(list, PEER_VIEW_ADDR), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
}

// As unsigned bytes the order is 0x7A, 0xC0, 0xE0; a signed char would put the high bytes before
// "z". 0xC0 and 0xE0 differ by 0x20, the distance between upper and lower case ASCII letters, so
// folding by that bit alone would wrongly make them equal.
TEST(PeerList, NamesCompareHighBytesUnsigned) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME};
    ASSERT_TRUE(list.Add(peers.Make("\xC0\xEE", "h"))); // wire bytes of a Chinese name
    ASSERT_TRUE(list.Add(peers.Make("z", "h")));
    ASSERT_TRUE(list.Add(peers.Make("\xE0", "h")));
    EXPECT_EQ(UserOrder(list, PEER_VIEW_NAME), (std::vector<std::string>{"z", "\xC0\xEE", "\xE0"}));
    // Only ASCII letters fold.
    EXPECT_FALSE(IsSamePeer(*peers.Make("\xC0", "h"), *peers.Make("\xE0", "h")));
}

TEST(PeerList, GrowsPastHundredAndKeepsOrder) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    // Added in a scrambled order so every insertion position gets used.
    for (int i = 0; i < 250; i++) {
        // 37 and 250 share no factor, so n takes each value from 0 to 249 once: 0, 37, 74 and so
        // on, with 9 at step 7.
        int n = (i * 37) % 250;
        char user[16], ip[16];
        std::snprintf(user, sizeof user, "u%03d", n);
        std::snprintf(ip, sizeof ip, "10.0.%d.%d", n / 200, n % 200);
        ASSERT_TRUE(list.Add(peers.Make(user, "h", ip))) << i;
    }
    ASSERT_EQ(list.Count(), 250);
    for (int i = 0; i < 250; i++) {
        char user[16];
        std::snprintf(user, sizeof user, "u%03d", i);
        EXPECT_STREQ(list.Item(PEER_VIEW_NAME, i)->userName, user);
        int pos = -1;
        EXPECT_EQ(list.Find(PEER_VIEW_NAME, *list.Item(PEER_VIEW_NAME, i), &pos),
                  list.Item(PEER_VIEW_NAME, i));
        EXPECT_EQ(pos, i);
    }
    // Strictly less, so equal neighbours would fail as well as swapped ones.
    for (int i = 1; i < 250; i++)
        EXPECT_LT(ComparePeerAddr(PEER_VIEW_ADDR, *list.Item(PEER_VIEW_ADDR, i - 1),
                                  *list.Item(PEER_VIEW_ADDR, i)),
                  0)
            << i;
}

// Entries kept sorted by insertion, one by one, as the reference order of every view.
struct OneByOne {
    int view;
    std::vector<Peer *> items;
    void Add(Peer *p) {
        // Uses the same comparison as the list, so a difference found by the tests lies in how the
        // list keeps its runs, not in the order itself.
        auto at = std::lower_bound(items.begin(), items.end(), p, [this](Peer *a, Peer *b) {
            return ComparePeerAddr(view, *a, *b) < 0;
        });
        items.insert(at, p);
    }
    // Searches by pointer, not by key. The record must be present, because erasing at the end is
    // undefined.
    void Remove(Peer *p) { items.erase(std::find(items.begin(), items.end(), p)); }
};

// New peers wait in a short run behind the sorted one: every way of reading the views
// (by index, Find with and without a position) must see what one-by-one insertion gives,
// while adds, refused twins, removals from either run and reads interleave.
TEST(PeerList, FreshRunReadsAsOneByOneInsertion) {
    struct Case {
        const char *name;
        int count;     // peers offered
        int readEvery; // a read by index after this many steps (0: only at the end)
        // A removal at each step divisible by this (0: none).
        int removeEvery;
    } cases[] = {
        {"small, never read", 40, 0, 0},    {"merged by size", 3000, 0, 0},
        {"read often", 600, 7, 0},          {"removals from both runs", 1500, 11, 5},
        {"removals, no reads", 1500, 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Peers peers;
        PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
        OneByOne byName{PEER_VIEW_NAME, {}}, byAddr{PEER_VIEW_ADDR, {}};
        // A failed ASSERT leaves only this lambda, which is why the loop asks HasFatalFailure
        // afterwards.
        auto check = [&] {
            ASSERT_EQ(list.Count(), int(byName.items.size()));
            for (int i = 0; i < list.Count(); i++) {
                ASSERT_EQ(list.Item(PEER_VIEW_NAME, i), byName.items[size_t(i)]) << i;
                ASSERT_EQ(list.Item(PEER_VIEW_ADDR, i), byAddr.items[size_t(i)]) << i;
            }
        };
        unsigned seed = 12345;
        for (int i = 0; i < c.count; i++) {
            // A fixed linear congruential sequence makes each run identical; unsigned overflow
            // wraps by definition. The low bits of such a generator repeat quickly, so they are
            // shifted out below.
            seed = seed * 1103515245u + 12345u;
            int n = int((seed >> 8) % unsigned(c.count * 2)); // repeats: refused twins
            char user[16], ip[20];
            // The letter case depends on n, so a repeated n gives the very same name, while upper
            // and lower case names still mix in the order.
            std::snprintf(user, sizeof user, n % 3 ? "u%05d" : "U%05d", n);
            // The middle octets fix n modulo 1792 and the last one n modulo 251, so different n
            // below 6000, the largest range used, get different addresses. A repeated n therefore
            // clashes in both views.
            std::snprintf(ip, sizeof ip, "10.%d.%d.%d", n % 7, (n / 7) % 256, n % 251);
            Peer *p = peers.Make(user, "h", ip);
            bool taken = list.Add(p);
            // The reference takes it only when neither view holds its key.
            bool fresh = true;
            // Walking the name reference is enough, since both references hold the same records.
            for (Peer *q : byName.items)
                fresh = fresh && ComparePeerAddr(PEER_VIEW_NAME, *q, *p) != 0 &&
                        ComparePeerAddr(PEER_VIEW_ADDR, *q, *p) != 0;
            ASSERT_EQ(taken, fresh) << user << " " << ip;
            if (taken) {
                byName.Add(p);
                byAddr.Add(p);
            }
            // Every record listed is found under both keys, whichever run holds it.
            if (taken) {
                EXPECT_EQ(list.Find(PEER_VIEW_NAME, *p), p);
                EXPECT_EQ(list.Find(PEER_VIEW_ADDR, *p), p);
            }
            // Testing removeEvery first keeps zero out of the modulo. With 5, steps 0, 10 and 20
            // take the record just added, or the first by name if it was refused, and steps 5 and
            // 15 take the middle one.
            if (c.removeEvery && i % c.removeEvery == 0 && !byName.items.empty()) {
                // Alternately the newest (fresh run) and one from the middle (main run).
                Peer *gone = i % (2 * c.removeEvery) ? byName.items[byName.items.size() / 2]
                                                     : (taken ? p : byName.items.front());
                ASSERT_TRUE(list.Remove(gone));
                EXPECT_EQ(gone->refCnt, 0);
                // The removed record serves as its own key: it must be gone from both views, not
                // just from the one searched first.
                EXPECT_EQ(list.Find(PEER_VIEW_NAME, *gone), nullptr);
                EXPECT_EQ(list.Find(PEER_VIEW_ADDR, *gone), nullptr);
                byName.Remove(gone);
                byAddr.Remove(gone);
            }
            if (c.readEvery && i % c.readEvery == 0)
                check();
            if (HasFatalFailure())
                return;
        }
        // Cases with readEvery 0 are read by index here for the first time, after all their adds
        // and removals have piled up.
        check();
        // A position asked for is the index a read by index gives.
        for (size_t i = 0; i < byName.items.size(); i += 97) {
            int pos = -1;
            EXPECT_EQ(list.Find(PEER_VIEW_ADDR, *byAddr.items[i], &pos), byAddr.items[i]);
            EXPECT_EQ(pos, int(i));
        }
    }
}

TEST(PeerList, RemoveRefusesRecordMissingFromAView) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    Peer *a = peers.Make("a", "h", "10.0.0.1");
    Peer *b = peers.Make("b", "h", "10.0.0.2");
    ASSERT_TRUE(list.Add(a));
    ASSERT_TRUE(list.Add(b));
    // Same names as a (found in view 0) but an address nobody has (absent in view 1).
    Peer *moved = peers.Make("a", "h", "10.0.0.3");
    EXPECT_FALSE(list.Remove(moved));
    // Same key in both views but another record: still not in the list.
    Peer *twin = peers.Make("a", "h", "10.0.0.1");
    EXPECT_FALSE(list.Remove(twin));
    // Neither refused removal may leave a trace. Dropping the first from the name view alone would
    // have put the views out of step.
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(a->refCnt, 1);
    EXPECT_EQ(UserOrder(list, PEER_VIEW_NAME), (std::vector<std::string>{"a", "b"}));

    EXPECT_TRUE(list.Remove(a));
    EXPECT_EQ(a->refCnt, 0);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(PEER_VIEW_ADDR, 0), b);
    EXPECT_FALSE(list.Remove(a));
}

// Each list adds one reference to the shared record, and leaving one list takes back only that
// list's.
TEST(PeerList, SharedRecordCountsItsLists) {
    Peers peers;
    PeerList known{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    PeerList saved{PEER_VIEW_NAME};
    Peer *p = peers.Make("u", "h");
    ASSERT_TRUE(saved.Add(p));
    ASSERT_TRUE(known.Add(p));
    EXPECT_EQ(p->refCnt, 2);
    ASSERT_TRUE(known.Remove(p));
    EXPECT_EQ(p->refCnt, 1);
}

// The range runs from low up to, but not including, low + width: 9 with width 3 covers 9, 10 and
// 11 and finds five records. Width 0 finds none, although a record has priority 0. In the last two
// cases low + width does not fit an int, so the count must not depend on that sum.
TEST(PeerList, CountPriority) {
    Peers peers;
    PeerList list{PEER_VIEW_NAME};
    const int prios[] = {10, 10, 9, 11, -1, 0, 10, 2147483647};
    // The index as user name keeps the records apart; their common address does not matter without
    // an address view.
    for (size_t i = 0; i < std::size(prios); i++)
        ASSERT_TRUE(
            list.Add(peers.Make(std::to_string(i).c_str(), "h", "10.0.0.1", 2425, prios[i])));
    struct Case {
        int low, width, expect;
    } cases[] = {
        {10, 1, 3}, {9, 3, 5},          {-1, 1, 1},          {-5, 5, 1},
        {0, 0, 0},  {2147483647, 1, 1}, {11, 2147483647, 2},
    };
    for (const Case &c : cases)
        EXPECT_EQ(list.CountPriority(c.low, c.width), c.expect) << c.low << "," << c.width;
}

// Views have to be enabled before the first record goes in, because a later one would start
// without the records already listed.
TEST(PeerList, ListWithoutViewRefusesAdd) {
    Peers peers;
    PeerList list;
    EXPECT_FALSE(list.Add(peers.Make("u", "h")));
    EXPECT_EQ(list.Count(), 0);
    EXPECT_TRUE(list.EnableView(PEER_VIEW_NAME));
    EXPECT_TRUE(list.Add(peers.Make("u", "h")));
    EXPECT_FALSE(list.EnableView(PEER_VIEW_ADDR)); // only while empty
    EXPECT_FALSE(list.EnableView(PEER_VIEW_MAX));
}

// Address and port differ in each pair and must not matter; both names have to match, ignoring
// case, and two empty ones count as equal.
TEST(Peer, IsSamePeerComparesNamesOnly) {
    Peers peers;
    struct Case {
        const char *u1, *h1, *u2, *h2;
        bool same;
    } cases[] = {
        {"Li", "PC7", "li", "pc7", true},
        {"Li", "PC7", "Li", "PC8", false},
        {"Li", "PC7", "Lin", "PC7", false},
        {"", "", "", "", true},
    };
    for (const Case &c : cases) {
        Peer *a = peers.Make(c.u1, c.h1, "10.0.0.1", 2425);
        Peer *b = peers.Make(c.u2, c.h2, "10.0.0.2", 2426);
        EXPECT_EQ(IsSamePeer(*a, *b), c.same) << c.u1 << "@" << c.h1;
    }
}

// Clear has to reset capa along with the key bytes, or an emptied key would still carry the old
// value.
TEST(Peer, NewRecordIsZeroAndOwnsItsKey) {
    Peer p;
    EXPECT_EQ(p.userName[0], 0);
    EXPECT_EQ(p.addr, 0u);
    EXPECT_EQ(p.status, 0u);
    EXPECT_EQ(p.priority, 0);
    EXPECT_EQ(p.refCnt, 0);
    EXPECT_FALSE(p.pubKey.HasKey());
    p.pubKey.key.assign(64, 0xAB);
    p.pubKey.capa = 3;
    EXPECT_EQ(p.pubKey.KeyLen(), 64);
    p.pubKey.Clear();
    EXPECT_FALSE(p.pubKey.HasKey());
    EXPECT_EQ(p.pubKey.capa, 0u);
}

} // namespace

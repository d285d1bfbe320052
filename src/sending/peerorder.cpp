/*
 * Defines the order of the peer list, along with the texts, row marks and search that go with it.
 * ComparePeers is the one ordering rule: BisectPeer places a newcomer by it, SortPeers sorts a
 * whole list by it and FindPeerRow finds a peer again. They agree only while the same SortKeys are
 * used, which ClickHeader changes. A negative result puts the first peer ahead.
 */
#include "sending/peerorder.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

#include "net/packet.h"
#include "peers/peercompare.h"

namespace {
const char *const KIND_TITLES[MAX_KIND] = {"用户名",  "*",      "工作组", "主机名",
                                           "IP 地址", "登录名", "优先值"};

int Sign(int v) {
    return v > 0 ? 1 : v < 0 ? -1 : 0;
}

// Byte-wise: strcmp compares unsigned bytes.
int CompareBytes(const char *a, const char *b) {
    return Sign(std::strcmp(a, b));
}

// Equal addresses never compare as equal: the newcomer goes first. later: 1 when a came
// after b (as the peer being placed always did), -1 when before.
int CompareAddr(const Peer &a, const Peer &b, int later) {
    std::uint32_t x = ntohl(a.addr), y = ntohl(b.addr);
    return x > y ? 1 : x < y ? -1 : -later;
}

bool IsLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

int CompareKind(const Peer &a, const Peer &b, int kind, int later) {
    switch (kind) {
    case KIND_NICKNAME:
        return CompareBytes(DisplayName(a), DisplayName(b));
    case KIND_ABSENCE: {
        bool aAbsent = a.status & OPT_ABSENT, bAbsent = b.status & OPT_ABSENT;
        return aAbsent == bAbsent ? 0 : aAbsent ? 1 : -1;
    }
    case KIND_GROUP: // peers without a group follow all named groups
        // strcmp compares unsigned bytes, so 0xFF sorts after any name that starts with a lower
        // byte.
        return CompareBytes(a.groupName[0] ? a.groupName : "\xFF",
                            b.groupName[0] ? b.groupName : "\xFF");
    case KIND_HOST:
        return CompareBytes(a.hostName, b.hostName);
    case KIND_IPADDR:
        return CompareAddr(a, b, later);
    case KIND_USER:
        return CompareBytes(a.userName, b.userName);
    case KIND_PRIORITY:
        return a.priority > b.priority ? 1 : a.priority < b.priority ? -1 : 0;
    default:
        return 0;
    }
}
} // namespace

const char *KindTitle(int kind) {
    return kind >= 0 && kind < MAX_KIND ? KIND_TITLES[kind] : "";
}

const char *DisplayName(const Peer &p) {
    return p.nickName[0] ? p.nickName : p.userName;
}

int ComparePeers(const Peer &a, const Peer &b, const SortKeys &keys, int later) {
    // Tested before all else, so neither a clicked column nor an inversion moves these peers from
    // the end.
    bool aLast = a.status & OPT_SORT_LAST, bLast = b.status & OPT_SORT_LAST;
    if (aLast || bLast) // the ones to sort last keep the order they came in
        return aLast && bLast ? later : aLast ? 1 : -1;
    // -1 means no column was clicked. A tie in the clicked column falls through to the default
    // order below.
    if (keys.sortItem != -1) {
        if (int r = CompareKind(a, b, keys.sortItem, later))
            return keys.reverse ? -r : r;
    }
    int r;
    // The higher priority comes first: 20 stands before 10.
    if (a.priority < b.priority)
        r = 1;
    else if (a.priority > b.priority)
        r = -1;
    else if (!(r = CompareGroups(a, b, keys)))
        r = CompareSecondKey(a, b, keys, later);
    if (keys.sort & SORT_INVERT_ALL)
        return -r;
    return keys.reverse ? -r : r;
}

int CompareGroups(const Peer &a, const Peer &b, const SortKeys &keys) {
    if ((keys.sort & SORT_FLAT) || !keys.ownGroup || !keys.ownGroup[0])
        return 0;
    // Equal groups leave here, so below at most one of the two can be the own group.
    int g = CompareBytes(a.groupName, b.groupName);
    if (!g)
        return 0;
    // The own group comes first whatever the inversion.
    if (!std::strcmp(a.groupName, keys.ownGroup))
        return -1;
    if (!std::strcmp(b.groupName, keys.ownGroup))
        return 1;
    // Peers without a group come after the named ones, but before them when the groups are
    // inverted.
    int r = !a.groupName[0] ? 1 : !b.groupName[0] ? -1 : g;
    return (keys.sort & SORT_INVERT_GROUPS) ? -r : r;
}

int CompareSecondKey(const Peer &a, const Peer &b, const SortKeys &keys, int later) {
    auto cmp = [&keys](const char *x, const char *y) {
        return (keys.sort & SORT_FOLD_CASE) ? Sign(CompareName(x, y)) : CompareBytes(x, y);
    };
    int r;
    switch (keys.sort & 0xFF) {
    case SORT_BY_ADDRESS:
        r = CompareAddr(a, b, later);
        break;
    case SORT_BY_HOST:
        if (!(r = cmp(a.hostName, b.hostName)))
            r = CompareAddr(a, b, later);
        break;
    default:
        // Nickname or login name, then host, then login name; the address is not consulted, so
        // peers alike in all of these tie with 0.
        if (!(r = cmp(DisplayName(a), DisplayName(b))) && !(r = cmp(a.hostName, b.hostName)))
            r = cmp(a.userName, b.userName);
        break;
    }
    return (keys.sort & SORT_INVERT_SECOND) ? -r : r;
}

int BisectPeer(const std::vector<Peer *> &rows, const Peer &p, const SortKeys &keys) {
    int lo = 0, hi = int(rows.size()) - 1;
    while (lo <= hi) {
        int mid = (lo + hi) / 2;
        int r = ComparePeers(p, *rows[size_t(mid)], keys);
        if (r > 0)
            lo = mid + 1;
        else if (r < 0)
            hi = mid - 1;
        else
            return mid;
    }
    return lo;
}

int FindPeerRow(const std::vector<Peer *> &rows, const Peer &p, const SortKeys &keys) {
    // Ties compared as equal: p stands among the rows it ties with, unless it changed
    // since it was placed.
    size_t lo = 0, hi = rows.size();
    // Finds the first row that does not sort before p. Passing 0 for later lets address ties count
    // as equal, and the scan below then picks p out by its pointer.
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (ComparePeers(p, *rows[mid], keys, 0) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (size_t i = lo; i < rows.size() && ComparePeers(p, *rows[i], keys, 0) == 0; i++)
        if (rows[i] == &p)
            return int(i);
    // A peer whose fields changed since it was placed may be missed by the bisection, so the whole
    // list is searched for its pointer.
    auto it = std::find(rows.begin(), rows.end(), &p);
    return it == rows.end() ? -1 : int(it - rows.begin());
}

void SortPeers(std::vector<Peer *> *peers, const SortKeys &keys) {
    // Each with its place in the list: ties fall as they would inserting one by one.
    std::vector<std::pair<Peer *, size_t>> placed;
    placed.reserve(peers->size());
    for (size_t i = 0; i < peers->size(); i++)
        placed.emplace_back((*peers)[i], i);
    std::sort(placed.begin(), placed.end(), [&keys](const auto &a, const auto &b) {
        // The list index stands for the order of arrival. For entries 3 and 1, later is 1, and
        // equal addresses then give -1: the newer one goes first, before any inversion.
        return ComparePeers(*a.first, *b.first, keys, a.second > b.second ? 1 : -1) < 0;
    });
    for (size_t i = 0; i < placed.size(); i++)
        (*peers)[i] = placed[i].first;
}

void ClickHeader(SortKeys *keys, int kind) {
    // A second click on a column reverses it. On the name column a third click returns to the
    // default order, while other columns keep switching direction.
    if (kind == keys->sortItem) {
        keys->reverse = !keys->reverse;
        // The name column cycles back to the default order.
        if (!keys->reverse && keys->sortItem == KIND_NICKNAME)
            keys->sortItem = -1;
    } else {
        keys->sortItem = kind;
        keys->reverse = false;
    }
}

int PriorityLevel(int priority, int priorityMax) {
    // Level 1 is the highest: with a maximum of 5, priority 50 gives 5 - 4 = 1 and 20 gives 5 - 1
    // = 4.
    return priorityMax - (priority - 10) / 10;
}

std::string CellText(const Peer &p, int kind, int priorityMax) {
    switch (kind) {
    case KIND_NICKNAME:
        return DisplayName(p);
    case KIND_ABSENCE:
        return (p.status & OPT_ABSENT) ? "*" : "";
    case KIND_GROUP:
        return p.groupName;
    case KIND_HOST:
        return p.hostName;
    case KIND_IPADDR: {
        in_addr in{};
        // The peer's address is already in the network byte order that in_addr expects.
        in.s_addr = p.addr;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, text, sizeof(text));
        return text;
    }
    case KIND_USER:
        return p.userName;
    case KIND_PRIORITY:
        if (p.priority == 10)
            return "-";
        if (p.priority <= 0)
            return "X";
        return std::to_string(PriorityLevel(p.priority, priorityMax));
    default:
        return "";
    }
}

unsigned RowMark(std::uint32_t status) {
    unsigned x = (status & OPT_ABSENT) ? 0 : 1;
    if (status & OPT_CAN_ENCRYPT)
        x += 4;
    else if (status & OPT_FILE_SERVER)
        x += 2;
    // Gives 0 to 5, with encryption taking precedence over file serving. A present peer that can
    // encrypt has x = 5 and gives 0; an absent one has 4 and gives 5; a present peer with neither
    // option gives 2.
    return (x + 1) % 6;
}

std::string UpperWire(const char *text) {
    std::string out;
    for (const char *s = text; *s; s++) {
        unsigned char c = static_cast<unsigned char>(*s);
        // A two-byte character is copied whole, since its second byte may look like a letter: 0x81
        // 0x61 must not become 0x81 0x41. A lead byte at the very end has no partner and is copied
        // alone.
        if (IsLeadByte(c) && s[1]) {
            out += *s++;
            out += *s;
        } else {
            out += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : char(c);
        }
    }
    return out;
}

// upperText must already have gone through UpperWire, as FindNext does, since only the names are
// folded here. An empty text would match every peer; FindNext refuses it beforehand.
bool FindMatch(const Peer &p, const std::string &upperText, bool searchAll) {
    auto has = [&upperText](const char *name) {
        return UpperWire(name).find(upperText) != std::string::npos;
    };
    if (has(DisplayName(p)))
        return true;
    return searchAll && (has(p.groupName) || has(p.hostName) || has(p.userName));
}

#pragma once
// What the send window's peer list shows and in which order: the column kinds, the cell
// texts, the row marks, the sort rules and the find match. Plain functions over Peer
// records, so the order can be checked without a display.
#include <cstdint>
#include <string>
#include <vector>

#include "peers/peer.h"

// Sort: the second key in the low byte, the flags above it.
enum : std::uint32_t {
    SORT_BY_NAME = 0,
    SORT_BY_ADDRESS = 1,
    SORT_BY_HOST = 2,
    SORT_FLAT = 0x100,
    SORT_FOLD_CASE = 0x200,
    SORT_SAVED_MARK = 0x400, // written by the settings dialog, never read
    SORT_INVERT_ALL = 0x800,
    SORT_INVERT_GROUPS = 0x1000,
    SORT_INVERT_SECOND = 0x2000,
};

// Column kinds; their numbers are the ones the settings store.
enum : int {
    KIND_NICKNAME = 0,
    KIND_ABSENCE = 1,
    KIND_GROUP = 2,
    KIND_HOST = 3,
    KIND_IPADDR = 4,
    KIND_USER = 5,
    KIND_PRIORITY = 6,
    MAX_KIND = 7,
};

// The column titles, UTF-8.
const char *KindTitle(int kind);

// The state one send window sorts with.
struct SortKeys {
    int sortItem = -1;    // a kind clicked in the header, -1 for the default order
    bool reverse = false; // the header click's direction
    std::uint32_t sort = 0;
    const char *ownGroup = ""; // the local user's group name, wire text
};

// > 0 places a (the peer being placed) after b (a listed peer). Where only the arrival
// tells them apart (equal addresses, two to sort last), later says whether a came after
// b (1, as the peer being placed did) or before (-1); 0 lets them compare equal.
int ComparePeers(const Peer &a, const Peer &b, const SortKeys &keys, int later = 1);
int CompareGroups(const Peer &a, const Peer &b, const SortKeys &keys);
int CompareSecondKey(const Peer &a, const Peer &b, const SortKeys &keys, int later = 1);

// The row where p goes among rows (sorted by the same keys), by bisection.
int BisectPeer(const std::vector<Peer *> &rows, const Peer &p, const SortKeys &keys);
// The row of p among rows sorted by the same keys: by bisection while p still sorts
// where it was placed, else by a search; -1 when it is not there.
int FindPeerRow(const std::vector<Peer *> &rows, const Peer &p, const SortKeys &keys);
// Puts peers, in the order they come, into the order that inserting them one by one
// with BisectPeer gives; one sort.
void SortPeers(std::vector<Peer *> *peers, const SortKeys &keys);

// The header click on a column of kind: the next sort column and direction.
void ClickHeader(SortKeys *keys, int kind);

// Nick name when set, else user name.
const char *DisplayName(const Peer &p);
// The priority level the user sees for a stored value above 0 other than 10.
int PriorityLevel(int priority, int priorityMax);
// The cell text of a kind, wire text.
std::string CellText(const Peer &p, int kind, int priorityMax);
// The state image index of a row (0: no mark).
unsigned RowMark(std::uint32_t status);
// The mark of a peer whose encryption changed since its key was recorded.
constexpr unsigned ROW_MARK_CHANGED = 6;

// Upper-cases ASCII letters; a double-byte character is copied as it is.
std::string UpperWire(const char *text);
// True when p matches the upper-cased search text: its display name, or with searchAll
// also its group, host or user name, contains it.
bool FindMatch(const Peer &p, const std::string &upperText, bool searchAll);

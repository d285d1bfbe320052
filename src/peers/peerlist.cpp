#include "peers/peerlist.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "peers/peercompare.h"

// Arrays grow by this many entries at a time, so a growing list rarely reallocates.
constexpr int GROW_STEP = 100;
// The fresh run may always hold this many.
constexpr int FRESH_MIN = 16;

PeerList::PeerList(std::initializer_list<int> views) {
    for (int v : views)
        EnableView(v);
}

bool PeerList::EnableView(int view) {
    if (view < 0 || view >= PEER_VIEW_MAX || count != 0)
        return false;
    // An emptied list keeps its capacity, so a newly enabled view needs an array of that size at
    // once: GrowIfFull would see free room and allocate nothing.
    if (!active[view] && capacity > 0) {
        array[view].reset(new (std::nothrow) Peer *[capacity]);
        if (!array[view])
            return false;
    }
    active[view] = true;
    return true;
}

bool PeerList::HasView(int view) const {
    return view >= 0 && view < PEER_VIEW_MAX && active[view];
}

Peer *PeerList::Search(int view, const PeerAddr &key, int low, int high, int *pos) const {
    Peer *const *items = array[view].get();
    high--;
    while (low <= high) {
        int mid = (low + high) / 2;
        int r = ComparePeerAddr(view, key, *items[mid]);
        if (r == 0) {
            *pos = mid;
            return items[mid];
        }
        if (r > 0)
            low = mid + 1;
        else
            high = mid - 1;
    }
    *pos = low;
    return nullptr;
}

Peer *PeerList::Find(int view, const PeerAddr &key, int *pos) const {
    int at = 0;
    if (pos) {
        Merge();
        return Search(view, key, 0, count, pos);
    }
    if (Peer *hit = Search(view, key, 0, sorted, &at))
        return hit;
    return Search(view, key, sorted, count, &at);
}

// Each fresh record finds its place by bisection, from the last; the main run moves behind
// it in blocks. Comparing every record of the main run, as a plain merge does, cost more
// than the moves.
void PeerList::Merge() const {
    int fresh = count - sorted;
    if (fresh == 0)
        return;
    std::unique_ptr<Peer *[]> aside(new (std::nothrow) Peer *[size_t(fresh)]);
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        if (!active[v])
            continue;
        Peer **items = array[v].get();
        auto less = [v](const Peer *a, const Peer *b) { return ComparePeerAddr(v, *a, *b) < 0; };
        if (!aside) { // slower, but needs no memory
            std::inplace_merge(items, items + sorted, items + count, less);
            continue;
        }
        std::copy_n(items + sorted, fresh, aside.get());
        Peer **mainEnd = items + sorted, **to = items + count;
        for (int j = fresh - 1; j >= 0; j--) {
            Peer **at = std::upper_bound(items, mainEnd, aside[size_t(j)], less);
            to = std::copy_backward(at, mainEnd, to);
            mainEnd = at;
            *--to = aside[size_t(j)];
        }
    }
    sorted = count;
}

bool PeerList::GrowIfFull() {
    if (count < capacity)
        return true;
    // By half again: a flood of entries grew the views 100 at a time, copying them whole
    // into fresh pages every hundred peers.
    int newCapacity = count + std::max(GROW_STEP, std::min(count / 2, INT32_MAX - count));
    std::unique_ptr<Peer *[]> grown[PEER_VIEW_MAX];
    // Allocate every view first, so a failure leaves the list as it was.
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        if (!active[v])
            continue;
        grown[v].reset(new (std::nothrow) Peer *[newCapacity]);
        if (!grown[v])
            return false;
        std::copy_n(array[v].get(), count, grown[v].get());
    }
    for (int v = 0; v < PEER_VIEW_MAX; v++)
        if (active[v])
            array[v] = std::move(grown[v]);
    capacity = newCapacity;
    return true;
}

int PeerList::Locate(const Peer &key, Peer *found[PEER_VIEW_MAX], int pos[PEER_VIEW_MAX]) const {
    int views = 0;
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        found[v] = nullptr;
        if (!active[v])
            continue;
        views++;
        if (!(found[v] = Search(v, key, 0, sorted, &pos[v])))
            found[v] = Search(v, key, sorted, count, &pos[v]);
    }
    return views;
}

// The fresh run is kept to about the square root of twice the list: inserting into it then
// moves about as much as merging it does, per peer.
bool PeerList::Add(Peer *peer) {
    Peer *found[PEER_VIEW_MAX];
    int pos[PEER_VIEW_MAX] = {};
    // A list without a view could hold nothing it can give back.
    if (Locate(*peer, found, pos) == 0 || count == INT32_MAX)
        return false;
    for (int v = 0; v < PEER_VIEW_MAX; v++)
        if (found[v])
            return false;
    if (!GrowIfFull())
        return false;
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        if (!active[v])
            continue;
        Peer **items = array[v].get();
        std::copy_backward(items + pos[v], items + count, items + count + 1);
        items[pos[v]] = peer;
    }
    count++;
    peer->refCnt++;
    std::int64_t fresh = count - sorted;
    if (fresh > FRESH_MIN && fresh * fresh > 2 * std::int64_t(count))
        Merge();
    return true;
}

bool PeerList::Remove(Peer *peer) {
    Peer *found[PEER_VIEW_MAX];
    int pos[PEER_VIEW_MAX] = {};
    if (Locate(*peer, found, pos) == 0)
        return false;
    // The very record must be there, not merely one with the same key.
    int inMain = 0;
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        if (!active[v])
            continue;
        if (found[v] != peer)
            return false;
        inMain = pos[v] < sorted;
    }
    count--;
    sorted -= inMain;
    for (int v = 0; v < PEER_VIEW_MAX; v++) {
        if (!active[v])
            continue;
        Peer **items = array[v].get();
        std::copy(items + pos[v] + 1, items + count + 1, items + pos[v]);
    }
    peer->refCnt--;
    return true;
}

int PeerList::CountPriority(int low, int width) const {
    int view = 0;
    while (view < PEER_VIEW_MAX && !active[view])
        view++;
    if (view == PEER_VIEW_MAX)
        return 0;
    // 64 bits keep low + width from overflowing when low is near the top of the int range.
    int64_t high = static_cast<int64_t>(low) + width;
    int n = 0;
    for (int i = 0; i < count; i++) {
        int p = array[view][i]->priority;
        if (p >= low && p < high)
            n++;
    }
    return n;
}

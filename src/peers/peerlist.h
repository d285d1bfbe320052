#pragma once
// Peers kept in up to three sorted views, searched by binary search. The list holds
// pointers only; records are shared between lists through their reference count.
// New records go into a short sorted run behind the main one and are merged into it when
// that run is full or a view is read by index: a flood of new peers would otherwise move
// half of every view for each one.
#include <initializer_list>
#include <memory>

#include "peers/peer.h"

enum : int {
    PEER_VIEW_NAME = 0,     // user name, host name
    PEER_VIEW_ADDR = 1,     // address, port
    PEER_VIEW_NAMEADDR = 2, // user name, host name, address, port
    PEER_VIEW_MAX = 3,
};

class PeerList {
public:
    explicit PeerList(std::initializer_list<int> views = {});
    PeerList(const PeerList &) = delete;
    PeerList &operator=(const PeerList &) = delete;

    // Activates a view; only an empty list can gain one.
    bool EnableView(int view);
    bool HasView(int view) const;

    // The matching record or nullptr; pos gets the match's index or the insertion index
    // (asking for it merges the runs first). The caller checks that view is active.
    Peer *Find(int view, const PeerAddr &key, int *pos = nullptr) const;
    bool Add(Peer *peer);
    bool Remove(Peer *peer);
    int CountPriority(int low, int width) const;

    int Count() const { return count; }
    // Element idx (0 .. Count() - 1) of an active view.
    Peer *Item(int view, int idx) const {
        if (sorted != count)
            Merge();
        return array[view][idx];
    }

private:
    bool GrowIfFull();
    // Merges the fresh run into the main one in every view.
    void Merge() const;
    // Binary search of items [low, high); pos gets the match or insertion index.
    Peer *Search(int view, const PeerAddr &key, int low, int high, int *pos) const;
    // Finds key in every active view (match or nullptr, and its index; without a match
    // the insertion index in the fresh run); returns the number of active views.
    int Locate(const Peer &key, Peer *found[PEER_VIEW_MAX], int pos[PEER_VIEW_MAX]) const;

    bool active[PEER_VIEW_MAX] = {};
    int count = 0;
    int capacity = 0;
    // Items [0, sorted) of every view are the main run, [sorted, count) the fresh one.
    mutable int sorted = 0;
    std::unique_ptr<Peer *[]> array[PEER_VIEW_MAX];
};

#pragma once
// Lists of owned window objects (send windows, receive windows, notice boxes): a window
// that is done is unlinked before it is deleted, so that its destruction never meets
// itself in the list.
#include <algorithm>
#include <vector>

#include "framework/twin.h"

// Unlinks and deletes win; a window no longer in the list (a late done message) is left.
inline void DeleteWinIn(std::vector<TWin *> &wins, TWin *win) {
    auto it = std::find(wins.begin(), wins.end(), win);
    if (it == wins.end())
        return;
    wins.erase(it);
    delete win;
}

inline void DeleteAllWins(std::vector<TWin *> &wins) {
    std::vector<TWin *> all;
    all.swap(wins);
    for (TWin *win : all)
        delete win;
}

#include "platform/loop/winrecord.h"

#include <QTimer>
#include <mutex>
#include <unordered_map>

#include "platform/loop/msgwindow.h"

namespace {
// Changed on the loop thread only, under the lock; read there without it, and under it
// by posts from other threads.
struct Table {
    std::mutex lock;
    std::unordered_map<HWND, std::uint64_t> serials;
    std::uint64_t last = 0;
};

Table &Windows() {
    static Table table;
    return table;
}
} // namespace

PlatformWindow::PlatformWindow(WinKind kind, WNDPROC proc, HWND parent)
    : kind(kind), proc(proc), classProc(proc), parent(parent) {}

PlatformWindow::~PlatformWindow() = default;

HWND AddWindow(PlatformWindow *h) {
    Table &t = Windows();
    std::lock_guard guard(t.lock);
    t.serials[h] = ++t.last;
    return h;
}

void RemoveWindow(HWND h) {
    {
        Table &t = Windows();
        std::lock_guard guard(t.lock);
        t.serials.erase(h);
    }
    delete h;
}

bool IsListed(HWND h) {
    return Windows().serials.count(h) != 0;
}

std::uint64_t WindowSerial(HWND h) {
    Table &t = Windows();
    std::lock_guard guard(t.lock);
    auto it = t.serials.find(h);
    return it == t.serials.end() ? 0 : it->second;
}

std::vector<HWND> OwnedWindows(HWND h) {
    std::vector<HWND> owned;
    for (const auto &entry : Windows().serials)
        if (entry.first->parent == h && entry.first->kind != WinKind::Control)
            owned.push_back(entry.first);
    return owned;
}

LRESULT DeliverMessage(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (!IsWindow(h))
        return 0;
    LRESULT r = h->proc(h, msg, w, l);
    // The procedure may have destroyed the window (and its record) meanwhile.
    if (r == 0 && IsWindow(h))
        r = h->Unprocessed(msg, w, l);
    return r;
}

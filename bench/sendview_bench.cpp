// 10,000 peers in send windows: one InsertPeer (bisection and the row), a full reload,
// one peer change reaching 5 open windows, and the memory of a row, beside appending
// the same rows without sorting (row by row, and in one change).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

#include "../tests/support/makepeer.h"
#include "../tests/support/nocrypt.h"
#include "framework/msgloop.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "platform/gui/reportlist.h"
#include "res/sendres.h"
#include "send/senddlg.h"
#include "settings/cfg.h"

namespace {
// Both constants size the Fixture: every peer is listed in each of the WINDOWS dialogs, so raising
// either one lengthens the set-up before the first timing.
constexpr int PEERS = 10000;
constexpr int WINDOWS = 5;

// Large blocks are mapped apart from the heap, and which ones are depends on what was
// freed before (the threshold moves up): both are counted.
size_t HeapInUse() {
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

class Fixture {
public:
    Fixture() {
        static int argc = 1;
        static char name[] = "sendview_bench";
        static char *argv[] = {name, nullptr};
        if (!getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitWindowSystem(argc, argv);
        msgMng = std::make_unique<MsgMng>(0, false);
        cfg = std::make_unique<Cfg>(2425);
        snprintf(cfg->GroupNameStr, sizeof(cfg->GroupNameStr), "g7");
        logMng = std::make_unique<LogMng>(*cfg);
        for (int i = 0; i < PEERS; i++) {
            auto *p = new Peer;
            char user[16], group[16], addr[20];
            snprintf(user, sizeof(user), "user%05d", (i * 7919) % PEERS);
            snprintf(group, sizeof(group), "g%d", i % 37);
            snprintf(addr, sizeof(addr), "10.%d.%d.%d", i / 65536, (i / 256) % 256, i % 256);
            FillPeer(p, {user, "host", "", group, addr, 10 * (1 + i % 3)});
            peers.Add(p);
        }
        for (int w = 0; w < WINDOWS; w++) {
            size_t before = HeapInUse();
            wins.push_back(std::make_unique<SendDlg>(*msgMng, peers, *cfg, *logMng, crypt,
                                                     SendAttachFactory(), nullptr, nullptr,
                                                     nullptr));
            wins.back()->CreateModeless();
            if (w < 2)
                (w == 0 ? firstBytesPerRow : bytesPerRow) = double(HeapInUse() - before) / PEERS;
        }
    }
    std::unique_ptr<MsgMng> msgMng;
    std::unique_ptr<Cfg> cfg;
    std::unique_ptr<LogMng> logMng;
    NoCrypt crypt;
    PeerList peers{PEER_VIEW_NAME, PEER_VIEW_ADDR};
    std::vector<std::unique_ptr<SendDlg>> wins;
    // The second window, with its controls; the first also pays what the program loads
    // once for any window (the font database).
    double bytesPerRow = 0;
    double firstBytesPerRow = 0;
};

Fixture &Get() {
    // Built on the first call. The benchmarks reach it before their timed loops, so the set-up is
    // in no result.
    static Fixture f;
    return f;
}

Peer *Middle() {
    return Get().peers.Item(PEER_VIEW_NAME, PEERS / 2);
}

void BM_InsertPeer(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    Peer *p = Middle();
    for (auto _ : state) {
        state.PauseTiming();
        dlg.RemovePeer(p);
        state.ResumeTiming();
        dlg.InsertPeer(p);
    }
    state.counters["rows"] = double(dlg.Rows().size());
    state.counters["bytes/row"] = Get().bytesPerRow;
    state.counters["first_window_bytes/row"] = Get().firstBytesPerRow;
}
BENCHMARK(BM_InsertPeer)->Unit(benchmark::kMicrosecond);

// The comparisons alone: the bisection over the window's rows.
void BM_BisectOnly(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    Peer *p = Middle();
    for (auto _ : state)
        benchmark::DoNotOptimize(BisectPeer(dlg.Rows(), *p, dlg.Keys()));
}
BENCHMARK(BM_BisectOnly)->Unit(benchmark::kMicrosecond);

// Reference: the same row appended at the end, no comparison at all.
void BM_AppendRowReference(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    HWND list = dlg.GetItem(IDC_HOSTLIST);
    Peer *p = Middle();
    for (auto _ : state) {
        // Goes straight to the list control, past the dialog's own Rows(); the untimed delete
        // below brings the two together again.
        int row = ReportInsertItem(list, ReportGetItemCount(list), LPARAM(p), 2);
        benchmark::DoNotOptimize(row);
        state.PauseTiming();
        ReportDeleteItem(list, row);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendRowReference)->Unit(benchmark::kMicrosecond);

void BM_ReloadPeers(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    for (auto _ : state)
        dlg.ReloadPeers();
}
BENCHMARK(BM_ReloadPeers)->Unit(benchmark::kMillisecond);

// Reference for the reload: 10,000 rows appended without sorting.
void BM_AppendAllReference(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    HWND list = dlg.GetItem(IDC_HOSTLIST);
    PeerList &peers = Get().peers;
    for (auto _ : state) {
        // Emptying the control is part of the measured time here.
        ReportDeleteAllItems(list);
        for (int i = 0; i < peers.Count(); i++)
            ReportInsertItem(list, i, LPARAM(peers.Item(PEER_VIEW_NAME, i)), 2);
    }
    // The loop replaced the rows behind the dialog's back; this untimed reload restores the sorted
    // view for whatever runs next.
    dlg.ReloadPeers();
}
BENCHMARK(BM_AppendAllReference)->Unit(benchmark::kMillisecond);

// Reference for the sort alone: the same rows appended unsorted in one change.
void BM_AppendAllOnceReference(benchmark::State &state) {
    SendDlg &dlg = *Get().wins[0];
    HWND list = dlg.GetItem(IDC_HOSTLIST);
    PeerList &peers = Get().peers;
    for (auto _ : state) {
        ReportDeleteAllItems(list);
        std::vector<ReportRow> rows;
        rows.reserve(size_t(peers.Count()));
        for (int i = 0; i < peers.Count(); i++)
            rows.push_back({LPARAM(peers.Item(PEER_VIEW_NAME, i)), 2});
        ReportAppendItems(list, rows);
    }
    dlg.ReloadPeers();
}
BENCHMARK(BM_AppendAllOnceReference)->Unit(benchmark::kMillisecond);

// A peer's nick name changes: the main window updates every open send window.
void BM_PeerChangeInFiveWindows(benchmark::State &state) {
    // One iteration is the update of all five windows, not of one.
    Peer *p = Middle();
    for (auto _ : state)
        for (auto &w : Get().wins)
            w->UpdatePeer(p);
}
BENCHMARK(BM_PeerChangeInFiveWindows)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

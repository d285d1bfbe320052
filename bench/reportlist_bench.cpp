// Report list with 10,000 rows: inserting one row at a given index (the send window's
// bisection insert) beside appending one at the end, and deleting one row.
#include <benchmark/benchmark.h>
#include <cstdlib>

#include "framework/msgloop.h"
#include "framework/tdlg.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "res/demodlg.h"

namespace {
constexpr int ROWS = 10000;

// Without a display the window system runs offscreen; it starts before any window exists.
struct WindowSystem {
    WindowSystem() {
        static int argc = 1;
        static char name[] = "reportlist_bench";
        static char *argv[] = {name, nullptr};
        if (!getenv("DISPLAY"))
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        InitWindowSystem(argc, argv);
    }
};

class Fixture {
public:
    Fixture() : dlg(DEMO_DLG_TEMPLATE) {
        dlg.CreateModeless();
        list = dlg.GetItem(IDC_DEMO_REPORT);
        for (int c = 0; c < 4; ++c)
            ReportInsertColumn(list, c, "c", 60, LVCFMT_LEFT);
        ReportSetTextCallback(list, [](int, int col, LPARAM data) {
            return std::to_string(data) + ":" + std::to_string(col);
        });
        for (int i = 0; i < ROWS; ++i)
            ReportInsertItem(list, i, i);
        // Some rows selected, as in a real send window.
        for (int i = 0; i < ROWS; i += 100)
            ReportSetItemState(list, i, LVIS_SELECTED, LVIS_SELECTED);
    }
    WindowSystem windowSystem;
    TDlg dlg;
    HWND list = nullptr;
};

Fixture &Get() {
    static Fixture f;
    return f;
}

// Insert then delete at the same place, so the list stays at 10,000 rows.
void BM_InsertAtIndex(benchmark::State &state) {
    HWND list = Get().list;
    int index = int(state.range(0));
    for (auto _ : state) {
        int row = ReportInsertItem(list, index, -1);
        benchmark::DoNotOptimize(row);
        state.PauseTiming();
        ReportDeleteItem(list, row);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_InsertAtIndex)->Arg(0)->Arg(ROWS / 2)->Unit(benchmark::kMicrosecond);

void BM_AppendReference(benchmark::State &state) {
    HWND list = Get().list;
    for (auto _ : state) {
        int row = ReportInsertItem(list, ReportGetItemCount(list), -1);
        benchmark::DoNotOptimize(row);
        state.PauseTiming();
        ReportDeleteItem(list, row);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AppendReference)->Unit(benchmark::kMicrosecond);

void BM_DeleteAtIndex(benchmark::State &state) {
    HWND list = Get().list;
    for (auto _ : state) {
        state.PauseTiming();
        int row = ReportInsertItem(list, ROWS / 2, -1);
        state.ResumeTiming();
        benchmark::DoNotOptimize(ReportDeleteItem(list, row));
    }
}
BENCHMARK(BM_DeleteAtIndex)->Unit(benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();

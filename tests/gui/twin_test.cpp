// Window objects: binding, creation, timers, waiting, posting and the quit code.
#include "framework/twin.h"

#include <QCoreApplication>
#include <QTimer>
#include <thread>
#include <vector>

#include "guitest.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/winpost.h"

namespace {
// Records every message its window receives.
class RecordWin : public TWin {
public:
    using TWin::TWin;
    std::vector<UINT> messages;
    std::vector<WPARAM> timers;
    std::vector<std::pair<UINT, WPARAM>> app;
    int created = 0;
    // Recording comes before the base call, so the list keeps arrival order even when a handler
    // sends further messages. The tests rely on this: WM_CREATE must be at the front and
    // WM_NCDESTROY at the back.
    LRESULT Dispatch(UINT msg, WPARAM w, LPARAM l) override {
        messages.push_back(msg);
        return TWin::Dispatch(msg, w, l);
    }
    bool OnCreate(LPARAM) override {
        ++created;
        return true;
    }
    bool OnTimer(WPARAM id, LPARAM) override {
        timers.push_back(id);
        return true;
    }
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM) override {
        app.emplace_back(msg, w);
        return 7;
    }
};

// Spins the queue until cond holds or about two seconds pass.
template <class F> bool PumpUntil(F cond) {
    // 400 turns with a 5 ms sleep make at least two seconds, more if events keep each turn busy. A
    // condition that already holds pumps nothing, and the last check after the loop counts a
    // success of the final turn.
    for (int i = 0; i < 400 && !cond(); ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}
} // namespace

TEST(TWinTest, TwoCreationsInARowBindEachObjectToItsOwnWindow) {
    RecordWin a, b;
    ASSERT_TRUE(a.CreateWin(nullptr, "a"));
    ASSERT_TRUE(b.CreateWin(nullptr, "b"));
    EXPECT_NE(a.hWnd, b.hWnd);
    EXPECT_EQ(FindWin(a.hWnd), &a);
    EXPECT_EQ(FindWin(b.hWnd), &b);
    EXPECT_EQ(a.created, 1);
    EXPECT_EQ(b.created, 1);
    EXPECT_EQ(a.messages.front(), UINT(WM_CREATE));
    // A sent message is handled before the call returns, so the next lines read the records
    // without pumping.
    a.SendMsg(WM_USER + 5, 1, 0);
    EXPECT_EQ(a.app.size(), 1u);
    EXPECT_TRUE(b.app.empty());
}

TEST(TWinTest, DestroyUnbindsAndStoresTheLastRectangle) {
    RecordWin w;
    // The last two numbers go in as width and height. Read as edges they would give a width of 300
    // - 40 = 260, but after the destroy right - left must be 300.
    w.rect = {40, 50, 300, 200};
    ASSERT_TRUE(w.CreateWin(nullptr, "r"));
    // Copied first, because DestroyWin clears hWnd.
    HWND h = w.hWnd;
    w.DestroyWin();
    EXPECT_EQ(w.hWnd, nullptr);
    EXPECT_EQ(FindWin(h), nullptr);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(w.messages.back(), UINT(WM_NCDESTROY));
    EXPECT_EQ(w.rect.right - w.rect.left, 300);
    EXPECT_EQ(w.rect.bottom - w.rect.top, 200);
    // The object may create a window again.
    ASSERT_TRUE(w.CreateWin(nullptr, "again"));
    EXPECT_EQ(w.created, 2);
}

TEST(TWinTest, MessagesForUnboundHandlesGetDefaultProcessing) {
    // With no object pending, the new frame stays bound to none, as FindWin confirms below.
    SetPendingWin(nullptr);
    HWND h = CreateFrameWindow(&GenericWndProc, nullptr, "plain", 0, 0, 0, 10, 10, 0);
    ASSERT_TRUE(IsWindow(h));
    EXPECT_EQ(FindWin(h), nullptr);
    EXPECT_EQ(SendWinMessage(h, WM_USER, 0, 0), 0);
    SendWinMessage(h, WM_CLOSE, 0, 0); // default: destroyed
    EXPECT_FALSE(IsWindow(h));
}

TEST(TWinTest, CommandReturnsZeroWhenHandledAndDefaultOtherwise) {
    struct CmdWin : TWin {
        bool OnCommand(WORD, WORD id, LPARAM) override { return id == 5; }
    } w;
    ASSERT_TRUE(w.CreateWin());
    // The low word of the WPARAM is the command id, so OnCommand sees 5 and returns true, which
    // reaches the sender as 0.
    EXPECT_EQ(w.SendMsg(WM_COMMAND, 5, 0), 0);
    EXPECT_EQ(w.SendMsg(WM_QUERYENDSESSION, 0, 0), 1); // default handler says yes
}

TEST(TWinTest, TimersDeliverTheProgramsIdsUntilKilled) {
    RecordWin w;
    ASSERT_TRUE(w.CreateWin());
    ASSERT_TRUE(SetTimer(w.hWnd, 256, 10));
    ASSERT_TRUE(SetTimer(w.hWnd, 258, 10));
    // Four ticks alone could all come from one timer, so each id is searched for separately
    // afterwards.
    ASSERT_TRUE(PumpUntil([&] { return w.timers.size() >= 4; }));
    EXPECT_NE(std::find(w.timers.begin(), w.timers.end(), 256), w.timers.end());
    EXPECT_NE(std::find(w.timers.begin(), w.timers.end(), 258), w.timers.end());
    EXPECT_TRUE(KillTimer(w.hWnd, 256));
    EXPECT_FALSE(KillTimer(w.hWnd, 256));
    KillTimer(w.hWnd, 258);
}

TEST(TWinTest, PostMsgFromAWorkerThreadArrivesOnTheGuiThread) {
    RecordWin w;
    ASSERT_TRUE(w.CreateWin());
    std::thread worker([&] { EXPECT_TRUE(w.PostMsg(WM_USER + 30, 42, 0)); });
    // After the join the post is complete, yet this thread has not run its queue, so the record
    // must still be empty.
    worker.join();
    EXPECT_TRUE(w.app.empty()); // queued, not called
    ASSERT_TRUE(PumpUntil([&] { return !w.app.empty(); }));
    EXPECT_EQ(w.app[0], std::make_pair(UINT(WM_USER + 30), WPARAM(42)));
}

TEST(TWinTest, PostToADestroyedWindowIsDropped) {
    // Tells the test from outside the object whether the message reached it.
    struct SinkWin : RecordWin {
        std::vector<UINT> *sink = nullptr;
        LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override {
            sink->push_back(msg);
            return RecordWin::OnAppMessage(msg, w, l);
        }
    };
    std::vector<UINT> delivered;
    auto *w = new SinkWin;
    // Must be set before the first application message, since the handler uses the pointer
    // unchecked. The vector belongs to the test and outlives the object.
    w->sink = &delivered;
    ASSERT_TRUE(w->CreateWin());
    HWND h = w->hWnd;
    PostWinMessage(h, WM_USER + 1, 0, 0);
    // The first message proves that delivery works, so the absence of the second can only come
    // from the deletion.
    ASSERT_TRUE(PumpUntil([&] { return !delivered.empty(); }));
    PostWinMessage(h, WM_USER + 2, 0, 0);
    delete w; // destroys the window first
    QCoreApplication::processEvents();
    EXPECT_EQ(delivered, std::vector<UINT>{WM_USER + 1});
    EXPECT_FALSE(IsWindow(h));
}

TEST(TWinTest, WaitPumpingRunsHandlersAndReturnsAtOnceWhenReentered) {
    struct ReentryWin : RecordWin {
        bool inner = false;
        LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override {
            inner = WaitPumping(5000); // already waiting: returns at once
            return RecordWin::OnAppMessage(msg, w, l);
        }
    } w;
    ASSERT_TRUE(w.CreateWin());
    EXPECT_TRUE(w.WaitPumping(0));
    w.PostMsg(WM_USER + 2, 0, 0);
    // The wait itself delivers the posted message. Its handler asks for 5000 ms more, which must
    // return true without waiting.
    EXPECT_TRUE(w.WaitPumping(50));
    EXPECT_FALSE(w.waiting);
    EXPECT_TRUE(w.inner);
    EXPECT_EQ(w.app.size(), 1u);
    // The wait's own tick never reaches OnTimer.
    EXPECT_TRUE(w.timers.empty());
}

TEST(TWinTest, QuitEndsNestedLoopsAndTheMainLoopReturnsItsCode) {
    RecordWin w;
    ASSERT_TRUE(w.CreateWin());
    bool waited = false;
    QTimer::singleShot(0, [&] {
        // Armed before the wait, which blocks this lambda. The quit fires inside the nested loop
        // and must end that one, then the main loop with code 3.
        QTimer::singleShot(20, [] { PostQuitMessage(3); });
        waited = w.WaitPumping(60000); // ended by the quit, not the minute
    });
    EXPECT_EQ(RunMessageLoop(), 3);
    EXPECT_TRUE(waited);
    // A quit posted before the loop starts ends it at once.
    PostQuitMessage(9);
    EXPECT_EQ(RunMessageLoop(), 9);
}

TEST(TWinTest, QuitFromAWorkerThreadEndsTheLoop) {
    std::thread worker;
    QTimer::singleShot(0, [&] { worker = std::thread([] { PostQuitMessage(-1); }); });
    EXPECT_EQ(RunMessageLoop(), -1);
    // Joined only after the loop, which is what starts the thread. Destroying a joinable
    // std::thread would terminate the process.
    worker.join();
}

// The message loop without a window system: message-only windows, posts from other
// threads, timers, socket readiness, signals, quit, the one-copy socket, and no Qt Gui
// or Widgets library in the process.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../support/testfiles.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/msgwindow.h"
#include "platform/loop/onecopy.h"
#include "platform/loop/quitsignals.h"
#include "platform/loop/winpost.h"
#include "platform/sockets.h"
#include "platform/sockwatch.h"

namespace {
class CoreEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "msgloop_test";
        static char *argv[] = {name, nullptr};
        InitCoreLoop(argc, argv);
    }
};
::testing::Environment *const coreEnvironment =
    ::testing::AddGlobalTestEnvironment(new CoreEnvironment);

constexpr UINT WM_TEST_POST = WM_APP + 1;
constexpr UINT WM_TEST_SOCKET = WM_APP + 2;

struct Seen {
    UINT msg;
    WPARAM w;
    LPARAM l;
    bool operator==(const Seen &) const = default;
};
using SeenList = std::vector<Seen>;

// Keeps every message in the list that WM_CREATE brought (in the window's user data).
LRESULT RecordProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CREATE)
        SetWindowLong(h, GWL_USERDATA, l);
    if (auto *seen = reinterpret_cast<SeenList *>(GetWindowLong(h, GWL_USERDATA)))
        seen->push_back({msg, w, l});
    return DefWindowProc(h, msg, w, l);
}

void PumpOnce() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

template <class F> bool PumpUntil(F cond) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!cond() && std::chrono::steady_clock::now() < end)
        PumpOnce();
    return cond();
}

void Pump(int ms) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end)
        PumpOnce();
}

size_t CountOf(const SeenList &seen, UINT msg) {
    size_t n = 0;
    for (const Seen &s : seen)
        n += s.msg == msg;
    return n;
}

class MsgLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        h = CreateMessageWindow(&RecordProc, LPARAM(&seen));
        ASSERT_TRUE(IsWindow(h));
    }
    void TearDown() override { DestroyWindow(h); }

    SeenList seen;
    HWND h = nullptr;
};

TEST_F(MsgLoopTest, AWindowGetsItsCreateDataAndGoesWithDestroyAndNcDestroy) {
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], (Seen{WM_CREATE, 0, LPARAM(&seen)}));
    EXPECT_EQ(GetParent(h), nullptr);
    EXPECT_EQ(SendWinMessage(h, WM_TEST_POST, 4, 5), 0);
    EXPECT_EQ(seen.back(), (Seen{WM_TEST_POST, 4, 5}));
    // The default procedure of a message-only window does nothing, not even on WM_CLOSE.
    EXPECT_EQ(DefWindowProc(h, WM_CLOSE, 0, 0), 0);
    EXPECT_TRUE(IsWindow(h));

    EXPECT_TRUE(DestroyWindow(h));
    EXPECT_EQ(seen[seen.size() - 2].msg, UINT(WM_DESTROY));
    EXPECT_EQ(seen.back().msg, UINT(WM_NCDESTROY));
    EXPECT_FALSE(IsWindow(h));
    EXPECT_FALSE(DestroyWindow(h));
    EXPECT_FALSE(SetTimer(h, 256, 10));
    EXPECT_EQ(SendWinMessage(h, WM_TEST_POST, 0, 0), 0);
    EXPECT_EQ(seen.back().msg, UINT(WM_NCDESTROY));
}

TEST_F(MsgLoopTest, WindowValuesAndSubclassing) {
    EXPECT_EQ(SetWindowLong(h, GWL_ID, 42), 0);
    EXPECT_EQ(GetWindowLong(h, GWL_ID), 42);
    EXPECT_EQ(GetWindowLong(h, GWL_USERDATA), LPARAM(&seen));

    static HWND sub = nullptr;
    static WNDPROC previous = nullptr;
    sub = h;
    previous = SubclassWindow(h, [](HWND w, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        return msg == WM_TEST_POST ? 77 : CallWindowProc(previous, w, msg, wp, lp);
    });
    EXPECT_EQ(previous, &RecordProc);
    EXPECT_EQ(SendWinMessage(sub, WM_TEST_POST, 0, 0), 77);
    size_t before = seen.size();
    SendWinMessage(sub, WM_USER, 1, 2);
    EXPECT_EQ(seen.size(), before + 1); // passed on to the kept procedure
}

TEST(MsgLoop, AWindowWhoseCreateFailsIsNoWindow) {
    static int destroyed = 0;
    destroyed = 0;
    HWND h = CreateMessageWindow(
        [](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            destroyed += msg == WM_NCDESTROY;
            return msg == WM_CREATE ? -1 : 0;
        },
        0);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(destroyed, 1);
}

TEST_F(MsgLoopTest, PostsFromAnotherThreadArriveInOrder) {
    constexpr int count = 500;
    std::thread worker([this] {
        for (int i = 0; i < count; i++)
            EXPECT_TRUE(PostWinMessage(h, WM_TEST_POST, WPARAM(i), LPARAM(-i)));
    });
    ASSERT_TRUE(PumpUntil([&] { return CountOf(seen, WM_TEST_POST) == count; }));
    worker.join();
    SeenList posts;
    for (const Seen &s : seen)
        if (s.msg == WM_TEST_POST)
            posts.push_back(s);
    for (int i = 0; i < count; i++)
        ASSERT_EQ(posts[size_t(i)], (Seen{WM_TEST_POST, WPARAM(i), LPARAM(-i)})) << i;
}

// The window made after the destroyed one usually gets the same address.
TEST_F(MsgLoopTest, APostToADestroyedWindowIsDroppedEvenWhenItsAddressComesBack) {
    EXPECT_TRUE(PostWinMessage(h, WM_TEST_POST, 1, 0));
    DestroyWindow(h);
    EXPECT_FALSE(PostWinMessage(h, WM_TEST_POST, 2, 0));
    SeenList later;
    HWND next = CreateMessageWindow(&RecordProc, LPARAM(&later));
    Pump(50);
    EXPECT_EQ(CountOf(seen, WM_TEST_POST), 0u);
    EXPECT_EQ(CountOf(later, WM_TEST_POST), 0u);
    EXPECT_TRUE(PostWinMessage(next, WM_TEST_POST, 3, 0));
    ASSERT_TRUE(PumpUntil([&] { return CountOf(later, WM_TEST_POST) == 1; }));
    DestroyWindow(next);
}

TEST(MsgLoop, TimersTickUntilKilledEvenFromTheirOwnTick) {
    static std::vector<WPARAM> ticks;
    ticks.clear();
    HWND h = CreateMessageWindow(
        [](HWND w, UINT msg, WPARAM id, LPARAM) -> LRESULT {
            if (msg == WM_TIMER) {
                ticks.push_back(id);
                if (id == 256 && std::count(ticks.begin(), ticks.end(), 256) == 3)
                    KillTimer(w, 256);
            }
            return 0;
        },
        0);
    ASSERT_TRUE(SetTimer(h, 256, 5));
    ASSERT_TRUE(SetTimer(h, 258, 60000));
    ASSERT_TRUE(SetTimer(h, 258, 5)); // the same id again restarts it with the new time
    ASSERT_TRUE(PumpUntil([] { return std::count(ticks.begin(), ticks.end(), 258) >= 5; }));
    EXPECT_EQ(std::count(ticks.begin(), ticks.end(), 256), 3);
    EXPECT_FALSE(KillTimer(h, 256));
    EXPECT_TRUE(KillTimer(h, 258));
    size_t after = ticks.size();
    Pump(40);
    EXPECT_EQ(ticks.size(), after);
    DestroyWindow(h);
}

TEST(MsgLoop, AWindowMayDestroyItselfInATimerTick) {
    static int ticks = 0;
    ticks = 0;
    HWND h = CreateMessageWindow(
        [](HWND w, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_TIMER && ++ticks == 1)
                DestroyWindow(w);
            return 0;
        },
        0);
    ASSERT_TRUE(SetTimer(h, 260, 1));
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
    Pump(20);
    EXPECT_EQ(ticks, 1);
}

TEST_F(MsgLoopTest, SocketReadinessOfASocketPair) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    ASSERT_TRUE(AsyncSelectSocket(sv[0], h, WM_TEST_SOCKET, FD_READ | FD_CLOSE));
    auto events = [&] { return CountOf(seen, WM_TEST_SOCKET); };
    ASSERT_EQ(write(sv[1], "ab", 2), 2);
    ASSERT_TRUE(PumpUntil([&] { return events() == 1; }));
    EXPECT_EQ(seen.back(), (Seen{WM_TEST_SOCKET, WPARAM(sv[0]), FD_READ}));
    Pump(30); // no second FD_READ before the socket was read
    EXPECT_EQ(events(), 1u);
    char c;
    ASSERT_EQ(SockRecv(sv[0], &c, 1), 1); // a byte is left: the next FD_READ comes
    ASSERT_TRUE(PumpUntil([&] { return events() == 2; }));
    ASSERT_EQ(SockRecv(sv[0], &c, 1), 1);
    close(sv[1]);
    ASSERT_TRUE(PumpUntil([&] { return events() == 3; }));
    EXPECT_EQ(seen.back(), (Seen{WM_TEST_SOCKET, WPARAM(sv[0]), FD_CLOSE}));
    EXPECT_TRUE(AsyncSelectSocket(sv[0], h, WM_TEST_SOCKET, 0));
    close(sv[0]);
}

TEST(MsgLoop, AQuitFromAnotherThreadEndsNestedLoopsWithItsCode) {
    int outerCode = -100, innerCode = -100, depth = 0;
    std::thread worker;
    QTimer::singleShot(0, [&] {
        QEventLoop inner;
        QTimer::singleShot(0, [&] {
            depth = LoopDepth();
            worker = std::thread([] { PostQuit(7); });
        });
        innerCode = RunLoop(inner);
    });
    QEventLoop outer;
    outerCode = RunLoop(outer);
    worker.join();
    EXPECT_EQ(depth, 2);
    EXPECT_EQ(innerCode, 7);
    EXPECT_EQ(outerCode, 7);
    EXPECT_EQ(LoopDepth(), 0);
    // A loop started while the quit is pending returns at once; the main loop takes it.
    QEventLoop late;
    EXPECT_EQ(RunLoop(late), 7);
    EXPECT_EQ(RunMessageLoop(), 7);
    EXPECT_FALSE(QuitPending());
}

TEST(MsgLoop, ASignalRunsItsHandlerInTheLoop) {
    bool fired = false;
    WatchSignals({SIGUSR1}, [&] { fired = true; });
    ASSERT_EQ(raise(SIGUSR1), 0);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(PumpUntil([&] { return fired; }));
    WatchSignals({SIGUSR1}, nullptr);
}

// XDG_RUNTIME_DIR points into a fresh folder while it lives.
class RuntimeDirScope {
public:
    RuntimeDirScope() {
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        had = old != nullptr;
        saved = had ? old : "";
        setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    }
    ~RuntimeDirScope() {
        if (had)
            setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
    }
    RuntimeDirScope(const RuntimeDirScope &) = delete;
    RuntimeDirScope &operator=(const RuntimeDirScope &) = delete;
    std::string Path() const { return dir.Path().string(); }

private:
    TempDir dir{"quill-run"};
    bool had = false;
    std::string saved;
};

TEST(MsgLoop, ALaterStartCallsTheRunningCopy) {
    RuntimeDirScope run;
    int calls = 0;
    {
        CopyLock lock("quill_loop_test");
        auto listener = ListenForCopies("quill_loop_test", [&] { calls++; });
        ASSERT_NE(listener, nullptr);
        lock.Release();
        std::atomic<int> answered{-1};
        std::thread later([&] { answered = CallRunningCopy("quill_loop_test"); });
        EXPECT_TRUE(PumpUntil([&] { return answered >= 0 && calls == 1; }));
        later.join();
        EXPECT_EQ(answered, 1);
    }
    EXPECT_FALSE(CallRunningCopy("quill_loop_test")); // the socket went with the listener
}

// A crashed run leaves its socket file behind, bound by nobody: the next copy takes the
// name over, and only its own user may call in.
TEST(MsgLoop, ASocketFileLeftByACrashIsTakenOverForTheUserOnly) {
    RuntimeDirScope run;
    std::string path = run.Path() + "/quill_loop_test";
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)), 0);
    close(stale); // the file stays
    EXPECT_FALSE(CallRunningCopy("quill_loop_test"));

    int calls = 0;
    mode_t mask = umask(022); // a usual mask would leave the file open to all
    auto listener = ListenForCopies("quill_loop_test", [&] { calls++; });
    umask(mask);
    ASSERT_NE(listener, nullptr);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 077, 0u) << std::oct << st.st_mode;
    std::atomic<int> answered{-1};
    std::thread later([&] { answered = CallRunningCopy("quill_loop_test"); });
    EXPECT_TRUE(PumpUntil([&] { return answered >= 0 && calls == 1; }));
    later.join();
    EXPECT_EQ(answered, 1);
}

// Headless mode must not load the window system: this test program links the display-free
// libraries only.
TEST(MsgLoop, NoQtGuiOrWidgetsLibraryIsMapped) {
    std::ifstream maps("/proc/self/maps");
    ASSERT_TRUE(maps);
    bool core = false;
    std::string line;
    while (std::getline(maps, line)) {
        core = core || line.find("libQt6Core.so") != std::string::npos;
        EXPECT_EQ(line.find("libQt6Gui"), std::string::npos) << line;
        EXPECT_EQ(line.find("libQt6Widgets"), std::string::npos) << line;
    }
    EXPECT_TRUE(core); // the maps were read
}
} // namespace

#pragma once
// The serving side of attachments on the TCP listener: connections from addresses that
// something is offered to, one request each, checked against the share list, and one
// worker thread per granted transfer. GUI thread only, apart from the workers.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "net/msgmng.h"
#include "settings/cfg.h"
#include "transfer/servertransfer.h"
#include "transfer/sharelist.h"

constexpr int MAX_REQUEST = 259;      // bytes of a request read in its one receive
constexpr int MAX_PENDING = 64;       // connections waiting for their request
constexpr int PENDING_LIMIT_SEC = 60; // a connection without request is closed after this
constexpr int PENDING_CHECK_MSEC = 10000;

class FileServer {
public:
    // wnd receives the connections' UM_TCP_EVENT; workerEnded posts UM_TCP_EVENT (socket,
    // FD_CLOSE) to it from a worker thread.
    FileServer(MsgMng &msgMng, ShareList &shareList, const Cfg &cfg, HWND wnd,
               std::function<void(int sd)> workerEnded);
    ~FileServer(); // EndAll
    FileServer(const FileServer &) = delete;
    FileServer &operator=(const FileServer &) = delete;

    // UM_TCP_EVENT: sd and lParam (event | error << 16).
    void OnTcpEvent(int sd, LPARAM event);
    // Stops every worker and waits for all of them (shut-down).
    void EndAll();
    // Closes the connections that have waited too long for their request (a timer's job).
    void DropStalePending();

    int PendingCount() const { return int(pending.size()); }
    int RunningCount() const { return int(running.size()); }
    // Tests shorten the limits.
    void SetLimits(int idleSec, int pendingSec) {
        idleLimit = idleSec;
        pendingLimit = pendingSec;
    }

private:
    struct Running {
        ConnInfo conn;
        std::unique_ptr<ServerTransfer> transfer;
        std::atomic<bool> keepRunning{false};
        std::thread thread;
    };

    void Accept();
    bool MakeRoomFor(std::uint32_t addr);
    void ReadRequest(int sd);
    void ClosePending(size_t index);
    void EndTransfer(Running *run);

    MsgMng &msgMng;
    ShareList &shareList;
    const Cfg &cfg;
    HWND wnd;
    std::function<void(int sd)> workerEnded;
    int idleLimit = IDLE_LIMIT_SEC;
    int pendingLimit = PENDING_LIMIT_SEC;
    std::vector<std::unique_ptr<ConnInfo>> pending; // oldest first
    std::vector<std::unique_ptr<Running>> running;
};

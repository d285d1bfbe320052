#include "transfer/fileserver.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "platform/sockets.h"
#include "platform/sockwatch.h"
#include "platform/umsg.h"

FileServer::FileServer(MsgMng &msgMng, ShareList &shareList, const Cfg &cfg, HWND wnd,
                       std::function<void(int sd)> workerEnded)
    : msgMng(msgMng), shareList(shareList), cfg(cfg), wnd(wnd),
      workerEnded(std::move(workerEnded)) {}

FileServer::~FileServer() {
    EndAll();
}

void FileServer::OnTcpEvent(int sd, LPARAM lParam) {
    if (lParam >> 16) // events that carry an error
        return;
    switch (lParam & 0xFFFF) {
    case FD_ACCEPT:
        Accept();
        break;
    case FD_READ:
        ReadRequest(sd);
        break;
    case FD_CLOSE: {
        auto run = std::find_if(running.begin(), running.end(),
                                [sd](const auto &r) { return r->conn.sd == sd; });
        if (run != running.end()) {
            EndTransfer(run->get());
            break;
        }
        auto wait = std::find_if(pending.begin(), pending.end(),
                                 [sd](const auto &c) { return c->sd == sd; });
        if (wait != pending.end())
            ClosePending(size_t(wait - pending.begin()));
        break;
    }
    default:
        break;
    }
}

// Connections from addresses nothing is offered to are closed at once, and the number of
// connections that have not sent their request is bounded: silence holds no descriptor
// for long.
void FileServer::Accept() {
    DropStalePending();
    auto conn = std::make_unique<ConnInfo>();
    if (!msgMng.AcceptConnection(wnd, conn.get()))
        return;
    bool room = shareList.IsOfferedTo(conn->addr);
    if (room && pending.size() >= size_t(MAX_PENDING))
        room = MakeRoomFor(conn->addr);
    if (!room) {
        AsyncSelectSocket(conn->sd, wnd, UM_TCP_EVENT, 0);
        SockClose(conn->sd);
        return;
    }
    pending.push_back(std::move(conn));
}

// A full table gives way at the address that holds most of it, its oldest connection
// first: a flood from one address never pushes out another recipient's request.
bool FileServer::MakeRoomFor(std::uint32_t addr) {
    std::map<std::uint32_t, int> held;
    for (const auto &c : pending)
        held[c->addr]++;
    held[addr]++; // the newcomer counts at its own address
    auto most = std::max_element(held.begin(), held.end(),
                                 [](const auto &a, const auto &b) { return a.second < b.second; });
    std::uint32_t from = most->second == held[addr] ? addr : most->first;
    auto oldest = std::find_if(pending.begin(), pending.end(),
                               [from](const auto &c) { return c->addr == from; });
    if (oldest == pending.end())
        return false; // every address holds one: the newcomer waits for its turn
    ClosePending(size_t(oldest - pending.begin()));
    return true;
}

void FileServer::ClosePending(size_t index) {
    ConnInfo *conn = pending[index].get();
    AsyncSelectSocket(conn->sd, wnd, UM_TCP_EVENT, 0);
    SockClose(conn->sd);
    pending.erase(pending.begin() + std::ptrdiff_t(index));
}

void FileServer::DropStalePending() {
    std::uint32_t now = GetTickMs();
    for (size_t i = pending.size(); i-- > 0;)
        if (now - pending[i]->startTick >= std::uint32_t(pendingLimit) * 1000u)
            ClosePending(i);
}

void FileServer::ReadRequest(int sd) {
    auto wait =
        std::find_if(pending.begin(), pending.end(), [sd](const auto &c) { return c->sd == sd; });
    // A late event of a connection closed meanwhile: the number may belong to another
    // descriptor by now, so it is not touched.
    if (wait == pending.end())
        return;
    size_t index = size_t(wait - pending.begin());
    ConnInfo *conn = wait->get();
    // Read while the socket is still non-blocking: an event that came late never holds
    // the window thread.
    char request[MAX_REQUEST + 1];
    int got = SockRecv(conn->sd, request, MAX_REQUEST);
    if (got < 0 && (SockLastError() == EAGAIN || SockLastError() == EWOULDBLOCK))
        return; // nothing yet
    msgMng.DetachConnection(wnd, conn);
    TransferGrant grant;
    if (got <= 0) {
        ClosePending(index);
        return;
    }
    request[got] = 0;
    if (!shareList.LookupRequest(conn->addr, request, &grant)) {
        ClosePending(index);
        return;
    }

    auto run = std::make_unique<Running>();
    run->conn = *conn;
    run->conn.startTick = run->conn.lastTick = GetTickMs();
    pending.erase(pending.begin() + std::ptrdiff_t(index));
    run->transfer = std::make_unique<ServerTransfer>(run->conn.sd, grant, cfg.FileTransOpt & 1);
    run->transfer->SetIdleLimit(idleLimit);
    Running *r = run.get();
    running.push_back(std::move(run));
    if (!r->transfer->Prepare()) {
        EndTransfer(r);
        return;
    }
    r->keepRunning = true;
    r->thread = std::thread([r, ended = workerEnded] {
        r->transfer->Run(r->keepRunning);
        if (ended)
            ended(r->conn.sd);
    });
}

void FileServer::EndTransfer(Running *run) {
    if (run->thread.joinable()) {
        run->keepRunning = false;
        run->thread.join();
    }
    const TransferGrant &grant = run->transfer->Grant();
    bool completed = run->transfer->State() == SRV_DONE;
    shareList.ReleaseRecipient(grant.packetNo, grant.receiver, grant.file.fileId, completed);
    auto it = std::find_if(running.begin(), running.end(),
                           [run](const auto &r) { return r.get() == run; });
    running.erase(it); // the transfer closes its socket
}

void FileServer::EndAll() {
    for (auto &conn : pending) {
        AsyncSelectSocket(conn->sd, wnd, UM_TCP_EVENT, 0);
        SockClose(conn->sd);
    }
    pending.clear();
    // Every worker is told first, so the waits overlap.
    for (auto &run : running) {
        run->keepRunning = false;
        run->transfer->Interrupt();
    }
    while (!running.empty())
        EndTransfer(running.front().get());
}

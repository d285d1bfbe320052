#include "transfer/download.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/codepage.h"
#include "platform/sockets.h"
#include "platform/uitext.h"
#include "transfer/attachlist.h"
#include "util/textutil.h"

namespace {
constexpr int WAIT_MSEC = 1000;
constexpr int PAUSE_MSEC = 50;
constexpr int RECV_BUFFER = 256 * 1024;

std::string SizeText(std::uint64_t size, int flags = 0) {
    char text[MAX_SIZETEXT];
    MakeSizeText(text, std::int64_t(size), flags);
    return text;
}

// bytes per second as MakeSizeText writes it; ms of 0 are taken as given by the caller.
// A rate beyond what the text can hold (a size a sender made up) is held at its top.
std::string SpeedText(std::uint64_t bytes, std::uint32_t ms) {
    double rate = double(bytes) * 1000.0 / double(ms);
    return SizeText(rate < 0x1p63 ? std::uint64_t(rate) : std::uint64_t(INT64_MAX));
}

std::string JoinWire(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

int FindFile(const ShareEntry &list, int fileId) {
    for (int i = 0; i < list.FileCount(); i++)
        if (list.files[size_t(i)].fileId == fileId)
            return i;
    return -1;
}
} // namespace

DownloadState::DownloadState(MsgMng &msgMng, const Packet &msg, ShareEntry &list, Notifier notifier)
    : msgMng(msgMng), peerAddr(msg.addr), peerPort(msg.portNo), packetNo(msg.packetNo), list(list),
      notifier(std::move(notifier)) {}

DownloadState::~DownloadState() {
    if (IsRunning())
        EndDownload(true);
}

void DownloadState::BeginBatch(const std::string &folder, bool replace) {
    target = folder;
    overwrite = replace;
    totalBytes = 0;
    completedFiles = 0;
    batchStart = batchEnd = 0;
    notice = {};
}

std::uint64_t DownloadState::ResumeOffset(const SharedFile &entry) const {
    if (AttachKind(entry.attr) == ATTACH_DIR || entry.fileId != resume.fileId ||
        JoinWire(target, entry.name) != resume.path)
        return 0;
    struct stat st;
    // The partial file must be the one left behind: same size, still a plain file.
    if (lstat(WireToUtf8(resume.path).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) != resume.bytes || resume.bytes >= entry.size)
        return 0;
    return resume.bytes;
}

std::string DownloadState::ResumePath() const {
    return resume.bytes ? resume.path : std::string();
}

bool DownloadState::StartNextDownload() {
    int index = -1;
    for (int i = 0; i < list.FileCount() && index < 0; i++)
        if (list.files[size_t(i)].selected)
            index = i;
    if (index < 0 || IsRunning())
        return false;
    const SharedFile &entry = list.files[size_t(index)];
    bool isDir = AttachKind(entry.attr) == ATTACH_DIR;
    std::uint64_t offset = ResumeOffset(entry);
    stream = std::make_unique<RecvStream>(target, entry, offset, overwrite);

    char text[64];
    if (isDir)
        snprintf(text, sizeof(text), "%x:%x:", unsigned(packetNo), unsigned(entry.fileId));
    else
        snprintf(text, sizeof(text), "%x:%x:%" PRIx64 ":", unsigned(packetNo),
                 unsigned(entry.fileId), offset);
    char packet[1024];
    int len = 0;
    msgMng.MakePacket(packet, msgMng.MakePacketNo(), isDir ? CMD_DIR_REQUEST : CMD_FILE_REQUEST,
                      text, nullptr, &len);
    len = int(strnlen(packet, size_t(len))); // sent without its terminator

    int sd = SockTcp();
    // A buffer that the system grows by itself past the size would only be held there.
    if (sd >= 0 && !SockTcpRecvBufferGrows(RECV_BUFFER))
        SockSetOption(sd, SOCKOPT_RCVBUF, RECV_BUFFER);
    sock = sd;
    serial++;
    keepRunning = true;
    paused = false;
    requested = false;
    startTick = lastTick = 0;
    try {
        worker = std::thread(&DownloadState::Worker, this, sd, std::string(packet, size_t(len)));
    } catch (const std::system_error &) {
        stream->Finish(); // ends as failed, reported like any other end
        if (notifier.ended)
            notifier.ended(serial);
    }
    return true;
}

bool DownloadState::ConnectAndSend(int sd, const std::string &request) {
    if (sd < 0 || !SockSetNonBlocking(sd, true))
        return false;
    SockConnectResult r = SockConnect(sd, peerAddr, peerPort);
    for (int waited = 0; r == SOCKCONN_PENDING && keepRunning; waited++) {
        if (waited >= idleLimit)
            return false;
        pollfd p{sd, POLLOUT, 0};
        int n = poll(&p, 1, WAIT_MSEC);
        if (n < 0 && errno != EINTR)
            return false;
        if (n > 0) {
            int err = 0;
            socklen_t errLen = sizeof(err);
            getsockopt(sd, SOL_SOCKET, SO_ERROR, &err, &errLen);
            r = err ? SOCKCONN_FAILED : SOCKCONN_DONE;
        }
    }
    // The server reads the request with a single receive: it goes in one send.
    if (r != SOCKCONN_DONE || !SockSetNonBlocking(sd, false) ||
        send(sd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size()))
        return false;
    startTick = lastTick = GetTickMs();
    requested = true;
    return true;
}

bool DownloadState::WaitReadable(int sd, int *idle) {
    while (keepRunning) {
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MSEC));
            continue;
        }
        pollfd p{sd, POLLIN, 0};
        int n = poll(&p, 1, WAIT_MSEC);
        if (n > 0) {
            *idle = 0;
            return true;
        }
        if (n < 0 && errno != EINTR)
            return false;
        if (n < 0)
            continue;
        lastTick = GetTickMs();
        if (notifier.progress)
            notifier.progress();
        if (++*idle >= idleLimit)
            return false;
    }
    return false;
}

void DownloadState::RunStream(int sd) {
    int idle = 0;
    // Bytes already there are read at once; only an empty socket is waited for, so that a
    // folder's many small reads cost no wait each, and a header cut off in the middle
    // times out like any silence.
    RecvSource source = [&](void *buf, size_t len) {
        for (;;) {
            ssize_t n = recv(sd, buf, len, MSG_DONTWAIT);
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                return n;
            if (errno != EINTR && !WaitReadable(sd, &idle))
                return ssize_t(-1);
        }
    };
    while (keepRunning) {
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MSEC));
            continue;
        }
        if (!stream->Step(source) || stream->State() == DL_DONE)
            break;
        std::uint32_t now = GetTickMs();
        if (now - lastTick > 999) {
            lastTick = now;
            if (notifier.progress)
                notifier.progress();
        }
    }
}

void DownloadState::Worker(int sd, std::string request) {
    int mySerial = serial;
    if (stream->Open() && ConnectAndSend(sd, request)) {
        if (!stream->IsDir() && stream->Entry().size == 0)
            stream->SaveEmptyFile();
        else
            RunStream(sd);
    }
    stream->Finish();
    if (notifier.ended)
        notifier.ended(mySerial);
}

DownloadEnd DownloadState::EndDownload(bool aborted) {
    if (!IsRunning())
        return DownloadEnd::Failed;
    keepRunning = false;
    int sd = sock;
    if (aborted && sd >= 0)
        shutdown(sd, SHUT_RDWR); // wakes a worker waiting for data
    if (worker.joinable())
        worker.join();
    if (sd >= 0)
        SockClose(sd);
    sock = -1;

    std::uint32_t now = GetTickMs();
    std::uint32_t start = startTick ? startTick.load() : now;
    lastTick = now;
    batchEnd = now;
    if (!batchStart)
        batchStart = start;
    // Taken while the transfer's counts are still its own: the text adds them to the
    // batch's, which they join right after.
    finalProgress = ProgressText();
    totalBytes += stream->TotalBytes();
    completedFiles += stream->CompletedFiles();
    notice = stream->Notice();
    lastEntry = stream->Entry();
    lastIndex = FindFile(list, lastEntry.fileId);
    lastFirst = batchStart == start;
    lastIsFile = !stream->IsDir();
    int state = stream->State();
    if (lastIsFile && state != DL_DONE && stream->BytesOnDisk() > 0)
        resume = {lastEntry.fileId, JoinWire(target, lastEntry.name), stream->BytesOnDisk()};
    else if (resume.fileId == lastEntry.fileId)
        resume = {};
    stream.reset();

    if (aborted)
        return DownloadEnd::Aborted;
    if (state != DL_DONE)
        return DownloadEnd::Failed;
    bool more = false;
    for (int i = 0; i < list.FileCount(); i++)
        more = more || (i != lastIndex && list.files[size_t(i)].selected);
    if (!more)
        return DownloadEnd::Done;
    RemoveLastEntry();
    StartNextDownload();
    return DownloadEnd::Next;
}

void DownloadState::RemoveLastEntry() {
    if (lastIndex >= 0 && lastIndex < list.FileCount() &&
        list.files[size_t(lastIndex)].fileId == lastEntry.fileId)
        RemoveAttachment(&list, lastIndex);
    lastIndex = -1;
}

std::string DownloadState::ProgressText() const {
    if (!stream)
        return {};
    if (!requested)
        return Utf8ToWire(UiText("正在准备传送..."));
    char tail[64];
    std::uint32_t last = lastTick;
    if (stream->IsDir()) {
        std::uint64_t bytes = totalBytes + stream->TotalBytes() + stream->Received();
        std::uint32_t from = batchStart ? batchStart : startTick.load();
        std::uint32_t t = last - from ? last - from : 1;
        snprintf(tail, sizeof(tail), UiText("/%d 个文件 ("),
                 completedFiles + stream->CompletedFiles());
        return Utf8ToWire(UiText(" 统计 ") + SizeText(bytes) + tail + SpeedText(bytes, t) + "/s)");
    }
    std::uint64_t size = stream->FileSize();
    // All of it only once done: a failed file counts what came.
    std::uint64_t r = stream->State() == DL_DONE ? size : stream->Received();
    std::uint32_t t = last - startTick ? last - startTick : 10;
    // The speed of this transfer: bytes a retry found on disk did not come now.
    std::uint64_t offset = stream->Offset();
    std::uint64_t moved = r > offset ? r - offset : 0;
    std::string got = SizeText(r);
    got.resize(got.size() - 2); // the unit goes with the size
    snprintf(tail, sizeof(tail), "/s (%d%%)", int(double(r) * 100.0 / double(size ? size : 1)));
    return " " + got + "/" + SizeText(size) + " " + SpeedText(moved, t) + tail;
}

std::string DownloadState::ResultText() const {
    std::uint32_t d = batchEnd - batchStart ? batchEnd - batchStart : 1;
    char seconds[64];
    unsigned s = d / 1000;
    if (s < 20)
        snprintf(seconds, sizeof(seconds), "%u.%02u", s, (d % 1000) / 10);
    else
        snprintf(seconds, sizeof(seconds), "%u", s);
    std::string text =
        Utf8ToWire(UiText("\r\n统计: ") + SizeText(totalBytes) + " (" + SpeedText(totalBytes, d) +
                   "/s)\r\n" + seconds + UiText(" 秒   "));
    if (completedFiles > 1 || !lastIsFile) {
        char files[32];
        snprintf(files, sizeof(files), UiText("%d 个文件"), completedFiles);
        text += Utf8ToWire(files);
    } else {
        text += lastEntry.name;
    }
    if (!resume.bytes || resume.fileId != lastEntry.fileId)
        return text;
    return text +
           Utf8ToWire(UiText("\r\n已收到 ") + SizeText(resume.bytes) + UiText("，重试时继续接收"));
}

bool DownloadState::SaveAll(const std::string &folder, bool replace) {
    for (SharedFile &f : list.files)
        f.selected = true;
    BeginBatch(folder, replace);
    return StartNextDownload();
}

DownloadEnd DownloadState::FinishScripted() {
    DownloadEnd end = EndDownload(false);
    if (end == DownloadEnd::Done)
        RemoveLastEntry();
    return end;
}

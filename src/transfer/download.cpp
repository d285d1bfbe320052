/*
 * Fetches the selected files of a received message one after another, each over its own connection
 * and worker thread. BeginBatch sets the target, StartNextDownload builds the request and starts
 * the worker, and the worker connects, feeds the RecvStream and reports its end through the
 * notifier. The owner then calls EndDownload, which joins the worker, adds the counts to the batch
 * and starts the next selected file. While the worker runs, the two sides share the stream, the
 * ticks and the run and pause flags; the stream is dropped only after the join.
 */
#include "transfer/download.h"

#include <algorithm>

#include <fcntl.h>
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
// Length of one wait, and so the longest time before a waiting worker looks at keepRunning again.
// idleLimit counts these rounds, which makes it roughly a number of seconds.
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
    // The caller must not pass 0 ms; the callers here put 1 or 10 in its place. 1000000 bytes in
    // 500 ms give 2000000 per second.
    double rate = double(bytes) * 1000.0 / double(ms);
    // Compared before the conversion, because turning a double that is out of range into an
    // integer is undefined.
    return SizeText(rate < 0x1p63 ? std::uint64_t(rate) : std::uint64_t(INT64_MAX));
}

std::string JoinWire(const std::string &folder, const std::string &name) {
    if (folder.empty() || folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

// Why a transfer failed: the window's line (wire text, through UiText) and the script's.
struct FaultText {
    RecvFault fault;
    const char *shown;
    const char *script;
};
// RecvFault::None has no row, so FindFault returns nullptr for it and no reason is shown.
constexpr FaultText FAULT_TEXTS[] = {
    {RecvFault::NoFolder, "无法打开保存的文件夹", "the target folder cannot be opened"},
    {RecvFault::Connect, "无法连接到发送方", "cannot connect to the sender"},
    {RecvFault::Refused, "发送方拒绝了请求（不再提供或已被修改）",
     "the sender refused the request (no longer offered, or changed since the offer)"},
    {RecvFault::Silent, "发送方长时间没有数据", "the sender sent nothing for too long"},
    {RecvFault::Broken, "连接中断", "the connection broke off"},
    {RecvFault::BadStream, "发送方的数据无法读取", "the sender's data cannot be read"},
    {RecvFault::UnsafeName, "不安全的路径！", "a received name is unsafe or too long"},
    {RecvFault::FolderExists, "文件夹不能覆盖！", "a folder of that name is already there"},
    {RecvFault::CannotCreate, "无法建立文件！", "a file or folder cannot be created"},
    {RecvFault::CannotWrite, "无法写入文件！", "a file cannot be written"},
};

const FaultText *FindFault(RecvFault fault) {
    for (const FaultText &t : FAULT_TEXTS)
        if (t.fault == fault)
            return &t;
    return nullptr;
}

// Files are found by id because positions shift when finished ones are removed: once the first of
// three is gone, id 1 is at position 0.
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

// A std::thread destroyed while joinable ends the program, so a running worker is stopped and
// joined first. An aborted end starts no further file.
DownloadState::~DownloadState() {
    if (IsRunning())
        EndDownload(true);
}

// Clears the counts and times of the last batch but not resume, so a new attempt can still
// continue a broken file. A batchStart of 0 means that no transfer of this batch has ended yet.
void DownloadState::BeginBatch(const std::string &folder, bool replace) {
    target = folder;
    overwrite = replace;
    totalBytes = 0;
    completedFiles = 0;
    batchStart = batchEnd = 0;
    notice = {};
    fault = RecvFault::None;
}

// A retry continues the part a broken transfer left only while everything it was made of
// holds: the same entry into the same folder, the sender's size and time as then, and the
// part itself as it was left, a plain file of that size. Anything else starts over.
std::uint64_t DownloadState::ResumeOffset(const SharedFile &entry) const {
    // The last test demands that at least one byte is still to come; a part as long as the file is
    // not continued.
    if (AttachKind(entry.attr) == ATTACH_DIR || entry.fileId != resume.fileId ||
        JoinWire(target, entry.name) != resume.path || entry.size != resume.size ||
        entry.mtime != resume.mtime || resume.bytes >= entry.size)
        return 0;
    std::string part = WireToUtf8(target) + "/" + PartialFileName(WireToUtf8(entry.name));
    // lstat does not follow links, so a symbolic link in the place of the part fails the plain
    // file test and the file is fetched from the start.
    struct stat st;
    if (lstat(part.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) != resume.bytes)
        return 0;
    return resume.bytes;
}

// Takes the first selected file in list order. False means that nothing is selected or a transfer
// is still running; a failed start of the thread still returns true and is reported through the
// notifier.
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
    // The fields are hexadecimal: packet 26, file 1 and offset 4096 give "1a:1:1000:". A folder is
    // requested without an offset, as ResumeOffset returns 0 for it.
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
    // Raised before the thread starts, since the worker reads it as its own number and passes it
    // to ended. The flags and ticks below must likewise be set before the worker looks at them.
    serial++;
    keepRunning = true;
    paused = false;
    requested = false;
    startTick = lastTick = 0;
    try {
        // The request travels as a string of its own, because the packet buffer is gone once this
        // method returns.
        worker = std::thread(&DownloadState::Worker, this, sd, std::string(packet, size_t(len)));
    } catch (const std::system_error &) {
        stream->SetFault(RecvFault::Broken);
        stream->Finish(); // ends as failed, reported like any other end
        // Here ended is called on the caller's thread, before this method returns, not on a
        // worker's.
        if (notifier.ended)
            notifier.ended(serial);
    }
    return true;
}

bool DownloadState::ConnectAndSend(int sd, const std::string &request) {
    // Connecting without blocking lets the loop below notice an abort or the time limit, where a
    // blocking connect would hold the worker.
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
            // poll reports the socket as ready for a failed connection as well; only SO_ERROR
            // tells the two apart.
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
    // The clock starts once the request is out, so connecting does not lower the speed shown. The
    // ticks are set before requested, which ProgressText checks before it uses them.
    startTick = lastTick = GetTickMs();
    requested = true;
    return true;
}

// Waits until the socket has something to report, which may also be a close or an error that the
// next read returns. False means stopped, failed or silent for too long. Paused time does not
// count as silence.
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
        // Moving the tick on without new bytes lets the speed shown sink while the sender is
        // silent.
        lastTick = GetTickMs();
        if (notifier.progress)
            notifier.progress();
        // The count starts again at every arrival, so only unbroken silence adds up: with a limit
        // of 30 it takes about 30 seconds.
        if (++*idle >= idleLimit) {
            stream->SetFault(RecvFault::Silent);
            return false;
        }
    }
    return false;
}

void DownloadState::RunStream(int sd) {
    int idle = 0;
    // Bytes already there are read at once; only an empty socket is waited for, so that a
    // folder's many small reads cost no wait each, and a header cut off in the middle
    // times out like any silence.
    auto wait = [&](ssize_t n) {
        // True means try again. Data, an end of stream (0) and real errors go straight to the
        // stream.
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            return false;
        if (errno == EINTR || WaitReadable(sd, &idle))
            return true;
        // Replaces the passing EAGAIN, so the stream is handed a lasting error with the -1.
        errno = ETIMEDOUT;
        return false;
    };
    RecvSource source = [&](void *buf, size_t len) {
        ssize_t n;
        do
            n = recv(sd, buf, len, MSG_DONTWAIT);
        while (wait(n));
        return n;
    };
    // Does the same as source, but moves the bytes from the socket into a pipe inside the kernel
    // without a buffer of ours.
    RecvSplice mover = [&](int pipeFd, size_t len) {
        ssize_t n;
        do
            n = splice(sd, nullptr, pipeFd, nullptr, len, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        while (wait(n));
        return n;
    };
    while (keepRunning) {
        if (paused) {
            std::this_thread::sleep_for(std::chrono::milliseconds(PAUSE_MSEC));
            continue;
        }
        if (!stream->Step(source, &mover) || stream->State() == DL_DONE)
            break;
        std::uint32_t now = GetTickMs();
        // Progress is reported at most about once a second, however many steps run. The unsigned
        // difference also holds when the tick counter wraps: from 0xFFFFFFFE to 5 is 7.
        if (now - lastTick > 999) {
            lastTick = now;
            if (notifier.progress)
                notifier.progress();
        }
    }
}

void DownloadState::Worker(int sd, const std::string &request) {
    int mySerial = serial;
    // The target is opened before connecting, so a folder that cannot be used is found without
    // asking the sender for anything.
    bool opened = stream->Open();
    bool connected = opened && ConnectAndSend(sd, request);
    if (!connected)
        stream->SetFault(opened ? RecvFault::Connect : RecvFault::NoFolder);
    if (connected) {
        // For an empty file the request still goes out, but there are no bytes to wait for; the
        // file is made at once.
        if (!stream->IsDir() && stream->Entry().size == 0)
            stream->SaveEmptyFile();
        else
            RunStream(sd);
    }
    // Reached on every path, failed ones too, and before ended, so the owner finds the stream
    // finished.
    stream->Finish();
    // Runs on the worker's own thread. The receiver must pass the news to another thread before
    // EndDownload is called, since that joins this one.
    if (notifier.ended)
        notifier.ended(mySerial);
}

// Closes the current transfer and decides what follows. Next means that the following file has
// been taken up; after Done, Failed or Aborted nothing is started. Without a transfer the answer
// is Failed.
DownloadEnd DownloadState::EndDownload(bool aborted) {
    if (!IsRunning())
        return DownloadEnd::Failed;
    // Stops the worker at its next check even when not aborted, so a normal end is to be taken
    // only after ended was reported.
    keepRunning = false;
    int sd = sock;
    if (aborted && sd >= 0)
        shutdown(sd, SHUT_RDWR); // wakes a worker waiting for data
    // Not joinable when the thread could not be started.
    if (worker.joinable())
        worker.join();
    // Closed only after the join: while the worker still reads, the freed number could be given to
    // another file or socket.
    if (sd >= 0)
        SockClose(sd);
    sock = -1;

    std::uint32_t now = GetTickMs();
    // A transfer that never got its request out has no start; it counts as taking no time.
    std::uint32_t start = startTick ? startTick.load() : now;
    lastTick = now;
    batchEnd = now;
    if (!batchStart)
        batchStart = start;
    // Taken while the transfer's counts are still its own: the text adds them to the
    // batch's, which they join right after.
    finalProgress = ProgressText();
    int state = stream->State();
    totalBytes += stream->TotalBytes();
    completedFiles += stream->CompletedFiles();
    notice = stream->Notice();
    // An abort by the user is no fault, and a failure for which the stream names no reason is
    // shown as a broken connection.
    fault = state == DL_DONE || aborted          ? RecvFault::None
            : stream->Fault() == RecvFault::None ? RecvFault::Broken
                                                 : stream->Fault();
    // Copied out, because the stream is dropped below and the texts still need the entry
    // afterwards.
    lastEntry = stream->Entry();
    lastIndex = FindFile(list, lastEntry.fileId);
    lastFirst = batchStart == start;
    lastIsFile = !stream->IsDir();
    // A sender that refuses to continue (its file changed since the offer) gets the
    // whole file asked for next time.
    if (lastIsFile && state != DL_DONE && stream->BytesOnDisk() > 0 && !stream->Refused())
        resume = {lastEntry.fileId, JoinWire(target, lastEntry.name), stream->BytesOnDisk(),
                  lastEntry.size, lastEntry.mtime};
    else if (resume.fileId == lastEntry.fileId)
        resume = {};
    stream.reset();

    if (aborted)
        return DownloadEnd::Aborted;
    if (state != DL_DONE)
        return DownloadEnd::Failed;
    bool more = false;
    // The finished file is still in the list and selected, so it is left out of the search.
    for (int i = 0; i < list.FileCount(); i++)
        more = more || (i != lastIndex && list.files[size_t(i)].selected);
    if (!more)
        return DownloadEnd::Done;
    // Must come before the next start, which takes the first selected file and would fetch the
    // same one again. On Done the entry stays until RemoveLastEntry is called.
    RemoveLastEntry();
    StartNextDownload();
    return DownloadEnd::Next;
}

void DownloadState::RemoveLastEntry() {
    // The id is compared too, as the list may have changed since the position was noted. Setting
    // -1 afterwards makes a second call harmless.
    if (lastIndex >= 0 && lastIndex < list.FileCount() &&
        list.files[size_t(lastIndex)].fileId == lastEntry.fileId)
        RemoveAttachment(&list, lastIndex);
    lastIndex = -1;
}

int DownloadState::ProgressPermille() const {
    // -1 stands for no known share: nothing requested yet, or a folder, for which no total is
    // used.
    if (!stream || !requested || stream->IsDir())
        return -1;
    std::uint64_t size = stream->FileSize();
    std::uint64_t r = stream->State() == DL_DONE ? size : stream->Received();
    // 1.5 MB of 6 MB give 250, and an empty file counts as complete. The product is formed in
    // double, since a huge size times 1000 would overflow 64 bits.
    return size ? int(double(std::min(r, size)) * 1000.0 / double(size)) : 1000;
}

std::string DownloadState::ProgressText() const {
    if (!stream)
        return {};
    if (!requested)
        return Utf8ToWire(UiText("正在准备传送..."));
    char tail[64];
    std::uint32_t last = lastTick;
    if (stream->IsDir()) {
        // A folder shows the totals of the whole batch, files finished earlier included, measured
        // from the batch's start; a single file below shows only itself.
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
    // If a retry began at 6 MB and 8 MB are there, the speed is reckoned from 2 MB while the
    // percentage counts all 8.
    std::uint64_t moved = r > offset ? r - offset : 0;
    std::string got = SizeText(r);
    // Cuts two characters, so it relies on a unit of that length.
    got.resize(got.size() - 2); // the unit goes with the size
    snprintf(tail, sizeof(tail), "/s (%d%%)", int(double(r) * 100.0 / double(size ? size : 1)));
    return " " + got + "/" + SizeText(size) + " " + SpeedText(moved, t) + tail;
}

std::string DownloadState::ResultText() const {
    std::uint32_t d = batchEnd - batchStart ? batchEnd - batchStart : 1;
    char seconds[64];
    unsigned s = d / 1000;
    // Below 20 seconds two decimals are shown, cut and not rounded: 12345 ms give "12.34", while
    // 25900 ms give "25".
    if (s < 20)
        snprintf(seconds, sizeof(seconds), "%u.%02u", s, (d % 1000) / 10);
    else
        snprintf(seconds, sizeof(seconds), "%u", s);
    std::string text =
        Utf8ToWire(UiText("\r\n统计: ") + SizeText(totalBytes) + " (" + SpeedText(totalBytes, d) +
                   "/s)\r\n" + seconds + UiText(" 秒   "));
    // A single file is named, anything else is counted. The name is already in wire bytes and
    // needs no conversion.
    if (completedFiles > 1 || !lastIsFile) {
        char files[32];
        snprintf(files, sizeof(files), UiText("%d 个文件"), completedFiles);
        text += Utf8ToWire(files);
    } else {
        text += lastEntry.name;
    }
    if (const FaultText *why = FindFault(fault))
        text += Utf8ToWire(std::string("\r\n") + UiText(why->shown));
    // The note on continuing appears only if the part kept belongs to the file that ended last.
    if (!resume.bytes || resume.fileId != lastEntry.fileId)
        return text;
    return text +
           Utf8ToWire(UiText("\r\n已收到 ") + SizeText(resume.bytes) + UiText("，重试时继续接收"));
}

bool DownloadState::SaveAll(const std::string &folder, bool replace) {
    for (SharedFile &f : list.files)
        f.selected = true;
    // Every file is selected first, so EndDownload works through the whole list one by one.
    BeginBatch(folder, replace);
    return StartNextDownload();
}

const char *DownloadState::FailureReason() const {
    const FaultText *why = FindFault(fault);
    return why ? why->script : "";
}

DownloadEnd DownloadState::FinishScripted() {
    DownloadEnd end = EndDownload(false);
    // After Next the finished entry is already gone; only the last one of a batch is left to
    // remove. A failed entry stays in the list for another try.
    if (end == DownloadEnd::Done)
        RemoveLastEntry();
    return end;
}

#pragma once
// The download client of one received message: a batch fetches every attachment of the
// list marked for saving, one transfer after the other, each on a worker thread with a
// connection of its own. Display-free: the receive window drives it with dialogs, a
// script interface without (SaveAll). The worker reports only through the notifier.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "net/msgmng.h"
#include "net/packet.h"
#include "transfer/recvstream.h"
#include "transfer/sharefile.h"

// What EndDownload leaves behind.
enum class DownloadEnd {
    Next,    // the transfer succeeded and the next marked attachment is being fetched
    Done,    // the batch succeeded
    Failed,  // the transfer failed; the entry stays listed
    Aborted, // the user stopped it
};

class DownloadState {
public:
    // Called on the worker thread: progress about once a second, and the end of the
    // transfer numbered serial (UM_DOWNLOAD_PROGRESS and UM_TCP_EVENT for a window).
    struct Notifier {
        std::function<void()> progress;
        std::function<void(int serial)> ended;
    };

    // msg: the received message (sender address, its port, packet number). list: its
    // decoded attachments, whose marked entries are fetched and removed once saved.
    DownloadState(MsgMng &msgMng, const Packet &msg, ShareEntry &list, Notifier notifier);
    ~DownloadState(); // stops a running transfer and waits for its worker
    DownloadState(const DownloadState &) = delete;
    DownloadState &operator=(const DownloadState &) = delete;

    // A new batch into target (wire bytes); overwrite: existing files may be replaced.
    void BeginBatch(const std::string &target, bool overwrite);
    // The first marked entry: connects and sends its request from a worker. False when
    // none is marked or no worker could start.
    bool StartNextDownload();
    // A transfer exists (from the start until EndDownload).
    bool IsRunning() const { return stream != nullptr; }
    // Holds the worker between reads while the user is asked whether to abort.
    void Pause(bool on) { paused = on; }
    // The worker's end event: false for an event of a transfer that is over already.
    bool IsCurrent(int serial) const { return IsRunning() && serial == this->serial; }
    // Waits for the worker and closes the transfer; the next one of the batch starts on
    // success. The notice of a failed step is left in Notice().
    DownloadEnd EndDownload(bool aborted);
    // Removes the entry of the last transfer from the list (saved, opened or closed).
    void RemoveLastEntry();

    // The attachment button's text while a transfer runs: "正在准备传送..." before the
    // request went out, then bytes, speed and files. Wire bytes; empty when idle.
    std::string ProgressText() const;
    // How far the running transfer is, in thousandths; -1 while that is not known (before
    // the request went out, or a folder, whose size is not in the offer).
    int ProgressPermille() const;
    // Text 1164 of the result dialog (wire bytes): totals, speed, seconds, files or name,
    // after a failure why, and after a broken single file where a retry continues.
    std::string ResultText() const;

    // After EndDownload.
    const RecvNotice &Notice() const { return notice; }
    // Why the last transfer failed; None after a success or an abort.
    RecvFault Fault() const { return fault; }
    // The same in English words for scripts; empty when it did not fail.
    const char *FailureReason() const;
    // The progress text as the transfer ended (all of a finished file), wire bytes.
    const std::string &FinalProgress() const { return finalProgress; }
    const SharedFile &LastEntry() const { return lastEntry; }
    bool LastWasFirstOfBatch() const { return lastFirst; }
    int CompletedFiles() const { return completedFiles; }
    const std::string &TargetFolder() const { return target; }
    // Bytes of a broken single file kept in its partial file for a retry of the same
    // entry into the same folder; 0 when a retry starts over.
    std::uint64_t ResumeBytes() const { return resume.bytes; }

    // Marks every entry and fetches them all into target, with no question: the script
    // interface. Ends are handled by FinishScripted on the ended notice.
    bool SaveAll(const std::string &target, bool overwrite);
    // The scripted batch's end handling: the next transfer, or the batch's result.
    DownloadEnd FinishScripted();

    // For tests: seconds without data before a transfer fails.
    void SetIdleLimit(int seconds) { idleLimit = seconds; }

private:
    // What a broken single file left: its part beside the target path, and the sender's
    // size and time that the part's bytes belong to.
    struct Resume {
        int fileId = -1;
        std::string path; // the target, wire bytes
        std::uint64_t bytes = 0;
        std::uint64_t size = 0;
        std::uint32_t mtime = 0;
    };

    void Worker(int sd, const std::string &request);
    bool ConnectAndSend(int sd, const std::string &request);
    void RunStream(int sd);
    // Waits in slices of a second, showing progress, while paused and until data comes;
    // false when stopped, on a wait error or at the idle limit.
    bool WaitReadable(int sd, int *idle);
    std::uint64_t ResumeOffset(const SharedFile &entry) const;

    MsgMng &msgMng;
    std::uint32_t peerAddr;
    std::uint32_t peerPort;
    int packetNo;
    ShareEntry &list;
    Notifier notifier;
    int idleLimit = DL_IDLE_LIMIT;

    // Per transfer.
    std::unique_ptr<RecvStream> stream;
    std::thread worker;
    std::atomic<bool> keepRunning{false};
    std::atomic<bool> paused{false};
    std::atomic<bool> requested{false};
    std::atomic<int> sock{-1};
    int serial = 0;
    std::atomic<std::uint32_t> startTick{0};
    std::atomic<std::uint32_t> lastTick{0};

    // Per batch.
    std::string target;
    bool overwrite = false;
    std::uint64_t totalBytes = 0;
    int completedFiles = 0;
    std::uint32_t batchStart = 0;
    std::uint32_t batchEnd = 0;
    SharedFile lastEntry;
    int lastIndex = -1;
    bool lastFirst = false;
    bool lastIsFile = false;
    RecvNotice notice;
    RecvFault fault = RecvFault::None;
    std::string finalProgress;
    Resume resume;
};

#pragma once
// One file-server transfer: a single file's bytes or a whole folder as the directory
// stream, on a socket of its own. Display-free; the steps run on the transfer's worker
// thread, and the owner reads the result once the worker has ended.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <dirent.h>

#include "transfer/fileinfo.h"
#include "transfer/sharelist.h"

enum : int {
    SRV_START = 0,
    SRV_ENTER_DIR = 1,
    SRV_FIND_FIRST = 2,
    SRV_FIND_NEXT = 3,
    SRV_ENTRY = 4,
    SRV_SEND_HEADER = 5,
    SRV_SEND_DATA = 6,
    SRV_FILE_DONE = 7,
    SRV_DONE = 8,
    SRV_FAILED = 9,
};

constexpr int SEND_PIECE = 8 << 20;   // bytes handed to the socket at most at once
constexpr int SMALL_FILE = 65536;     // a folder's file up to this size goes with its header
constexpr int IDLE_LIMIT_SEC = 180;   // a transfer without progress for this long fails
constexpr int WAIT_SLICE_MSEC = 1000; // the worker looks at its stop mark this often

// Header attribute word: kind, then the flags a folder's entries carry.
constexpr std::uint32_t DIRENT_FILE = 1;
constexpr std::uint32_t DIRENT_DIR = 2;
constexpr std::uint32_t DIRENT_RETPARENT = 3;
constexpr std::uint32_t DIRENT_READONLY = 0x100;
constexpr std::uint32_t DIRENT_HIDDEN = 0x1000;

// " (无法打开)" in wire bytes: appended to the name of a file that cannot be served.
extern const char *const CANNOT_OPEN_SUFFIX;

// The header of one entry: found (a file or folder, size and times) or the return to
// the parent folder described by info.
std::string MakeDirHeader(const FileInfo &info, bool found);

class ServerTransfer {
public:
    // sd: connected, owned from here on. skipChanged: FileTransOpt bit 0, files written
    // after the offer are not served.
    ServerTransfer(int sd, const TransferGrant &grant, bool skipChanged);
    ~ServerTransfer();
    ServerTransfer(const ServerTransfer &) = delete;
    ServerTransfer &operator=(const ServerTransfer &) = delete;

    // Reads the offered entry and opens what is served first; false when the transfer
    // cannot start (the state then tells why: SRV_FAILED).
    bool Prepare();
    // The worker's loop: steps with blocking sends while keepRunning holds, drains the
    // client's close at the end; ends in SRV_DONE or SRV_FAILED. Runs on a thread of its
    // own, which it leaves with SIGPIPE blocked.
    void Run(const std::atomic<bool> &keepRunning);
    // Wakes a worker that waits on the socket (shut-down).
    void Interrupt();

    int State() const { return state; }
    const TransferGrant &Grant() const { return grant; }
    int Socket() const { return sd; }
    // Seconds without progress after which Run gives up (tests shorten it).
    void SetIdleLimit(int seconds) { idleLimit = seconds; }

    // One piece of the open file; false on a send error.
    bool SendChunk();
    // One step of the directory stream; false fails the transfer.
    bool DirStep();

private:
    struct Level {
        int fd = -1;         // the open folder, -1 when it could not be listed
        void *dir = nullptr; // its listing
        FileInfo info;       // the folder itself, for its return-to-parent header
    };

    void UseServedFile(int fd, std::uint64_t size, std::uint64_t offset);
    void ReleaseServedFile();
    bool ListFile(int dirFd, const dirent &d);
    bool Drain(const std::atomic<bool> &keepRunning);
    bool AppendSmallFile();
    bool IsChanged(const FileInfo &info) const;
    bool SendHeader();
    bool EnterDir();
    void FindEntry();
    bool MakeEntry();
    void CloseLevels();

    int sd;
    TransferGrant grant;
    bool skipChanged;
    int idleLimit = IDLE_LIMIT_SEC;
    int state = SRV_START;
    bool isDir = false;
    FileInfo offered;
    int offeredFd = -1; // opened by Prepare, until the transfer takes it

    int fileFd = -1;
    std::uint64_t fileSize = 0;
    std::uint64_t position = 0;
    std::uint64_t lastSize = 0; // of the file opened last

    int depth = 0;
    std::vector<Level> levels;
    std::string curDir;    // wire bytes
    FileInfo entry;        // the current folder entry
    std::string entryName; // its name as the file system holds it
    bool found = false;
    int listedFd = -1;    // the current folder entry, opened as it was listed
    bool inlined = false; // the current file's bytes follow its header in one send
    bool blocked = false; // the last send found the socket full for a whole slice

    std::string header;
    size_t headerSent = 0;
};

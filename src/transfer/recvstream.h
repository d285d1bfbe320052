#pragma once
// The receiving side of one attachment transfer: a file's bytes or a folder's directory
// stream, written below the chosen folder. Display-free: the steps run on the transfer's
// worker thread, the owner reads the counters while it runs and the rest once it ended.
//
// Every name is checked before any call, every folder is created and opened relative to
// its parent's descriptor and every file with O_NOFOLLOW, so neither a received name nor
// a link planted in the chosen folder can place a byte outside it. A single file arrives
// in a partial file beside its target and takes the target's name only once complete, so
// a broken transfer never leaves a part under the name, nor costs a file it replaces.
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "transfer/sharefile.h"

enum : int {
    DL_HEADER = 0,      // directory stream: expecting its first header
    DL_NEXT_HEADER = 5, // directory stream: expecting the next header
    DL_FILE_DATA = 6,   // receiving the bytes of a file
    DL_DONE = 8,
    DL_FAILED = 9,
};

constexpr int DL_BUFSIZE = 1 << 20; // read in blocks of up to this size, headers parsed there
constexpr int DL_BUFALIGN = 4096;   // the block buffer starts on a page
constexpr int DL_MAXHEADER = 1023;  // a header length of this or more is refused
constexpr int DL_LENGTHFIELD = 8;   // bytes read before the header length is known
constexpr int DL_IDLE_LIMIT = 60;   // one-second waits without data before giving up
// A large file's blocks are reserved ahead of its writes, this much at a time.
constexpr std::uint64_t DL_RESERVE_STEP = 64ull << 20;
constexpr std::uint64_t DL_RESERVE_MIN = 1ull << 20; // left to write: smaller is not worth it
// A file's bytes from this many on go by splice where the owner offers it.
constexpr std::uint64_t DL_SPLICE_MIN = 1ull << 20;

// Header attribute kinds as the file server writes them (flags as in the list).
constexpr std::uint32_t DL_KIND_DIR = 2;
constexpr std::uint32_t DL_KIND_RETPARENT = 3;

// The current file or folder of a transfer.
struct RecvRecord {
    std::string name; // wire bytes
    std::uint32_t attr = 0;
    std::uint64_t size = 0;
    std::int32_t mtime = 0; // seconds since 1970 UTC, as the wire's signed 32 bits
};

// One header text (its length field first) into rec: "::" reads as ';', fields length,
// name (below 260 bytes), size and attributes must be there; a later "14=<hex>" sets the
// time, other keys are ignored. rec->mtime is kept otherwise.
[[nodiscard]] bool ParseDirHeader(std::string header, RecvRecord *rec);

// A received name that stays a plain entry directly inside the folder it is joined to:
// not empty, no '/' or '\' (in the decoded text, so a GBK trail byte is no separator), no
// drive prefix, not "." or "..", no trailing dot or space, no control byte, decodable,
// and short enough for the file system. Wire bytes.
[[nodiscard]] bool IsSafeRecvName(const std::string &wireName);

// The name (UTF-8) of the partial file beside a single file's target while it arrives:
// hidden, and kept within the file system's name limit.
std::string PartialFileName(const std::string &localName);

// The reason why a save is refused when a folder is in the way (one being saved, or one
// already at the name): a folder is never merged into nor replaced.
constexpr const char *RECV_NO_FOLDER_OVERWRITE = "文件夹不能覆盖！";

// A message for the user that a failing step leaves: the owner shows it on the GUI
// thread once the worker has ended (a worker has no windows of its own).
struct RecvNotice {
    std::string text;    // wire bytes
    std::string caption; // UTF-8; empty: no notice
};

// Why a transfer failed, for the user and for scripts.
enum class RecvFault {
    None,
    NoFolder,     // the target folder cannot be opened
    Connect,      // no connection to the sender
    Refused,      // the sender closed before the first byte
    Silent,       // no data within the idle limit
    Broken,       // the connection ended or failed in the middle
    BadStream,    // a folder stream that cannot be read
    UnsafeName,   // a name that would leave its folder, or a path too long
    FolderExists, // a folder of that name is in the way
    CannotCreate,
    CannotWrite,
};

// Reads at most len bytes; returns what recv returns.
using RecvSource = std::function<ssize_t(void *buf, size_t len)>;
// Moves at most len bytes of the connection into the pipe pipeFd; returns what splice
// returns.
using RecvSplice = std::function<ssize_t(int pipeFd, size_t len)>;

class RecvStream {
public:
    // targetFolder: wire bytes, the folder chosen for saving. entry: the listed attachment
    // (its name as possibly changed by the save dialog). offset: bytes of a single file
    // already on disk that the request skips (0: a fresh file). overwrite: an existing
    // file of the same name may be replaced.
    RecvStream(std::string targetFolder, const SharedFile &entry, std::uint64_t offset,
               bool overwrite);
    ~RecvStream();
    RecvStream(const RecvStream &) = delete;
    RecvStream &operator=(const RecvStream &) = delete;

    // Opens the target folder; false when it cannot be opened as a folder.
    [[nodiscard]] bool Open();

    bool IsDir() const { return isDir; }
    // One read of up to a block and all that it completes; 0 ends the transfer. With
    // splice, a file's long run of bytes goes from the connection to the file through a
    // pipe instead (when the system cannot, by reads from then on).
    int Step(const RecvSource &source, const RecvSplice *mover = nullptr);
    bool OpenRecvFile();
    bool CloseRecvFile(bool success);
    // A single file of size 0: created and closed without reading.
    void SaveEmptyFile();
    // After the reader stopped: closes what is open; DL_FAILED unless DL_DONE.
    void Finish();

    // Read by the GUI thread while the worker runs.
    int State() const { return state.load(); }
    std::uint64_t Received() const { return received.load(); }
    std::uint64_t TotalBytes() const { return totalBytes.load(); }
    int CompletedFiles() const { return completedFiles.load(); }
    std::uint64_t FileSize() const { return fileSize.load(); }

    // Read once the worker has ended.
    const RecvNotice &Notice() const { return notice; }
    const SharedFile &Entry() const { return entry; }
    // The single file's bytes that were on disk before this transfer (0: a fresh file).
    std::uint64_t Offset() const { return offset; }
    // The single file's bytes on disk (the offset and what was written), for a resume.
    std::uint64_t BytesOnDisk() const { return written; }
    // The sender closed the connection before a byte came: it refused the request.
    bool Refused() const { return refused; }
    // Why it failed, as far as the stream knows (None otherwise).
    RecvFault Fault() const { return fault; }
    // For the owner, who knows of failures before and around the stream.
    void SetFault(RecvFault f) {
        if (fault == RecvFault::None)
            fault = f;
    }

private:
    bool Fill(const RecvSource &source);
    int Spliced(const RecvSplice &mover);
    int Consume();
    int HeaderItem();
    int DataItem();
    bool WriteOut(const char *data, size_t len);
    bool DrainPipe(size_t len);
    void EndOfData(ssize_t n);
    void FileComplete();
    void ReserveAhead();
    bool EnterFolder();
    bool LeaveFolder();
    bool StartFile();
    bool CheckedPath(const std::string &name, std::string *path, bool tellUnsafe);
    bool OpenPartialFile(const std::string &local);
    bool PlaceFile();
    void Tell(const std::string &text, const char *caption, RecvFault why);
    int FolderFd() const;

    std::string targetFolder;
    SharedFile entry;
    bool isDir;
    std::uint64_t offset;
    bool overwrite;

    std::atomic<int> state;
    std::atomic<std::uint64_t> received{0};
    std::atomic<std::uint64_t> totalBytes{0};
    std::atomic<int> completedFiles{0};
    std::atomic<std::uint64_t> fileSize{0};
    std::uint64_t written = 0;
    bool refused = false;
    bool gotAny = false; // a byte came from the sender
    RecvFault fault = RecvFault::None;
    std::uint64_t reserved = 0; // the current file's blocks are reserved up to here

    RecvRecord rec;
    struct FreeAligned {
        void operator()(char *p) const;
    };
    std::unique_ptr<char, FreeAligned> buf; // DL_BUFSIZE bytes
    size_t bufStart = 0, bufEnd = 0;        // the bytes read and not yet taken
    int pipeFds[2] = {-1, -1};              // for splice, made on first use
    bool noSplice = false;
    int fileFd = -1;

    int targetFd = -1;
    std::vector<int> folderFds; // the open folders below the target, innermost last
    std::string curFolder;      // wire bytes

    RecvNotice notice;
};

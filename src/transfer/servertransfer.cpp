#include "transfer/servertransfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <utility>

#include "net/packet.h"
#include "platform/wintypes.h"
#include "transfer/attachlist.h"
#include "util/pathutil.h"

const char *const CANNOT_OPEN_SUFFIX = " (\xce\xde\xb7\xa8\xb4\xf2\xbf\xaa)";

namespace {
std::uint32_t HeaderAttr(const FileInfo &info, std::uint32_t kind) {
    return kind | (info.readOnly ? DIRENT_READONLY : 0) | (info.hidden ? DIRENT_HIDDEN : 0);
}

// Corked, the socket sends only full segments: a folder's many small headers and files
// travel together instead of one segment (and one acknowledgement) each.
void SetCork(int sd, bool on) {
    int value = on ? 1 : 0;
    setsockopt(sd, IPPROTO_TCP, TCP_CORK, &value, sizeof(value));
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    if (dir.empty() || dir.back() == '/')
        return dir + name;
    return dir + "/" + name;
}

std::string ParentPath(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return {};
    return path.substr(0, slash == 0 ? 1 : slash);
}
} // namespace

std::string MakeDirHeader(const FileInfo &info, bool found) {
    char fields[64];
    std::string body;
    auto mtime = std::uint32_t(info.mtime), ctime = std::uint32_t(info.ctime);
    if (found) {
        snprintf(fields, sizeof(fields), ":%x%08x:%x:%x=%x:%x=%x:", std::uint32_t(info.size >> 32),
                 std::uint32_t(info.size), HeaderAttr(info, info.isDir ? DIRENT_DIR : DIRENT_FILE),
                 0x14u, mtime, 0x16u, ctime);
        body = NameField(info.name) + fields;
    } else if (mtime) {
        snprintf(fields, sizeof(fields), ".:0:%x:%x=%x:%x=%x:", HeaderAttr(info, DIRENT_RETPARENT),
                 0x14u, mtime, 0x16u, ctime);
        body = fields;
    } else {
        snprintf(fields, sizeof(fields), ".:0:%x:", HeaderAttr(info, DIRENT_RETPARENT));
        body = fields;
    }
    char length[8];
    snprintf(length, sizeof(length), "%04x:", unsigned(body.size() + 5));
    return length + body;
}

ServerTransfer::ServerTransfer(int sd, const TransferGrant &grant, bool skipChanged)
    : sd(sd), grant(grant), skipChanged(skipChanged) {}

ServerTransfer::~ServerTransfer() {
    ReleaseServedFile();
    CloseLevels();
    if (offeredFd >= 0)
        close(offeredFd);
    if (listedFd >= 0)
        close(listedFd);
    if (sd >= 0)
        close(sd);
}

bool ServerTransfer::IsChanged(const FileInfo &info) const {
    return skipChanged && info.writeTime > grant.regTime;
}

namespace {
bool IsSameObject(const FileInfo &a, const FileInfo &b) {
    return a.dev == b.dev && a.ino == b.ino;
}

// Opens name in dirFd as one that was listed or offered: no link is followed, a pipe
// swapped in cannot hold the worker, and another object under the name is refused.
int OpenChecked(int dirFd, const char *name, const FileInfo &expected, FileInfo *info) {
    int fd = openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return -1;
    if (!GetFileInfoFd(fd, info) || info->isSpecial || !IsSameObject(*info, expected)) {
        close(fd);
        return -1;
    }
    return fd;
}
} // namespace

bool ServerTransfer::Prepare() {
    bool dirRequest = GET_MODE(grant.command) == CMD_DIR_REQUEST;
    FileInfo atOffer;
    atOffer.dev = grant.file.dev;
    atOffer.ino = grant.file.ino;
    int fd = OpenChecked(AT_FDCWD, grant.file.localPath.c_str(), atOffer, &offered);
    if (fd < 0) {
        state = SRV_FAILED;
        return false;
    }
    char label[MAX_PATH];
    MakePathLabel(grant.file.name.c_str(), label);
    offered.name = label;
    offered.hidden = label[0] == '.';
    isDir = offered.isDir;
    state = (isDir || dirRequest) ? SRV_START : SRV_SEND_DATA;
    if (isDir || dirRequest) {
        offeredFd = fd; // the walk starts from it
        if (!dirRequest)
            state = SRV_FAILED;
        return dirRequest;
    }
    // A file written after its offer is not what was offered: nothing is sent, and the
    // receiver is not counted as having it. Nor is an offset at or past the end, or one
    // into a file that changed since the offer, since its bytes would not join up.
    std::uint64_t offset = grant.offset;
    bool changed = offered.size != grant.file.size || offered.writeTime != grant.file.writeTime;
    if (IsChanged(offered) || (offset > 0 && (offset >= offered.size || changed))) {
        close(fd);
        state = SRV_FAILED;
        return false;
    }
    UseServedFile(fd, offered.size, offset);
    return true;
}

void ServerTransfer::UseServedFile(int fd, std::uint64_t size, std::uint64_t offset) {
    ReleaseServedFile();
    fileFd = fd;
    fileSize = lastSize = size;
    position = offset;
}

void ServerTransfer::ReleaseServedFile() {
    if (fileFd >= 0)
        close(fileFd);
    fileFd = -1;
}

void ServerTransfer::CloseLevels() {
    for (Level &level : levels)
        if (level.dir)
            closedir(static_cast<DIR *>(level.dir));
    levels.clear();
}

// Files go to the socket by the kernel's own copy, never through a mapping: a file cut
// short while it is sent ends the transfer instead of faulting the program.
bool ServerTransfer::SendChunk() {
    if (fileFd < 0)
        return false;
    if (position < fileSize) {
        auto count = size_t(std::min<std::uint64_t>(fileSize - position, SEND_PIECE));
        auto offset = off_t(position);
        ssize_t sent = sendfile(sd, fileFd, &offset, count);
        blocked = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (sent < 0 && !blocked && errno != EINTR)
            return false;
        if (sent == 0) // the file is shorter than it was
            return false;
        if (sent > 0) {
            position += std::uint64_t(sent);
            if (grant.sent)
                grant.sent->fetch_add(std::uint64_t(sent));
        }
    }
    if (position >= fileSize)
        state = GET_MODE(grant.command) == CMD_DIR_REQUEST ? SRV_FILE_DONE : SRV_DONE;
    return true;
}

bool ServerTransfer::SendHeader() {
    while (headerSent < header.size()) {
        ssize_t sent =
            send(sd, header.data() + headerSent, header.size() - headerSent, MSG_NOSIGNAL);
        blocked = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (sent < 0)
            return blocked || errno == EINTR;
        headerSent += size_t(sent);
    }
    if (inlined && grant.sent)
        grant.sent->fetch_add(fileSize);
    return true;
}

// A plain file is opened as the listing names it and read from its descriptor alone,
// which saves looking it up twice; the descriptor must be the object listed, never a
// link. Anything else goes the long way (FindEntry).
bool ServerTransfer::ListFile(int dirFd, const dirent &d) {
    if (d.d_type != DT_REG)
        return false;
    int fd = openat(dirFd, d.d_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    if (!GetFileInfoFdNamed(fd, d.d_name, &entry) || entry.isDir || entry.isSpecial ||
        entry.ino != d.d_ino) {
        close(fd);
        return false;
    }
    listedFd = fd;
    return true;
}

// A small file's bytes follow its header in the same send: one call instead of two, and
// read by pread, whose short count tells a file cut short as sendfile's would.
bool ServerTransfer::AppendSmallFile() {
    size_t at = header.size(), size = size_t(fileSize);
    header.resize(at + size);
    for (size_t done = 0; done < size;) {
        ssize_t got = pread(fileFd, header.data() + at + done, size - done, off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += size_t(got);
    }
    position = fileSize;
    inlined = true;
    return true;
}

// The offered folder is the one opened at the start; every folder below it is opened
// from its parent, as the walk listed it.
bool ServerTransfer::EnterDir() {
    std::string path = depth == 0 ? grant.file.name : JoinPath(curDir, entry.name);
    // The path limit also bounds the depth: every level adds at least two bytes.
    if (path.size() >= size_t(MAX_PATH))
        return false;
    Level level;
    level.info = depth == 0 ? offered : entry;
    FileInfo opened;
    int fd = depth == 0 ? std::exchange(offeredFd, -1)
                        : OpenChecked(dirfd(static_cast<DIR *>(levels.back().dir)),
                                      entryName.c_str(), entry, &opened);
    if (fd >= 0 && !(level.dir = fdopendir(fd)))
        close(fd);
    levels.push_back(level); // a folder that cannot be listed reads as empty
    curDir = path;
    depth++;
    state = SRV_FIND_FIRST;
    return true;
}

void ServerTransfer::FindEntry() {
    found = false;
    auto *dir = levels.empty() ? nullptr : static_cast<DIR *>(levels.back().dir);
    while (dir) {
        dirent *d = readdir(dir);
        if (!d)
            break;
        if (!strcmp(d->d_name, ".") || !strcmp(d->d_name, ".."))
            continue;
        // Links are sent as nothing: a walk never leaves the offered tree.
        if (!ListFile(dirfd(dir), *d) &&
            (!GetFileInfoAt(dirfd(dir), d->d_name, &entry) || entry.isSpecial))
            continue;
        entryName = d->d_name;
        found = true;
        break;
    }
    state = SRV_ENTRY;
}

bool ServerTransfer::MakeEntry() {
    bool inWalk = depth > 0 && !levels.empty();
    if (found && !entry.isDir) {
        std::string path = inWalk ? JoinPath(curDir, entry.name) : grant.file.name;
        bool ok = path.size() < size_t(MAX_PATH) && !IsChanged(entry);
        if (ok && inWalk && listedFd >= 0) {
            UseServedFile(std::exchange(listedFd, -1), entry.size, 0);
        } else if (ok && inWalk) {
            FileInfo opened;
            int fd = OpenChecked(dirfd(static_cast<DIR *>(levels.back().dir)), entryName.c_str(),
                                 entry, &opened);
            ok = fd >= 0;
            if (ok)
                UseServedFile(fd, opened.size, 0);
        } else if (ok) { // the offered entry was a single file, opened at the start
            UseServedFile(std::exchange(offeredFd, -1), offered.size, 0);
        }
        if (ok) {
            entry.size = fileSize;
        } else {
            size_t room = size_t(MAX_PATH) - 1 - strlen(CANNOT_OPEN_SUFFIX);
            entry.name = entry.name.substr(0, room) + CANNOT_OPEN_SUFFIX;
            entry.size = 0;
        }
    }
    if (listedFd >= 0) // listed but not served (changed, or its path too long)
        close(std::exchange(listedFd, -1));
    if (!found)
        entry = inWalk ? levels.back().info : offered;
    header = MakeDirHeader(entry, found);
    headerSent = 0;
    inlined = false;
    if (found && !entry.isDir && fileFd >= 0 && fileSize <= std::uint64_t(SMALL_FILE) &&
        !AppendSmallFile())
        return false;
    if (!found) {
        depth--;
        if (!levels.empty()) {
            if (levels.back().dir)
                closedir(static_cast<DIR *>(levels.back().dir));
            levels.pop_back();
        }
        curDir = ParentPath(curDir);
        if (depth <= 0)
            depth = -1;
    }
    state = SRV_SEND_HEADER;
    return true;
}

bool ServerTransfer::DirStep() {
    switch (state) {
    case SRV_ENTER_DIR:
        return EnterDir();
    case SRV_START:
        found = true; // the first header describes the offered entry itself
        entry = offered;
        return MakeEntry();
    case SRV_FIND_FIRST:
    case SRV_FIND_NEXT:
        FindEntry();
        return MakeEntry();
    case SRV_ENTRY:
        return MakeEntry();
    case SRV_SEND_HEADER:
        if (!SendHeader())
            return false;
        if (headerSent < header.size())
            return true;
        if (depth < 0)
            state = SRV_DONE;
        else if (!found)
            state = SRV_FIND_NEXT;
        else if (inlined)
            state = SRV_FILE_DONE;
        else
            state = entry.isDir ? SRV_ENTER_DIR : SRV_SEND_DATA;
        return true;
    case SRV_SEND_DATA:
        if (fileFd >= 0) {
            if (!SendChunk()) {
                ReleaseServedFile();
                return false;
            }
            if (state == SRV_SEND_DATA)
                return true;
        }
        [[fallthrough]];
    case SRV_FILE_DONE:
        ReleaseServedFile();
        if (depth > 0) {
            state = SRV_FIND_NEXT;
        } else { // the offered entry was a single file
            found = false;
            state = SRV_ENTRY;
        }
        return true;
    default:
        return false;
    }
}

void ServerTransfer::Run(const std::atomic<bool> &keepRunning) {
    // sendfile has no MSG_NOSIGNAL: a receiver that went away must end this transfer with
    // EPIPE, not the whole program with SIGPIPE. The signal stays blocked on this thread.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    bool dirStream = GET_MODE(grant.command) == CMD_DIR_REQUEST;
    // Blocking sends in large pieces, each wait bounded by a slice: no poll per piece, and
    // a client that stops reading still cannot hold a send past the slice.
    fcntl(sd, F_SETFL, fcntl(sd, F_GETFL) & ~O_NONBLOCK);
    timeval slice{WAIT_SLICE_MSEC / 1000, (WAIT_SLICE_MSEC % 1000) * 1000};
    setsockopt(sd, SOL_SOCKET, SO_SNDTIMEO, &slice, sizeof(slice));
    if (dirStream)
        SetCork(sd, true);
    bool ok = true;
    int idle = 0;
    while (ok && keepRunning && state != SRV_DONE) {
        blocked = false;
        ok = dirStream ? DirStep() : SendChunk();
        idle = blocked ? idle + 1 : 0;
        ok = ok && idle < idleLimit;
    }
    bool success = false;
    if (ok && state == SRV_DONE) {
        if (dirStream)
            SetCork(sd, false); // what is held back goes out now
        success = lastSize == 0 || Drain(keepRunning);
    }
    ReleaseServedFile();
    CloseLevels();
    state = success ? SRV_DONE : SRV_FAILED;
}

// The client closes once it has all: its close (or anything it sends) ends the transfer.
bool ServerTransfer::Drain(const std::atomic<bool> &keepRunning) {
    for (int idle = 0; keepRunning && idle < idleLimit;) {
        pollfd p{sd, POLLIN, 0};
        int ready = poll(&p, 1, WAIT_SLICE_MSEC);
        if (ready == 0)
            idle++;
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        char bytes[4];
        ssize_t got = recv(sd, bytes, sizeof(bytes), MSG_DONTWAIT);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
            continue;
        return got >= 0;
    }
    return false;
}

void ServerTransfer::Interrupt() {
    shutdown(sd, SHUT_RDWR);
}

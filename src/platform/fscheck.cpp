/*
 * Answers two questions about a path before a file is written: whether it lies on a network file
 * system, and whether it can be written. IsOnNetworkFs climbs to the nearest existing folder and
 * classifies what statfs reports, or what a test handler reports in its place; a failed lookup
 * counts as not on a network. CheckWritable creates nothing, so its answer can be outdated by the
 * time of the write.
 */
#include "platform/fscheck.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

StatfsHandler &TestHandler() {
    static StatfsHandler handler;
    return handler;
}

bool StatfsType(const std::string &folder, std::uint32_t *type) {
    if (TestHandler())
        return TestHandler()(folder, type);
    struct statfs info {};
    if (statfs(folder.c_str(), &info) != 0)
        return false;
    *type = static_cast<std::uint32_t>(info.f_type);
    return true;
}

// The folder that holds path, or the nearest one above it that exists.
std::string ExistingFolder(std::string_view path) {
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(path), ec).parent_path();
    // For /mnt/a/b/f with just /mnt present this climbs to /mnt. The root is its own parent, which
    // ends the loop.
    while (!folder.empty() && !fs::is_directory(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    return folder.string();
}
} // namespace

bool IsNetworkFsType(std::uint32_t type) {
    switch (type) {
    case 0x6969:     // NFS
    case 0x517B:     // SMB
    case 0xFF534D42: // CIFS
    case 0xFE534D42: // SMB2
    case 0x65735546: // FUSE
    case 0x01021997: // 9P
    case 0x5346414F: // AFS
    case 0x6B414653: // kAFS
    case 0x00C36400: // Ceph
    case 0x73757245: // Coda
    case 0x564C:     // NCP
        return true;
    default:
        return false;
    }
}

bool IsOnNetworkFs(std::string_view path) {
    std::uint32_t type = 0;
    std::string folder = ExistingFolder(path);
    return !folder.empty() && StatfsType(folder, &type) && IsNetworkFsType(type);
}

Writable CheckWritable(std::string_view path) {
    std::string name(path);
    if (name.empty())
        return Writable::NoName;
    if (name.back() == '/')
        return Writable::NotAFile;
    struct stat st {};
    // stat follows symbolic links, so a link counts as its target.
    if (stat(name.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return Writable::NotAFile;
        return access(name.c_str(), W_OK) == 0 ? Writable::Yes : Writable::Denied;
    }
    std::error_code ec;
    fs::path folder = fs::absolute(fs::path(name), ec).parent_path();
    if (ec || !fs::is_directory(folder, ec))
        return Writable::NoFolder;
    // Creating an entry needs both write and search permission on the folder.
    return access(folder.c_str(), W_OK | X_OK) == 0 ? Writable::Yes : Writable::Denied;
}

void SetStatfsTestHandler(StatfsHandler handler) {
    TestHandler() = std::move(handler);
}

// Any bytes as the directory stream of a folder download into a fresh folder: the reader
// must stop cleanly, and everything it wrote must lie inside the downloaded folder with
// plain names.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/codepage.h"
#include "transfer/recvstream.h"

namespace {
namespace fs = std::filesystem;

void CheckTree(const fs::path &root) {
    for (const auto &e : fs::recursive_directory_iterator(root)) {
        // Names on disk are the local (UTF-8) form of the wire names.
        if (e.is_symlink() || !IsSafeRecvName(Utf8ToWire(e.path().filename().string())))
            __builtin_trap();
        chmod(e.path().c_str(), 0700); // read-only folders must not keep the clean-up out
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const fs::path base = [] {
        char tmpl[] = "/tmp/quill-recvfuzz-XXXXXX";
        return fs::path(mkdtemp(tmpl));
    }();
    fs::path target = base / "in";
    fs::create_directory(target);

    // The first byte sets the piece size, so headers and data split everywhere.
    size_t chunk = size ? size_t(data[0]) + 1 : 1, at = size ? 1 : 0;
    SharedFile entry;
    entry.name = "top";
    entry.attr = ATTACH_DIR;
    {
        RecvStream stream(target.string(), entry, 0, false);
        if (!stream.Open())
            __builtin_trap();
        RecvSource source = [&](void *buf, size_t len) -> ssize_t {
            size_t n = std::min({len, chunk, size - at});
            memcpy(buf, data + at, n);
            at += n;
            return ssize_t(n);
        };
        for (int steps = 0; stream.Step(source) && stream.State() != DL_DONE; steps++)
            if (steps > 1000000)
                __builtin_trap();
    }
    CheckTree(target);
    // A stream begins with its folder: nothing else lies loose in the target.
    for (const auto &e : fs::directory_iterator(target))
        if (e.path().filename() != "top" || !e.is_directory())
            __builtin_trap();
    for (const auto &e : fs::directory_iterator(base))
        if (e.path() != target)
            __builtin_trap();
    fs::remove_all(target);
    return 0;
}

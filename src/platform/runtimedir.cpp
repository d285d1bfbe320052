#include "platform/runtimedir.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

std::string RuntimeDir() {
    if (const char *xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && *xdg == '/')
        return xdg;
    std::string dir = "/tmp/quill-" + std::to_string(getuid());
    mkdir(dir.c_str(), 0700);
    // /tmp is shared: only a real directory of ours, closed to others, will do.
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077))
        return {};
    return dir;
}

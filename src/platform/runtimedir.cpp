#include "platform/runtimedir.h"

#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

std::string RuntimeDir() {
    return RuntimeDirOf(std::getenv("XDG_RUNTIME_DIR"), "/tmp/quill-" + std::to_string(getuid()),
                        std::getenv("HOME"));
}

std::string RuntimeDirOf(const char *xdg, const std::string &tmpDir, const char *home) {
    if (xdg && *xdg == '/')
        return xdg;
    std::string dir = OwnPrivateDir(tmpDir);
    // Another user may have made that name first: without a folder of our own there would
    // be no lock keeping one copy per port.
    if (dir.empty() && home && *home == '/') {
        std::string cache = std::string(home) + "/.cache";
        mkdir(cache.c_str(), 0700);
        dir = OwnPrivateDir(cache + "/quill-run");
    }
    return dir;
}

std::string OwnPrivateDir(const std::string &path) {
    mkdir(path.c_str(), 0700);
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
        (st.st_mode & 077))
        return {};
    return path;
}

std::string XdgBaseDir(const char *var, const char *fallback) {
    const char *xdg = std::getenv(var);
    if (xdg && xdg[0] == '/') // relative values are to be ignored
        return xdg;
    const char *home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd *pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!home || home[0] != '/')
        return {};
    return std::string(home) + "/" + fallback;
}

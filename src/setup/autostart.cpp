/*
 * Treats the presence of the entry file as the whole state: turning autostart on writes the fixed
 * ENTRY text, turning it off deletes the file, and the contents are not read back.
 */
#include "setup/autostart.h"

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#include "platform/atomicfile.h"
#include "platform/runtimedir.h"

namespace {
constexpr const char *ENTRY =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Tessaly\n"
    "Comment=Send messages and files to the people on your local network\n"
    "Exec=quill\n"
    "Icon=quill\n"
    "Terminal=false\n"
    "X-GNOME-Autostart-enabled=true\n";
} // namespace

std::string AutostartPath() {
    std::string base = XdgBaseDir("XDG_CONFIG_HOME", ".config");
    // Without a base the path stays empty, so that nothing is looked for under /autostart.
    return base.empty() ? std::string() : base + "/autostart/quill.desktop";
}

bool IsAutostartOn() {
    std::string path = AutostartPath();
    return !path.empty() && access(path.c_str(), F_OK) == 0;
}

bool SetAutostart(bool on) {
    std::string path = AutostartPath();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    std::error_code ec;
    if (!on) {
        // An entry that is already missing counts as turned off.
        if (unlink(path.c_str()) == 0 || errno == ENOENT)
            return true;
        return false;
    }
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (ec) {
        // Callers look at errno, while this overload reports its error through ec.
        errno = ec.value();
        return false;
    }
    return WriteFileAtomic(path, ENTRY, 0644);
}

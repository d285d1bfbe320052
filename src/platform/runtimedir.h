#pragma once
// Where run-time files (the per-port lock and local socket) and the per-user folders live.
#include <string>

// $XDG_RUNTIME_DIR, or OwnPrivateDir("/tmp/quill-<uid>"), or when another user holds that
// name OwnPrivateDir("$HOME/.cache/quill-run"). Empty when none is usable.
std::string RuntimeDir();
// The same from the given places (xdg and home may be null).
std::string RuntimeDirOf(const char *xdg, const std::string &tmpDir, const char *home);

// Creates path with mode 0700 when missing; gives it back only when it is a real directory
// of ours closed to others (a shared parent such as /tmp may hold anybody's), else empty.
std::string OwnPrivateDir(const std::string &path);

// The user's base folder named by an XDG variable (XDG_CONFIG_HOME, XDG_DATA_HOME) when it
// is absolute, else $HOME (or the passwd entry's home) followed by fallback
// (".config", ".local/share"). Empty when there is no absolute home.
std::string XdgBaseDir(const char *var, const char *fallback);

#pragma once
// Where run-time files (the per-port lock and local socket) and the per-user folders live.
#include <string>

// $XDG_RUNTIME_DIR, or OwnPrivateDir("/tmp/quill-<uid>"). Empty when neither is usable.
std::string RuntimeDir();

// Creates path with mode 0700 when missing; gives it back only when it is a real directory
// of ours closed to others (a shared parent such as /tmp may hold anybody's), else empty.
std::string OwnPrivateDir(const std::string &path);

// The user's base folder named by an XDG variable (XDG_CONFIG_HOME, XDG_DATA_HOME) when it
// is absolute, else $HOME (or the passwd entry's home) followed by fallback
// (".config", ".local/share"). Empty when there is no absolute home.
std::string XdgBaseDir(const char *var, const char *fallback);

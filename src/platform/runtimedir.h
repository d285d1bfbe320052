#pragma once
// Where run-time files (the per-port lock and local socket) live.
#include <string>

// $XDG_RUNTIME_DIR, or /tmp/quill-<uid> created with mode 0700 and checked to be our own
// directory. Empty when neither is usable.
std::string RuntimeDir();

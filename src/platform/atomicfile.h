#pragma once
// Replacing a file so that a crash at any moment leaves either the old or the new one.
#include <string>
#include <string_view>
#include <sys/types.h>

// Writes data to a uniquely named temporary file in the same directory, flushes it to
// disk, renames it over path and flushes the directory. False (and path untouched) on any
// failure; errno tells why.
[[nodiscard]] bool WriteFileAtomic(const std::string &path, std::string_view data, mode_t mode);

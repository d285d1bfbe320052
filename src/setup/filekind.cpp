/*
 * Judges a chosen file by its content, not its extension: sounds by their first bytes, icons by
 * whether they load.
 */
#include "setup/filekind.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/gui/icon.h"

bool IsSoundFile(std::string_view path) {
    std::filesystem::path name{std::string(path)};
    std::error_code ec;
    // Only a plain file: reading a pipe would hold the dialog.
    if (!std::filesystem::is_regular_file(name, ec))
        return false;
    char head[12] = {};
    std::ifstream in(name, std::ios::binary);
    in.read(head, sizeof(head));
    if (in.gcount() < 4)
        return false;
    if (memcmp(head, "OggS", 4) == 0)
        return true;
    // Ogg needs only the first 4 bytes, WAVE all 12: bytes 4 to 7 hold the RIFF size and are
    // skipped.
    return in.gcount() == sizeof(head) && memcmp(head, "RIFF", 4) == 0 &&
           memcmp(head + 8, "WAVE", 4) == 0;
}

bool IsIconFile(std::string_view path) {
    return LoadIconFile(path) != nullptr;
}

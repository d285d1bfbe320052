// Any extension text through the attachment list decoder; the plain names it read, sent
// again as local files, must come back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "transfer/attachlist.h"

// Decodes the input up to its first zero byte, traps if an entry breaks the name or kind limits,
// then encodes the plainly named entries and compares a second decoding with them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size < 16384 ? size : 16384);
    auto list = DecodeAttachments(text.c_str());
    if (!list)
        return 0;
    ShareEntry again;
    for (const SharedFile &file : list->files) {
        if (file.name.empty() || file.name.size() >= 260 ||
            (AttachKind(file.attr) != ATTACH_FILE && AttachKind(file.attr) != ATTACH_DIR))
            __builtin_trap();
        // Names left out here may be changed by the trip, so they prove nothing.
        if (file.name.size() < 250 && file.name.find_first_of("/\\") == std::string::npos &&
            file.name != "." && file.name != ".." && file.name.find(':') == std::string::npos) {
            SharedFile local = file;
            local.name = "/d/" + file.name;
            again.files.push_back(local);
        }
    }
    if (again.files.empty())
        return 0;
    char buf[MAX_ATTACHBUF];
    EncodeAttachments(&again, buf, sizeof(buf));
    auto back = DecodeAttachments(buf);
    // Fewer entries may come back than were encoded, but never more.
    if (!back || back->FileCount() > again.FileCount())
        __builtin_trap();
    // Compared by position, so only trailing entries may be missing; substr(3) drops the added
    // "/d/", turning "/d/a.txt" into "a.txt".
    for (int i = 0; i < back->FileCount(); i++)
        if (back->files[size_t(i)].name != again.files[size_t(i)].name.substr(3) ||
            back->files[size_t(i)].size != again.files[size_t(i)].size ||
            back->files[size_t(i)].attr != again.files[size_t(i)].attr)
            __builtin_trap();
    return 0;
}

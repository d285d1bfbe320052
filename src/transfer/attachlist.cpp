/*
 * Turns an entry's files into the text sent with a message, and such text back into a list.
 * EncodeAttachments writes one piece per file and DecodeAttachments splits at the separator and
 * hands each piece to ReadPiece. Names need care because ':' also parts the fields: NameField
 * doubles it on the way out and ReplaceDoubleColons undoes that before the fields are split.
 */
#include "transfer/attachlist.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/packet.h"
#include "platform/wintypes.h"
#include "util/hexutil.h"
#include "util/pathutil.h"
#include "util/textutil.h"

std::string NameField(const std::string &name) {
    std::string out;
    for (size_t i = 0; i < name.size(); i++) {
        // "a:b" becomes "a::b". A leading colon cannot be doubled: after the id, "0:" and "::a"
        // would make "0:::a", which the reader turns into "0;:a", losing the end of the id field.
        if (name[i] != ':')
            out += name[i];
        else if (i == 0)
            out += ';';
        else
            out += "::";
    }
    return out;
}

void ReplaceDoubleColons(std::string *text) {
    // The leftmost pair is replaced first, which keeps a field end after a doubled colon: "a:::"
    // becomes "a;:". Each pass shortens the text, so the loop ends.
    for (size_t at; (at = text->find("::")) != std::string::npos;)
        text->replace(at, 2, ";");
}

namespace {
std::string ListName(const char *path) {
    char label[MAX_PATH];
    MakePathLabel(path, label);
    return NameField(label);
}

// Skip drops one piece and reads on; Stop gives up the rest of the text.
enum class Piece { Read, Skip, Stop };

// Takes its own copy, because both the replacement and the splitting write into it.
Piece ReadPiece(std::string piece, SharedFile *file) {
    ReplaceDoubleColons(&piece);
    char *pos = nullptr;
    char *id = split_token(piece.data(), ':', &pos);
    if (!id)
        return Piece::Stop;
    char *name = split_token(nullptr, ':', &pos);
    // A name must fit with its terminator into MAX_PATH bytes.
    if (!name || strlen(name) >= MAX_PATH)
        return Piece::Stop;
    char *size = split_token(nullptr, ':', &pos);
    if (!size)
        return Piece::Stop;
    char *mtime = split_token(nullptr, ':', &pos);
    if (!mtime)
        return Piece::Stop;
    char *attr = split_token(nullptr, ':', &pos);
    file->fileId = ParseWireNumber(id);
    file->name = name;
    file->size = HexToInt64(size);
    file->mtime = std::uint32_t(strtoul(mtime, nullptr, 16));
    // The attributes may be missing; the piece then counts as a plain file.
    file->attr = attr ? std::uint32_t(strtoul(attr, nullptr, 16)) : ATTACH_FILE;
    if (AttachKind(file->attr) != ATTACH_FILE && AttachKind(file->attr) != ATTACH_DIR)
        return Piece::Skip;
    return Piece::Read;
}
} // namespace

bool EncodeAttachments(ShareEntry *entry, char *buf, int size) {
    if (size <= 0)
        return true;
    buf[0] = 0;
    int len = 0;
    for (int i = 0; i < entry->FileCount(); i++) {
        SharedFile &file = entry->files[size_t(i)];
        file.fileId = i;
        // The size is written as two halves. With a high half the low one is padded: 4294967301
        // gives 1 and 5, written "100000005", where unpadded digits would read as "15". A size of
        // 500 becomes "01f4".
        auto high = std::uint32_t(file.size >> 32), low = std::uint32_t(file.size);
        int n = snprintf(buf + len, size_t(size - len),
                         high ? "%d:%s:%x%08x:%x:%x:%c" : "%d:%s:%x%x:%x:%x:%c", i,
                         ListName(file.name.c_str()).c_str(), high, low, file.mtime, file.attr,
                         ATTACH_SEPARATOR);
        // snprintf returns the length it needed, so a value that reaches the room left means a cut
        // piece; the terminator is set back to the end of the last whole one.
        if (n < 0 || n >= size - len) { // cut: the piece would be unreadable
            buf[len] = 0;
            break;
        }
        len += n;
        // With a buffer of 8192 bytes no further piece is begun once more than 7168 are used.
        if (len > size - ATTACH_MARGIN)
            break;
    }
    return true;
}

std::unique_ptr<ShareEntry> DecodeAttachments(const char *text) {
    auto list = std::make_unique<ShareEntry>();
    std::string copy = text;
    char *pos = nullptr;
    for (char *piece = split_token(copy.data(), ATTACH_SEPARATOR, &pos); piece;
         piece = split_token(nullptr, ATTACH_SEPARATOR, &pos)) {
        SharedFile file;
        Piece result = ReadPiece(piece, &file);
        if (result == Piece::Stop)
            break;
        if (result == Piece::Read)
            list->files.push_back(std::move(file));
    }
    if (list->files.empty())
        return nullptr;
    return list;
}

bool RemoveAttachment(ShareEntry *list, int index) {
    if (index < 0 || index >= list->FileCount())
        return false;
    // Later files move down one place, so positions held elsewhere go stale while fileId still
    // matches.
    list->files.erase(list->files.begin() + index);
    return true;
}

std::string MakeAttachLabel(const ShareEntry &list, bool sizes) {
    constexpr size_t LABEL_BUF = 1024;
    std::string label;
    for (const SharedFile &file : list.files) {
        char name[MAX_PATH];
        MakePathLabel(file.name.c_str(), name);
        label += name;
        if (sizes && file.SizeKnown()) {
            char size[MAX_SIZETEXT];
            MakeSizeText(size, std::int64_t(file.size), MST_SPACE);
            label += std::string(" (") + size + ')';
        }
        label += ' ';
        // Checked after the append, so the first name is in whatever its length.
        if (label.size() + MAX_PATH >= LABEL_BUF)
            break;
    }
    return label;
}

bool HasControlByte(const char *name) {
    // Read as unsigned, since bytes from 0x80 up belong to wire text and would be negative in a
    // signed char, thus below 0x20.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(name); *p; p++)
        if (*p < 0x20 || *p == 0x7F)
            return true;
    return false;
}

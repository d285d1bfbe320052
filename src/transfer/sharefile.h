#pragma once
// The attachments of one message: on the sending side what it offers, to whom and how far
// each recipient has fetched each file; on the receiving side the decoded list.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "peers/peer.h"

// Attribute word of the attachment list: the kind in the low byte and two flags.
constexpr std::uint32_t ATTACH_FILE = 1;
constexpr std::uint32_t ATTACH_DIR = 2;
constexpr std::uint32_t ATTACH_KIND_MASK = 0xFF;
constexpr std::uint32_t ATTACH_READONLY = 0x100;
constexpr std::uint32_t ATTACH_SYSTEM = 0x8000;

inline std::uint32_t AttachKind(std::uint32_t attr) {
    return attr & ATTACH_KIND_MASK;
}

// One offered file or folder, or one decoded list entry.
struct SharedFile {
    int fileId = 0;
    std::string name;       // sending side: the local path; receiving side: the listed name
    std::uint32_t attr = 0; // ATTACH_ kind and flags
    std::uint64_t size = 0; // 0 for a folder
    std::uint32_t mtime = 0;
    bool selected = false; // receiving side only: chosen for saving
    // Sending side: the object the user chose, as it was at the offer. Only that object
    // is served under this entry (a link swapped in later names another one).
    std::string localPath; // links resolved, UTF-8
    std::uint64_t dev = 0; // device and inode
    std::uint64_t ino = 0;
    std::uint64_t writeTime = 0; // file time of its last write

    // A file's size is in the list; a folder's only where its sender counted it (the list
    // gives a folder 0).
    bool SizeKnown() const { return AttachKind(attr) != ATTACH_DIR || size > 0; }
};

// Cell states of the recipients x files matrix.
enum : std::uint8_t { CELL_NOT_FETCHED = 0, CELL_TRANSFERRING = 1, CELL_FETCHED = 2 };

// Bytes sent so far to one recipient of one file; the worker thread adds, the monitor reads.
using SentCounter = std::shared_ptr<std::atomic<std::uint64_t>>;

struct ShareCell {
    std::uint8_t status = CELL_NOT_FETCHED;
    SentCounter sent; // of the last granted transfer; none before the first
};

struct ShareEntry {
    int packetNo = 0;               // 0 for a decoded list
    std::vector<Peer *> recipients; // records of the attachment receivers list
    std::vector<ShareCell> cells;   // recipient r, file f at f + r * files.size()
    std::vector<SharedFile> files;
    std::uint64_t regTime = 0; // file time (100 ns since 1601, UTC) of the registration

    int FileCount() const { return int(files.size()); }
    int RecipientCount() const { return int(recipients.size()); }
    ShareCell &Cell(int r, int f) { return cells[size_t(f) + size_t(r) * files.size()]; }
    const ShareCell &Cell(int r, int f) const {
        return cells[size_t(f) + size_t(r) * files.size()];
    }
};

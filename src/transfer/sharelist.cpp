/*
 * Keeps the offers of sent messages and decides who may fetch what. An entry is made, filled with
 * files and given its recipients; LookupRequest then claims one recipient's cell for a file and
 * fills a grant, and ReleaseRecipient settles that cell when the transfer ends. A recipient leaves
 * once it has fetched all files, and the last one to leave takes the entry along. Recipient
 * records live in cfg.fileHosts, shared between entries by reference count. Cells are addressed
 * with the file count as row width, so files, recipients and cells have to change together.
 */
#include "transfer/sharelist.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "transfer/attachlist.h"
#include "transfer/fileinfo.h"
#include "util/hexutil.h"
#include "util/pathutil.h"
#include "util/textutil.h"

const char *const BAD_NAME_CAPTION = "提示";
const char *const BAD_NAME_TEXT = "文件名含有控制字符，无法附加：\n";

namespace {
constexpr int MAX_REQUESTBUF = 1024; // a request is read as at most 259 bytes

std::uint32_t HexField(const char *text) {
    return std::uint32_t(strtoul(text, nullptr, 16));
}

// The start offset: hexadecimal digits only, so that "-1" is no offset of 1.
bool OffsetField(const char *text, std::uint64_t *offset) {
    size_t len = strlen(text);
    // Sixteen hex digits fill 64 bits exactly, so a longer field is refused rather than
    // overflowing. The span must cover the whole field, which rules out signs, blanks and trailing
    // text.
    if (len == 0 || len > 16 || strspn(text, "0123456789abcdefABCDEF") != len)
        return false;
    *offset = HexToInt64(text);
    return true;
}
} // namespace

bool RecordOffered(SharedFile *file) {
    char resolved[PATH_MAX];
    if (!realpath(WireToUtf8(file->name).c_str(), resolved))
        return false;
    FileInfo info;
    // O_PATH identifies the object without needing read permission on it, and O_NOFOLLOW keeps a
    // link that took the resolved path's place in the meantime from being followed. Device, inode
    // and write time then come from this one descriptor and belong together.
    int fd = open(resolved, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    bool read = fd >= 0 && GetFileInfoFd(fd, &info);
    if (fd >= 0)
        close(fd);
    if (!read)
        return false;
    file->localPath = resolved;
    file->dev = info.dev;
    file->ino = info.ino;
    file->writeTime = info.writeTime;
    return true;
}

ShareList::ShareList(Cfg &cfg) : cfg(cfg) {
    // ShareRecord finds known peers through this view, so it must exist before the first
    // registration.
    if (!cfg.fileHosts.HasView(PEER_VIEW_NAMEADDR))
        cfg.fileHosts.EnableView(PEER_VIEW_NAMEADDR);
}

ShareList::~ShareList() {
    monitor = nullptr; // the monitor may be gone already at shut-down
    while (!entries.empty())
        RemoveEntry(entries.front().get());
}

void ShareList::Refresh() const {
    if (monitor)
        monitor();
}

ShareEntry *ShareList::AddEntry(int packetNo) {
    if (FindEntry(packetNo))
        return nullptr;
    auto entry = std::make_unique<ShareEntry>();
    entry->packetNo = packetNo;
    entries.push_back(std::move(entry));
    Refresh();
    // The list owns entries through unique_ptr, so this pointer stays valid until RemoveEntry,
    // however many entries are added.
    return entries.back().get();
}

ShareEntry *ShareList::FindEntry(int packetNo) {
    for (auto &entry : entries)
        if (entry->packetNo == packetNo)
            return entry.get();
    return nullptr;
}

AddFileResult ShareList::AddFile(ShareEntry *entry, const char *path) {
    // MAX_PATH counts the terminating null: a path of MAX_PATH - 1 bytes is the longest accepted.
    if (strlen(path) >= size_t(MAX_PATH))
        return AddFileResult::Refused;
    for (const SharedFile &file : entry->files)
        if (file.name == path)
            return AddFileResult::Refused;
    FileInfo info;
    if (!GetFileInfo(path, &info) || info.isSpecial)
        return AddFileResult::Refused;
    char label[MAX_PATH];
    MakePathLabel(path, label);
    if (HasControlByte(label))
        return AddFileResult::BadName;

    SharedFile file;
    file.name = path;
    if (!RecordOffered(&file))
        return AddFileResult::Refused;
    // A read-only folder gets 2 | 0x100 = 0x102, a writable file plain 1.
    file.attr = (info.isDir ? ATTACH_DIR : ATTACH_FILE) | (info.readOnly ? ATTACH_READONLY : 0);
    if (info.isDir) {
        // A folder becomes lastOpen itself, while for a file it is the parent folder. A folder's
        // size stays 0, which SizeKnown reads as not counted.
        CopyBounded(cfg.lastOpen, path, MAX_PATH);
    } else {
        file.size = info.size;
        GetParentDir(path, cfg.lastOpen);
    }
    file.mtime = std::uint32_t(info.mtime);
    // Cells of files added after the registration start as not fetched.
    if (int recipients = entry->RecipientCount()) {
        // One more file widens each row, so the matrix is rebuilt. With two recipients and two
        // files, the second recipient's first cell moves from index 2 to 3. This must come before
        // the file is appended, because Cell() takes the row width from files.size().
        std::vector<ShareCell> cells;
        for (int r = 0; r < recipients; r++) {
            for (int f = 0; f < entry->FileCount(); f++)
                cells.push_back(entry->Cell(r, f));
            cells.emplace_back();
        }
        entry->cells = std::move(cells);
    }
    entry->files.push_back(std::move(file));
    Refresh();
    return AddFileResult::Added;
}

bool ShareList::AttachFile(ShareEntry *entry, const char *path, HWND owner) {
    AddFileResult result = AddFile(entry, path);
    if (result == AddFileResult::BadName) {
        char label[MAX_PATH];
        MakePathLabel(path, label);
        std::string shown;
        // The cast matters where char is signed: the bytes of a multi-byte UTF-8 character would
        // be negative there, count as below 0x20 and turn into question marks.
        for (char c : WireToUtf8(label))
            shown += (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) ? '?' : c;
        MessageBoxU8(owner, UiText(BAD_NAME_TEXT) + shown, BAD_NAME_CAPTION, MB_OK);
    }
    return result == AddFileResult::Added;
}

bool ShareList::RemoveFile(ShareEntry *entry, int index) {
    if (index < 0 || index >= entry->FileCount())
        return false;
    if (entry->RecipientCount()) {
        // Copied while the file is still listed, since Cell() needs the old row width. With two
        // recipients and three files, removing index 1 keeps the cells 0, 2, 3 and 5.
        std::vector<ShareCell> cells;
        for (int r = 0; r < entry->RecipientCount(); r++)
            for (int f = 0; f < entry->FileCount(); f++)
                if (f != index)
                    cells.push_back(entry->Cell(r, f));
        entry->cells = std::move(cells);
    }
    entry->files.erase(entry->files.begin() + index);
    Refresh();
    return true;
}

Peer *ShareList::ShareRecord(const Peer &from) {
    if (Peer *known = cfg.fileHosts.Find(PEER_VIEW_NAMEADDR, from)) {
        known->refCnt++;
        return known;
    }
    auto *peer = new Peer;
    // Assigns just the address part of the new record; of the other Peer fields only the nickname
    // is copied.
    static_cast<PeerAddr &>(*peer) = from;
    CopyBounded(peer->nickName, from.nickName, MAX_NAMEBUF);
    if (!cfg.fileHosts.Add(peer)) { // the list's own count is the first holder's
        delete peer;
        return nullptr;
    }
    return peer;
}

// The list's count doubles as the first holder's: the last one out removes the record.
void ShareList::ReleaseRecord(Peer *peer) {
    if (peer->refCnt > 1) {
        peer->refCnt--;
        return;
    }
    // Taken off the list before it is deleted, so that fileHosts never holds a dangling pointer.
    cfg.fileHosts.Remove(peer);
    delete peer;
}

void ShareList::RegisterRecipients(ShareEntry *entry, const Peer *const *records, int count) {
    // Old records are released before the new ones are read and may be deleted here, so the caller
    // must not pass this entry's own recipients.
    for (Peer *old : entry->recipients)
        ReleaseRecord(old);
    entry->recipients.clear();
    for (int i = 0; i < count; i++)
        if (Peer *peer = ShareRecord(*records[i]))
            entry->recipients.push_back(peer);
    // Sized only now, as a peer whose record could not be added was skipped above and must not get
    // a row. Earlier progress is reset.
    entry->cells.assign(size_t(entry->RecipientCount()) * size_t(entry->FileCount()), ShareCell{});
    entry->regTime = NowFileTime();
    Refresh();
}

// Stricter than FindRequester: the port must match too, so copies of the program at one address
// stay separate. Returns the row, or -1.
int ShareList::FindRecipient(const ShareEntry &entry, const PeerAddr &who) const {
    for (int r = 0; r < entry.RecipientCount(); r++) {
        const Peer &peer = *entry.recipients[size_t(r)];
        if (IsSamePeer(peer, who) && peer.addr == who.addr && peer.portNo == who.portNo)
            return r;
    }
    return -1;
}

// Removes the recipient together with its row: for r = 1 and three files, cells 3 to 5. Later
// recipients move up one row, so row numbers held from before are no longer valid. The monitor is
// left to the caller.
void ShareList::DropRecipient(ShareEntry *entry, int r) {
    ReleaseRecord(entry->recipients[size_t(r)]);
    entry->recipients.erase(entry->recipients.begin() + r);
    auto row = entry->cells.begin() + std::ptrdiff_t(r) * entry->FileCount();
    entry->cells.erase(row, row + entry->FileCount());
}

bool ShareList::ReleaseRecipient(int packetNo, const PeerAddr &who, int fileId, bool completed) {
    ShareEntry *entry = FindEntry(packetNo);
    if (!entry)
        return false;
    int r = FindRecipient(*entry, who);
    if (r < 0)
        return false;
    if (fileId >= 0) {
        auto it = std::find_if(entry->files.begin(), entry->files.end(),
                               [fileId](const SharedFile &f) { return f.fileId == fileId; });
        // A transfer that broke off makes the cell unfetched again, which lets FindRequester grant
        // the file once more.
        if (it != entry->files.end())
            entry->Cell(r, int(it - entry->files.begin())).status =
                completed ? CELL_FETCHED : CELL_NOT_FETCHED;
        bool all = true;
        for (int f = 0; f < entry->FileCount(); f++)
            all = all && entry->Cell(r, f).status == CELL_FETCHED;
        // With two files, completing the first keeps the recipient; completing the second falls
        // through and drops it.
        if (!completed || !all) {
            Refresh();
            return true;
        }
    }
    DropRecipient(entry, r);
    if (entry->recipients.empty())
        RemoveEntry(entry); // refreshes
    else
        Refresh();
    return true;
}

void ShareList::ReleasePeer(const PeerAddr &who) {
    std::vector<int> numbers; // releasing may remove entries
    for (const auto &entry : entries)
        numbers.push_back(entry->packetNo);
    // AddEntry keeps packet numbers unique, so each number leads back to its own entry.
    for (int packetNo : numbers)
        ReleaseRecipient(packetNo, who, -1, false);
}

void ShareList::RemoveEntry(ShareEntry *entry) {
    auto it = std::find_if(entries.begin(), entries.end(),
                           [entry](const auto &e) { return e.get() == entry; });
    if (it == entries.end())
        return;
    // The records are released while the entry still exists; after the erase the caller's pointer
    // is dead.
    for (Peer *peer : entry->recipients)
        ReleaseRecord(peer);
    entries.erase(it);
    Refresh();
}

bool ShareList::CountStatus(ShareTotals *totals, const ShareEntry *only) const {
    *totals = ShareTotals{};
    for (const auto &e : entries) {
        // Entries without recipients are not sent yet and stay out, even when asked for by
        // pointer.
        if ((only && e.get() != only) || e->recipients.empty())
            continue;
        totals->entries++;
        totals->recipients += e->RecipientCount();
        for (const ShareCell &cell : e->cells) {
            totals->cells++;
            totals->transferring += cell.status == CELL_TRANSFERRING;
            totals->fetched += cell.status == CELL_FETCHED;
        }
        for (const SharedFile &file : e->files) {
            totals->folders += AttachKind(file.attr) == ATTACH_DIR;
            // Sizes count once per file, not per recipient: two recipients of three files give six
            // cells but the bytes of three files.
            totals->bytes += file.size;
        }
    }
    return true;
}

bool ShareList::IsOfferedTo(std::uint32_t addr) const {
    for (const auto &e : entries)
        for (const Peer *peer : e->recipients)
            if (peer->addr == addr)
                return true;
    return false;
}

// A message sent to a bare address before any entry came from there (right after the
// start, or to a copy on another port) has a recipient known by its address alone: the
// one who answers there is who it was sent to. Named recipients go first.
int ShareList::FindRequester(const ShareEntry &entry, const PeerAddr &who, int file) const {
    int byAddress = -1;
    for (int r = 0; r < entry.RecipientCount(); r++) {
        const Peer &peer = *entry.recipients[size_t(r)];
        // Skipping cells already claimed tells apart two copies with the same names at one
        // address: the first request takes the first row and marks it as transferring, the second
        // then gets the next row.
        if (peer.addr != who.addr || entry.Cell(r, file).status != CELL_NOT_FETCHED)
            continue;
        if (IsSamePeer(peer, who))
            return r;
        // Only remembered, not returned, because a recipient matching by name may still follow.
        if (!peer.userName[0] && byAddress < 0)
            byAddress = r;
    }
    return byAddress;
}

bool ShareList::LookupRequest(std::uint32_t addr, const char *request, TransferGrant *grant) {
    char buf[MAX_REQUESTBUF];
    CopyBounded(buf, request, sizeof(buf));
    char *pos = nullptr;
    const char *field[8] = {};
    field[0] = split_token(buf, ':', &pos);
    for (int i = 1; i < 8 && field[i - 1]; i++)
        field[i] = split_token(nullptr, ':', &pos);
    // Fields 0 to 6 must be present. Field 7, the offset, is checked below, as only a file request
    // needs it.
    for (int i = 0; i < 7; i++)
        if (!field[i])
            return false;
    if (ParseWireNumber(field[0]) != PROTOCOL_VERSION)
        return false;
    PeerAddr who;
    CopyBounded(who.userName, field[2], MAX_NAMEBUF);
    CopyBounded(who.hostName, field[3], MAX_NAMEBUF);
    // The address is the caller's, not part of the request text. No port is known here, so
    // FindRequester does without one.
    who.addr = addr;
    auto command = std::uint32_t(ParseWireNumber(field[4]));
    // Packet and file numbers are hexadecimal here: "1f" is 31.
    auto packetNo = int(HexField(field[5]));
    auto fileId = int(HexField(field[6]));
    std::uint64_t offset = 0;
    if (GET_MODE(command) == CMD_FILE_REQUEST) {
        if (!field[7] || !OffsetField(field[7], &offset))
            return false;
    } else if (GET_MODE(command) != CMD_DIR_REQUEST) {
        return false;
    }

    ShareEntry *entry = FindEntry(packetNo);
    if (!entry)
        return false;
    auto it = std::find_if(entry->files.begin(), entry->files.end(),
                           [fileId](const SharedFile &f) { return f.fileId == fileId; });
    if (it == entry->files.end())
        return false;
    int r = FindRequester(*entry, who, int(it - entry->files.begin()));
    if (r < 0) // none at the address by these names, or each has it or is fetching it
        return false;
    ShareCell &cell = entry->Cell(r, int(it - entry->files.begin()));
    if (GET_MODE(command) == CMD_FILE_REQUEST && AttachKind(it->attr) == ATTACH_DIR)
        return false;

    // The claim. Refusals have to come before this point, or the cell would stay in transfer with
    // nobody to release it.
    cell.status = CELL_TRANSFERRING;
    // A fresh counter per grant, so a worker left over from an earlier attempt cannot add to this
    // one. Cell and grant share it, and it outlives the entry if that is removed.
    cell.sent = std::make_shared<std::atomic<std::uint64_t>>(0);
    grant->file = *it;
    // Taken from the record rather than from the request, as it carries the port that
    // FindRecipient compares.
    grant->receiver = *entry->recipients[size_t(r)];
    grant->offset = offset;
    grant->packetNo = packetNo;
    grant->command = command;
    grant->regTime = entry->regTime;
    grant->sent = cell.sent;
    Refresh();
    return true;
}

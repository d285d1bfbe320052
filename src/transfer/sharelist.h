#pragma once
// The table of every sent message that offers attachments: its files, its recipients and
// how far each recipient has fetched each file. GUI thread only; the file server's workers
// get copies of what they serve (TransferGrant), never pointers into the table.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "net/peeraddr.h"
#include "settings/cfg.h"
#include "transfer/sharefile.h"

struct ShareTotals {
    int recipients = 0;
    int cells = 0;
    int folders = 0;
    int transferring = 0;
    int fetched = 0;
    int entries = 0;
    std::uint64_t bytes = 0;
};

// What a granted request may serve: copies, so that the entry may go while it runs.
struct TransferGrant {
    SharedFile file;
    PeerAddr receiver; // the recipient record's identity and messaging port
    std::uint64_t offset = 0;
    int packetNo = 0;
    std::uint32_t command = 0; // the request's command word
    std::uint64_t regTime = 0; // file time of the offer
    SentCounter sent;          // bytes sent, for the transfer monitor
};

// Records in file which object its name (a wire path) stands for now, links resolved;
// false when the path cannot be read.
[[nodiscard]] bool RecordOffered(SharedFile *file);

// Why AddFile refused a path.
enum class AddFileResult { Added, Refused, BadName };

// The message box caption and text (UTF-8) for a name with a control byte.
extern const char *const BAD_NAME_CAPTION;
extern const char *const BAD_NAME_TEXT;

class ShareList {
public:
    // The settings give lastOpen and the attachment receivers list (cfg.fileHosts).
    explicit ShareList(Cfg &cfg);
    ~ShareList(); // every entry goes, releasing its recipient records
    ShareList(const ShareList &) = delete;
    ShareList &operator=(const ShareList &) = delete;

    // The transfer monitor's refresh: called after every change.
    void SetMonitor(std::function<void()> refresh) { monitor = std::move(refresh); }

    // A new empty entry at the end, or none when packetNo has one already.
    ShareEntry *AddEntry(int packetNo);
    ShareEntry *FindEntry(int packetNo);
    // path: wire bytes. Refuses duplicates (byte-wise), paths that cannot be read, things
    // that are neither file nor folder and, with BadName, names holding a control byte.
    AddFileResult AddFile(ShareEntry *entry, const char *path);
    // AddFile that tells the user about a bad name in a message box (owner may be none).
    bool AttachFile(ShareEntry *entry, const char *path, HWND owner = nullptr);
    bool RemoveFile(ShareEntry *entry, int index);
    // The recipients of a sent message, once, after the list was encoded.
    void RegisterRecipients(ShareEntry *entry, const Peer *const *records, int count);
    // fileId < 0: the recipient gives up the whole message (release, goodbye). Otherwise
    // the end of a transfer of that file. True when an entry and a recipient matched.
    bool ReleaseRecipient(int packetNo, const PeerAddr &who, int fileId, bool completed);
    // A goodbye: the peer leaves every entry it is a recipient of.
    void ReleasePeer(const PeerAddr &who);
    void RemoveEntry(ShareEntry *entry);
    // Totals over entry, or over every entry when none; only entries with recipients count.
    bool CountStatus(ShareTotals *totals, const ShareEntry *entry = nullptr) const;
    // Checks a file request (the packet text, wire bytes) from addr (network order) and
    // claims the file for the recipient at addr that the request's user and host names
    // name. Copies at one address that share those names (another port) are told apart
    // by which of them has yet to fetch the file.
    bool LookupRequest(std::uint32_t addr, const char *request, TransferGrant *grant);
    // Something is offered to a recipient at addr.
    bool IsOfferedTo(std::uint32_t addr) const;

    const std::list<std::unique_ptr<ShareEntry>> &Entries() const { return entries; }

private:
    Peer *ShareRecord(const Peer &from);
    void ReleaseRecord(Peer *peer);
    void DropRecipient(ShareEntry *entry, int r);
    int FindRecipient(const ShareEntry &entry, const PeerAddr &who) const;
    int FindRequester(const ShareEntry &entry, const PeerAddr &who, int file) const;
    void Refresh() const;

    Cfg &cfg;
    std::list<std::unique_ptr<ShareEntry>> entries; // in creation order
    std::function<void()> monitor;
};

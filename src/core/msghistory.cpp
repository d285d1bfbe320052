/*
 * Turns packets and sends into stored history records, and stored unread messages back into
 * packets. Records hold UTF-8 text and host byte order, packets hold wire text and network byte
 * order, so the conversions sit at this border. An incoming message gets its id from Received, and
 * that id later marks it opened or closed. An outgoing one is entered by SendStarted under the
 * address of its send object, followed by RecipientDelivered and finished by SendEnded, which
 * forgets that address. Open has to come first: without a store nothing is kept.
 */
#include "core/msghistory.h"

#include <arpa/inet.h>

#include <cstring>
#include <ctime>

#include "platform/codepage.h"
#include "platform/uitext.h"
#include "transfer/attachlist.h"
#include "transfer/sharefile.h"
#include "util/textutil.h"

namespace {
struct FlagPair {
    std::uint32_t option;
    unsigned flag;
};
// Read in both directions: FlagsOf maps options to stored flags and ToUnread maps them back, so a
// new pair takes effect both ways.
constexpr FlagPair FLAGS[] = {{OPT_SEALED, HIST_SEALED},
                              {OPT_LOCKED, HIST_LOCKED},
                              {OPT_ENCRYPTED, HIST_ENCRYPTED},
                              {OPT_AUTO_REPLY, HIST_AUTOREPLY},
                              {OPT_BROADCAST, HIST_BROADCAST}};

// Options without a pair in FLAGS are dropped: OPT_SEALED | OPT_ATTACH gives HIST_SEALED alone.
unsigned FlagsOf(std::uint32_t command) {
    unsigned flags = 0;
    for (const FlagPair &f : FLAGS)
        if (command & f.option)
            flags |= f.flag;
    return flags;
}

// A null or undecodable list gives no files. The list yields no paths; SendStarted adds those for
// outgoing messages.
std::vector<HistFile> FilesOf(const char *attachList) {
    std::vector<HistFile> files;
    std::unique_ptr<ShareEntry> entry = attachList ? DecodeAttachments(attachList) : nullptr;
    if (entry)
        for (const SharedFile &f : entry->files)
            files.push_back(
                {WireToUtf8(f.name),
                 f.size,
                 AttachKind(f.attr) == ATTACH_DIR ? HistFileKind::Folder : HistFileKind::File,
                 std::uint32_t(f.fileId),
                 {}});
    return files;
}

const char *FaultWords(HistFault fault) {
    switch (fault) {
    case HistFault::NoFolder:
        return "聊天记录的文件夹不能创建，或不只属于本用户";
    case HistFault::Damaged:
        return "聊天记录文件已损坏，已另起一个新文件";
    case HistFault::Newer:
        return "聊天记录文件由较新版本的程序写入，未使用";
    case HistFault::Locked:
        return "聊天记录文件被另一个程序锁住";
    case HistFault::ReadOnly:
        return "聊天记录文件不能写入";
    case HistFault::Full:
        return "磁盘已满，聊天记录不能写入";
    default:
        return "聊天记录出错";
    }
}
} // namespace

// cfg and peers are kept by reference and must outlive this object. HistoryOn is read anew at each
// use, so switching it off works at once.
MsgHistory::MsgHistory(const Cfg &cfg, const PeerList &peers,
                       std::function<void(const std::string &)> report)
    : cfg(cfg), peers(peers), report(std::move(report)) {}

MsgHistory::~MsgHistory() = default;

// The fault, the path and the closing words each get a line; the new place and the detail come
// between them when set. With neither, the text has three lines.
std::string MsgHistory::ProblemText(const HistProblem &p) {
    std::string text = std::string(UiText(FaultWords(p.fault))) + "\n" + p.path;
    if (!p.movedTo.empty())
        text += std::string("\n") + UiText("原文件移到了：") + p.movedTo;
    if (!p.detail.empty())
        text += "\n(" + p.detail + ")";
    return text + "\n" + UiText("消息照常收发。");
}

bool MsgHistory::Open(const std::string &dir) {
    if (!cfg.HistoryOn || dir.empty())
        return false;
    store = std::make_unique<HistStore>();
    // Set before Open, so that a fault met while opening is reported too. The store stays in place
    // even when Open returns false, and later calls still go to it.
    store->SetFaultHandler([this](const HistProblem &p) { report(ProblemText(p)); });
    return store->Open(dir);
}

// Switched off in the settings, nothing more is kept from then on.
bool MsgHistory::Keeps(std::uint32_t command) const {
    return store && cfg.HistoryOn && !(command & OPT_NO_LOG);
}

HistPeer MsgHistory::PeerOf(const PeerAddr &addr) const {
    HistPeer p;
    p.user = WireToUtf8(addr.userName);
    p.host = WireToUtf8(addr.hostName);
    p.addr = ntohl(addr.addr);
    p.port = ntohs(std::uint16_t(addr.portNo));
    // Nick and group can only come from the peer list, by address; for an unknown peer they stay
    // empty.
    if (const Peer *known =
            peers.HasView(PEER_VIEW_ADDR) ? peers.Find(PEER_VIEW_ADDR, addr) : nullptr) {
        p.nick = WireToUtf8(known->nickName);
        p.group = WireToUtf8(known->groupName);
    }
    return p;
}

std::int64_t MsgHistory::Received(const Packet &packet) {
    if (!Keeps(packet.command))
        return 0;
    HistMessage m;
    m.time = std::int64_t(std::time(nullptr));
    m.dir = HistDir::In;
    m.packetNo = std::uint32_t(packet.packetNo);
    m.text = WireToUtf8(packet.msgBuf);
    m.flags = FlagsOf(packet.command);
    m.peers.push_back(PeerOf(packet));
    if (packet.command & OPT_ATTACH)
        m.files = FilesOf(packet.msgBuf + packet.exOffset);
    return store->AddReceived(m);
}

// An id of 0 is what Received gives for a message not kept, so it is passed over here and in
// Closed.
void MsgHistory::Opened(std::int64_t id) {
    if (store && id)
        (void)store->MarkOpened(id);
}

void MsgHistory::Closed(std::int64_t id) {
    if (store && id)
        (void)store->MarkClosed(id);
}

// A failed count refuses as well. With the limit at 1000, a sender with 999 unread messages may
// add one more, a sender with 1000 may not.
bool MsgHistory::MayKeepUnread(const Packet &packet) {
    int count = 0;
    return Keeps(packet.command) &&
           store->UnreadFrom(WireToUtf8(packet.userName), WireToUtf8(packet.hostName), &count) &&
           count < HISTORY_UNREAD_PER_SENDER;
}

// Both refusals come before out is written, so on false it is unchanged.
bool MsgHistory::ToUnread(const HistMessage &m, Unread *out) {
    if (m.peers.empty())
        return false;
    std::string text = m.text;
    // For a withheld message the text comes from KeptText instead; if that fails, the message is
    // left out rather than brought back without its text.
    if (m.withheld && !store->KeptText(m.id, &text))
        return false;
    auto packet = std::make_unique<Packet>();
    const HistPeer &from = m.peers.front();
    CopyBounded(packet->userName, Utf8ToWire(from.user).c_str(), MAX_NAMEBUF);
    CopyBounded(packet->hostName, Utf8ToWire(from.host).c_str(), MAX_NAMEBUF);
    packet->addr = htonl(from.addr);
    packet->portNo = htons(from.port);
    packet->packetNo = int(m.packetNo);
    // In clear now: the encryption is not undone a second time.
    packet->command = CMD_MESSAGE;
    // A message stored with HIST_SEALED | HIST_ENCRYPTED comes back as CMD_MESSAGE | OPT_SEALED.
    for (const FlagPair &f : FLAGS)
        if ((m.flags & f.flag) && f.option != OPT_ENCRYPTED)
            packet->command |= f.option;
    CopyBounded(packet->msgBuf, Utf8ToWire(text).c_str(), MAX_UDPBUF / 2);
    // Points at the zero that ends the text, so a reader going by exOffset finds an empty list;
    // the attachments travel in out->files.
    packet->exOffset = int(std::strlen(packet->msgBuf));
    if (!m.files.empty()) {
        // Given as they were offered: their numbers still name them to the sender.
        out->files = std::make_unique<ShareEntry>();
        for (const HistFile &f : m.files) {
            SharedFile s;
            s.fileId = int(f.fileId);
            s.name = Utf8ToWire(f.name);
            s.size = f.size;
            s.attr = f.kind == HistFileKind::Folder ? ATTACH_DIR : ATTACH_FILE;
            out->files->files.push_back(std::move(s));
        }
        packet->command |= OPT_ATTACH;
    }
    packet->msgBuf[MAX_UDPBUF - 1] = 0;
    out->id = m.id;
    out->time = m.time;
    out->packet = std::move(packet);
    return true;
}

std::vector<MsgHistory::Unread> MsgHistory::TakeUnread() {
    std::vector<HistMessage> rows;
    std::vector<Unread> unread;
    if (!store || !store->Unread(&rows))
        return unread;
    // A row that cannot be rebuilt is skipped, and the others still come.
    for (const HistMessage &m : rows) {
        Unread u;
        if (ToUnread(m, &u))
            unread.push_back(std::move(u));
    }
    return unread;
}

// Asks the store anew, since the message may have been opened, closed or removed after its id was
// handed out.
bool MsgHistory::UnreadOne(std::int64_t id, Unread *out) {
    HistMessage m;
    return store && store->Get(id, &m) && m.dir == HistDir::In && m.state == HistState::Received &&
           !m.closed && ToUnread(m, out);
}

void MsgHistory::SendStarted(const SendRetry &send) {
    if (!Keeps(send.Command()))
        return;
    HistMessage m;
    m.time = std::int64_t(std::time(nullptr));
    m.dir = HistDir::Out;
    m.packetNo = std::uint32_t(send.PacketNo());
    m.text = WireToUtf8(send.Text());
    m.flags = FlagsOf(send.Command());
    const std::vector<std::string> &names = send.Names();
    // Peers are stored in recipient order, so a position in the record is the index that
    // RecipientDelivered and SendEnded use later.
    for (const Recipient &r : send.Recipients()) {
        HistPeer p = PeerOf(*r.peer);
        // Set again from the recipient itself, as PeerOf leaves them empty when the address is not
        // in the peer list.
        p.nick = WireToUtf8(r.peer->nickName);
        p.group = WireToUtf8(r.peer->groupName);
        p.state = HistState::Sent;
        if (size_t i = m.peers.size(); i < names.size())
            p.named = names[i];
        m.peers.push_back(std::move(p));
    }
    m.state = HistState::Sent;
    m.files = FilesOf(send.AttachList());
    // The paths go with the files, so that a queued message can offer them anew.
    const LogAttachList &paths = send.FilePaths();
    // Matched by position. A file beyond the end of paths keeps an empty path, and MsgQueue::Start
    // then notes it as gone.
    for (size_t i = 0; i < m.files.size() && i < paths.size(); i++)
        m.files[i].path = WireToUtf8(paths[i]);
    // A send that was not stored gets no entry, so CanQueue refuses it and the later calls pass it
    // over.
    if (std::int64_t id = store->AddSent(m))
        sends[&send] = id;
}

void MsgHistory::RecipientDelivered(const SendRetry &send, int index) {
    auto it = sends.find(&send);
    if (it != sends.end())
        (void)store->SetRecipientState(it->second, index, HistState::Delivered);
}

bool MsgHistory::CanQueue(const SendRetry &send) const {
    return sends.count(&send) > 0;
}

void MsgHistory::SendEnded(const SendRetry &send) {
    auto it = sends.find(&send);
    if (it == sends.end())
        return;
    std::int64_t id = it->second;
    // Forgotten now, because a later send may be allocated at the same address and would be taken
    // for this one.
    sends.erase(it);
    const auto &recipients = send.Recipients();
    bool queued = false;
    // With LeftForLater set and three recipients, one done, one queueable and one not, the first
    // is left alone, the second becomes Queued and the third Failed.
    for (size_t i = 0; i < recipients.size(); i++) {
        if (recipients[i].state == RCPT_DONE)
            continue;
        bool later = send.LeftForLater() && SendRetry::IsQueueable(recipients[i]);
        if (store->SetRecipientState(id, int(i), later ? HistState::Queued : HistState::Failed))
            queued |= later;
    }
    // Called once and after the states are written, because MsgQueue::Add finds its recipients by
    // the Queued state in the store.
    if (queued && onQueued)
        onQueued(id);
}

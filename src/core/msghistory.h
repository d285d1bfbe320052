#pragma once
// The history as the core keeps it: the store (while HistoryOn is set), what an accepted
// or a sent message leaves in it, the recipients' states following the sends, unread
// messages brought back as packets, and one report of each fault for the host.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "history/histstore.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "sending/sendretry.h"
#include "settings/cfg.h"
#include "transfer/sharefile.h"

// Stored unread messages one sender may have before its messages past the share of
// receive windows are refused again.
constexpr int HISTORY_UNREAD_PER_SENDER = 1000;

class MsgHistory : public SendWatch {
public:
    // report gets the text of a fault (UTF-8), once until the store works again.
    MsgHistory(const Cfg &cfg, const PeerList &peers,
               std::function<void(const std::string &)> report);
    ~MsgHistory() override;
    MsgHistory(const MsgHistory &) = delete;
    MsgHistory &operator=(const MsgHistory &) = delete;

    // Opens the store in dir when the history is on; false when off or unusable now.
    bool Open(const std::string &dir);
    // Null while the history is off.
    HistStore *Store() { return store.get(); }

    // Keeps an accepted packet (decrypted, text in wire bytes); its id, or 0 when not
    // kept (off, sent with the no-log option, or a fault). Committed on return.
    std::int64_t Received(const Packet &packet);
    // Received message id was opened (or read), or its window closed unopened.
    void Opened(std::int64_t id);
    void Closed(std::int64_t id);
    // A sender may get its messages past its share of windows kept here unread.
    bool MayKeepUnread(const Packet &packet);

    // The unread messages, oldest first, each as the packet it arrived in (text in
    // clear, without the attachment list), its attachments as offered, time and id.
    struct Unread {
        std::int64_t id = 0;
        std::int64_t time = 0;
        std::unique_ptr<Packet> packet;
        std::unique_ptr<ShareEntry> files; // null without attachments
    };
    std::vector<Unread> TakeUnread();
    // One of them by id; false when it is not unread (any more).
    bool UnreadOne(std::int64_t id, Unread *out);

    // Message id had recipients queued at the end of its send.
    void SetQueuedHook(std::function<void(std::int64_t id)> hook) { onQueued = std::move(hook); }

    // SendWatch.
    void SendStarted(const SendRetry &send) override;
    bool CanQueue(const SendRetry &send) const override;
    void RecipientDelivered(const SendRetry &send, int index) override;
    void SendEnded(const SendRetry &send) override;

    // The words for the user of a fault.
    static std::string ProblemText(const HistProblem &problem);

private:
    bool Keeps(std::uint32_t command) const;
    HistPeer PeerOf(const PeerAddr &addr) const;
    bool ToUnread(const HistMessage &m, Unread *out);

    const Cfg &cfg;
    const PeerList &peers;
    std::function<void(const std::string &)> report;
    std::function<void(std::int64_t)> onQueued;
    std::unique_ptr<HistStore> store;
    std::unordered_map<const SendRetry *, std::int64_t> sends; // running, by their id
};

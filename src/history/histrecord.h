#pragma once
// What the history keeps of a message. Texts and names are UTF-8 as shown (the core
// converts wire text at its edge); the numbers of the enums below are stored in the
// file, so they are never renumbered.
#include <cstdint>
#include <string>
#include <vector>

enum class HistDir : int { In = 0, Out = 1 };

// A received message is Received until opened; a sent one carries the summary of its
// recipients' states (HistSummary), each recipient its own.
enum class HistState : int {
    Received = 0,
    Opened = 1,
    Sent = 2, // on its way: retries still running
    Delivered = 3,
    Failed = 4,
    Queued = 5, // kept to go out when the recipient is next seen
};

enum : unsigned {
    HIST_SEALED = 0x01,
    HIST_LOCKED = 0x02,
    HIST_ENCRYPTED = 0x04,
    HIST_AUTOREPLY = 0x08,
    HIST_BROADCAST = 0x10,
};

enum class HistFileKind : int { File = 0, Folder = 1 };

// The sender of a received message, or one recipient of a sent one, as it was then.
struct HistPeer {
    std::string user, host, nick, group;
    std::uint32_t addr = 0;                // IPv4 in host byte order (ntohl of PeerAddr::addr)
    std::uint16_t port = 0;                // host byte order
    HistState state = HistState::Received; // a recipient's own state; Received for a sender
    // A recipient as the sender named it (a script's "a.b.c.d:port"), or empty.
    std::string named = {};
};

struct HistFile {
    std::string name;
    std::uint64_t size = 0;
    HistFileKind kind = HistFileKind::File;
    std::uint32_t fileId = 0; // the attachment's number in its offer, to ask for it again
    // Received: where it was saved (empty until then). Sent: the file offered, so that a
    // queued message can offer it anew.
    std::string path;
    bool gone = false; // sent: the file was no longer there when a queued message went out
};

struct HistMessage {
    std::int64_t id = 0;   // given by the store; never reused, not even after ClearAll
    std::int64_t time = 0; // Unix seconds
    HistDir dir = HistDir::In;
    std::int64_t packetNo = 0;
    std::string text;   // empty when read back while withheld
    unsigned flags = 0; // HIST_*
    HistState state = HistState::Received;
    bool closed = false;         // read back: its receive window was closed (no longer unread)
    bool withheld = false;       // read back: sealed or locked and not opened, text held back
    std::vector<HistPeer> peers; // a received message: exactly one, the sender
    std::vector<HistFile> files;
};

// One peer in the list of conversations.
struct HistConversation {
    std::string user, host;  // as first seen; the same peer in any letter case
    std::string nick, group; // from its latest message
    std::int64_t lastTime = 0;
    int count = 0;  // messages with it, both directions
    int unread = 0; // received from it and neither opened nor closed
};

// A recipient still queued, without the message's text: what the queue keeps in memory.
struct HistQueued {
    std::int64_t id = 0;   // the message
    int index = 0;         // the recipient's index in its message
    std::int64_t time = 0; // the message's time
    std::uint32_t addr = 0;
    std::uint16_t port = 0;
    std::string user, host;
};

// Where a page of messages ends: rows strictly older than (time, id), newest first.
// The default starts from the newest; {t, 0} gives what is older than second t; the last
// row of a page as {time, id} gives the next page.
struct HistCursor {
    std::int64_t time = INT64_MAX;
    std::int64_t id = INT64_MAX;
};

// The lower-case names used by the scripting interface: "received", "opened" ...
const char *HistStateName(HistState state);
// The words for a person, in the program's source language (the window translates them;
// an exported conversation keeps them): "已接收", "已打开" ...
const char *HistStateLabel(HistState state);

// A sent message's state from its recipients': Sent while any is still on its way,
// then Queued while any waits, then Failed if any failed, else Delivered.
HistState HistSummary(const std::vector<HistState> &recipients);

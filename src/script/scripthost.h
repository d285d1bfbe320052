#pragma once
// What the scripting service needs from the program that runs it, and what the receive
// path tells it, in plain types: the service never touches a window.
#include <cstdint>
#include <string>

#include "transfer/sharefile.h"

class HistStore;
struct Peer;

// What opening a received message for a script came to.
enum class OpenResult { Opened, UnknownMessage, WrongPassword };

class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // The shut-down has begun: calls are refused from then on.
    virtual bool IsTerminating() const = 0;
    // The absence text with that number, as the tray menu switches it; -1 ends absence.
    virtual void SetAbsence(int slot) = 0;
    // The orderly shut-down, posted, so that the caller's reply leaves first.
    virtual void Quit() = 0;
    // Opens received message id as its window's envelope does: a sealed one sends its
    // opened notice, a locked one first needs password (UTF-8) as the prompt checks it.
    // An opened one gives its text again and sends nothing. *text: UTF-8.
    virtual OpenResult OpenMessage(std::uint64_t id, const std::string &password,
                                   std::string *text) = 0;
    // A sealed message went to addr (network byte order): its opened notice may be shown.
    virtual void NoteSealed(std::uint32_t addr, int packetNo) = 0;
    // The message history, or null while it is off.
    virtual HistStore *History() = 0;
    // A recipient of a script's send missed every resend (Peer::silent is set): the send
    // windows show it greyed.
    virtual void PeerSilent(Peer &) {}
    // Sent message id (its history id) waits no longer: its queued recipients fail. False
    // when none was queued.
    virtual bool CancelQueued(std::int64_t id) = 0;
};

// A message the receive path shows, texts in UTF-8.
struct ScriptMessage {
    std::uint64_t id = 0;  // its id in the history; 0: the service numbers it
    bool repeat = false;   // told before: kept for opening and saving, not signalled again
    std::string from;      // user@host
    std::string address;   // dotted
    std::int64_t time = 0; // seconds since 1970
    std::string text;      // empty while a sealed or locked message is not opened
    bool sealed = false;
    bool locked = false;
    // The offer: the sender (network byte order), the message's packet number and its
    // decoded attachments (none, or not opened yet: null).
    std::uint32_t addr = 0;
    std::uint32_t port = 0;
    int packetNo = 0;
    const ShareEntry *attachments = nullptr;
};

#pragma once
// A copy without windows: the core on a message-only window of the QtCore loop. Accepted
// messages are kept here (a sealed or locked one until a script opens it), notices have
// nobody to show them to, and the scripting service on the session bus is the only way
// in. SIGTERM, SIGINT and SIGHUP run the orderly shut-down.
#include <cstdint>
#include <memory>
#include <vector>

#include "core/appcore.h"
#include "core/corehost.h"
#include "core/recvhost.h"
#include "notify/notifier.h"

// Opened messages kept for repeats, a second OpenMessage and their attachments; the
// oldest goes first (releasing its files to the sender).
constexpr size_t HEADLESS_KEPT_OPENED = 256;

class HeadlessHost : public CoreHost, public RecvHost {
public:
    explicit HeadlessHost(int portNo);
    ~HeadlessHost() override;
    HeadlessHost(const HeadlessHost &) = delete;
    HeadlessHost &operator=(const HeadlessHost &) = delete;

    // Starts the scripting service and the core; false (after a line on standard error)
    // when the transport or the scripting service cannot be had. The loop runs then.
    bool Start();

    // CoreHost.
    bool SetTimer(unsigned id, unsigned ms) override;
    void KillTimer(unsigned id) override;
    void WaitPumping(int ms) override;
    bool Post(UINT msg, WPARAM w, LPARAM l) override;
    void CloseAll() override;
    void Quit() override;

    // RecvHost.
    int MessageCount() const override;
    int MessagesWhere(const std::function<bool(const Packet &)> &match) const override;
    bool IsKept(const Packet &packet) const override;
    void ForgetPacketsOf(const PeerAddr &from) override;
    void TakeMessage(std::unique_ptr<RecvMessage> message) override;
    RecvMessage *FindMessage(std::uint64_t scriptId) const override;
    void Opened(RecvMessage &message, bool repeat) override;
    bool OfferOpenedAck(const Packet &packet, int number) override;
    void ShowNotice(std::uint32_t, const std::string &, const std::string &, int) override {}
    void ShowAwayReply(const std::string &, const std::string &) override {}

private:
    struct Kept {
        std::unique_ptr<RecvMessage> message;
        unsigned repeatTimer = 0; // while its opened notice is repeated
    };
    static LRESULT WndProc(HWND h, UINT msg, WPARAM w, LPARAM l);
    LRESULT OnMessage(UINT msg, WPARAM w, LPARAM l);
    void OnRepeat(unsigned timer);
    void EndRepeat(Kept &kept);
    void DropOldOpened();
    void ShutDownAndQuit();

    std::unique_ptr<AppCore> core;
    std::unique_ptr<Notifier> notifier; // every message is announced: nothing pops up
    HWND wnd = nullptr;
    std::vector<Kept> kept; // in arrival order
    unsigned lastTimer = 0;
    int waitDepth = 0;
};

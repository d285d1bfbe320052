#include "headless/headlesshost.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "notify/msgnotice.h"
#include "notify/notifytext.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/msgwindow.h"
#include "platform/loop/quitsignals.h"
#include "platform/loop/winpost.h"
#include "platform/umsg.h"

namespace {
// The repeats of opened notices use window timers above every fixed timer id.
constexpr unsigned REPEAT_TIMER_BASE = 0x10000;
// The posted request of a script's Quit.
constexpr UINT UM_HEADLESS_QUIT = WM_APP + 1;
} // namespace

HeadlessHost::HeadlessHost(int portNo) {
    core = std::make_unique<AppCore>(portNo, *this);
}

HeadlessHost::~HeadlessHost() {
    kept.clear();
    if (wnd)
        DestroyWindow(wnd);
}

LRESULT HeadlessHost::WndProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_CREATE) {
        SetWindowLong(h, GWL_USERDATA, l);
        return 0;
    }
    auto *self = reinterpret_cast<HeadlessHost *>(GetWindowLong(h, GWL_USERDATA));
    return self ? self->OnMessage(msg, w, l) : DefWindowProc(h, msg, w, l);
}

bool HeadlessHost::Start() {
    if (!core->IsReady())
        return false; // the transport said why
    wnd = CreateMessageWindow(&WndProc, LPARAM(this));
    if (!wnd) {
        std::fputs("quill: the message window cannot be made\n", stderr);
        return false;
    }
    // The scripting service is the only way in: without it nothing could be done here,
    // and nothing is announced.
    if (!core->StartScript())
        return false;
    WatchQuitSignals([this] { ShutDownAndQuit(); });
    notifier = std::make_unique<Notifier>(Notifier::Hooks{});
    core->Start(wnd, *this, false);
    return true;
}

LRESULT HeadlessHost::OnMessage(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
    case WM_TIMER:
        if (core->IsTerminating()) {
            ::KillTimer(wnd, UINT(w));
            return 0;
        }
        if (w >= REPEAT_TIMER_BASE)
            OnRepeat(unsigned(w));
        else
            core->OnTimer(unsigned(w));
        return 0;
    case UM_HEADLESS_QUIT:
        ShutDownAndQuit();
        return 0;
    default:
        return core->OnWindowMessage(msg, w, l) ? 1 : 0;
    }
}

void HeadlessHost::ShutDownAndQuit() {
    core->ShutDown();
    PostQuitMessage(0);
}

bool HeadlessHost::SetTimer(unsigned id, unsigned ms) {
    return ::SetTimer(wnd, id, ms);
}

void HeadlessHost::KillTimer(unsigned id) {
    ::KillTimer(wnd, id);
}

// The pauses of the entry broadcast: packets and timers go on meanwhile.
void HeadlessHost::WaitPumping(int ms) {
    if (ms <= 0 || waitDepth)
        return;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, [&loop] { loop.exit(0); });
    waitDepth++;
    RunLoop(loop);
    waitDepth--;
}

bool HeadlessHost::Post(UINT msg, WPARAM w, LPARAM l) {
    return PostWinMessage(wnd, msg, w, l);
}

void HeadlessHost::Quit() {
    PostWinMessage(wnd, UM_HEADLESS_QUIT, 0, 0);
}

void HeadlessHost::CloseAll() {
    for (Kept &k : kept)
        EndRepeat(k);
    kept.clear(); // each releases the files nobody fetched
}

int HeadlessHost::MessageCount() const {
    // Only the messages that wait for a script count against RecvMax.
    return int(std::count_if(kept.begin(), kept.end(),
                             [](const Kept &k) { return !k.message->IsOpened(); }));
}

int HeadlessHost::MessagesWhere(const std::function<bool(const Packet &)> &match) const {
    return int(std::count_if(kept.begin(), kept.end(), [&match](const Kept &k) {
        return !k.message->IsOpened() && match(k.message->GetPacket());
    }));
}

bool HeadlessHost::IsKept(const Packet &packet) const {
    return std::any_of(kept.begin(), kept.end(),
                       [&packet](const Kept &k) { return k.message->IsSamePacket(packet); });
}

void HeadlessHost::ForgetPacketsOf(const PeerAddr &from) {
    for (Kept &k : kept)
        k.message->ForgetPacketNo(from);
}

void HeadlessHost::TakeMessage(std::unique_ptr<RecvMessage> message) {
    // What a window would show at once counts as opened now.
    if (!(message->GetPacket().command & OPT_SEALED)) {
        message->MarkOpened();
        message->Dismiss(); // the scripts have its text: it is read
    }
    if (notifier && NotifyWanted(core->GetCfg().NotifyMode, false))
        AnnounceMessage(*notifier, *message);
    kept.push_back({std::move(message), 0});
    DropOldOpened();
}

void HeadlessHost::DropOldOpened() {
    size_t opened = size_t(std::count_if(kept.begin(), kept.end(),
                                         [](const Kept &k) { return k.message->IsOpened(); }));
    for (auto it = kept.begin(); opened > HEADLESS_KEPT_OPENED && it != kept.end();) {
        if (it->message->IsOpened() && !it->repeatTimer) {
            it = kept.erase(it);
            opened--;
        } else {
            ++it;
        }
    }
}

RecvMessage *HeadlessHost::FindMessage(std::uint64_t scriptId) const {
    for (const Kept &k : kept)
        if (scriptId && k.message->ScriptId() == scriptId)
            return k.message.get();
    return nullptr;
}

void HeadlessHost::Opened(RecvMessage &message, bool repeat) {
    if (notifier)
        notifier->Close(SenderOf(message.GetPacket()));
    for (Kept &k : kept) {
        if (k.message.get() != &message || !repeat)
            continue;
        unsigned id = REPEAT_TIMER_BASE + (lastTimer++ % REPEAT_TIMER_BASE);
        if (::SetTimer(wnd, id, UINT(core->GetCfg().RetryMSec2)))
            k.repeatTimer = id;
    }
    DropOldOpened();
}

void HeadlessHost::OnRepeat(unsigned timer) {
    for (Kept &k : kept) {
        if (k.repeatTimer != timer)
            continue;
        if (!k.message->RepeatOpened())
            EndRepeat(k);
        return;
    }
    ::KillTimer(wnd, timer);
}

void HeadlessHost::EndRepeat(Kept &k) {
    if (!k.repeatTimer)
        return;
    ::KillTimer(wnd, k.repeatTimer);
    k.repeatTimer = 0;
}

bool HeadlessHost::OfferOpenedAck(const Packet &packet, int number) {
    for (Kept &k : kept) {
        if (k.message->IsOpenedAck(packet, number)) {
            EndRepeat(k);
            return true;
        }
    }
    return false;
}

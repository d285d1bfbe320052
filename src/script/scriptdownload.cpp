/*
 * Runs one scripted download of a received message's attachments on top of DownloadState. The
 * constructor sets it up and marks the offer busy, Start begins the transfer, and OnEnded is to be
 * called for each reported end until it returns true. The offer is held by reference and must
 * outlive this object.
 */
#include "script/scriptdownload.h"

#include "platform/codepage.h"

ScriptDownload::ScriptDownload(MsgMng &msgMng, ScriptOffer &offer_, std::function<void(int)> ended)
    : offer(offer_) {
    auto msg = std::make_unique<Packet>();
    msg->addr = offer.addr;
    msg->portNo = offer.port;
    msg->packetNo = offer.packetNo;
    state = std::make_unique<DownloadState>(msgMng, *msg, offer.list,
                                            DownloadState::Notifier{[] {}, std::move(ended)});
    // Set last: if building the state throws, no destructor runs to clear the mark again.
    offer.busy = true;
}

ScriptDownload::~ScriptDownload() {
    state.reset(); // the worker ends first
    offer.busy = false;
}

bool ScriptDownload::Start(const std::string &folder, bool overwrite) {
    return state->SaveAll(Utf8ToWire(folder), overwrite);
}

// False means keep waiting, for a stale serial or a batch that goes on; *ok and *error are then
// left alone.
bool ScriptDownload::OnEnded(int serial, bool *ok, std::string *error) {
    if (!state->IsCurrent(serial))
        return false;
    switch (state->FinishScripted()) {
    case DownloadEnd::Next:
        return false;
    case DownloadEnd::Done:
        *ok = true;
        return true;
    // Any end other than Next or Done counts as failure, and *error is never left empty.
    default:
        *ok = false;
        *error = state->FailureReason();
        // Which name or folder it was, where the notice tells.
        if (state->Fault() == RecvFault::FolderExists || state->Fault() == RecvFault::UnsafeName)
            *error += ": " + WireToUtf8(state->Notice().text);
        if (error->empty())
            *error = "the transfer failed";
        return true;
    }
}

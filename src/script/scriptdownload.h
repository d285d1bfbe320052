#pragma once
// One SaveAttachments call: the download client of a received message with a list of its
// own, every marked attachment fetched into the folder with no question. The worker's
// end comes back through ended, which the caller hands to the GUI thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "net/packet.h"
#include "transfer/download.h"
#include "transfer/sharefile.h"

// What the service keeps of a received message with attachments.
struct ScriptOffer {
    std::uint32_t addr = 0; // the sender, network byte order
    std::uint32_t port = 0;
    int packetNo = 0;
    ShareEntry list;   // decoded; saved entries leave it
    bool busy = false; // a download of it runs
};

class ScriptDownload {
public:
    // ended: called on the worker thread with the transfer's serial number.
    ScriptDownload(MsgMng &msgMng, ScriptOffer &offer, std::function<void(int)> ended);
    ~ScriptDownload();

    // folder: UTF-8. False when no transfer could start.
    bool Start(const std::string &folder, bool overwrite);
    // A transfer's end on the GUI thread: true when the batch is over, with its result.
    bool OnEnded(int serial, bool *ok, std::string *error);

private:
    ScriptOffer &offer;
    std::unique_ptr<DownloadState> state;
};

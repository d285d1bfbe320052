/*
 * Runs one scripted send by giving the retry logic a Qt timer and fixed answers where a window
 * would ask. Each timeout goes to retry, which calls back here to start or stop the timer, and
 * SendDone finally hands the job to its owner.
 */
#include "script/scriptsend.h"

ScriptSend::ScriptSend(MsgMng &msgMng, const Cfg &cfg, LogMng *log, MessageCrypt &crypt,
                       int packetNo, std::vector<std::string> names_, Done done_)
    : retry(msgMng, cfg, log, crypt, *this, packetNo), names(std::move(names_)),
      done(std::move(done_)) {
    retry.SetNames(names);
    QObject::connect(&timer, &QTimer::timeout, [this] { retry.OnTimer(); });
}

void ScriptSend::Results(std::vector<std::string> *delivered, std::vector<std::string> *queued,
                         std::vector<std::string> *failed) const {
    const auto &recipients = retry.Recipients();
    for (size_t i = 0; i < recipients.size() && i < names.size(); i++) {
        const Recipient &r = recipients[i];
        if (r.state == RCPT_DONE)
            delivered->push_back(names[i]);
        else if (retry.LeftForLater() && SendRetry::IsQueueable(r))
            queued->push_back(names[i]);
        else
            failed->push_back(names[i]);
    }
}

bool ScriptSend::StartRetryTimer(unsigned ms) {
    timer.start(int(ms));
    return true;
}

void ScriptSend::StopRetryTimer() {
    timer.stop();
}

// In place of the window's question: the resends are used up, the call ends, leaving the
// silent ones queued when the script asked so.
RetryAnswer ScriptSend::AskRetry(const std::string &, bool canLater) {
    return queue && canLater ? RetryAnswer::Later : RetryAnswer::Cancel;
}

void ScriptSend::SendDone() {
    timer.stop();
    // done is emptied before the call, so IsDone is already true inside the callback and a second
    // SendDone calls nothing.
    if (Done d = std::move(done)) {
        done = nullptr;
        d(*this);
    }
}

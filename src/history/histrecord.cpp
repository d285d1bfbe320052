/*
 * Maps message states to fixed words and folds the states of several recipients into one.
 */
#include "history/histrecord.h"

#include <algorithm>

const char *HistStateName(HistState state) {
    switch (state) {
    case HistState::Received:
        return "received";
    case HistState::Opened:
        return "opened";
    case HistState::Sent:
        return "sent";
    case HistState::Delivered:
        return "delivered";
    case HistState::Failed:
        return "failed";
    case HistState::Queued:
        return "queued";
    }
    // Reached only by a number outside the enum, such as one cast from a stored integer.
    return "";
}

const char *HistStateLabel(HistState state) {
    switch (state) {
    case HistState::Received:
        return "已接收";
    case HistState::Opened:
        return "已打开";
    case HistState::Sent:
        return "已发送";
    case HistState::Delivered:
        return "已送达";
    case HistState::Failed:
        return "发送失败";
    case HistState::Queued:
        return "等待发送";
    }
    return "";
}

HistState HistSummary(const std::vector<HistState> &recipients) {
    auto any = [&](HistState s) {
        return std::find(recipients.begin(), recipients.end(), s) != recipients.end();
    };
    // The list order is the precedence: {Delivered, Failed, Queued} gives Queued. An empty list,
    // or one with none of these three, gives Delivered.
    for (HistState s : {HistState::Sent, HistState::Queued, HistState::Failed})
        if (any(s))
            return s;
    return HistState::Delivered;
}

/*
 * Turns stored messages into readable text and writes one conversation to a file.
 * ExportConversation pages through the store from the newest message back, reverses the collected
 * list, has ExportText join one AppendEntry block per message, and hands the whole string to an
 * atomic write, so a failed read leaves the target untouched.
 */
#include "history/histexport.h"

#include <algorithm>
#include <ctime>
#include <iterator>

#include "history/histstore.h"
#include "platform/atomicfile.h"
#include "util/textutil.h"

namespace {
constexpr int EXPORT_PAGE = 5000;

std::string PeerLabel(const HistPeer &p) {
    std::string at = p.user + "@" + p.host;
    return p.nick.empty() ? at : p.nick + " (" + at + ")";
}

std::string Tags(const HistMessage &m) {
    static const struct {
        unsigned flag;
        const char *tag;
    } tags[] = {{HIST_BROADCAST, "(广播)"},
                {HIST_AUTOREPLY, "(自动)"},
                {HIST_ENCRYPTED, "(RSA)"},
                {HIST_LOCKED, "(上锁)"},
                {HIST_SEALED, "(封装)"}};
    std::string out;
    // The table's order is the output order, and the break depends on it: flags 0x07 (sealed,
    // locked, encrypted) give "(RSA)(上锁)", as the loop ends at the locked tag before it reaches
    // the sealed one.
    for (const auto &t : tags)
        if (m.flags & t.flag) {
            out += t.tag;
            if (t.flag == HIST_LOCKED) // a locked message is sealed too: one tag says it
                break;
        }
    return out;
}

void AppendEntry(const HistMessage &m, std::string *out) {
    *out += std::string(43, '=') + "\n";
    if (m.dir == HistDir::In) {
        if (!m.peers.empty())
            *out += " 来自: " + PeerLabel(m.peers.front()) + "\n";
    } else {
        for (const HistPeer &p : m.peers)
            *out += std::string(" 发往: ") + PeerLabel(p) + "  " + HistStateLabel(p.state) + "\n";
    }
    *out += " 时间: " + HistTimeText(m.time);
    std::string tags = Tags(m);
    if (!tags.empty())
        *out += " " + tags;
    *out += std::string(" ") + HistStateLabel(m.state) + "\n";
    for (const HistFile &f : m.files) {
        char size[MAX_SIZETEXT];
        MakeSizeText(size, std::int64_t(f.size), MST_SPACE);
        *out += "  (文件) " + f.name + (f.kind == HistFileKind::Folder ? "/" : "") + "  " + size;
        // Only a received file shows its path, and only once it was saved; a sent file's path is
        // left out.
        if (m.dir == HistDir::In && !f.path.empty())
            *out += "  -> " + f.path;
        *out += "\n";
    }
    *out += std::string(43, '-') + "\n";
    if (m.withheld)
        *out += "(未开封)\n";
    else if (!m.text.empty())
        *out += m.text + "\n";
    *out += "\n";
}
} // namespace

std::string HistTimeText(std::int64_t time) {
    std::time_t t = std::time_t(time);
    std::tm local{};
    char buf[32];
    // A time that cannot be converted is written as its plain number of seconds.
    if (!localtime_r(&t, &local) || !std::strftime(buf, sizeof(buf), "%Y-%m-%d %H:%M:%S", &local))
        return std::to_string(time);
    return buf;
}

std::string ExportText(const std::vector<HistMessage> &messages) {
    std::string out;
    for (const HistMessage &m : messages)
        AppendEntry(m, &out);
    return out;
}

bool ExportConversation(HistStore &store, const std::string &user, const std::string &host,
                        const std::string &path) {
    // Pages come newest first; the file reads oldest first.
    std::vector<HistMessage> all, page;
    HistCursor before;
    // A short page marks the end. With exactly 10000 messages the reads give 5000, 5000 and 0, and
    // the empty last page leaves the cursor alone.
    do {
        page.clear();
        if (!store.Page(user, host, before, EXPORT_PAGE, &page))
            return false;
        if (!page.empty())
            before = {page.back().time, page.back().id};
        std::move(page.begin(), page.end(), std::back_inserter(all));
    } while (int(page.size()) == EXPORT_PAGE);
    std::reverse(all.begin(), all.end());
    return WriteFileAtomic(path, ExportText(all), 0600);
}

/*
 * Supplies the absence texts a new user starts with, frees what the settings object owns, and
 * holds small helpers around the settings: the application name for a port, the column order
 * check, the URL entry lookup and the log path. The default texts are converted to wire bytes as
 * they are handed out. The helpers share no state and can be called in any order.
 */
#include "settings/cfg.h"

#include <cstring>
#include <filesystem>
#include <string_view>

#include "net/msgmng.h"
#include "platform/codepage.h"

namespace {

constexpr const char *DEFAULT_APP = "Tessaly";

// Written in UTF-8 here; the store and the wire hold them as GBK.
struct AbsenceDefault {
    const char *head, *text;
};
constexpr AbsenceDefault ABSENCE_DEFAULTS[DEFAULT_ABSENCEMAX] = {
    {"事", "有事不在\r\n"}, {"餐", "吃饭去了\r\n"},           {"会", "正在开会\r\n"},
    {"客", "正在会客\r\n"}, {"外", "外出办事\r\n"},           {"家", "回家去了\r\n"},
    {"嘘", "去厕所了\r\n"}, {"静", "正在休息。请勿打扰\r\n"},
};
// What a user who starts in English is offered; once stored they are the user's texts
// and go out as they are.
constexpr AbsenceDefault ENGLISH_ABSENCE_DEFAULTS[DEFAULT_ABSENCEMAX] = {
    {"Busy", "I'm busy right now.\r\n"},
    {"Lunch", "I'm out for lunch.\r\n"},
    {"Meeting", "I'm in a meeting.\r\n"},
    {"Visitor", "I'm with a visitor.\r\n"},
    {"Out", "I'm out of the office.\r\n"},
    {"Gone home", "I've gone home for the day.\r\n"},
    {"Back soon", "I'll be right back.\r\n"},
    {"Break", "Taking a break. Please do not disturb.\r\n"},
};

// A slot outside the table, such as -1, gets the entry of slot 0, and a language other than
// English gets the Chinese table.
const AbsenceDefault &AbsenceDefaultOf(int slot, UiLanguage language) {
    const AbsenceDefault *table =
        language == UiLanguage::English ? ENGLISH_ABSENCE_DEFAULTS : ABSENCE_DEFAULTS;
    return table[(slot >= 0 && slot < DEFAULT_ABSENCEMAX) ? slot : 0];
}

// Works on ASCII whatever the locale: 'H' becomes 'h', and bytes from 0x80 up stay as they are.
unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The end is tested only after the bytes compare equal, so strings of different length part at the
// shorter one's NUL: "http" and "HTTP:" differ at the fifth byte.
bool EqualIgnoringCase(const char *a, const char *b) {
    for (;; a++, b++) {
        if (FoldAscii(*a) != FoldAscii(*b))
            return false;
        if (*a == 0)
            return true;
    }
}

// Entry must be the real type of the list's objects, as the cast is unchecked. Unlinking before
// the delete lets First move on to the next one.
template <class Entry> void DeleteAll(TList &list) {
    while (TListObj *obj = list.First()) {
        Unlink(obj);
        delete static_cast<Entry *>(obj);
    }
}

// Records nobody else references any more are ours to free.
void ReleaseAll(PeerList &list) {
    // The first view the list has is enough to empty it; for later views Count is already 0.
    // refCnt is read only after Remove, and a peer still referenced elsewhere is left alone.
    for (int view = 0; view < PEER_VIEW_MAX; view++) {
        if (!list.HasView(view))
            continue;
        while (list.Count() > 0) {
            Peer *peer = list.Item(view, list.Count() - 1);
            list.Remove(peer);
            if (peer->refCnt == 0)
                delete peer;
        }
    }
}

} // namespace

Cfg::Cfg(int portNo) : portNo(portNo) {}

Cfg::~Cfg() {
    DeleteAll<AddrEntry>(broadcastList);
    DeleteAll<AddrEntry>(dialUpList);
    DeleteAll<UrlEntry>(urlList);
    ReleaseAll(priorityHosts);
    ReleaseAll(fileHosts);
}

std::string MakeAppName(int portNo) {
    if (portNo == DEFAULT_PORT)
        return DEFAULT_APP;
    return DEFAULT_APP + std::to_string(portNo);
}

std::string DefaultAbsenceHead(int slot, UiLanguage language) {
    return Utf8ToWire(AbsenceDefaultOf(slot, language).head);
}

std::string DefaultAbsenceStr(int slot, UiLanguage language) {
    return Utf8ToWire(AbsenceDefaultOf(slot, language).text);
}

// With MAX_SENDWIDTH entries, all in range and none repeated, each column must occur exactly once.
// The range test comes first because the value then indexes seen.
bool IsValidSendOrder(const int order[MAX_SENDWIDTH]) {
    bool seen[MAX_SENDWIDTH] = {};
    for (int i = 0; i < MAX_SENDWIDTH; i++) {
        if (order[i] < 0 || order[i] >= MAX_SENDWIDTH || seen[order[i]])
            return false;
        seen[order[i]] = true;
    }
    return true;
}

// The returned entry still belongs to the list; null means no protocol matched.
UrlEntry *FindUrlEntry(TList &urlList, const char *protocol) {
    for (TListObj *obj = urlList.First(); obj; obj = urlList.Next(obj)) {
        auto *entry = static_cast<UrlEntry *>(obj);
        if (EqualIgnoringCase(entry->protocol, protocol))
            return entry;
    }
    return nullptr;
}

// Makes the path absolute in place, so the buffer must hold MAX_PATH bytes. An empty path, a
// failed conversion or a result too long leaves it unchanged.
void MakeLogPath(char *path) {
    std::string_view view(path, strnlen(path, MAX_PATH - 1));
    if (view.find("\\\\") != std::string_view::npos && view.find(':') != std::string_view::npos)
        return;
    if (view.empty())
        return;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(WireToUtf8(view), ec);
    if (ec)
        return;
    // Resolves dots by text alone: "/home/logs/../a.log" becomes "/home/a.log", whether or not the
    // file exists.
    std::string wire = Utf8ToWire(full.lexically_normal().string());
    // A result of exactly MAX_PATH bytes is refused too, as its NUL would no longer fit.
    if (wire.size() >= MAX_PATH)
        return;
    std::memcpy(path, wire.c_str(), wire.size() + 1);
}

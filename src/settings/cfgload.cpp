// Cfg::Load: defaults first, then whatever the store holds, in the store's order.
// Reading opens keys without creating them: the store it falls back to belongs to the
// default copy, and Save creates what is missing anyway.
#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "net/msgmng.h"
#include "settings/cfg.h"
#include "settings/cfgvalues.h"
#include "util/textutil.h"

namespace {

constexpr int ENUM_NAMEBUF = 200;

// A hand-edited count below 1 or absurdly large falls back to something usable.
int SaneCount(int value, int fallback, int max) {
    if (value < 1)
        return fallback;
    return value > max ? max : value;
}

// A wait in milliseconds: negative is damage; beyond a minute a start or a shut-down would
// seem to hang (the goodbye waits DelayTime twice).
int SaneWait(int value, int fallback) {
    if (value < 0)
        return fallback;
    return value > MAX_WAITMSEC ? MAX_WAITMSEC : value;
}

void LoadAbsence(Cfg &cfg, TRegist &reg) {
    cfg.AbsenceStr.assign(static_cast<size_t>(cfg.AbsenceMax), {});
    cfg.AbsenceHead.assign(static_cast<size_t>(cfg.AbsenceMax), {});
    bool pushed = reg.PushKey("AbsenceStr", false);
    UiLanguage language = ChosenUiLanguage(cfg.UILanguage);
    for (int i = 0; i < cfg.AbsenceMax; i++) {
        char *text = cfg.AbsenceStr[i].data();
        char *head = cfg.AbsenceHead[i].data();
        CopyBounded(text, DefaultAbsenceStr(i, language).c_str(), MAX_PATH);
        CopyBounded(head, DefaultAbsenceHead(i, language).c_str(), CFG_NAMEBUF);
        if (!pushed)
            continue;
        ReadStrFit(reg, IndexName(i, "AbsenceStr"), text, MAX_PATH);
        ReadStrFit(reg, IndexName(i, "AbsenceHead"), head, CFG_NAMEBUF);
    }
    if (pushed)
        reg.PopKey();
}

void LoadFind(Cfg &cfg, TRegist &reg) {
    bool pushed = reg.PushKey("FindStr", false);
    if (pushed) {
        reg.ReadInt("FindMax2", &cfg.FindMax2);
        reg.ReadInt("FindAll", &cfg.FindAll);
        cfg.FindMax2 = SaneCount(cfg.FindMax2, DEFAULT_FINDMAX, MAX_FINDMAX);
    }
    cfg.FindStr.assign(static_cast<size_t>(cfg.FindMax2), {});
    if (!pushed)
        return;
    for (int i = 0; i < cfg.FindMax2; i++)
        ReadStrFit(reg, IndexName(i), cfg.FindStr[i].data(), CFG_NAMEBUF);
    reg.PopKey();
}

void LoadWindowSize(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("WindowSize", false))
        return;
    ReadValues(reg, WindowWidthValues(cfg));
    if (reg.PushKey("SendOrder", false)) {
        for (int i = 0; i < MAX_SENDWIDTH; i++)
            reg.ReadInt(IndexName(i), &cfg.SendOrder[i]);
        reg.PopKey();
    }
    if (!IsValidSendOrder(cfg.SendOrder))
        for (int i = 0; i < MAX_SENDWIDTH; i++)
            cfg.SendOrder[i] = i;
    ReadValues(reg, WindowPosValues(cfg));
    reg.PopKey();
}

void LoadFonts(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("Fonts", false))
        return;
    for (const FontKey &key : FontKeys(cfg)) {
        if (!reg.PushKey(key.name, false))
            continue;
        ReadLogFont(reg, key.font);
        reg.PopKey();
    }
    reg.PopKey();
}

// A dotted IPv4 address other than the limited broadcast address, in network order.
bool ConvertTarget(const char *text, uint32_t *addr) {
    in_addr in{};
    if (inet_aton(text, &in) == 0 || in.s_addr == INADDR_NONE)
        return false;
    *addr = in.s_addr;
    return true;
}

void LoadBroadCast(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("BroadCast", false))
        return;
    std::unordered_set<uint32_t> taken; // a hand-edited key may list very many targets
    for (int i = 0;; i++) {
        char text[ENUM_NAMEBUF] = {};
        bool exists = false;
        bool fits = ReadStrFit(reg, IndexName(i), text, sizeof text, &exists);
        int number = 0;
        if (!exists && !reg.ReadInt(IndexName(i), &number))
            break; // the numbering ends; a value of the wrong type is only skipped
        uint32_t addr = 0;
        if (!fits || !ConvertTarget(text, &addr) || !taken.insert(addr).second)
            continue;
        auto *entry = new AddrEntry;
        entry->addr = addr;
        entry->portNo = htons(static_cast<uint16_t>(cfg.PortNo()));
        cfg.broadcastList.Append(entry);
    }
    reg.PopKey();
}

// Names of the key's values, then of its subkeys, by one running index; values is the
// number of values, counted once by the caller.
bool NameAt(TRegist &reg, int index, int values, char *buf, int size) {
    if (index < values)
        return reg.ValueAt(index, buf, size, nullptr);
    return reg.KeyAt(index - values, buf, size);
}

int CountValues(TRegist &reg) {
    int values = 0;
    char probe[ENUM_NAMEBUF];
    while (reg.ValueAt(values, probe, sizeof probe, nullptr))
        values++;
    return values;
}

// The lookup key of FindUrlEntry: ASCII letters in lower case.
std::string UrlKey(const char *protocol) {
    std::string key(protocol);
    for (char &c : key)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return key;
}

void LoadUrls(Cfg &cfg, TRegist &reg) {
    // By key, first entry kept, as FindUrlEntry finds them: a hand-edited key may name very
    // many protocols, too many for a walk through the list for each.
    std::unordered_map<std::string, UrlEntry *> byKey;
    auto append = [&](const char *protocol) {
        auto *entry = new UrlEntry;
        CopyBounded(entry->protocol, protocol, sizeof entry->protocol);
        cfg.urlList.Append(entry);
        byKey.try_emplace(UrlKey(entry->protocol), entry);
        return entry;
    };
    for (const char *protocol : {"HTTP", "HTTPS", "FTP", "FILE", "TELNET"})
        append(protocol);
    if (!reg.PushKey("ClickableUrl", false))
        return;
    char name[ENUM_NAMEBUF];
    int values = CountValues(reg);
    for (int i = 0; NameAt(reg, i, values, name, sizeof name); i++) {
        if (name[0] == 0)
            continue; // the key's own default value names no protocol
        auto found = byKey.find(UrlKey(name));
        UrlEntry *entry = found != byKey.end() ? found->second : append(name);
        // The store's letter case wins: a value ftp renames the entry FTP.
        CopyBounded(entry->protocol, name, sizeof entry->protocol);
        ReadStrFit(reg, name, entry->program, sizeof entry->program);
    }
    reg.PopKey();
}

// Reads one saved host from its subkey; nullptr when it is not worth keeping.
Peer *LoadHost(Cfg &cfg, TRegist &reg, int32_t now) {
    int priority = 0;
    if (!reg.ReadInt("Priority", &priority) || priority == DEFAULT_PRIORITY)
        return nullptr;
    auto *peer = new Peer;
    peer->priority = priority;
    int addr = 0, port = 0;
    int updateTime = static_cast<int>(now - static_cast<int64_t>(cfg.KeepHostTime) / 2);
    ReadStrFit(reg, "UserName", peer->userName, sizeof peer->userName);
    ReadStrFit(reg, "HostName", peer->hostName, sizeof peer->hostName);
    reg.ReadInt("IPAddr", &addr);
    reg.ReadInt("PortNo", &port);
    ReadStrFit(reg, "NickName", peer->nickName, sizeof peer->nickName);
    ReadStrFit(reg, "GroupName", peer->groupName, sizeof peer->groupName);
    reg.ReadInt("UpdateTime", &updateTime);
    peer->addr = static_cast<uint32_t>(addr);
    peer->portNo = static_cast<uint32_t>(port);
    peer->updateTime = updateTime;
    // Without both names the record can never be matched to a peer.
    if (peer->userName[0] == 0 || peer->hostName[0] == 0) {
        delete peer;
        return nullptr;
    }
    return peer;
}

// Returns true when a host was left out, so the store needs rewriting.
bool LoadHostInfo(Cfg &cfg, TRegist &reg) {
    cfg.priorityHosts.EnableView(PEER_VIEW_NAME);
    cfg.fileHosts.EnableView(PEER_VIEW_NAMEADDR);
    if (!reg.PushKey("HostInfo", false))
        return false;
    int32_t now = NowSeconds();
    bool dropped = false;
    char name[ENUM_NAMEBUF];
    for (int i = 0; reg.KeyAt(i, name, sizeof name); i++) {
        if (!reg.PushKey(name, false))
            break;
        Peer *peer = LoadHost(cfg, reg, now);
        reg.PopKey();
        if (peer && !cfg.priorityHosts.Add(peer)) {
            delete peer; // same user and host as one already loaded
            peer = nullptr;
        }
        dropped |= peer == nullptr;
    }
    reg.PopKey();
    return dropped;
}

} // namespace

bool Cfg::Load() {
    std::string app = MakeAppName(portNo);
    bool rewritePeers = false, rewriteAll = false;
    {
        TRegist reg(REG_COMPANY, app.c_str());
        int probe = 0;
        bool ownKey = true;
        if (!reg.ReadInt("NoPopup", &probe)) {
            // A new port starts from the default copy's settings.
            reg.SelectApp(REG_COMPANY, MakeAppName(DEFAULT_PORT).c_str());
            ownKey = portNo == DEFAULT_PORT;
        }
        ReadValues(reg, MainHeadValues(*this));
        RetryMax = std::clamp(RetryMax, 0, MAX_RETRYMAX);
        RecvMax = SaneCount(RecvMax, DEFAULT_RECVMAX, MAX_RECVMAX);
        reg.ReadInt("AbsenceSave", &AbsenceSave);
        if (AbsenceSave == 1)
            reg.ReadInt("AbsenceCheck", &AbsenceCheck);
        reg.ReadInt("AbsenceMax", &AbsenceMax);
        AbsenceMax = SaneCount(AbsenceMax, DEFAULT_ABSENCEMAX, MAX_ABSENCEMAX);
        ReadValues(reg, MainTailValues(*this));
        LoadAbsence(*this, reg);
        LoadFind(*this, reg);

        PasswordStr[0] = 0;
        ReadValues(reg, MainMidValues(*this));
        ListGetMSec = SaneWait(ListGetMSec, DEFAULT_LISTGETMSEC);
        RetryMSec2 = SaneWait(RetryMSec2, DEFAULT_RETRYMSEC);
        DelayTime = SaneWait(DelayTime, DEFAULT_DELAYTIME);
        ReadTable(reg, "HotKey", HotKeyValues(*this));
        ReadValues(reg, FileValues(*this));
        if (LogCheck)
            MakeLogPath(LogFile);
        LoadWindowSize(*this, reg);
        LoadFonts(*this, reg);
        LoadBroadCast(*this, reg);
        LoadUrls(*this, reg);
        ReadTable(reg, "Priority", PriorityValues(*this));
        rewritePeers = LoadHostInfo(*this, reg);

        // A Debug subkey asks for the store to be rewritten from what was understood.
        if (reg.PushKey("Debug", false)) {
            reg.PopKey();
            // Only our own key: the default copy's settings are not ours to empty.
            if (ownKey)
                reg.RemoveTree(nullptr);
            rewriteAll = true;
        }
        char version[ENUM_NAMEBUF] = {};
        if (!ReadStrFit(reg, nullptr, version, sizeof version) ||
            std::strcmp(version, GetVersionText()) != 0)
            rewriteAll = true;
    } // the store is closed before anything is written back
    if (rewritePeers && !rewriteAll)
        Save(SAVE_PEERS | SAVE_PEERS_WIPE);
    if (rewriteAll)
        Save(SAVE_EVERYTHING);
    return true;
}

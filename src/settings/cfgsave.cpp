// Cfg::Save: each group writes its values in the store's order, always to the key of
// this copy's port. Store failures are silent.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdio>

#include "net/msgmng.h"
#include "platform/msgbox.h"
#include "settings/cfg.h"
#include "settings/cfgvalues.h"
#include "util/textutil.h"

namespace {

void SaveAbsence(Cfg &cfg, TRegist &reg) {
    reg.WriteInt("AbsenceSave", cfg.AbsenceSave);
    reg.WriteInt("AbsenceCheck", cfg.AbsenceCheck);
    reg.WriteInt("AbsenceMax", cfg.AbsenceMax);
    if (!reg.PushKey("AbsenceStr", true))
        return;
    // Bounded by the slots that exist in memory, not by AbsenceMax. LoadAbsence gives both vectors
    // the same length, so one bound serves for texts and heads.
    for (int i = 0; i < static_cast<int>(cfg.AbsenceStr.size()); i++) {
        reg.WriteStr(IndexName(i, "AbsenceStr"), cfg.AbsenceStr[i].data());
        reg.WriteStr(IndexName(i, "AbsenceHead"), cfg.AbsenceHead[i].data());
    }
    reg.PopKey();
}

void SaveWindowSize(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("WindowSize", true))
        return;
    WriteValues(reg, WindowWidthValues(cfg), SAVE_LAYOUT);
    // An invalid order is reported and not written, so the stored one stays as it was, while the
    // widths before it and the positions after it are still saved.
    if (!IsValidSendOrder(cfg.SendOrder)) {
        MessageBoxU8(nullptr, "非法命令", "", MB_OK);
    } else if (reg.PushKey("SendOrder", true)) {
        for (int i = 0; i < MAX_SENDWIDTH; i++)
            reg.WriteInt(IndexName(i), cfg.SendOrder[i]);
        reg.PopKey();
    }
    WriteValues(reg, WindowPosValues(cfg), SAVE_LAYOUT);
    reg.PopKey();
}

void SaveFonts(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("Fonts", true))
        return;
    for (const FontKey &key : FontKeys(cfg)) {
        // A font whose subkey cannot be opened is skipped without a PopKey, because only a
        // successful PushKey has a level to leave.
        if (!reg.PushKey(key.name, true))
            continue;
        WriteLogFont(reg, *key.font);
        reg.PopKey();
    }
    reg.PopKey();
}

void SaveBroadCast(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("BroadCast", true))
        return;
    int i = 0;
    for (TListObj *obj = cfg.broadcastList.First(); obj; obj = cfg.broadcastList.Next(obj)) {
        // The address is already in network byte order, as inet_ntop expects, so it is not
        // swapped.
        in_addr in{static_cast<AddrEntry *>(obj)->addr};
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &in, text, sizeof text);
        // Numbers run from 0 without gaps, because LoadBroadCast stops at the first missing one.
        // Three targets become 0, 1 and 2, and the removal below starts at 3.
        reg.WriteStr(IndexName(i++), text);
    }
    // Numbers past the last target would come back as targets on the next start.
    while (reg.RemoveValue(IndexName(i)))
        i++;
    reg.PopKey();
}

void SaveUrls(Cfg &cfg, TRegist &reg) {
    // Writes just the rows of this table marked SAVE_URLS, DefaultUrl and ShellExec. It must run
    // before the PushKey below, since these values belong to the main key and not to ClickableUrl.
    WriteValues(reg, MainMidValues(cfg), SAVE_URLS);
    if (!reg.PushKey("ClickableUrl", true))
        return;
    for (TListObj *obj = cfg.urlList.First(); obj; obj = cfg.urlList.Next(obj)) {
        auto *entry = static_cast<UrlEntry *>(obj);
        reg.WriteStr(entry->protocol, entry->program);
    }
    reg.PopKey();
}

// The subkey of a saved host. Names come from the wire, so a backslash, which would
// nest keys, and control bytes are replaced; the names themselves are kept in values.
std::string HostKeyName(const Peer &peer) {
    // User "ann" on host "pc\1" gives "ann:pc_1". The cast to unsigned char in the loop keeps GBK
    // bytes from 0x80 up from counting as negative and being taken for control bytes.
    std::string name = std::string(peer.userName) + ":" + peer.hostName;
    for (char &c : name)
        if (c == '\\' || static_cast<unsigned char>(c) < 0x20)
            c = '_';
    return name;
}

void SaveHostInfo(Cfg &cfg, TRegist &reg, unsigned groups) {
    if (!reg.PushKey("HostInfo", true))
        return;
    int32_t now = NowSeconds();
    if (groups & SAVE_PEERS_WIPE)
        reg.RemoveTree(nullptr);
    PeerList &hosts = cfg.priorityHosts;
    // The view is enabled by LoadHostInfo; without it there is no order to index by, and no host
    // is written.
    for (int i = 0; hosts.HasView(PEER_VIEW_NAME) && i < hosts.Count(); i++) {
        const Peer &peer = *hosts.Item(PEER_VIEW_NAME, i);
        std::string name = HostKeyName(peer);
        // Widened to 64 bits because the sum can pass the 32-bit range: 2140000000 + 15552000 is
        // 2155552000, above 2147483647.
        bool expired = static_cast<int64_t>(peer.updateTime) + cfg.KeepHostTime < now;
        // A host at the default priority needs no record, as LoadHost discards such records
        // anyway. Its old subkey goes only under SAVE_PEERS_PRUNE or an earlier wipe; otherwise it
        // stays in the store.
        if (expired || peer.priority == DEFAULT_PRIORITY) {
            if (groups & SAVE_PEERS_PRUNE)
                reg.RemoveTree(name.c_str());
            continue;
        }
        if (!reg.PushKey(name.c_str(), true))
            continue;
        reg.WriteStr("UserName", peer.userName);
        reg.WriteStr("HostName", peer.hostName);
        // The casts to int only carry the 32 bits through the signed store value; LoadHost casts
        // them back to unsigned.
        reg.WriteInt("IPAddr", static_cast<int>(peer.addr));
        reg.WriteInt("PortNo", static_cast<int>(peer.portNo));
        reg.WriteStr("NickName", peer.nickName);
        reg.WriteStr("GroupName", peer.groupName);
        reg.WriteInt("Priority", peer.priority);
        reg.WriteInt("UpdateTime", peer.updateTime);
        reg.PopKey();
    }
    reg.PopKey();
}

void SaveFind(Cfg &cfg, TRegist &reg) {
    if (!reg.PushKey("FindStr", true))
        return;
    reg.WriteInt("FindMax2", cfg.FindMax2);
    reg.WriteInt("FindAll", cfg.FindAll);
    for (size_t i = 0; i < cfg.FindStr.size(); i++)
        reg.WriteStr(IndexName(static_cast<int>(i)), cfg.FindStr[i].data());
    reg.PopKey();
}

} // namespace

// Each bit of groups is tested on its own, so groups combine freely. The blocks follow the store's
// order, which is why SAVE_MAIN is handled in two parts around the absence values. The result is
// true whatever the store did, so callers cannot learn of a failed write from it.
bool Cfg::Save(unsigned groups) {
    TRegist reg(REG_COMPANY, MakeAppName(portNo).c_str());
    if (groups & SAVE_MAIN) {
        // The key's default value holds the version text. Load compares it with the running
        // version and rewrites the whole store when they differ.
        reg.WriteStr(nullptr, GetVersionText());
        WriteValues(reg, MainHeadValues(*this), SAVE_MAIN);
        WriteValues(reg, MainTailValues(*this), SAVE_MAIN);
    }
    if (groups & SAVE_AWAY)
        SaveAbsence(*this, reg);
    if (groups & SAVE_MAIN) {
        WriteValues(reg, MainMidValues(*this), SAVE_MAIN);
        WriteTable(reg, "HotKey", HotKeyValues(*this), SAVE_MAIN);
        WriteValues(reg, FileValues(*this), SAVE_MAIN);
    }
    if (groups & SAVE_LAYOUT)
        SaveWindowSize(*this, reg);
    if (groups & SAVE_FONTS)
        SaveFonts(*this, reg);
    if (groups & SAVE_TARGETS)
        SaveBroadCast(*this, reg);
    if (groups & SAVE_URLS)
        SaveUrls(*this, reg);
    if (groups & SAVE_PRIORITY)
        WriteTable(reg, "Priority", PriorityValues(*this), SAVE_PRIORITY);
    // The whole mask is passed on, because the wipe and prune bits modify this group and do
    // nothing without SAVE_PEERS.
    if (groups & SAVE_PEERS)
        SaveHostInfo(*this, reg, groups);
    if (groups & SAVE_SEARCH)
        SaveFind(*this, reg);
    return true;
}

/*
 * Shows the general settings and the broadcast addresses and leaves the edits in the controls
 * until Store. Store reads them into cfg, saves, and then has the host announce the change if a
 * name or the dial-up box differs. Adding and taking out addresses works on the list box alone,
 * and GetData rebuilds cfg.broadcastList from its lines. The dialogs opened from here run modally
 * on the same cfg, apart from Store.
 */
#include "setup/setupdlg.h"

#include <cstring>
#include <strings.h>

#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "res/setupres.h"
#include "setup/dlgutil.h"
#include "setup/logdlg.h"
#include "setup/passwordchangedlg.h"
#include "setup/urldlg.h"

namespace {
constexpr int TARGET_TEXTBUF = 200;

struct Option {
    int id;
    int Cfg::*value;
};
// SETUP_DIALUP is handled apart, since GetData must tell whether it changed.
constexpr Option OPTIONS[] = {
    {SETUP_OPENCHECK, &Cfg::OpenCheck}, {SETUP_NOPOPUP, &Cfg::NoPopup},
    {SETUP_NOBEEP, &Cfg::NoBeep},       {SETUP_SECRET, &Cfg::SecretCheck},
    {SETUP_QUOTE, &Cfg::QuoteCheck},
};
} // namespace

SetupDlg::SetupDlg(Cfg &cfg, PeerList &peers, SetupHost &host, TWin *parent)
    : TDlg(SETUP_DLG_TEMPLATE, parent), cfg(cfg), peers(peers), host(host) {}

bool SetupDlg::OnCreate(LPARAM l) {
    SetData();
    PlaceCentredOrSaved(*this);
    MakeForeground();
    return TDlg::OnCreate(l);
}

void SetupDlg::SetData() {
    SetItemWire(*this, SETUP_GROUPNAME, cfg.GroupNameStr);
    SetItemWire(*this, SETUP_NICKNAME, cfg.NickNameStr);
    for (const Option &o : OPTIONS)
        SetItemCheck(*this, o.id, cfg.*o.value);
    HWND list = GetItem(SETUP_TARGETLIST);
    for (TListObj *obj = cfg.broadcastList.First(); obj; obj = cfg.broadcastList.Next(obj)) {
        char dotted[16];
        FormatDottedAddr(static_cast<AddrEntry *>(obj)->addr, dotted);
        ListBoxAddString(list, dotted);
    }
    AddGroupNames();
    SetItemCheck(*this, SETUP_DIALUP, cfg.DialUpCheck);
}

// The known peers' groups, each once: a name that begins an entry already offered
// (ignoring case) is left out.
void SetupDlg::AddGroupNames() {
    HWND combo = GetItem(SETUP_GROUPNAME);
    for (int i = 0; i < peers.Count(); i++) {
        const char *group = peers.Item(PEER_VIEW_NAME, i)->groupName;
        // A name of length 0 would match whatever entry it is compared with below.
        if (!*group)
            continue;
        bool offered = false;
        // Only the length of group is compared: Sales is left out after Sales East, while Sales
        // East is still added after Sales.
        for (int j = 0; j < ComboGetCount(combo) && !offered; j++)
            offered =
                strncasecmp(Utf8ToWire(ComboGetText(combo, j)).c_str(), group, strlen(group)) == 0;
        if (!offered)
            ComboAddString(combo, WireToUtf8(group));
    }
}

bool SetupDlg::GetData(bool *dialUpChanged) {
    char nick[CFG_NAMEBUF], group[CFG_NAMEBUF];
    GetItemWire(*this, SETUP_NICKNAME, nick, sizeof(nick));
    GetItemWire(*this, SETUP_GROUPNAME, group, sizeof(group));
    // Compared before the copies below overwrite the old names.
    bool namesChanged = strcmp(nick, cfg.NickNameStr) != 0 || strcmp(group, cfg.GroupNameStr) != 0;
    memcpy(cfg.NickNameStr, nick, sizeof(nick));
    memcpy(cfg.GroupNameStr, group, sizeof(group));
    for (const Option &o : OPTIONS)
        cfg.*o.value = GetItemCheck(*this, o.id);

    // The old entries are deleted, so no pointer to one may be kept across this call. The new ones
    // belong to the list and take the port that cfg gives now.
    FreeAll<AddrEntry>(cfg.broadcastList);
    HWND list = GetItem(SETUP_TARGETLIST);
    for (int i = 0; i < ListBoxGetCount(list); i++) {
        auto *entry = new AddrEntry;
        entry->addr = ParseDottedAddr(ListBoxGetText(list, i).c_str());
        entry->portNo = PortToNet(cfg.PortNo());
        cfg.broadcastList.Append(entry);
    }

    int dialUp = GetItemCheck(*this, SETUP_DIALUP);
    *dialUpChanged = dialUp != cfg.DialUpCheck;
    cfg.DialUpCheck = dialUp;
    // Changed addresses or options alone do not ask for an announcement.
    return namesChanged || *dialUpChanged;
}

bool SetupDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
    case SETUP_APPLY:
        Store(id);
        return true;
    case SETUP_TARGETADD:
        AddTarget();
        return true;
    case SETUP_TARGETDEL:
        TakeTargets();
        return true;
    case SETUP_LOGDLG: {
        LogDlg dlg(cfg, host, this);
        dlg.RunModal();
        return true;
    }
    case SETUP_PASSWORDDLG: {
        PasswordChangeDlg dlg(cfg, this);
        dlg.RunModal();
        return true;
    }
    case SETUP_URLDLG: {
        UrlDlg dlg(cfg, this);
        dlg.RunModal();
        return true;
    }
    default:
        return false;
    }
}

void SetupDlg::Store(WORD id) {
    bool dialUpChanged = false;
    bool announce = GetData(&dialUpChanged);
    cfg.Save(id == IDOK ? SAVE_MAIN | SAVE_TARGETS : SAVE_EVERYTHING);
    if (id == IDOK)
        CloseDlg(1);
    // Comes last, when cfg already holds the new values and has been told to save them.
    if (announce)
        host.AnnounceEntry(dialUpChanged);
}

void SetupDlg::AddTarget() {
    char text[TARGET_TEXTBUF];
    GetItemWire(*this, SETUP_TARGETEDIT, text, sizeof(text));
    std::uint32_t addr = ParseDottedAddr(text);
    if (!*text || addr == ADDR_NONE) // host names are not looked up
        return;
    HWND list = GetItem(SETUP_TARGETLIST);
    // Addresses are compared as numbers, not as texts. A repeated one leaves the edit as typed, as
    // does one that cannot be read.
    for (int i = 0; i < ListBoxGetCount(list); i++)
        if (ParseDottedAddr(ListBoxGetText(list, i).c_str()) == addr)
            return;
    char dotted[16];
    FormatDottedAddr(addr, dotted);
    ListBoxAddString(list, dotted);
    SetItemText(SETUP_TARGETEDIT, "");
}

// The last address taken out stays in the edit, to be changed and added again.
void SetupDlg::TakeTargets() {
    HWND list = GetItem(SETUP_TARGETLIST);
    // Each deletion moves the later lines up, so the selection is read again: with 1 and 3
    // selected, taking out 1 leaves the other at 2.
    for (std::vector<int> sel = ListBoxGetSelItems(list); !sel.empty();
         sel = ListBoxGetSelItems(list)) {
        SetItemText(SETUP_TARGETEDIT, ListBoxGetText(list, sel.front()).c_str());
        // A line that cannot be deleted would stay selected and keep the loop going for good.
        if (!ListBoxDeleteString(list, sel.front()))
            break;
    }
}

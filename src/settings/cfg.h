#pragma once
// Every persistent setting, loaded once from the settings store and written back by
// groups, with the lists kept beside them. Strings hold wire bytes (GBK).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/tlist.h"
#include "peers/keyrecord.h"
#include "peers/peerlist.h"
#include "platform/logfont.h"
#include "platform/uilocale.h"
#include "platform/wintypes.h"
#include "settings/passwordform.h"

// Groups of Save.
enum : unsigned {
    SAVE_MAIN = 0x1,
    SAVE_AWAY = 0x2,
    SAVE_LAYOUT = 0x4,
    SAVE_FONTS = 0x8,
    SAVE_TARGETS = 0x10,
    SAVE_URLS = 0x20,
    SAVE_PRIORITY = 0x40,
    SAVE_SEARCH = 0x80,
    SAVE_PEERS = 0x1000,
    SAVE_PEERS_WIPE = 0x2000,  // with SAVE_PEERS: empty HostInfo first
    SAVE_PEERS_PRUNE = 0x4000, // with SAVE_PEERS: remove the subkeys of hosts not written
    SAVE_EVERYTHING = 0xFFFFFFFFu,
};

constexpr int CFG_NAMEBUF = 50; // names, heads, search texts, quote mark
constexpr int CFG_LANGBUF = 10;
constexpr int DEFAULT_PRIORITY = 10; // a peer's priority unless HostInfo holds another
constexpr int DEFAULT_ABSENCEMAX = 8;
constexpr int DEFAULT_FINDMAX = 12;
constexpr int MAX_ABSENCEMAX = 100; // bounds for hand-edited stores
constexpr int MAX_FINDMAX = 100;
constexpr int DEFAULT_LISTGETMSEC = 3000;
constexpr int DEFAULT_RETRYMSEC = 1500;
constexpr int DEFAULT_DELAYTIME = 500;
constexpr int MAX_WAITMSEC = 60000; // bound of the waits above in hand-edited stores
constexpr int DEFAULT_RECVMAX = 100;
constexpr int MAX_RECVMAX = 1000; // receive windows; each holds a 16 KiB packet and a window
constexpr int MAX_RETRYMAX = 100;

// Send list column kinds, in the order of their stored widths.
enum : int {
    SW_NICKNAME,
    SW_ABSENCE,
    SW_GROUP,
    SW_HOST,
    SW_IPADDR,
    SW_USER,
    SW_PRIORITY,
    MAX_SENDWIDTH,
};

// A broadcast target or a dial-up peer.
struct AddrEntry : TListObj {
    uint32_t addr = 0;   // network byte order
    uint32_t portNo = 0; // network byte order
};

// A row of the clickable-URL table.
struct UrlEntry : TListObj {
    char protocol[CFG_NAMEBUF] = {}; // "FTP"
    char program[MAX_PATH] = {};     // empty: none
};

// Run-time key state of the encryption layer; never saved. The provider handles are
// opaque here: the encryption layer stores its key objects with their own deleters.
enum : int { KEY_1024 = 0, KEY_512 = 1, MAX_KEY = 2 };
struct CryptState {
    std::shared_ptr<void> hCsp[MAX_KEY];
    KeyRecord pubKey[MAX_KEY];
    uint32_t capa = 0;
};

class Cfg {
public:
    explicit Cfg(int portNo);
    ~Cfg();
    Cfg(const Cfg &) = delete;
    Cfg &operator=(const Cfg &) = delete;

    bool Load();
    bool Save(unsigned groups);

    int PortNo() const { return portNo; }

    // Lists.
    PeerList priorityHosts; // view by name; saved under HostInfo
    PeerList fileHosts;     // attachment receivers, view by name and address
    TList broadcastList;    // AddrEntry, saved under BroadCast
    TList urlList;          // UrlEntry, saved under ClickableUrl
    TList dialUpList;       // AddrEntry of peers that announced OPT_DIALUP

    // Settings key values, named as stored. RecvMax is stored as RecvMaxNT.
    int NoBeep = 0;
    int ListGet = 0;
    int ListGetMSec = DEFAULT_LISTGETMSEC;
    int RetryMSec2 = DEFAULT_RETRYMSEC;
    int RetryMax = 3;
    int RecvMax = DEFAULT_RECVMAX;
    int NoErase = 0;
    int Debug = 0;
    int NoPopup = 0;
    int OpenCheck = 1;
    int AbsenceSave = 0;
    int AbsenceCheck = 0;
    int AbsenceMax = DEFAULT_ABSENCEMAX;
    int AllowSendList = 1;
    int FileTransOpt = 0;
    int UILanguage = UILANG_DESKTOP; // UILANG_*, applied at the next start
    int HistoryOn = 1;               // every message shown or sent is kept in the history
    int NotifyMode = 1;              // desktop notifications: 0 never, 1 unshown, 2 all
    char PasswordStr[PASSWORD_FORM] = {};
    int PasswdLogCheck = 0;
    int DelayTime = DEFAULT_DELAYTIME;
    int QuoteCheck = 1;
    int SecretCheck = 0;
    int IPAddrCheck = 0;
    int OneClickPopup = 0;
    int AbnormalButton = 0;
    int DialUpCheck = 0;
    int NickNameCheck = 1;
    int AbsenceNonPopup = 1;
    char NickNameStr[CFG_NAMEBUF] = {};
    char GroupNameStr[CFG_NAMEBUF] = {};
    char Lang[CFG_LANGBUF] = {};
    int Sort = 0;
    int UpdateTime = 10; // written, never read
    int KeepHostTime = 15552000;
    int MsgMinimize = 0;
    int DefaultUrl = 1;
    int ShellExec = 0;
    int ExtendEntry = 1;
    int ControlIME = 0;
    int GlidLine = 1;
    int ColumnItems = 0x0D;
    char QuoteStr[CFG_NAMEBUF] = ">";
    int LogCheck = 0;
    char LogFile[MAX_PATH] = "quill.log";
    char SoundFile[MAX_PATH] = {};
    char Icon[MAX_PATH] = {};
    char RevIcon[MAX_PATH] = {};
    char lastOpen[MAX_PATH] = {};
    char lastSave[MAX_PATH] = {};
    char WebUrl[MAX_PATH] = "https://www.brennick.example/tessaly/"; // the about box's link

    // HotKey subkey.
    int HotKeyCheck = 0;
    int HotKeyModify = 3; // Alt 1 + Ctrl 2
    int HotKeySend = 0x53;
    int HotKeyRecv = 0x52;
    int HotKeyMisc = 0x44;

    // Absence slots, AbsenceMax of them as loaded; AbsenceChoice is the current slot.
    std::vector<std::array<char, MAX_PATH>> AbsenceStr;
    std::vector<std::array<char, CFG_NAMEBUF>> AbsenceHead;
    int AbsenceChoice = 0;

    // FindStr subkey: search history of FindMax2 slots.
    int FindMax2 = DEFAULT_FINDMAX;
    int FindAll = 0;
    std::vector<std::array<char, CFG_NAMEBUF>> FindStr;

    // WindowSize subkey.
    int SendWidth[MAX_SENDWIDTH] = {97, 16, 88, 58, 110, 90, 21};
    int SendOrder[MAX_SENDWIDTH] = {0, 1, 2, 3, 4, 5, 6};
    int SendXdiff = 0;
    int SendYdiff = 0;
    int SendMidYdiff = 0;
    int SendSavePos = 0;
    int SendXpos = 0;
    int SendYpos = 0;
    int RecvXdiff = 0;
    int RecvYdiff = 0;
    int RecvSavePos = 0;
    int RecvXpos = 0;
    int RecvYpos = 0;

    // Fonts subkey.
    LOGFONT SendEditFont;
    LOGFONT SendListFont;
    LOGFONT RecvHeadFont;
    LOGFONT RecvEditFont;

    // Priority subkey.
    int PriorityMax = 5;
    int PriorityReject = 0;

    CryptState crypt;

private:
    int portNo;
};

// Application name of the settings key for a port: "Tessaly", or "Tessaly2426".
std::string MakeAppName(int portNo);

// The default absence head and text of a slot (slots from 8 on use slot 0's) offered in
// language, wire bytes.
std::string DefaultAbsenceHead(int slot, UiLanguage language);
std::string DefaultAbsenceStr(int slot, UiLanguage language);

// True when order holds each of the column kinds 0-6 exactly once.
bool IsValidSendOrder(const int order[MAX_SENDWIDTH]);

// The first entry whose protocol equals protocol ignoring ASCII case, or nullptr.
UrlEntry *FindUrlEntry(TList &urlList, const char *protocol);

// Makes the log path (MAX_PATH bytes, wire text) absolute; a network path with a
// drive-like colon (two backslashes and a colon) stays as written.
void MakeLogPath(char *path);

/*
 * Loads the settings into the controls at creation and copies them back only through Apply. Apply
 * keeps a fixed order: CheckFiles refuses bad paths before anything is copied, GetData reads the
 * controls, cfg is saved, and then the main window and the hotkeys are brought up to date. The
 * tables OPTIONS and PATHS drive both loading and storing, so a box or path listed there is
 * handled in both directions. Clearing the history does not wait for Apply but acts at once
 * through the host.
 */
#include "setup/logdlg.h"

#include <filesystem>
#include <iterator>
#include <string>

#include "framework/filedlg.h"
#include "platform/codepage.h"
#include "platform/fscheck.h"
#include "platform/gui/controls.h"
#include "platform/gui/hotkey.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uilocale.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "res/setupres.h"
#include "setup/dlgutil.h"
#include "setup/filekind.h"
#include "util/textutil.h"

namespace {
// Where the desktop keeps its sounds: the first folder the sound chooser shows is the
// default theme's, which holds the files themselves, when it is there.
constexpr const char *SYSTEM_SOUND_DIRS[] = {"/usr/share/sounds/freedesktop/stereo",
                                             "/usr/share/sounds"};

struct Option {
    int id;
    int Cfg::*value;
};
constexpr Option OPTIONS[] = {
    {LOG_MSGMINIMIZE, &Cfg::MsgMinimize}, {LOG_ONECLICK, &Cfg::OneClickPopup},
    {LOG_HOTKEY, &Cfg::HotKeyCheck},      {LOG_ABNORMALBUTTON, &Cfg::AbnormalButton},
    {LOG_NOERASE, &Cfg::NoErase},         {LOG_ABSENCENONPOPUP, &Cfg::AbsenceNonPopup},
    {LOG_LOGCHECK, &Cfg::LogCheck},       {LOG_PASSWDLOG, &Cfg::PasswdLogCheck},
    {LOG_IPADDR, &Cfg::IPAddrCheck},      {LOG_HISTORYON, &Cfg::HistoryOn},
};

struct PathItem {
    int id;
    char (Cfg::*value)[MAX_PATH];
};
constexpr PathItem PATHS[] = {
    {LOG_ICON, &Cfg::Icon},
    {LOG_SOUND, &Cfg::SoundFile},
    {LOG_REVICON, &Cfg::RevIcon},
    {LOG_FILE, &Cfg::LogFile},
};

// The chosen files that must be of their kind; empty edits are not checked.
struct KindCheck {
    int id;
    bool (*is)(std::string_view path);
    const char *refusal;
};
// Each id here must also be in PATHS: CheckFiles tests the lengths there and does not look at
// GetItemPath's result again.
constexpr KindCheck KINDS[] = {
    {LOG_SOUND, IsSoundFile, "不是声音文件："},
    {LOG_ICON, IsIconFile, "不是图标文件："},
    {LOG_REVICON, IsIconFile, "不是图标文件："},
};
} // namespace

// The box runs one step behind the setting: 0 gives 2 (the third state), 1 gives 0 (unchecked) and
// 2 gives 1 (checked). The inner remainders first bring other values into 0 to 2, so -1 counts as
// 2 and 4 as 1.
int NickNameCheckToBox(int nickNameCheck) {
    return ((nickNameCheck % 3 + 3) % 3 + 2) % 3;
}

// The inverse for the states 0 to 2: 2 gives 0, 0 gives 1 and 1 gives 2.
int BoxToNickNameCheck(int boxState) {
    return (boxState + 1) % 3;
}

LogDlg::LogDlg(Cfg &cfg, SetupHost &host, TWin *parent)
    : TDlg(LOG_DLG_TEMPLATE, parent), cfg(cfg), host(host) {}

bool LogDlg::OnCreate(LPARAM l) {
    RECT rc;
    GetWinRect(&rc);
    WinExtent size{rc.right - rc.left, rc.bottom - rc.top};
    POINT at = KeepInWorkArea({rc.left + 50, rc.top + 50}, size);
    if (cfg.LogCheck)
        MakeLogPath(cfg.LogFile); // the dialog shows the full path
    MoveWin(at.x, at.y, size.cx, size.cy, false);
    SetData();
    if (!HotKeysOffered()) { // the setting stays as it is for a desktop that has them
        SetWindowText(GetItem(LOG_HOTKEY), UiText("此桌面不提供全局热键"));
        // GetData still reads the disabled box, so Apply stores the value that SetData put there.
        EnableWindow(GetItem(LOG_HOTKEY), false);
    }
    return TDlg::OnCreate(l);
}

void LogDlg::SetData() {
    for (const Option &o : OPTIONS)
        SetItemCheck(*this, o.id, cfg.*o.value);
    ButtonSetCheck(GetItem(LOG_NICKNAMECHECK), NickNameCheckToBox(cfg.NickNameCheck));
    // The buttons' ids must follow each other in the order of the values. A value outside the
    // range would name some other control, so it falls back to UILANG_DESKTOP.
    int language = cfg.UILanguage >= UILANG_DESKTOP && cfg.UILanguage <= UILANG_ENGLISH
                       ? cfg.UILanguage
                       : UILANG_DESKTOP;
    SetItemCheck(*this, LOG_UILANG_DESKTOP + language, 1);
    // In the same way a NotifyMode of 5 selects the middle button, LOG_NOTIFY_NEVER + 1.
    int notify = cfg.NotifyMode >= 0 && cfg.NotifyMode <= 2 ? cfg.NotifyMode : 1;
    SetItemCheck(*this, LOG_NOTIFY_NEVER + notify, 1);
    SetItemWire(*this, LOG_QUOTESTR, cfg.QuoteStr);
    for (const PathItem &p : PATHS)
        SetItemWire(*this, p.id, cfg.*p.value);
}

bool LogDlg::CheckFiles() {
    char path[MAX_PATH] = {};
    auto refuse = [this](const char *what, const std::string &utf8) {
        std::string text = utf8.empty() ? what : UiText(what) + std::string("\r\n") + utf8;
        ShowMessageBox(text.c_str(), "提示", MB_OK);
        return false;
    };
    // All lengths are checked first, so that the GetItemPath calls below and in GetData cannot
    // fail and leave an earlier path in the buffer.
    for (const PathItem &p : PATHS)
        if (!GetItemPath(*this, p.id, path))
            return refuse("路径太长：", GetWindowText(GetItem(p.id)));
    for (const KindCheck &k : KINDS) {
        GetItemPath(*this, k.id, path);
        std::string utf8 = WireToUtf8(path);
        if (utf8.empty())
            continue;
        // With ec a failing lookup does not throw and counts as not found.
        std::error_code ec;
        if (!std::filesystem::exists(utf8, ec))
            return refuse("找不到文件：", utf8);
        if (!k.is(utf8))
            return refuse(k.refusal, utf8);
    }
    // With logging off, a log path that cannot be written does not stop the other settings from
    // being stored.
    if (!GetItemCheck(*this, LOG_LOGCHECK))
        return true;
    GetItemPath(*this, LOG_FILE, path);
    // Completes the local copy only; cfg.LogFile gets the same treatment in Apply.
    MakeLogPath(path);
    switch (CheckWritable(WireToUtf8(path))) {
    case Writable::Yes:
        return true;
    case Writable::NoName:
        return refuse("没有指定记录文件（请选择存放记录文件的路径）", "");
    case Writable::NoFolder:
        return refuse("记录文件的文件夹不存在（请重新选择存放记录文件的路径）：", WireToUtf8(path));
    case Writable::NotAFile:
        return refuse("记录文件不是普通文件（请重新选择存放记录文件的路径）：", WireToUtf8(path));
    case Writable::Denied:
        break;
    }
    return refuse("无法写入记录文件（请重新选择存放记录文件的路径）：", WireToUtf8(path));
}

void LogDlg::GetData() {
    for (const Option &o : OPTIONS)
        cfg.*o.value = GetItemCheck(*this, o.id);
    cfg.NickNameCheck = BoxToNickNameCheck(ButtonGetCheck(GetItem(LOG_NICKNAMECHECK)));
    // If no button of a group is on, its setting keeps the value it had.
    for (int language = UILANG_DESKTOP; language <= UILANG_ENGLISH; language++)
        if (GetItemCheck(*this, LOG_UILANG_DESKTOP + language))
            cfg.UILanguage = language;
    for (int notify = 0; notify <= 2; notify++)
        if (GetItemCheck(*this, LOG_NOTIFY_NEVER + notify))
            cfg.NotifyMode = notify;
    GetItemWire(*this, LOG_QUOTESTR, cfg.QuoteStr, sizeof(cfg.QuoteStr));
    for (const PathItem &p : PATHS)
        GetItemPath(*this, p.id, cfg.*p.value); // they fit: CheckFiles
}

bool LogDlg::Apply() {
    if (!CheckFiles())
        return false;
    GetData();
    if (cfg.LogCheck) {
        // GetData has just stored the text of the edit as it stands, so the path is completed
        // again before it is saved.
        MakeLogPath(cfg.LogFile);
        // Advisory: messages written to another machine may be lost with the network.
        if (IsOnNetworkFs(WireToUtf8(cfg.LogFile)))
            ShowMessageBox("你可能选择了远程驱动器存放记录文件。（请重新选择存放记录文件的路径）",
                           "提示", MB_OK);
    }
    cfg.Save(SAVE_MAIN);
    if (TWin *main = host.HostWin())
        main->SendMsg(UM_ICONS_CHANGED, 0, 0);
    host.ApplyHotKeys();
    return true;
}

bool LogDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
    case SETUP_APPLY:
        // A refused Apply leaves the dialog open with what was entered.
        if (Apply() && id == IDOK)
            CloseDlg(1);
        return true;
    case LOG_FILEBUTTON:
        // The converted texts are temporaries that live until RunForItem returns, so the pointers
        // hold for the whole call.
        FileDialog(this, OFD_SAVE)
            .RunForItem(LOG_FILE, Utf8ToWire("选择记录文件").c_str(),
                        MakeFilter({"记录文件(*.log)", "*.log", "所有文件(*.*)", "*.*"}).c_str());
        return true;
    case LOG_ICONBUTTON:
    case LOG_REVICONBUTTON:
        FileDialog(this, OFD_OPEN)
            .RunForItem(id == LOG_ICONBUTTON ? LOG_ICON : LOG_REVICON,
                        Utf8ToWire("选择图标文件").c_str(),
                        MakeFilter({"图标文件(*.ico,*.png,*.svg)", "*.ico;*.png;*.svg",
                                    "所有文件(*.*)", "*.*"})
                            .c_str());
        return true;
    case LOG_SOUNDBUTTON:
        ChooseSound();
        return true;
    case LOG_HISTORYCLEAR:
        ClearHistory();
        return true;
    default:
        return false;
    }
}

// Asked first: nothing brings the messages back.
void LogDlg::ClearHistory() {
    if (MessageBoxU8(hWnd, "清除全部聊天记录？清除后不能恢复。", "提示", MB_OKCANCEL) != IDOK)
        return;
    // Takes effect at once, whether or not the dialog is applied later; only a failure is
    // reported.
    if (!host.ClearHistory())
        MessageBoxU8(hWnd, "聊天记录未能清除。", "提示", MB_OK);
}

// The chooser starts in the desktop's sound folder unless the edit names a file.
void LogDlg::ChooseSound() {
    // The last folder is the fallback when none exists. With both there, the first wins and the
    // chooser starts in the stereo folder.
    const char *start = SYSTEM_SOUND_DIRS[std::size(SYSTEM_SOUND_DIRS) - 1];
    for (const char *folder : SYSTEM_SOUND_DIRS) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) {
            start = folder;
            break;
        }
    }
    char dir[MAX_PATH];
    CopyWireBounded(dir, start, sizeof(dir));
    // The kinds IsSoundFile takes.
    FileDialog(this, OFD_OPEN)
        .RunForItem(
            LOG_SOUND, Utf8ToWire("选择声音文件").c_str(),
            MakeFilter({"声音文件(*.wav,*.oga,*.ogg)", "*.wav;*.oga;*.ogg", "所有文件(*.*)", "*.*"})
                .c_str(),
            dir);
}

/*
 * Shows one received message and carries out what the user or a script does with it: opening the
 * envelope, replying with a quote, fetching attachments. OnCreate fills the controls and
 * InitPlacement records their template geometry, from which OnSize computes the layout; OnSize
 * also decides which controls are visible, so it runs again after opening and after a transfer.
 * The download reports by posted messages that OnAppMessage handles. Dialogs run nested loops in
 * which the window may be deleted, so code that goes on after them asks a LifeWatch token first.
 */
#include "recv/recvdlg.h"

#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "crypto/capa.h"
#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/buttonprogress.h"
#include "platform/gui/controls.h"
#include "platform/gui/dlgfont.h"
#include "platform/gui/fontconv.h"
#include "platform/gui/fonts.h"
#include "platform/gui/menu.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/shellexec.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "recv/passworddlg.h"
#include "recv/savecommondlg.h"
#include "recv/transferresultdlg.h"
#include "res/menus.h"
#include "res/recvres.h"
#include "settings/cfglabel.h"
#include "transfer/attachlist.h"
#include "util/textutil.h"
#include "util/timetext.h"

namespace {
int recvCount = 0;

// The controls that OnSize places, in the order of their recorded placements.
constexpr int PLACED_IDS[] = {IDC_RECVFRAME, IDC_HEAD, IDC_HEAD2, IDC_ATTACHBUTTON,
                              IDC_RECVEDIT,  1,        2,         IDC_QUOTE,
                              IDC_ENVELOPE};
// Indices into PLACED_IDS and place alike, so the order must follow the array above. P_REPLY and
// P_CLOSE stand for the ids 1 and 2, IDOK and IDCANCEL.
enum : int { P_FRAME, P_HEAD, P_HEAD2, P_ATTACH, P_EDIT, P_REPLY, P_CLOSE, P_QUOTE, P_ENVELOPE };

} // namespace

int RecvDlg::Count() {
    return recvCount;
}

RecvDlg::RecvDlg(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg, LogMng &logMng,
                 RecvWinHost *host)
    : RecvDlg(std::make_unique<RecvMessage>(msgMng, packet, peers, cfg, logMng), msgMng, cfg,
              host) {}

// dlgFont is handed to menuCommands by reference before it has its value; ApplyFonts fills it once
// the window exists.
RecvDlg::RecvDlg(std::unique_ptr<RecvMessage> message_, MsgMng &msgMng, Cfg &cfg, RecvWinHost *host)
    : TDlg(RECV_DLG_TEMPLATE), cfg(cfg), host(host), message(std::move(message_)),
      menuCommands(
          *this, cfg, host ? host->CommandWin() : nullptr,
          {IDM_HEADFONT, &cfg.RecvHeadFont, &cfg.RecvEditFont, &cfg.RecvSavePos, &cfg.RecvXpos,
           &cfg.RecvYpos},
          [this] { ApplyFonts(); }, dlgFont,
          [this] {
              // this-> is needed: the bare name would mean the constructor's parameter, which the
              // lambda does not capture.
              if (this->host)
                  this->host->OpenHistory(WireToUtf8(message->GetPacket().userName),
                                          WireToUtf8(message->GetPacket().hostName));
          }),
      editSub(cfg, this) {
    recvCount++;
    // The notifiers only post, so progress and ends are handled from the window's queue. The
    // serial travels in w to tell a stale end from the current one; FD_CLOSE alone leaves the
    // upper half of l at 0, which means no error.
    if (ShareEntry *list = message->GetShareInfo())
        download = std::make_unique<DownloadState>(
            msgMng, message->GetPacket(), *list,
            DownloadState::Notifier{
                [this] { PostMsg(UM_DOWNLOAD_PROGRESS, 0, 0); },
                [this](int serial) { PostMsg(UM_TCP_EVENT, WPARAM(serial), FD_CLOSE); }});
    hAccel = LoadMainAccel();
}

RecvDlg::~RecvDlg() {
    download.reset(); // its worker ends before the window goes
    DestroyWin();     // the text control's subclass goes with its window
    message.reset();  // releases the files nobody fetched
    recvCount--;
}

void RecvDlg::SetText(int id, const std::string &utf8) {
    SetItemText(id, utf8.c_str());
}

void RecvDlg::SetAttachLabel() {
    HWND button = GetItem(IDC_ATTACHBUTTON);
    const ShareEntry *list = message->GetShareInfo();
    bool any = list && list->FileCount() > 0;
    ButtonSetProgress(button, PROGRESS_NONE); // the names again: no transfer runs
    if (any)
        SetText(IDC_ATTACHBUTTON, WireToUtf8(MakeAttachLabel(*list, true)));
    ShowWindow(button, any ? SW_SHOW : SW_HIDE);
    // The enabled state also steers the layout: OnSize reads it to decide whether the attachment
    // row exists, so a change here needs an OnSize afterwards.
    EnableWindow(button, any);
}

// The caption's " +" or " -" is easily missed: the sender line says it in a word.
std::string RecvDlg::SenderLine() const {
    const std::string &head = message->Head();
    return (message->GetPacket().command & OPT_ENCRYPTED) ? head + UiText(" (加密)") : head;
}

bool RecvDlg::OnCreate(LPARAM) {
    SetText(IDC_HEAD, SenderLine());

    const Packet &msg = message->GetPacket();
    std::uint32_t cmd = msg.command;
    // Broadcast wins over multicast when both flags are set, and an automatic reply replaces
    // either wording below.
    const char *frame = (cmd & OPT_BROADCAST) ? "广播来自..."
                        : (cmd & OPT_MULTI)   ? "组播来自..."
                                              : "消息来自...";
    if (cmd & OPT_AUTO_REPLY)
        frame = "消息来自 (自动回复)...";
    SetItemText(IDC_RECVFRAME, UiText(frame));
    if (cmd & OPT_ENCRYPTED)
        SetWindowText(hWnd, GetWindowText(hWnd) +
                                ((message->CryptCapa() & CAP_STRONG_ANY) ? " +" : " -"));

    char at[64];
    snprintf(at, sizeof(at), "at %s", MakeTimeText(&message->RecvTime()));
    SetText(IDC_HEAD2, at);
    SetText(IDC_RECVEDIT, WireToUtf8(msg.msgBuf));

    // The text is already in the edit control; an unopened seal only hides it and the quote box
    // until ShowOpened.
    if ((cmd & OPT_SEALED) && !IsOpened()) {
        ShowWindow(GetItem(IDC_RECVEDIT), SW_HIDE);
        ShowWindow(GetItem(IDC_QUOTE), SW_HIDE);
    } else {
        // Not sealed, or opened by a script while the window was kept hidden.
        ShowWindow(GetItem(IDC_ENVELOPE), SW_HIDE);
        if (cmd & OPT_SEALED)
            EnableWindow(GetItem(IDC_ENVELOPE), false);
        // Must precede the OnSize at the end, which shows the text and the quote box only for an
        // opened message.
        message->MarkOpened();
        if (message->GetShareInfo())
            SetAttachLabel();
    }
    // The suffixes add up on the template's caption: a locked message with attachments gets both,
    // files first.
    std::string envelope = GetWindowText(GetItem(IDC_ENVELOPE));
    if (cmd & OPT_ATTACH)
        envelope += UiText(" (文件)");
    if (cmd & OPT_LOCKED)
        envelope += UiText(" (上锁)");
    SetText(IDC_ENVELOPE, envelope);

    ButtonSetCheck(GetItem(IDC_QUOTE), cfg.QuoteCheck == 1 ? BST_CHECKED : BST_UNCHECKED);
    if (cfg.AbnormalButton)
        SetItemText(1, UiText("还击"));

    ApplyFonts();
    InitPlacement();
    HMENU sysMenu = GetSystemMenu(hWnd, false);
    AppendMenu(sysMenu, MF_SEPARATOR, 0, "");
    AppendRecvSettingsMenu(sysMenu, cfg.RecvSavePos);
    MakeForeground();
    editSub.AttachTo(GetItem(IDC_RECVEDIT));
    if (cmd & OPT_NO_REPLY)
        EnableWindow(GetItem(1), false);
    // The first layout, which also settles visibility. OnSize measures the client area itself, so
    // the zero sizes do not matter.
    OnSize(SIZE_RESTORED, 0, 0);
    // ShowOpened may have run before the window existed. The wish is taken and cleared together,
    // so the repeat starts once, now that the timer has a window.
    if (std::exchange(repeatOnCreate, false))
        StartRepeat();
    return true;
}

// Requests to show are dropped while the opened notice is repeated: a window closed in that time
// is only hidden and would otherwise reappear before EndRepeat hands it to the host.
void RecvDlg::ShowWin(int mode) {
    if (IsWindow(hWnd) && !openedTimer)
        TDlg::ShowWin(mode);
}

void RecvDlg::MakeForeground() {
    foregroundAt = std::chrono::steady_clock::now();
    TDlg::MakeForeground();
}

bool RecvDlg::FilterMessage(MSG *m) {
    bool key = m->message == WM_KEYDOWN || m->message == WM_SYSKEYDOWN;
    // Where coming forward is a request, the window takes the foreground when it is
    // granted, which may be well after it asked.
    auto since = std::max(foregroundAt, ForegroundGrantedAt(hWnd));
    // The later of the two times counts: asked for at 0 ms and granted at 400 ms, the foreground
    // leaves key presses swallowed until 1400 ms.
    if (key && std::chrono::steady_clock::now() - since < KEY_GUARD)
        return true;
    return TDlg::FilterMessage(m);
}

bool RecvDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
        Reply();
        return true;
    case IDCANCEL:
        // A negative state means the key is down. Esc and the close button both arrive as
        // IDCANCEL, so the key state is what tells them apart.
        if (GetKeyState(VK_ESCAPE) < 0) // Esc does not close the window
            return true;
        // Even when the user agrees to abort, the window stays open; closing it takes another
        // command.
        if (download && download->IsRunning())
            OnAttachButton(); // asks to abort first
        else if (openedTimer)
            ShowWindow(hWnd, SW_HIDE); // deleted once the repeat ends
        else if (host)
            host->RecvDone(*this);
        return true;
    case IDC_ENVELOPE:
        OpenEnvelope();
        return true;
    case IDC_ATTACHBUTTON:
        OnAttachButton();
        return true;
    case IDM_STORESIZE: {
        RECT rc;
        GetClientRect(hWnd, &rc);
        // Stored as the difference from the template's client area: a client 460 wide over a
        // template of 400 stores 60, which InitPlacement gives to FrameSize for the next window.
        cfg.RecvXdiff = RectWidth(rc) - RectWidth(createClient);
        cfg.RecvYdiff = RectHeight(rc) - RectHeight(createClient);
        cfg.Save(SAVE_LAYOUT);
        return true;
    }
    case IDM_DEFAULTSIZE: {
        RECT rc;
        GetWinRect(&rc);
        // Zero differences give the size of the template. The stored differences stay as they are
        // until IDM_STORESIZE is chosen.
        RECT frame = FrameSize(hWnd, createClient, 0, 0);
        MoveWin(rc.left, rc.top, frame.right, frame.bottom, true);
        return true;
    }
    case IDM_SELECTALL:
        EditSelectAll(GetItem(IDC_RECVEDIT));
        return true;
    default:
        return menuCommands.OnCommand(id);
    }
}

// The settings entries that OnCreate appends to the system menu arrive here and are passed on
// under the same ids; other system commands return false.
bool RecvDlg::OnSysCommand(WPARAM cmd, WORD, WORD) {
    switch (cmd) {
    case IDM_STORESIZE:
    case IDM_DEFAULTSIZE:
    case IDM_EDITFONT:
    case IDM_DEFAULTFONT:
    case IDM_SAVEPOS:
    case IDM_HEADFONT:
    case IDM_HISTORY:
        return OnCommand(0, WORD(cmd), 0);
    default:
        return false;
    }
}

// The quote reaches the send window inside the packet copy, whose text it overwrites. A second
// reply still works, because the quote is read from the edit control and not from the packet.
void RecvDlg::Reply() {
    HWND edit = GetItem(IDC_RECVEDIT);
    std::string quote;
    if (IsOpened() && ButtonGetCheck(GetItem(IDC_QUOTE)) == BST_CHECKED) {
        int start = 0, end = 0;
        EditGetSel(edit, &start, &end);
        quote = GetWindowText(edit);
        // A selection narrows the quote: 5 to 9 takes four bytes from offset 5. An empty or
        // out-of-range selection leaves the whole text.
        if (start != end && start >= 0 && end <= int(quote.size()) && start < end)
            quote = quote.substr(size_t(start), size_t(end - start));
    }
    Packet &msg = message->GetPacket();
    CopyBounded(msg.msgBuf, Utf8ToWire(quote).c_str(), MAX_UDPBUF);
    // Measured on the buffer after the copy, so it also fits a quote that the bound cut short.
    msg.exOffset = int(strlen(msg.msgBuf)); // the quote has no extension
    if (host)
        host->ReplyTo(*this);
}

void RecvDlg::OpenEnvelope() {
    if (IsOpened())
        return;
    if (message->GetPacket().command & OPT_LOCKED) {
        PasswordDlg dlg(*message, this);
        LifeWatch::Token alive = WatchLife();
        // The token is taken before the prompt's nested loop. The message is touched only when the
        // password was accepted and the window still exists.
        if (dlg.RunModal() != 1 || alive.Gone())
            return;
    }
    ShowOpened(message->Open());
}

void RecvDlg::ShowOpened(bool repeat) {
    // There are no controls to change yet. OnCreate finds the message opened and shows it that
    // way, so only the wish to repeat has to be kept.
    if (!hWnd) {
        repeatOnCreate = repeat;
        return;
    }
    ShowWindow(GetItem(IDC_RECVEDIT), SW_SHOW);
    ShowWindow(GetItem(IDC_QUOTE), SW_SHOW);
    ShowWindow(GetItem(IDC_ENVELOPE), SW_HIDE);
    EnableWindow(GetItem(IDC_ENVELOPE), false);
    if (message->GetShareInfo())
        SetAttachLabel();
    // SetAttachLabel may just have enabled the button, so the text has to make room for its row.
    OnSize(SIZE_RESTORED, 0, 0);
    if (repeat)
        StartRepeat();
}

// openedTimer is set only when the timer was really created. Otherwise a close would hide the
// window and wait for ticks that never come.
void RecvDlg::StartRepeat() {
    if (SetTimer(hWnd, TIMER_OPENED, UINT(cfg.RetryMSec2)))
        openedTimer = TIMER_OPENED;
}

bool RecvDlg::OnTimer(WPARAM id, LPARAM) {
    if (id != TIMER_OPENED)
        return false;
    if (!message->RepeatOpened())
        EndRepeat();
    return true;
}

void RecvDlg::EndRepeat() {
    KillTimer(hWnd, TIMER_OPENED);
    openedTimer = 0;
    // A hidden window was closed during the repeat, and the RecvDone that IDCANCEL held back
    // follows now. A visible one stays, and with openedTimer at 0 its next close goes straight to
    // the host.
    if (!IsWindowVisible(hWnd) && host) // closed meanwhile
        host->RecvDone(*this);
}

// A running repeat does not count here; an unopened envelope and a running transfer do.
bool RecvDlg::IsClosable() {
    return IsOpened() && !(download && download->IsRunning());
}

void RecvDlg::OnAttachButton() {
    if (!download)
        return;
    LifeWatch::Token alive = WatchLife();
    if (download->IsRunning()) {
        download->Pause(true);
        int answer = MessageBoxU8(hWnd, "是否要终止传送？", "提示", MB_OKCANCEL);
        if (alive.Gone())
            return;
        download->Pause(false);
        // The transfer may have ended in the box's own loop, so an OK counts only if one is still
        // running.
        if (answer == IDOK && download->IsRunning())
            FinishDownload(download->EndDownload(true));
        return;
    }
    // The list cannot be null here, since download exists only together with it.
    SaveCommonDlg dlg(*message->GetShareInfo(), cfg, this);
    if (!dlg.Exec() || alive.Gone())
        return;
    // Exec has put the chosen folder into cfg.lastSave by now.
    download->BeginBatch(cfg.lastSave, dlg.Overwrite());
    if (download->StartNextDownload())
        UpdateProgress();
}

void RecvDlg::UpdateProgress() {
    if (!download || !download->IsRunning())
        return;
    SetText(IDC_ATTACHBUTTON, WireToUtf8(download->ProgressText()));
    int permille = download->ProgressPermille();
    // A negative share cannot be drawn and shows as busy; 250 fills a quarter of the bar.
    ButtonSetProgress(GetItem(IDC_ATTACHBUTTON), permille < 0 ? PROGRESS_BUSY : permille);
}

LRESULT RecvDlg::OnAppMessage(UINT message, WPARAM w, LPARAM l) {
    if (!download)
        return 0;
    if (message == UM_DOWNLOAD_PROGRESS) {
        UpdateProgress();
        return 1;
    }
    // Events with an error code, and ends of transfers that are over, change nothing.
    if (message != UM_TCP_EVENT)
        return 0;
    // An end still queued from an earlier transfer fails IsCurrent, so it cannot finish the one
    // that runs now.
    if ((l >> 16) || !(l & FD_CLOSE) || !download->IsCurrent(int(w)))
        return 1;
    UpdateProgress(); // as far as it came, under the result
    if (!scripted) {
        FinishDownload(download->EndDownload(false));
        return 1;
    }
    // The scripted path opens no box: a batch with entries left goes on, otherwise the host is
    // told and the button gets its names back.
    DownloadEnd end = download->FinishScripted();
    if (end == DownloadEnd::Next) {
        UpdateProgress();
        return 1;
    }
    ReportEnd(end);
    scripted = false;
    SetAttachLabel();
    OnSize(SIZE_RESTORED, 0, 0);
    return 1;
}

bool RecvDlg::SaveAttachments(const std::string &folder, bool overwrite, bool reported) {
    if (!download || download->IsRunning() || !message->GetShareInfo()->FileCount())
        return false;
    bool started = download->SaveAll(folder, overwrite);
    // Chooses the path in OnAppMessage when a transfer ends. It stays false after a failed start,
    // so a later save from the button still shows its results.
    scripted = started && !reported;
    UpdateProgress();
    return started;
}

// The host is not told either: ReportEnd is not called on this path.
void RecvDlg::CancelDownload() {
    if (!download || !download->IsRunning())
        return;
    download->EndDownload(true);
    scripted = false;
    SetAttachLabel();
    OnSize(SIZE_RESTORED, 0, 0);
}

// Next means that the batch goes on, and Aborted was the user's own choice; neither is reported.
void RecvDlg::ReportEnd(DownloadEnd end) {
    if (host && (end == DownloadEnd::Done || end == DownloadEnd::Failed))
        host->TransferEnded(*this, end == DownloadEnd::Done);
}

void RecvDlg::FinishDownload(DownloadEnd end) {
    ReportEnd(end); // before the boxes below wait for the user
    LifeWatch::Token alive = WatchLife();
    const RecvNotice &notice = download->Notice();
    if (!notice.caption.empty()) {
        MessageBoxU8(hWnd, WireToUtf8(notice.text), notice.caption, MB_OK);
        if (alive.Gone())
            return;
    }
    // Nothing is started here; the button is only brought up to date for the entry under way.
    if (end == DownloadEnd::Next) {
        UpdateProgress();
        return;
    }
    SetText(IDC_ATTACHBUTTON, WireToUtf8(download->FinalProgress()));
    // 2 is IDCANCEL: an aborted transfer skips the result dialog and lands in the default case
    // below, which keeps the entry for another try.
    LRESULT result = 2;
    if (end != DownloadEnd::Aborted) {
        TransferResultDlg dlg(*download, end == DownloadEnd::Done, this);
        result = dlg.RunModal();
        if (alive.Gone())
            return;
    }
    std::string target = download->TargetFolder();
    const SharedFile &entry = download->LastEntry();
    // Built before RemoveLastEntry, because entry may refer to what that call removes. "/tmp" and
    // "a.txt" give "/tmp/a.txt"; a target that already ends in a slash gets no second one.
    std::string received =
        target + (target.empty() || target.back() == '/' ? "" : "/") + entry.name;
    std::string opened;
    switch (result) {
    case IDC_OPENFILE:
        opened = received;
        download->RemoveLastEntry();
        break;
    case IDC_OPENFOLDER:
        // A folder that came first in its batch is opened itself; a file or a later folder opens
        // the place it was saved to.
        opened = AttachKind(entry.attr) == ATTACH_DIR && download->LastWasFirstOfBatch() ? received
                                                                                         : target;
        download->RemoveLastEntry();
        break;
    case 1:
        download->RemoveLastEntry();
        break;
    default: // cancel, abort and retry keep the entry
        break;
    }
    SetAttachLabel();
    OnSize(SIZE_RESTORED, 0, 0);
    // Posted, so the save dialog opens from the message loop after this function has returned. The
    // entry is still in the list for it.
    if (result == IDC_RETRY)
        PostMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    // A desktop without a program for it says so only on standard error otherwise.
    if (!opened.empty() && !ShellOpen(WireToUtf8(opened)))
        MessageBoxU8(hWnd, UiText("无法打开 ") + WireToUtf8(opened), "提示", MB_OK);
}

bool RecvDlg::IsSamePacket(const Packet &packet) {
    return message->IsSamePacket(packet);
}

void RecvDlg::ForgetPacketNo(const PeerAddr &from) {
    message->ForgetPacketNo(from);
}

// True tells the caller that the notice was this message's, even if no repeat was running.
// EndRepeat may hand a hidden window to the host.
bool RecvDlg::OnOpenedAck(const Packet &packet, int number) {
    if (!message->IsOpenedAck(packet, number))
        return false;
    if (openedTimer)
        EndRepeat();
    return true;
}

void RecvDlg::ApplyFonts() {
    if (!IsWindow(hWnd))
        return;
    QFontToLogFont(GetWindowFont(hWnd), &dlgFont);
    // An empty face name means that no font is set yet; the window's own font then goes into the
    // shared settings.
    if (!cfg.RecvHeadFont.lfFaceName[0])
        cfg.RecvHeadFont = dlgFont;
    if (!cfg.RecvEditFont.lfFaceName[0])
        cfg.RecvEditFont = dlgFont;
    // Tested again because dlgFont may have no face name either; the head lines then keep their
    // font.
    if (cfg.RecvHeadFont.lfFaceName[0]) {
        SetControlFont(GetItem(IDC_HEAD), cfg.RecvHeadFont);
        SetControlFont(GetItem(IDC_HEAD2), cfg.RecvHeadFont);
    }
    SetControlFont(GetItem(IDC_RECVEDIT), cfg.RecvEditFont);
}

void RecvDlg::InitPlacement() {
    for (int i = 0; i < PLACED_ITEMS; i++) {
        QWidget *c = HwndWidget(GetItem(PLACED_IDS[i]));
        QRect g = c ? c->geometry() : QRect();
        place[i] = {g.x(), g.y(), g.width(), g.height()};
    }
    // From here on createClient.right is nonzero, which OnSize takes as the sign that the
    // placements are recorded. That is why the loop comes first and PlaceWindow, which changes the
    // size, last.
    GetClientRect(hWnd, &createClient);
    // Two thirds of the template: a client 420 wide can shrink to 280.
    if (QWidget *w = HwndWidget(hWnd))
        w->setMinimumSize(RectWidth(createClient) * 2 / 3, RectHeight(createClient) * 2 / 3);

    RECT frame = FrameSize(hWnd, createClient, cfg.RecvXdiff, cfg.RecvYdiff);
    PlaceWindow(hWnd, frame.right, frame.bottom, cfg.RecvSavePos, cfg.RecvXpos, cfg.RecvYpos);
}

bool RecvDlg::OnSize(UINT kind, WORD, WORD) {
    if ((kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) || !createClient.right)
        return false;
    RECT rc;
    GetClientRect(hWnd, &rc);
    int dx = RectWidth(rc) - RectWidth(createClient),
        dy = RectHeight(rc) - RectHeight(createClient);
    // Enabled, not visible, is the test, because visibility is what this function sets further
    // down.
    bool attachRow = IsWindowEnabled(GetItem(IDC_ATTACHBUTTON));
    int m1 = dx / 2, m2 = dx / 2, m3 = dx / 2, g = 0;
    // Growing shifts the three controls by half the gain. Shrinking spreads the loss and narrows
    // the two buttons: for dx = -80 the shifts are -60, -30 and -80, and g is -20.
    if (dx < 0) {
        m1 = 3 * dx / 4;
        m2 = 3 * dx / 8;
        m3 = dx;
        g = dx / 4;
    }
    auto move = [&](int idx, int x, int y, int cx, int cy, bool shown) {
        HWND c = GetItem(PLACED_IDS[idx]);
        // SW_SHOWNA below shows a control without activating it, so a new layout does not move the
        // focus.
        MoveWindow(c, x, y, cx, cy, true);
        ShowWindow(c, shown ? SW_SHOWNA : SW_HIDE);
    };
    for (int idx : {P_FRAME, P_HEAD, P_HEAD2})
        move(idx, place[idx].x, place[idx].y, place[idx].cx + dx, place[idx].cy, true);
    const Place &a = place[P_ATTACH], &e = place[P_EDIT], &v = place[P_ENVELOPE];
    bool opened = IsOpened();
    move(P_ATTACH, a.x, a.y, a.cx + dx, a.cy, attachRow && opened);
    move(P_ENVELOPE, v.x, v.y, v.cx + dx, v.cy + dy, !opened);
    // Without the row the text starts at its top and grows by the same distance, keeping its
    // bottom edge: a.y 60, e.y 90 and height 200 become top 60 and height 230.
    move(P_EDIT, e.x, attachRow ? e.y : a.y, e.cx + dx, e.cy + dy + (attachRow ? 0 : e.y - a.y),
         opened);
    const Place &r = place[P_REPLY], &c = place[P_CLOSE], &q = place[P_QUOTE];
    // Near the smallest size the shares would stack the row: from the right edge on, each
    // control keeps a gap to the next one.
    constexpr int gap = 2;
    // The quote box's distance from the right edge in the template: 400 wide with the box at 330
    // and 60 wide leaves 10.
    int margin = RectWidth(createClient) - (q.x + q.cx);
    int quoteX = std::min(q.x + m3, RectWidth(rc) - margin - q.cx);
    // Take dx = -80, quoteX = 250 and a close button 80 wide at 230. Its share gives 200, the
    // limit 250 - 2 - 60 = 188, so it lands at 188 and ends 2 before the quote box.
    int closeX = std::min(c.x + m2, quoteX - gap - (c.cx + g));
    int replyX = std::min(r.x + m1, closeX - gap - (r.cx + g));
    move(P_REPLY, replyX, r.y + dy, r.cx + g, r.cy, true);
    move(P_CLOSE, closeX, c.y + dy, c.cx + g, c.cy, true);
    move(P_QUOTE, quoteX, q.y + dy, q.cx, q.cy, opened);
    return true;
}

// The casts to short restore negative coordinates, which occur on a screen left of or above the
// primary one: 65486 becomes -50.
LRESULT RecvDlg::OnContextMenu(WPARAM, WORD x, WORD y) {
    // A keyboard request carries no position: the menu opens at the pointer.
    ShowSettingsMenu(x == 0xFFFF && y == 0xFFFF ? GetCursorPos() : POINT{short(x), short(y)});
    return 1;
}

void RecvDlg::ShowSettingsMenu(POINT pos) {
    HMENU menu = CreatePopupMenu();
    AppendRecvSettingsMenu(menu, cfg.RecvSavePos);
    // The choice comes back to hWnd as a command. Only the local menu is used after this call.
    TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_RIGHTBUTTON, pos.x, pos.y, hWnd);
    DestroyMenu(menu);
}

// Unlike the context menu, which is built anew for each request, the system menu lives as long as
// the window, while another receive window may change the shared setting.
bool RecvDlg::OnInitMenu(UINT msg, WPARAM menu, WORD, WORD) {
    // The system menu keeps the check mark of 10023 current.
    if (msg == WM_INITMENUPOPUP && HMENU(menu) == GetSystemMenu(hWnd, false))
        menuCommands.CheckSavedPos(HMENU(menu));
    return true;
}

// The send window's life and its send action: construction, creation, the command
// table, sending and cancelling, the retry timer and the failure question.
#include "send/senddlg.h"

#include <utility>

#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/accel.h"
#include "platform/gui/controls.h"
#include "platform/gui/menu.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "res/menus.h"
#include "res/sendres.h"
#include "send/finddlg.h"
#include "send/sendask.h"

// The packet number is drawn here and not at sending, because files attached before the send are
// entered under it (AttachPath). Without a packet msg stays zeroed, and its addr of 0 is what
// tells a new message from a reply later on. host may be null, which leaves the menu commands
// without a command window.
SendDlg::SendDlg(MsgMng &msgMng, PeerList &peers, Cfg &cfg, LogMng &logMng, MessageCrypt &crypt,
                 SendAttachFactory attachFactory, SendHost *host, HWND replyTarget,
                 const Packet *packet)
    : TDlg(SEND_DLG_TEMPLATE), msgMng(msgMng), peers(peers), cfg(cfg), logMng(logMng),
      attachFactory(std::move(attachFactory)), host(host), replyTarget(replyTarget),
      msg(std::make_unique<Packet>()), crypt(crypt),
      retry(msgMng, cfg, &logMng, crypt, *this, msgMng.MakePacketNo()), listSub(this),
      splitSub(this), editSub(cfg, this), splitOffset(cfg.SendMidYdiff),
      menuCommands(
          *this, cfg, host ? host->CommandWin() : nullptr,
          {IDM_LISTFONT, &cfg.SendListFont, &cfg.SendEditFont, &cfg.SendSavePos, &cfg.SendXpos,
           &cfg.SendYpos},
          [this] { ApplySendFonts(); }, dlgFont, [this] { OpenHistory(); }) {
    if (packet) {
        *msg = *packet;
        msg->msgBuf[MAX_UDPBUF - 1] = 0; // hostile packets: the text ends inside
    }
    hAccel = LoadMainAccel();
}

SendDlg::~SendDlg() {
    // The find dialog holds a plain pointer to this window, so it goes first.
    findDlg.reset();
    DestroyWin(); // the subclassed controls go with the window
}

bool SendDlg::OnCreate(LPARAM) {
    // A hidden sender is listed when it is answered.
    if (msg->addr && cfg.priorityHosts.HasView(PEER_VIEW_NAME)) {
        // This must be settled before ReloadPeers below builds the rows, or SelectPeerByAddr might
        // find no row for the sender. A saved priority of 0 or less is what counts as hidden here.
        Peer *saved = cfg.priorityHosts.Find(PEER_VIEW_NAME, *msg);
        if (saved && saved->priority <= 0)
            showHidden = true;
    }
    HMENU sysMenu = GetSystemMenu(hWnd, false);
    AppendMenu(sysMenu, MF_SEPARATOR, 0, "");
    AppendSendWindowItems(sysMenu, cfg.SendSavePos);
    if (cfg.AbnormalButton)
        SetItemText(1, UiText("开枪"));
    // The lock box can be used only while the seal box is checked; SetLockEnabled keeps the same
    // rule after each click.
    if (cfg.SecretCheck)
        ButtonSetCheck(GetItem(IDC_SECRET), BST_CHECKED);
    else
        EnableWindow(GetItem(IDC_LOCK), false);

    ApplySendFonts();
    PlaceSendWindow();
    UpdateCountLabel();
    if (!unseen)
        MakeForeground();
    // Posted, so the quote goes in after this function has returned. SendText relies on the order:
    // it posts its own message later, and its text then replaces the quote.
    PostMsg(UM_INSERT_QUOTE, 0, 0);

    editSub.AttachTo(GetItem(IDC_SENDEDIT));
    splitSub.AttachTo(GetItem(IDC_SEPARATE));
    listSub.AttachTo(GetItem(IDC_HOSTLIST));
    // A cell's text is made on request from the Peer pointer kept as the row's data. The pointer
    // must therefore stay valid for as long as its row is in the list.
    ReportSetTextCallback(GetItem(IDC_HOSTLIST), [this](int, int column, LPARAM data) {
        return CellTextU8(*reinterpret_cast<const Peer *>(data), column);
    });

    BuildColumns();
    ReloadPeers();
    // A reply is typed at once, after the quote; a new message starts with its recipients.
    SetFocus(GetItem(msg->addr ? IDC_SENDEDIT : IDC_HOSTLIST));
    if (msg->addr)
        SelectPeerByAddr(msg->addr, msg->portNo, false);
    return false; // the focus is set
}

void SendDlg::ShowWin(int mode) {
    // A window that is sending stays hidden until it is destroyed.
    if (mode != SW_HIDE && IsSending())
        return;
    TDlg::ShowWin(mode);
}

// Handles commands from the controls, the menus and, through OnSysCommand, the system menu. Single
// ids come first, then the commands shared through menuCommands, and the two computed id ranges
// last.
bool SendDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
        SendCommand(true);
        return true;
    case IDCANCEL:
        Cancel();
        return true;
    case IDC_SECRET:
        SetLockEnabled();
        return true;
    case IDC_REFRESH:
        // The parameter is 1 when Ctrl is held during the click, otherwise 0.
        if (host)
            host->CommandWin()->PostMsg(UM_REFRESH, GetKeyState(VK_CONTROL) < 0 ? 1 : 0, 0);
        return true;
    case IDC_ATTACHBUTTON:
        if (attach) {
            // The dialog runs a nested loop in which this window may be destroyed. After it no
            // member may be touched until the token has been asked.
            LifeWatch::Token alive = WatchLife();
            attach->RunDialog(hWnd);
            if (alive.Gone())
                return true;
            AttachmentsChanged();
        }
        return true;
    case IDM_ADDFILES:
        AddFilesDialog();
        return true;
    case IDM_ADDFOLDER:
        AddFolderDialog();
        return true;
    case IDM_STORESIZE: {
        RECT rc;
        GetClientRect(hWnd, &rc);
        // The size is stored as its difference from the client area at creation: created 400 wide
        // and now 460 gives 60. PlaceSendWindow adds the difference back when the next window
        // opens.
        cfg.SendXdiff = rc.right - createClient.right;
        cfg.SendYdiff = rc.bottom - createClient.bottom;
        cfg.SendMidYdiff = splitOffset;
        cfg.Save(SAVE_LAYOUT);
        return true;
    }
    // Returns this window to its creation size and splitter place; the stored settings stay as
    // they are. The explicit layout call applies the cleared offset even if the frame already had
    // that size.
    case IDM_DEFAULTSIZE: {
        splitOffset = 0;
        RECT rc;
        GetWinRect(&rc);
        RECT frame = FrameSize(hWnd, createClient, 0, 0);
        MoveWin(rc.left, rc.top, frame.right, frame.bottom, true);
        LayoutControls();
        return true;
    }
    case IDM_LVSETTINGS:
        RunListViewSettings();
        return true;
    case IDM_SAVECOLUMNS:
        SaveColumnLayout();
        // Widths are stored by column kind, not by position, so they still belong to the right
        // column after the order changes.
        for (int c = 0; c < columnCount; c++)
            cfg.SendWidth[columnKind[c]] = ReportGetColumnWidth(GetItem(IDC_HOSTLIST), c);
        cfg.Save(SAVE_LAYOUT);
        return true;
    case IDM_FIND:
        OpenFind();
        return true;
    case IDM_SELECTALL:
        EditSelectAll(GetItem(IDC_SENDEDIT));
        return true;
    case IDM_PRIORITY_RESET:
        ResetPriorities();
        return true;
    case IDM_SHOW_HIDDEN:
        showHidden = !showHidden;
        ReloadPeers();
        return true;
    default:
        break;
    }
    if (menuCommands.OnCommand(id))
        return true;
    // Priority ids lie ten apart: base + 20 gives n = 2 and sets priority 20. An n above
    // PriorityMax is swallowed without a change.
    if (id >= IDM_PRIORITY_BASE && id <= IDM_PRIORITY_END && (id - IDM_PRIORITY_BASE) % 10 == 0) {
        int n = (id - IDM_PRIORITY_BASE) / 10;
        if (n <= cfg.PriorityMax)
            SetPriority(n * 10);
        return true;
    }
    // This range has no upper end, so it has to be tested last; placed earlier it would take any
    // higher id meant for the tests above.
    if (id >= IDM_GROUP_BASE) {
        SelectGroup(id - IDM_GROUP_BASE);
        return true;
    }
    return false;
}

// The history of the first selected peer; of nobody in particular without one.
void SendDlg::OpenHistory() {
    if (!host)
        return;
    // Row numbers of the list are also indexes into rows, and the bound test covers a moment when
    // the two differ in length.
    int row = ReportGetNextItem(GetItem(IDC_HOSTLIST), -1, LVNI_SELECTED);
    if (row < 0 || row >= int(rows.size())) {
        host->OpenHistory({}, {});
        return;
    }
    const Peer &p = *rows[size_t(row)];
    host->OpenHistory(WireToUtf8(p.userName), WireToUtf8(p.hostName));
}

// Only the items listed here are passed to OnCommand. Any other command returns false, which
// leaves it unhandled; a new item of the system menu needs a case here as well as its handler.
bool SendDlg::OnSysCommand(WPARAM cmd, WORD, WORD) {
    switch (cmd) {
    case IDM_ADDFILES:
    case IDM_ADDFOLDER:
    case IDM_STORESIZE:
    case IDM_DEFAULTSIZE:
    case IDM_LISTFONT:
    case IDM_EDITFONT:
    case IDM_DEFAULTFONT:
    case IDM_SAVEPOS:
    case IDM_LVSETTINGS:
    case IDM_SAVECOLUMNS:
    case IDM_FIND:
    case IDM_HISTORY:
        return OnCommand(0, WORD(cmd), 0);
    default:
        return false;
    }
}

// The mark for the saved position is brought up to date each time a popup opens, since the setting
// may have changed meanwhile.
bool SendDlg::OnInitMenu(UINT msgId, WPARAM menu, WORD, WORD) {
    if (msgId == WM_INITMENUPOPUP)
        menuCommands.CheckSavedPos(HMENU(menu));
    return true;
}

void SendDlg::SetLockEnabled() {
    bool sealed = ButtonGetCheck(GetItem(IDC_SECRET)) == BST_CHECKED;
    // Unchecking matters as well as disabling: StartSend reads the box's check without asking
    // whether it is enabled, so a leftover check would still add OPT_LOCKED.
    if (!sealed)
        ButtonSetCheck(GetItem(IDC_LOCK), BST_UNCHECKED);
    EnableWindow(GetItem(IDC_LOCK), sealed);
}

bool SendDlg::SendText(const std::string &utf8) {
    // Both members are set before the window is made, because OnCreate reads unseen to decide
    // whether to come forward.
    unseen = true;
    givenText = utf8;
    if (!CreateHidden())
        return false;
    PostMsg(UM_SEND_TEXT, 0, 0); // behind the quote OnCreate posted
    return true;
}

void SendDlg::SendGivenText() {
    // Setting the whole field drops the quote inserted just before, and the exchange leaves
    // givenText empty so the text is held in one place only.
    SetWindowText(GetItem(IDC_SENDEDIT), std::exchange(givenText, {}));
    LifeWatch::Token alive = WatchLife();
    SendCommand(false);
    if (!alive.Gone() && !IsSending())
        ShowWin(SW_SHOWDEFAULT); // not sent: the text waits here
}

// Checks what stands in the way of a send, in order: a send already under way, an open find
// dialog, which is brought forward instead, and the absence question. Only then does StartSend
// run.
void SendDlg::SendCommand(bool byKeys) {
    if (retry.State() != SEND_IDLE)
        return;
    if (findDlg && IsWindow(findDlg->hWnd)) {
        SetForegroundWindow(findDlg->hWnd);
        return;
    }
    if (cfg.AbsenceCheck == 1 && cfg.Debug < 2) {
        LifeWatch::Token alive = WatchLife();
        int answer = ShowMessageBox("用户现在处于离开模式，是否继续发送？", "提示", MB_OKCANCEL);
        if (alive.Gone() || answer != IDOK)
            return;
        // The user chose to go on, so the command window gets the absence command before the
        // message leaves.
        if (host)
            host->CommandWin()->SendMsg(WM_COMMAND, MENU_ABSENCE, 0);
    }
    LifeWatch::Token alive = WatchLife();
    StartSend(byKeys);
    if (alive.Gone())
        return;
    // An entry without files is given up whether or not the send succeeded; AttachPath makes a new
    // one when a file is added later. An entry with files is kept.
    if (attach && attach->FileCount() == 0) {
        attach->Release();
        attach.reset();
    }
}

bool SendDlg::HasFiles() const {
    return attach && attach->FileCount() > 0;
}

// Collects flags, recipients and text and hands them to retry. The result is true only when the
// send started and the window was hidden; on false the window may already be destroyed, so callers
// ask their token first.
bool SendDlg::StartSend(bool byKeys) {
    std::uint32_t command = CMD_MESSAGE | OPT_RECEIPT;
    bool ctrl = byKeys && GetKeyState(VK_CONTROL) < 0, shift = byKeys && GetKeyState(VK_SHIFT) < 0;
    bool right = byKeys && GetKeyState(VK_RBUTTON) < 0;
    // Ctrl+Shift turns the send into an away query, and with the right button held too into a
    // version query. Either replaces the whole command, including the receipt option. Any one of
    // the three alone, or the right button with just one key, sends nothing.
    if (ctrl && shift)
        command = right ? CMD_VERSION_QUERY : CMD_AWAY_QUERY;
    else if (ctrl || shift || right)
        return false;
    if (busy) {
        ShowMessageBox("遇忙...再试", "提示", MB_OK);
        return false;
    }
    // Leaving idle before the questions below keeps a second SendCommand, arriving through their
    // nested loops, from starting another send. The early returns for no recipients and for a
    // declined cut must set idle again, or the window could not send any more.
    retry.SetState(SEND_BUSY);
    if (ButtonGetCheck(GetItem(IDC_SECRET)) == BST_CHECKED)
        command |= OPT_SEALED | OPT_OPEN_ACK;
    if (ButtonGetCheck(GetItem(IDC_LOCK)) == BST_CHECKED)
        command |= OPT_LOCKED;
    if (HasFiles())
        command |= OPT_ATTACH;

    HWND list = GetItem(IDC_HOSTLIST);
    std::vector<Peer *> recipients;
    for (int row = 0; row < int(rows.size()); row++)
        if (ReportGetItemState(list, row, LVIS_SELECTED) & LVIS_SELECTED)
            recipients.push_back(rows[size_t(row)]);
    if (recipients.empty()) {
        retry.SetState(SEND_IDLE);
        return false;
    }
    // Converted to wire text first, because the room is counted in wire bytes.
    std::string text = Utf8ToWire(GetWindowText(GetItem(IDC_SENDEDIT)));
    LifeWatch::Token alive = WatchLife();
    bool go = ConfirmTextCut(command, recipients, text);
    if (alive.Gone())
        return false;
    if (!go) { // back to editing
        retry.SetState(SEND_IDLE);
        return false;
    }
    std::string listText;
    LogAttachList names;
    // Registering waits until the cut question is answered, so going back to editing leaves nobody
    // registered as a receiver.
    bool withList = HasFiles() && attach->Register(recipients, &listText, &names);
    // An encryption's error box runs a nested loop that may see the window destroyed.
    bool started = retry.Start(command, recipients, text.c_str(),
                               withList ? listText.c_str() : nullptr, withList ? &names : nullptr);
    if (alive.Gone() || !started)
        return false;
    if (host)
        host->SendSent(*this);
    // Hidden rather than destroyed, as the retry timer and later questions still need this
    // window's handle.
    ShowWindow(hWnd, SW_HIDE);
    return true;
}

// A text longer than the message carries (less when it goes encrypted beside the
// attachment list) goes out cut only when the user says so.
bool SendDlg::ConfirmTextCut(std::uint32_t command, const std::vector<Peer *> &recipients,
                             const std::string &text) {
    // The list comes from ListText, which registers nobody, since the user may still decline. With
    // room for 1200 bytes, a text of 1200 goes without a question and one of 1201 asks.
    std::string list = HasFiles() ? attach->ListText() : std::string();
    int room = retry.TextRoom(command, recipients, list.empty() ? nullptr : list.c_str());
    if (int(text.size()) <= room)
        return true;
    return AskTextCutBox(hWnd, CutPoint(text.c_str(), room), int(text.size()));
}

bool SendDlg::AskKeyChange(const std::string &label) {
    return AskKeyChangeBox(hWnd, label);
}

void SendDlg::PeerSilent(Peer &p) {
    if (host)
        host->PeerSilent(p);
}

// A changed key takes precedence over the peer's status; without a trust store the status alone
// decides.
unsigned SendDlg::PeerRowMark(const Peer &p) const {
    KeyTrust *trust = crypt.Trust();
    return trust && trust->IsChanged(p) ? ROW_MARK_CHANGED : RowMark(p.status);
}

// Works in stages: with the find dialog open, a cancel closes just that dialog, and it takes
// another one to finish the window.
void SendDlg::Cancel() {
    if (findDlg && IsWindow(findDlg->hWnd)) {
        findDlg->DestroyWin();
        return;
    }
    if (GetKeyState(VK_ESCAPE) < 0) // Escape never closes the window
        return;
    if (attach) {
        attach->Release();
        attach.reset();
    }
    // The host deletes the window later, not inside this call, so returning through this object's
    // code is still valid.
    SendDone();
}

bool SendDlg::OnTimer(WPARAM id, LPARAM) {
    if (id != TIMER_RETRY)
        return false;
    retry.OnTimer();
    return true;
}

bool SendDlg::OnReceipt(const PeerAddr &from, int number) {
    return retry.OnReceipt(from, number);
}

bool SendDlg::OnKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                         std::uint32_t exponent, std::uint32_t capa) {
    return retry.OnKeyReply(from, key, len, exponent, capa);
}

bool SendDlg::StartRetryTimer(unsigned ms) {
    return ::SetTimer(hWnd, TIMER_RETRY, ms);
}

void SendDlg::StopRetryTimer() {
    ::KillTimer(hWnd, TIMER_RETRY);
}

// Any result other than retry or later counts as Cancel, so a box that ends without a button
// choice also gives up the resends.
RetryAnswer SendDlg::AskRetry(const std::string &text, bool canLater) {
    switch (
        ShowMessageBox(text.c_str(), "提示",
                       (canLater ? MB_RETRYLATERCANCEL : MB_RETRYCANCEL) | MB_ICONINFORMATION)) {
    case IDRETRY:
        return RetryAnswer::Retry;
    case IDLATER:
        return RetryAnswer::Later;
    default:
        return RetryAnswer::Cancel;
    }
}

void SendDlg::CloseQuestion() {
    CloseMessageBoxOf(hWnd);
}

void SendDlg::SendDone() {
    if (host)
        host->SendDone(*this);
}

LRESULT SendDlg::OnAppMessage(UINT msgId, WPARAM, LPARAM l) {
    switch (msgId) {
    case UM_SPLIT_DRAG:
        // A press during a running drag is ignored, so the starting point is not moved. The y
        // value is already in this window's client coordinates, as converted by
        // SplitterSub::ToParent.
        if (!dragging) {
            dragging = true;
            dragStartY = GET_Y_LPARAM(l);
            lastMouseY = 0;
        }
        return 1;
    case UM_INSERT_QUOTE:
        InsertQuote();
        return 1;
    case UM_SEND_TEXT:
        SendGivenText();
        return 1;
    default:
        return 0;
    }
}

LRESULT SendDlg::OnMouseMove(WPARAM keys, LPARAM pos) {
    // Both tests are needed: the flag shows that the press was on the bar, and the key state stops
    // the bar following a mouse whose button is up.
    if (dragging && (keys & MK_LBUTTON))
        DragSplitter(GET_Y_LPARAM(pos));
    return 0;
}

bool SendDlg::OnMouseButton(UINT msgId, WPARAM, LPARAM) {
    if (msgId == WM_LBUTTONUP && dragging)
        dragging = false;
    return false;
}

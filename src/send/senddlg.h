#pragma once
// The send window: the live peers in a sortable report list, the message text, the seal
// and lock boxes, attachments, and the send action with its retries (SendRetry). Opened
// by the main window for a new message or to answer a received one; after sending it is
// hidden until every recipient has sent a receipt or the user gives up.
#include <memory>
#include <string>
#include <vector>

#include "framework/tdlg.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "platform/logfont.h"
#include "recv/msgwinmenu.h"
#include "recv/urleditsub.h"
#include "send/listviewsub.h"
#include "send/sendattach.h"
#include "send/sendhost.h"
#include "sending/peerorder.h"
#include "sending/sendretry.h"
#include "settings/cfg.h"

class FindDlg;
struct ImageList;
struct Menu;

class SendDlg : public TDlg, public SendRetryHost {
public:
    // host learns that the message went out and that the window is done, and takes the
    // forwarded commands. replyTarget is the receive window answered (or none) and packet its
    // message (copied; null for a new message).
    SendDlg(MsgMng &msgMng, PeerList &peers, Cfg &cfg, LogMng &logMng, MessageCrypt &crypt,
            SendAttachFactory attachFactory, SendHost *host, HWND replyTarget,
            const Packet *packet);
    ~SendDlg() override;

    void ShowWin(int mode) override;
    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnSysCommand(WPARAM cmd, WORD x, WORD y) override;
    bool OnSize(UINT kind, WORD width, WORD height) override;
    bool OnTimer(WPARAM id, LPARAM callback) override;
    LRESULT OnNotify(WPARAM id, LPARAM record) override;
    LRESULT OnContextMenu(WPARAM window, WORD x, WORD y) override;
    bool OnInitMenu(UINT msg, WPARAM menu, WORD lo, WORD hi) override;
    LRESULT OnMouseMove(WPARAM keys, LPARAM pos) override;
    bool OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) override;
    bool OnDropFiles(WPARAM drop) override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;

    // The peer view, kept current by the main window.
    void InsertPeer(Peer *p);
    void RemovePeer(Peer *p);
    void UpdatePeer(Peer *p);
    void ClearPeers();
    void ReloadPeers();
    void BuildColumns();
    void SaveColumnLayout();
    void SelectPeerByAddr(std::uint32_t addr, std::uint32_t port, bool exclusive);
    bool FindNext(const char *text, bool searchAll);
    void ShowListMenu(POINT at);
    void AppendFingerprints(Menu *menu);

    // Sends utf8 as if typed here and sent with the send button, unseen: the window is
    // made hidden, the text replaces the field once the quote is in, and it goes as a plain
    // message with its receipt, retries, log and history. Where it does not go out (nobody
    // to send to, a question answered no) the window comes up holding the text. False when
    // the window could not be made.
    bool SendText(const std::string &utf8);

    // Receipts and keys offered by the main window in turn; true when claimed.
    bool OnReceipt(const PeerAddr &from, int number);
    bool OnKeyReply(const PeerAddr &from, const unsigned char *key, int len, std::uint32_t exponent,
                    std::uint32_t capa);

    bool IsSending() const { return retry.State() != SEND_IDLE; }
    HWND ReplyTarget() const { return replyTarget; }
    int PacketNo() const { return retry.PacketNo(); }
    const SendRetry &Sending() const { return retry; }
    const std::vector<Peer *> &Rows() const { return rows; }
    const SortKeys &Keys() const { return keys; }
    // The history follows this window's send (may be null).
    void WatchSends(SendWatch *watch) { retry.SetWatch(watch); }
    bool ShowsHidden() const { return showHidden; }
    int SplitOffset() const { return splitOffset; }
    FindDlg *Finder() const { return findDlg.get(); }

    // SendRetryHost.
    bool StartRetryTimer(unsigned ms) override;
    void StopRetryTimer() override;
    RetryAnswer AskRetry(const std::string &text, bool canLater) override;
    void CloseQuestion() override;
    void SendDone() override;
    bool AskKeyChange(const std::string &label) override;
    void PeerSilent(Peer &p) override;

    enum : UINT { TIMER_RETRY = SEND_WAITING };

private:
    struct Place {
        int x, y, cx, cy;
    };
    static constexpr int PLACED_ITEMS = 9;

    // The send action; byKeys: the modifier keys held choose a query instead.
    void SendCommand(bool byKeys);
    bool StartSend(bool byKeys);
    void SendGivenText();
    bool ConfirmTextCut(std::uint32_t command, const std::vector<Peer *> &recipients,
                        const std::string &text);
    void Cancel();
    void SetLockEnabled();

    // The peer view.
    std::string CellTextU8(const Peer &p, int column) const;
    void UpdateCountLabel();
    void ApplyRowMarks();
    unsigned PeerRowMark(const Peer &p) const;
    void SetPriority(int priority);
    void ResetPriorities();
    void SelectGroup(int index);
    void RunListViewSettings();
    void OpenFind();
    void OpenHistory();

    // Layout and menus.
    void PlaceSendWindow();
    void LayoutControls();
    void DragSplitter(int y);
    void ApplySendFonts();
    void InsertQuote();
    void AddFilesDialog();
    void AddFolderDialog();
    void AttachPath(const std::string &path);
    void AttachmentsChanged();
    bool HasFiles() const;
    Place ControlPlace(int id) const;

    MsgMng &msgMng;
    PeerList &peers;
    Cfg &cfg;
    LogMng &logMng;
    SendAttachFactory attachFactory;
    SendHost *host;
    HWND replyTarget;
    std::unique_ptr<Packet> msg; // the answered packet, or zero
    MessageCrypt &crypt;
    SendRetry retry;
    std::unique_ptr<SendAttach> attach;
    bool unseen = false;   // made by SendText: not brought forward when made
    std::string givenText; // SendText's, until it is in the field

    // Peer view.
    std::vector<Peer *> rows;
    SortKeys keys;
    int columnKind[MAX_KIND] = {};
    int columnCount = 0;
    int order[MAX_KIND] = {};
    unsigned shownMask = 0;
    bool showHidden = false;
    int busy = 0;
    int bulk = 0;        // inside a change of many rows: the label waits for its end
    int shownCount = -1; // what the count label shows
    bool stateImageMode = true;
    std::vector<std::string> groupNames; // of the last list menu, wire text
    ListViewSub listSub;
    SplitterSub splitSub;
    UrlEditSub editSub;

    // Layout.
    RECT createClient{};
    Place place[PLACED_ITEMS]{};
    int splitOffset = 0;
    bool dragging = false;
    int dragStartY = 0;
    int lastMouseY = 0;
    LOGFONT dlgFont{};
    MsgWinMenu menuCommands;
    std::unique_ptr<FindDlg> findDlg;
};

// The row-mark images of every send window, for a list font of that height.
const ImageList *RowMarkImages(int fontHeight);

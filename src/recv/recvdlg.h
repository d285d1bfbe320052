#pragma once
// The receive window: one per accepted message. Shows the sender, the arrival time and
// the text; opens a sealed envelope (after the password of a locked one) and tells the
// sender; answers with or without a quote; keeps fonts, size and place of all receive
// windows in the settings.
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "framework/tdlg.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "recv/msgwinmenu.h"
#include "recv/urleditsub.h"
#include "settings/cfg.h"
#include "transfer/download.h"
#include "transfer/sharefile.h"

class RecvDlg : public TDlg {
public:
    // mainWin receives UM_OPEN_SEND, UM_RECV_DONE and the forwarded commands. The packet
    // is copied; the log entry is written here unless the message is locked and is to be
    // logged when opened.
    RecvDlg(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg, LogMng &logMng,
            TWin *mainWin);
    ~RecvDlg() override;

    void ShowWin(int mode) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnSysCommand(WPARAM cmd, WORD x, WORD y) override;
    bool OnCreate(LPARAM l) override;
    bool OnSize(UINT kind, WORD width, WORD height) override;
    bool OnTimer(WPARAM id, LPARAM callback) override;
    LRESULT OnContextMenu(WPARAM window, WORD x, WORD y) override;
    LRESULT OnAppMessage(UINT msg, WPARAM w, LPARAM l) override;
    bool OnInitMenu(UINT msg, WPARAM menu, WORD lo, WORD hi) override;

    virtual bool IsClosable();
    virtual bool IsSamePacket(const Packet &packet);
    // When from sent this window's message: its number marks no repeat any more.
    void ForgetPacketNo(const PeerAddr &from);
    virtual bool OnOpenedAck(const Packet &packet, int number);

    // False when the message could not be read (an encrypted body that does not decrypt):
    // the creator deletes the window without showing it.
    bool IsUsable() const { return usable; }
    // The body could not be decrypted; TellUndecryptable sends the sender the automatic
    // explanation, which the creator limits (anyone can send an undecryptable packet).
    bool IsUndecryptable() const { return undecryptable; }
    void TellUndecryptable();
    bool IsOpened() const { return opened; }
    // Called once when the text is shown in the window (at once for a message that is
    // not sealed), with the message.
    void SetOpenedHook(std::function<void(const Packet &)> hook) { openedHook = std::move(hook); }
    bool IsRepeatPending() const { return openedTimer != 0; }
    // The packet copy; after a reply its text is the quote.
    const Packet &GetPacket() const { return *msg; }
    // The decoded attachment list, or none.
    const ShareEntry *GetShareInfo() const { return shareInfo.get(); }
    // The download client of the list, or none.
    DownloadState *GetDownload() { return download.get(); }
    // The script interface: every attachment into folder (wire bytes) with no question
    // and no dialog; overwrite replaces existing files. With reported, the end shows the
    // notice and the result dialog as a save from the save dialog does. False when nothing
    // could start.
    bool SaveAttachments(const std::string &folder, bool overwrite, bool reported = false);
    // Stops a running download as the user's abort does, without asking.
    void CancelDownload();

    // Live receive windows in the process.
    static int Count();

    enum : UINT { TIMER_OPENED = 264 };

private:
    struct Place {
        int x, y, cx, cy;
    };
    static constexpr int PLACED_ITEMS = 9;

    void Reply();
    void OpenEnvelope();
    void WriteLog(); // the entry with its attachment names
    void SendOpenedNotice();
    void ApplyFonts();
    void InitPlacement();
    void ShowSettingsMenu(POINT pos);
    void EndRepeat();
    void MarkOpened();
    void SetText(int id, const std::string &utf8);
    void SetAttachLabel();
    void OnAttachButton();
    void UpdateProgress();
    void FinishDownload(DownloadEnd end);

    MsgMng &msgMng;
    PeerList &peers;
    Cfg &cfg;
    LogMng &logMng;
    TWin *mainWin;

    std::unique_ptr<Packet> msg;
    std::string head; // UTF-8: the sender label
    std::tm recvTime{};
    bool opened = false;
    std::function<void(const Packet &)> openedHook;
    bool usable = true;
    bool undecryptable = false;
    bool packetNoForgotten = false; // its sender started or left since
    std::uint32_t cryptCapa = 0;    // the chosen word of an encrypted message
    LOGFONT dlgFont;
    MsgWinMenu menuCommands;
    UrlEditSub editSub;
    // The decoded attachment list; none when the message offers nothing readable.
    std::unique_ptr<ShareEntry> shareInfo;
    // Exists exactly when the list does; its worker posts to this window.
    std::unique_ptr<DownloadState> download;
    bool scripted = false; // the running batch came from SaveAttachments

    UINT openedTimer = 0; // TIMER_OPENED while the opened notice is repeated
    unsigned openedRetry = 0;
    std::unique_ptr<char[]> openedBuf;
    int openedNo = 0;

    RECT createClient{}; // the client area at creation
    Place place[PLACED_ITEMS]{};
};

#pragma once
// The receive window: one per accepted message. Shows the sender, the arrival time and
// the text; opens a sealed envelope (after the password of a locked one) and tells the
// sender; answers with or without a quote; keeps fonts, size and place of all receive
// windows in the settings.
#include <chrono>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "core/recvmessage.h"
#include "framework/tdlg.h"
#include "log/logmng.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "peers/peerlist.h"
#include "recv/msgwinmenu.h"
#include "recv/recvwinhost.h"
#include "recv/urleditsub.h"
#include "settings/cfg.h"
#include "transfer/download.h"
#include "transfer/sharefile.h"

class RecvDlg : public TDlg {
public:
    // host takes replies, the window's end and the forwarded commands. The packet
    // is copied; the log entry is written here unless the message is locked and is to be
    // logged when opened.
    RecvDlg(MsgMng &msgMng, const Packet &packet, PeerList &peers, Cfg &cfg, LogMng &logMng,
            RecvWinHost *host);
    // The window of a message the core accepted.
    RecvDlg(std::unique_ptr<RecvMessage> message, MsgMng &msgMng, Cfg &cfg, RecvWinHost *host);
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
    void MakeForeground() override;
    bool FilterMessage(MSG *msg) override;

    virtual bool IsClosable();
    virtual bool IsSamePacket(const Packet &packet);
    // When from sent this window's message: its number marks no repeat any more.
    void ForgetPacketNo(const PeerAddr &from);
    virtual bool OnOpenedAck(const Packet &packet, int number);

    // False when the message could not be read (an encrypted body that does not decrypt):
    // the creator deletes the window without showing it.
    bool IsUsable() const { return message->IsUsable(); }
    // The body could not be decrypted; TellUndecryptable sends the sender the automatic
    // explanation, which the creator limits (anyone can send an undecryptable packet).
    bool IsUndecryptable() const { return message->IsUndecryptable(); }
    void TellUndecryptable() { message->TellUndecryptable(); }
    bool IsOpened() const { return message->IsOpened(); }
    // Called once when the text is shown in the window (at once for a message that is
    // not sealed), with the message.
    void SetOpenedHook(std::function<void(const Packet &)> hook) {
        message->SetOpenedHook(std::move(hook));
    }
    // The message was opened (its password checked): the window shows it open and repeats
    // the opened notice when asked; a window kept hidden does both once it is created.
    void ShowOpened(bool repeat);
    bool IsRepeatPending() const { return openedTimer != 0; }
    RecvMessage &Message() { return *message; }
    // The packet copy; after a reply its text is the quote.
    const Packet &GetPacket() const { return message->GetPacket(); }
    // The decoded attachment list, or none.
    const ShareEntry *GetShareInfo() const { return message->GetShareInfo(); }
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
    // How long after taking the foreground the window ignores keys: they were typed for
    // the program that had the keyboard a moment before.
    static constexpr std::chrono::milliseconds KEY_GUARD{1000};

private:
    struct Place {
        int x, y, cx, cy;
    };
    static constexpr int PLACED_ITEMS = 9;

    void Reply();
    void OpenEnvelope();
    void StartRepeat();
    void ApplyFonts();
    void InitPlacement();
    void ShowSettingsMenu(POINT pos);
    void EndRepeat();
    void SetText(int id, const std::string &utf8);
    std::string SenderLine() const;
    void SetAttachLabel();
    void OnAttachButton();
    void UpdateProgress();
    void FinishDownload(DownloadEnd end);
    // Tells the host of a batch's end, successful or failed.
    void ReportEnd(DownloadEnd end);

    Cfg &cfg;
    RecvWinHost *host;

    std::unique_ptr<RecvMessage> message;
    LOGFONT dlgFont;
    MsgWinMenu menuCommands;
    UrlEditSub editSub;
    // Exists exactly when the message's attachment list does; its worker posts to this
    // window.
    std::unique_ptr<DownloadState> download;
    bool scripted = false; // the running batch came from SaveAttachments

    UINT openedTimer = 0; // TIMER_OPENED while the opened notice is repeated
    bool repeatOnCreate = false;

    std::chrono::steady_clock::time_point foregroundAt{};

    RECT createClient{}; // the client area at creation
    Place place[PLACED_ITEMS]{};
};

#pragma once
// The scripting interface on the session bus: net.brennick.Quill1 at /net/brennick/Quill
// under the name net.brennick.Quill.P<port>, one per running copy. The adaptor is made
// from net.brennick.Quill1.xml at build time and calls the slots below; they drive the
// same logic as the windows (the known peers, the send logic, absence) and never a
// widget. Without a session bus the program runs on without it.
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <memory>

#include "log/logmng.h"
#include "net/msgmng.h"
#include "peers/peerlist.h"
#include "script/peermaps.h"
#include "script/scriptargs.h"
#include "script/scriptdownload.h"
#include "script/scripthost.h"
#include "script/scriptsend.h"
#include "settings/cfg.h"
#include "transfer/sharelist.h"

constexpr const char *SCRIPT_PATH = "/net/brennick/Quill";
constexpr const char *SCRIPT_ERROR = "net.brennick.Quill1.Error.";
constexpr int PEERS_CHANGED_MSEC = 100;    // a burst of peer changes is one signal
constexpr size_t SCRIPT_KEPT_OFFERS = 256; // messages whose attachments can still be saved
constexpr std::uint64_t SCRIPT_OWN_IDS = std::uint64_t(1) << 62; // ids of messages not kept
constexpr int BUS_CHECK_MSEC = 2000; // a bus that went away is looked for again

class ScriptService : public QObject, protected QDBusContext {
    Q_OBJECT
public:
    // port in host byte order; shareList takes the attachments of the sends.
    ScriptService(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng, MessageCrypt &crypt,
                  ShareList &shareList, ScriptHost &host, int port);
    ~ScriptService() override;

    // Takes the name on the session bus; false, after one line on standard error, when
    // there is no bus or the name is taken. A bus that goes away later is said once; the
    // program runs on without it and takes its name again once a bus is back.
    bool Register();
    // The name goes: nothing more is called during the shut-down.
    void Unregister();
    static QString BusName(int port);
    static bool HasSessionBus();
    // Connects the program's own connection to the session bus; false when none answers.
    static bool ConnectBus();

    // From the program: the known peers changed; a message was shown (its id returned);
    // a withheld message was opened in its window, its attachments can be saved from now.
    void NotifyPeersChanged();
    // The history follows the scripts' sends from then on (may be null).
    void SetSendWatch(SendWatch *watch) { sendWatch = watch; }
    std::uint64_t NotifyReceived(const ScriptMessage &message);
    void NotifyOpened(std::uint64_t id, const ScriptMessage &message);
    // A receipt or a key reply for one of the scripts' sends; true when one took it.
    bool OfferReceipt(const PeerAddr &from, int number);
    // The shut-down: every running send ends now, with what it has got, and every
    // download stops.
    void EndAll();
    bool OfferKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                       std::uint32_t exponent, std::uint32_t capa);
    // A queued message of packet number packetNo (as Send returned it) reached recipient.
    void NotifyDelivered(std::uint32_t packetNo, const std::string &recipient);

    // The methods of the interface (called by the adaptor).
    QList<QVariantMap> Peers();
    qulonglong Send(const QStringList &to, const QString &text, const QVariantMap &options);
    qulonglong SaveAttachments(qulonglong id, const QString &folder, const QVariantMap &options);
    QString OpenMessage(qulonglong id, const QString &password);
    QList<QVariantMap> History(const QString &peer, qlonglong before, uint limit);
    QList<QVariantMap> SearchHistory(const QString &query, uint limit);
    void CancelQueued(qulonglong id);
    void SetAbsence(int slot);
    void Quit();

signals:
    void PeersChanged();
    void MessageReceived(qulonglong id, const QVariantMap &message);
    void MessageOpened(qulonglong id, const QString &text);
    void Queued(qulonglong packet, const QStringList &recipients);
    void SendFinished(qulonglong packet, const QStringList &delivered, const QStringList &failed);
    void Delivered(qulonglong packet, const QString &recipient);
    void DownloadFinished(qulonglong job, bool ok, const QString &error);

private:
    bool Refused();
    HistStore *HistoryStore();
    // Object and name on the program's own connection to the session bus; *why gets the
    // reason of a failure.
    bool TakeName(std::string *why);
    void CheckBus();
    bool Fail(const char *name, const QString &text);
    void Finished(ScriptSend &job);
    bool AttachFiles(int packetNo, const QStringList &files, const std::vector<Peer *> &to,
                     std::string *listText, LogAttachList *names);
    void KeepOffer(std::uint64_t id, const ScriptMessage &m);
    void OnDownloadEnded(std::uint64_t job, int serial);

    MsgMng &msgMng;
    Cfg &cfg;
    PeerList &peers;
    LogMng &logMng;
    MessageCrypt &crypt;
    ShareList &shareList;
    ScriptHost &host;
    int port;
    bool registered = false;
    bool busLost = false; // said once; retried by busCheck
    QTimer busCheck;

    QTimer peersChanged;
    std::uint64_t lastId = 0;
    SendWatch *sendWatch = nullptr;
    std::map<int, std::unique_ptr<ScriptSend>> sends; // by packet number
    std::map<std::uint64_t, ScriptOffer> offers;      // by message id
    std::uint64_t lastJob = 0;
    std::map<std::uint64_t, std::unique_ptr<ScriptDownload>> downloads; // by job
};

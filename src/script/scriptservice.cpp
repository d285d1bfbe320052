/*
 * Serves the session-bus interface by checking each script call, passing it to the program's own
 * logic and reporting later results as signals. Register puts the object and the name on the bus;
 * CheckBus notices a lost bus and takes the name again. Send and SaveAttachments return a number
 * at once, while their jobs stay in sends and downloads until Finished or OnDownloadEnded reports
 * the end. NotifyReceived and NotifyOpened fill offers, which SaveAttachments draws on. At the
 * shut-down EndAll has to come before Unregister, or its closing signals reach no script.
 */
#include "script/scriptservice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QFileInfo>

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "history/histstore.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/sockets.h"
#include "quill1adaptor.h" // generated from net.brennick.Quill1.xml
#include "script/scripthistory.h"
#include "transfer/shareattach.h"
#include "transfer/sharefile.h"

namespace {
QStringList ToList(const std::vector<std::string> &names) {
    QStringList list;
    for (const std::string &n : names)
        list << QString::fromStdString(n);
    return list;
}
} // namespace

ScriptService::ScriptService(MsgMng &msgMng, Cfg &cfg, PeerList &peers, LogMng &logMng,
                             MessageCrypt &crypt, ShareList &shareList, ScriptHost &host, int port)
    : msgMng(msgMng), cfg(cfg), peers(peers), logMng(logMng), crypt(crypt), shareList(shareList),
      host(host), port(port) {
    // Qt D-Bus can carry a list of maps in replies and signals only once the type is registered.
    qDBusRegisterMetaType<QList<QVariantMap>>();
    RegisterPeerRows();
    new Quill1Adaptor(this); // owned by this object
    // Single shot, and NotifyPeersChanged starts it only while it is idle: changes at 0, 40 and 90
    // ms give one signal at about 100 ms, and a steady stream of changes cannot put it off.
    peersChanged.setSingleShot(true);
    peersChanged.setInterval(PEERS_CHANGED_MSEC);
    connect(&peersChanged, &QTimer::timeout, this, &ScriptService::PeersChanged);
    busCheck.setInterval(BUS_CHECK_MSEC);
    connect(&busCheck, &QTimer::timeout, this, &ScriptService::CheckBus);
}

ScriptService::~ScriptService() {
    Unregister();
}

// Port 5000 gives net.brennick.Quill.P5000, so copies on different ports do not compete for a
// name.
QString ScriptService::BusName(int port) {
    return QStringLiteral("net.brennick.Quill.P%1").arg(port);
}

// Where the bus library would look for a session bus; without one Qt's bus threads are
// never started.
bool ScriptService::HasSessionBus() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + "/bus");
}

namespace {
// A connection of its own: one the bus dropped can be let go and made anew.
const QString CONNECTION = QStringLiteral("quill");

QDBusConnection Bus() {
    return QDBusConnection(CONNECTION);
}
} // namespace

bool ScriptService::ConnectBus() {
    if (QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION).isConnected())
        return true;
    QDBusConnection::disconnectFromBus(CONNECTION); // the next try connects anew
    return false;
}

bool ScriptService::TakeName(std::string *why) {
    // Qt hands back a connection already open under this name, such as the one ConnectBus made,
    // instead of opening a second. That is why a dead one has to be dropped before the next try.
    QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, CONNECTION);
    if (!bus.isConnected()) {
        *why = "no session bus, the D-Bus interface is off (" +
               bus.lastError().message().toStdString() + ")";
        QDBusConnection::disconnectFromBus(CONNECTION); // the next try connects anew
        return false;
    }
    // The object comes before the name, so a script that sees the name appear finds the object
    // there. With the default options only the adaptor's members are exported, not the other
    // methods of this class.
    if (!bus.registerObject(SCRIPT_PATH, this)) {
        *why = std::string("D-Bus object ") + SCRIPT_PATH + " cannot be registered";
        return false;
    }
    // Queued requests are refused: a name another copy holds is not ours to wait for.
    auto reply =
        bus.interface()->registerService(BusName(port), QDBusConnectionInterface::DontQueueService,
                                         QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        // Without this the path would stay occupied and the next TakeName would already fail at
        // registerObject.
        bus.unregisterObject(SCRIPT_PATH);
        *why = "the D-Bus name " + BusName(port).toStdString() +
               " is taken, the D-Bus interface is off";
        return false;
    }
    return true;
}

// The timer starts only after a success. A program started without a bus, or with its name taken,
// is therefore not retried; only a bus lost later is.
bool ScriptService::Register() {
    if (!HasSessionBus()) {
        std::fprintf(stderr, "quill: no session bus, the D-Bus interface is off\n");
        return false;
    }
    std::string why;
    if (!TakeName(&why)) {
        std::fprintf(stderr, "quill: %s\n", why.c_str());
        return false;
    }
    registered = true;
    busCheck.start();
    return true;
}

// Runs on every tick of busCheck and moves between two states: registered, where it looks for a
// dropped connection, and busLost, where it tries to take the name again. After a loss it returns,
// so the first new try comes a tick later. Sends and downloads are left running meanwhile.
void ScriptService::CheckBus() {
    if (registered && !Bus().isConnected()) {
        registered = false;
        busLost = true;
        peersChanged.stop();
        QDBusConnection::disconnectFromBus(CONNECTION);
        std::fprintf(stderr, "quill: the session bus went away; messaging goes on, the D-Bus "
                             "interface comes back with a bus\n");
        return;
    }
    // The reason is not printed: the loss has been told once, and a failing try would otherwise
    // add a line every 2 seconds. busLost stays set, so the next tick tries again.
    std::string why;
    if (busLost && !host.IsTerminating() && TakeName(&why)) {
        registered = true;
        busLost = false;
        std::fprintf(stderr, "quill: the session bus is back, the D-Bus interface is on\n");
    }
}

void ScriptService::Unregister() {
    // The timer and busLost are reset before the early return, so a bus that is away at this
    // moment is not taken again later. A second call, as from the destructor, ends at the
    // registered check.
    busCheck.stop();
    busLost = false;
    if (!registered)
        return;
    registered = false;
    peersChanged.stop();
    QDBusConnection bus = Bus();
    bus.unregisterService(BusName(port));
    bus.unregisterObject(SCRIPT_PATH);
}

// The false result lets callers write return Fail(...): in the methods that return a number it
// becomes 0. Over the bus the script gets the error reply in place of that value; a call from
// within the program gets only the value.
bool ScriptService::Fail(const char *name, const QString &text) {
    if (calledFromDBus())
        sendErrorReply(QString::fromLatin1(SCRIPT_ERROR) + QString::fromLatin1(name), text);
    return false;
}

// Calls that come while the program shuts down (a nested loop of the goodbye) touch
// nothing.
bool ScriptService::Refused() {
    // Fail returns false, so the negation reports the error and yields true in one step. The
    // caller must then return without a Fail of its own.
    if (!registered || host.IsTerminating())
        return !Fail("ShuttingDown", "the program is shutting down");
    return false;
}

void ScriptService::NotifyPeersChanged() {
    if (registered && !peersChanged.isActive())
        peersChanged.start();
}

// The first message that comes without an id gets 2^62 + 1, the next 2^62 + 2. The offer is stored
// before the signal goes out, and also when none does (no bus, or a repeat), so SaveAttachments
// can find it under the returned id.
std::uint64_t ScriptService::NotifyReceived(const ScriptMessage &m) {
    // Numbers of its own lie above the history's, which never reach them.
    std::uint64_t id = m.id ? m.id : SCRIPT_OWN_IDS + ++lastId;
    QList<QVariantMap> files;
    if (m.attachments)
        for (const SharedFile &f : m.attachments->files)
            files << QVariantMap{{"name", WireText(f.name.c_str())},
                                 {"size", qulonglong(f.size)},
                                 {"kind", AttachKind(f.attr) == ATTACH_DIR ? "folder" : "file"}};
    QVariantMap message{
        {"from", QString::fromStdString(m.from)},
        {"address", QString::fromStdString(m.address)},
        {"time", qlonglong(m.time)},
        {"text", QString::fromStdString(m.text)},
        {"sealed", m.sealed},
        {"locked", m.locked},
        {"attachments", QVariant::fromValue(files)},
    };
    KeepOffer(id, m);
    if (registered && !m.repeat)
        emit MessageReceived(id, message);
    return id;
}

// Must be given the id the message was announced under. A withheld message came with null
// attachments, so its offer is first stored here.
void ScriptService::NotifyOpened(std::uint64_t id, const ScriptMessage &m) {
    KeepOffer(id, m);
    if (registered)
        emit MessageOpened(id, QString::fromStdString(m.text));
}

bool ScriptService::OfferReceipt(const PeerAddr &from, int number) {
    // A finished job stays in sends until the event loop runs again, hence the IsDone check. The
    // same delay keeps this loop valid when the receipt completes a job: Finished does not erase
    // at once.
    for (auto &[no, job] : sends)
        if (!job->IsDone() && job->Retry().OnReceipt(from, number))
            return true;
    return false;
}

void ScriptService::EndAll() {
    for (auto &[no, job] : sends) {
        if (job->IsDone())
            continue;
        // Jobs with the queue option leave their silent recipients queued, the others fail them.
        // SendDone is called only if EndNow has not already ended the job, so its result is
        // signalled once.
        job->Retry().EndNow(job->Queues());
        if (!job->IsDone())
            job->SendDone();
    }
    for (auto &[job, download] : downloads)
        emit DownloadFinished(job, false, "the program is shutting down");
    // An end that a worker has already posted finds no entry in OnDownloadEnded and is ignored, so
    // no job gets a second DownloadFinished.
    downloads.clear();
}

bool ScriptService::OfferKeyReply(const PeerAddr &from, const unsigned char *key, int len,
                                  std::uint32_t exponent, std::uint32_t capa) {
    for (auto &[no, job] : sends)
        if (!job->IsDone() && job->Retry().OnKeyReply(from, key, len, exponent, capa))
            return true;
    return false;
}

void ScriptService::NotifyDelivered(std::uint32_t packetNo, const std::string &recipient) {
    if (registered)
        emit Delivered(qulonglong(packetNo), QString::fromStdString(recipient));
}

// id is the message's history id, not the packet number that Send returns.
void ScriptService::CancelQueued(qulonglong id) {
    if (Refused())
        return;
    if (!host.History()) {
        Fail("HistoryOff", "the history is switched off (HistoryOn)");
        return;
    }
    if (!host.CancelQueued(std::int64_t(id)))
        Fail("UnknownMessage", QStringLiteral("no queued message %1").arg(id));
}

QList<QVariantMap> ScriptService::Peers() {
    if (Refused())
        return {};
    // Over the bus the rows are streamed into the reply; a call from within the program
    // gets the maps.
    if (calledFromDBus()) {
        // Tells Qt that the reply is sent by hand; otherwise the empty list returned below would
        // go out as an answer too. A caller that wants no reply gets none.
        setDelayedReply(true);
        if (message().isReplyRequired())
            connection().send(
                message().createReply(QVariant::fromValue(PeerRows{&peers, crypt.Trust()})));
        return {};
    }
    return PeerMaps(peers, crypt.Trust());
}

// Checks options, files and recipients before it takes a packet number, so a refusal up to there
// leaves nothing to undo. After that a failure has to withdraw the attachments and give back the
// targets. The result 0 means refused; otherwise it is the packet number that Queued, SendFinished
// and Delivered carry later.
qulonglong ScriptService::Send(const QStringList &to, const QString &text,
                               const QVariantMap &options) {
    if (Refused())
        return 0;
    SendOptions opts;
    ScriptError error;
    if (!ReadSendOptions(options, &opts, &error))
        return Fail(error.name, error.text);
    if (opts.queue && !host.History())
        return Fail("HistoryOff", "option queue needs the history (HistoryOn)");
    // The copy's working folder means nothing to a script: paths are absolute.
    for (const QString &f : opts.files) {
        if (!QFileInfo(f).isAbsolute() || !QFileInfo::exists(f))
            return Fail("NoSuchFile", "no such file or folder (absolute path): " + f);
    }
    std::vector<Peer *> targets;
    std::vector<std::string> names;
    if (!FindScriptTargets(to, peers, port, &targets, &names, &error))
        return Fail(error.name, error.text);

    // OPT_RECEIPT is set whatever the options say, because the delivered list rests on the
    // receipts.
    std::uint32_t command = CMD_MESSAGE | OPT_RECEIPT | opts.command;
    int packetNo = msgMng.MakePacketNo();
    std::string listText;
    LogAttachList fileNames;
    if (!opts.files.isEmpty()) {
        if (!AttachFiles(packetNo, opts.files, targets, &listText, &fileNames)) {
            // AttachFiles has already sent the error and cleared its entry, so only the targets
            // are left to give back.
            DropScriptTargets(&targets);
            return 0;
        }
        command |= OPT_ATTACH;
    }

    // names must stay in the order of targets, since Results pairs them with the recipients by
    // index.
    auto job = std::make_unique<ScriptSend>(msgMng, cfg, opts.log ? &logMng : nullptr, crypt,
                                            packetNo, std::move(names),
                                            [this](ScriptSend &done) { Finished(done); });
    job->SetInsecure(opts.insecure);
    job->OnPeerSilent([this](Peer &p) { host.PeerSilent(p); });
    job->SetQueue(opts.queue);
    job->Retry().SetWatch(sendWatch);
    // The window cuts the text the same way: bytes in the wire code page.
    std::string wire = Utf8ToWire(text.toStdString());
    // The measure is bytes after conversion, not characters. With room 1000 and a text of 1200
    // bytes the call is refused, unless cut is set.
    int room =
        job->Retry().TextRoom(command, targets, listText.empty() ? nullptr : listText.c_str());
    if (int(wire.size()) > room && !opts.cut) {
        // The attachments were registered before the text was measured; left in the list they
        // would be offered for a message that was never sent. Without attachments there is no
        // entry to find.
        if (ShareEntry *entry = shareList.FindEntry(packetNo))
            shareList.RemoveEntry(entry);
        DropScriptTargets(&targets);
        return Fail("TextTooLong", QStringLiteral("the text takes %1 bytes, the message carries %2 "
                                                  "(option cut sends the first %2)")
                                       .arg(wire.size())
                                       .arg(room));
    }
    ScriptSend &ref = *job;
    // The job goes into sends before Start, as receipts and key replies reach it only through that
    // map. ref stays valid even if the send ends inside Start, because Finished leaves the erasing
    // to the event loop.
    sends[packetNo] = std::move(job);
    ref.Retry().Start(command, targets, wire.c_str(), listText.empty() ? nullptr : listText.c_str(),
                      listText.empty() ? nullptr : &fileNames);
    if (command & OPT_SEALED)
        for (const Peer *peer : targets)
            host.NoteSealed(peer->addr, packetNo);
    // The step through 32 bits keeps a negative int from being sign-extended: -1 becomes
    // 4294967295, the form the signals use as well.
    return qulonglong(std::uint32_t(packetNo));
}

// The attachments as the send window makes them, but a name the list cannot carry is the
// caller's error, not a message box.
bool ScriptService::AttachFiles(int packetNo, const QStringList &files,
                                const std::vector<Peer *> &to, std::string *listText,
                                LogAttachList *names) {
    // All or nothing: if the second of three files is refused, the entry goes together with the
    // first file. Each failure sends its error here, so the caller only cleans up and returns 0.
    ShareEntry *entry = shareList.AddEntry(packetNo);
    if (!entry)
        return Fail("NoSuchFile", "the attachments cannot be offered");
    for (const QString &f : files) {
        AddFileResult r = shareList.AddFile(entry, Utf8ToWire(f.toStdString()).c_str());
        if (r != AddFileResult::Added) {
            shareList.RemoveEntry(entry);
            return Fail(
                r == AddFileResult::BadName ? "BadFileName" : "NoSuchFile",
                (r == AddFileResult::BadName ? "a name that cannot be sent: " : "cannot attach ") +
                    f);
        }
    }
    ShareAttach attach(shareList, packetNo);
    if (!attach.Register(to, listText, names)) {
        attach.Release();
        return Fail("NoSuchFile", "the attachments cannot be offered");
    }
    return true;
}

void ScriptService::Finished(ScriptSend &job) {
    std::vector<std::string> delivered, queued, failed;
    job.Results(&delivered, &queued, &failed);
    int packetNo = job.Retry().PacketNo();
    // Queued comes first, so a script that stops listening at SendFinished has already seen it.
    // Queued names appear in neither list of SendFinished.
    if (!queued.empty())
        emit Queued(qulonglong(std::uint32_t(packetNo)), ToList(queued));
    emit SendFinished(qulonglong(std::uint32_t(packetNo)), ToList(delivered), ToList(failed));
    // Called from inside the send logic: it goes once that has returned.
    QTimer::singleShot(0, this, [this, packetNo] { sends.erase(packetNo); });
}

// Null means that the error reply has been sent, so callers just return an empty list.
HistStore *ScriptService::HistoryStore() {
    if (Refused())
        return nullptr;
    HistStore *store = host.History();
    if (!store)
        Fail("HistoryOff", "the history is switched off (HistoryOn)");
    return store;
}

QList<QVariantMap> ScriptService::History(const QString &peer, qlonglong before, uint limit) {
    HistStore *store = HistoryStore();
    if (!store)
        return {};
    QString user, hostName;
    if (!peer.isEmpty()) {
        // The last @ divides the two, so a@b@pc gives user a@b and host pc. A missing @ (-1), @pc
        // (0) and a@ are refused.
        qsizetype at = peer.lastIndexOf('@');
        if (at <= 0 || at == peer.size() - 1) {
            Fail("InvalidPeer", "peer must be user@host, or empty for all");
            return {};
        }
        user = peer.left(at);
        hostName = peer.mid(at + 1);
    }
    HistCursor cursor;
    // Zero or less keeps the default cursor, the same one a search starts with.
    if (before > 0)
        cursor = {std::int64_t(before), 0};
    std::vector<HistMessage> rows;
    // limit is capped while still unsigned; cast first, 4000000000 would turn into a negative int
    // and slip under the cap.
    if (!store->Page(user.toStdString(), hostName.toStdString(), cursor,
                     int(std::min<uint>(limit, SCRIPT_HISTORY_MAX_ROWS)), &rows)) {
        Fail("HistoryFailed", QString::fromStdString(store->LastProblem().detail));
        return {};
    }
    return HistoryRows(rows);
}

QList<QVariantMap> ScriptService::SearchHistory(const QString &query, uint limit) {
    HistStore *store = HistoryStore();
    if (!store)
        return {};
    std::vector<HistMessage> rows;
    if (!store->Search(query.toStdString(), HistCursor{},
                       int(std::min<uint>(limit, SCRIPT_HISTORY_MAX_ROWS)), &rows)) {
        Fail("HistoryFailed", QString::fromStdString(store->LastProblem().detail));
        return {};
    }
    return HistoryRows(rows);
}

QString ScriptService::OpenMessage(qulonglong id, const QString &password) {
    if (Refused())
        return {};
    std::string text;
    // An opened message may itself be empty, so a script has to tell failure by the error reply,
    // not by an empty result.
    switch (host.OpenMessage(id, password.toStdString(), &text)) {
    case OpenResult::Opened:
        return QString::fromStdString(text);
    case OpenResult::WrongPassword:
        Fail("WrongPassword", QStringLiteral("the password of message %1 is wrong").arg(id));
        return {};
    case OpenResult::UnknownMessage:
        break;
    }
    Fail("UnknownMessage", QStringLiteral("no received message %1 is kept").arg(id));
    return {};
}

void ScriptService::SetAbsence(int slot) {
    if (Refused())
        return;
    // With three texts -1, 0, 1 and 2 pass and 3 is refused. The size is cast to int because in an
    // unsigned comparison -1 would count as a huge number.
    if (slot < -1 || slot >= int(cfg.AbsenceHead.size())) {
        Fail("InvalidAbsence",
             QStringLiteral("absence slot must be -1 or 0 to %1").arg(cfg.AbsenceHead.size() - 1));
        return;
    }
    host.SetAbsence(slot);
}

void ScriptService::Quit() {
    if (Refused())
        return;
    host.Quit();
}

void ScriptService::KeepOffer(std::uint64_t id, const ScriptMessage &m) {
    if (!m.attachments || m.attachments->FileCount() == 0)
        return;
    // The oldest offer that no download uses goes first.
    if (offers.size() >= SCRIPT_KEPT_OFFERS)
        for (auto it = offers.begin(); it != offers.end(); ++it)
            if (!it->second.busy) {
                offers.erase(it);
                break;
            }
    ScriptOffer &offer = offers[id];
    offer.addr = m.addr;
    offer.port = m.port;
    offer.packetNo = m.packetNo;
    // A copy, because the list behind m.attachments belongs to the caller.
    offer.list = *m.attachments;
}

// Checks the offer, the options and the folder in that order, and starts the worker only when all
// pass. The result is the job number that DownloadFinished carries, or 0 after an error.
qulonglong ScriptService::SaveAttachments(qulonglong id, const QString &folder,
                                          const QVariantMap &options) {
    if (Refused())
        return 0;
    auto offer = offers.find(id);
    if (offer == offers.end() || offer->second.list.FileCount() == 0)
        return Fail("UnknownMessage",
                    QStringLiteral("no message %1 with attachments to save").arg(id));
    if (offer->second.busy)
        return Fail("Busy",
                    QStringLiteral("the attachments of message %1 are being saved").arg(id));
    bool overwrite = false;
    for (auto it = options.begin(); it != options.end(); ++it) {
        if (it.key() != "overwrite")
            return Fail("InvalidOption", "unknown option " + it.key());
        if (it.value().metaType().id() != QMetaType::Bool)
            return Fail("InvalidOption", "option overwrite must be a boolean (b)");
        overwrite = it.value().toBool();
    }
    // The folder is the script's choice, but said plainly: absolute, without "..".
    QFileInfo dir(folder);
    // Whole path parts are compared: /home/a/../b is refused, /home/a..b is not.
    if (folder.isEmpty() || !dir.isAbsolute() || folder.split('/').contains(".."))
        return Fail("InvalidFolder", "the folder must be an absolute path without ..: " + folder);
    if (!dir.isDir())
        return Fail("InvalidFolder", "no such folder: " + folder);
    // Creating files in a folder takes both write and search permission on it.
    if (access(dir.absoluteFilePath().toLocal8Bit().constData(), W_OK | X_OK) != 0)
        return Fail("NotWritable", "the folder cannot be written: " + folder);

    // Counted up before use, so 0 is never a job; a number spent on a failed start is not given
    // out again.
    std::uint64_t job = ++lastJob;
    // The worker's end is handed to the GUI thread; a service gone by then drops it.
    auto download =
        std::make_unique<ScriptDownload>(msgMng, offer->second, [this, job](int serial) {
            QMetaObject::invokeMethod(
                this, [this, job, serial] { OnDownloadEnded(job, serial); }, Qt::QueuedConnection);
        });
    if (!download->Start(folder.toStdString(), overwrite))
        return Fail("DownloadFailed", "the download could not start");
    // The worker may end before this line, but its end is queued to this object's thread, so
    // OnDownloadEnded runs only after the job is stored.
    downloads[job] = std::move(download);
    return job;
}

void ScriptService::OnDownloadEnded(std::uint64_t job, int serial) {
    auto it = downloads.find(job);
    if (it == downloads.end())
        return;
    bool ok = false;
    std::string error;
    // False means the job is not over yet: it stays in the map and nothing is signalled.
    if (!it->second->OnEnded(serial, &ok, &error))
        return;
    // ok and error were copied out before, as erasing destroys the download. It is already gone
    // when the signal goes out.
    downloads.erase(it);
    emit DownloadFinished(job, ok, QString::fromStdString(error));
}

#pragma once
// Desktop notifications of arriving messages through org.freedesktop.Notifications on the
// session bus: one per sender, replaced as more come, closed when its messages are opened;
// and one per receive window for the end of its transfers. Without a bus or a server
// nothing is shown and nothing else changes.
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

class Notifier : public QObject {
    Q_OBJECT
public:
    // A sender: address and port as the packets carry them.
    using SenderKey = std::uint64_t;
    static SenderKey KeyOf(std::uint32_t addr, std::uint16_t port) {
        return (SenderKey(addr) << 16) | port;
    }
    // A receive window, for the ends of its transfers.
    using TransferKey = std::uint64_t;

    // What a user chose in a notification of sender; an action is offered only when its
    // hook is set (a copy without windows offers none).
    struct Hooks {
        std::function<void(SenderKey sender)> open;  // the default action
        std::function<void(SenderKey sender)> reply; // "回复"
        // A reply typed in the notification (UTF-8), offered where the server can and this
        // is set.
        std::function<void(SenderKey sender, const std::string &text)> inlineReply;
        // The default action of a transfer's notification.
        std::function<void(TransferKey transfer)> openTransfer;
    };

    explicit Notifier(Hooks hooks);
    ~Notifier() override;

    // One more message of sender: summary its label, body what the message may show.
    void Add(SenderKey sender, const std::string &summary, const std::string &body);
    // Its messages were opened: the notification goes.
    void Close(SenderKey sender);
    // A transfer of window transfer ended (ok) or failed: category transfer.complete or
    // transfer.error, replacing the window's previous one.
    void AddTransfer(TransferKey transfer, bool ok, const std::string &summary,
                     const std::string &body);
    void CloseTransfer(TransferKey transfer);
    // Every sender's notification goes (its messages are on screen); the transfers' stay.
    void CloseMessages();
    void CloseAll();

private slots:
    void OnAction(uint id, const QString &action);
    void OnClosed(uint id, uint reason);
    void OnReplied(uint id, const QString &text);

private:
    // Whose notification: a sender's messages, or a window's transfers.
    struct Key {
        bool transfer = false;
        std::uint64_t id = 0;
        auto operator<=>(const Key &) const = default;
    };
    struct Shown {
        uint id = 0;   // the server's number, 0 until it answered
        int count = 0; // messages in it
        bool pending = false;
        std::string summary, body; // the newest, sent again when it changed while pending
        bool stale = false;
        const char *category = "im.received";
    };
    void Put(Key key, Shown &shown);
    void Send(Key key, Shown &shown);
    void Close(Key key);
    bool FindById(uint id, Key *key) const;
    bool CanInlineReply();

    Hooks hooks;
    std::map<Key, Shown> shown;
    int inlineReply = -1; // the server's capability, -1 until asked
};

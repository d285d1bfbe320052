#pragma once
// Global keys through the desktop portal (org.freedesktop.portal.GlobalShortcuts on the
// session bus), for desktops where a program cannot grab keys itself (Wayland). The portal
// decides the keys, often after asking the user; a key it reports activated arrives at its
// window as WM_HOTKEY (id), as a grabbed key does.
#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <map>
#include <string>
#include <utility>

#include "platform/winmsg.h"

class QDBusMessage;

class PortalKeys : public QObject {
    Q_OBJECT
public:
    explicit PortalKeys(QDBusConnection bus);
    ~PortalKeys() override;

    // Whether the bus has a portal that offers the interface; asked once.
    bool Offered();
    // trigger in the portals' form ("CTRL+ALT+s"); description is what the user reads in
    // the portal's dialog. False where no portal offers keys. The changes of one turn of
    // the loop are bound together, in a session of their own.
    bool Bind(HWND h, int id, const std::string &trigger, const std::string &description);
    bool Unbind(HWND h, int id);

private slots:
    void OnResponse(uint response, const QVariantMap &results, const QDBusMessage &message);
    void OnActivated(const QDBusMessage &message);

private:
    struct Key {
        std::string trigger, description;
    };
    enum class Step { Create, Bind };
    struct Request {
        Step step;
        unsigned generation;
    };
    void Schedule();
    void Rebind();
    // Calls method of the interface; its answer comes as Response on the request's path,
    // watched from before the call so that no answer is missed.
    void Ask(Step step, const char *method, QList<QVariant> args, QVariantMap options);
    void CloseSession(const QString &path);
    static QString ShortcutId(int id);

    QDBusConnection bus;
    int offered = -1; // -1 until asked
    std::map<std::pair<HWND, int>, Key> keys;
    bool scheduled = false;
    unsigned generation = 0; // counts the rebinds: an answer to an older one is stale
    unsigned tokens = 0;
    std::map<QString, Request> requests; // by request path
    QString session;                     // the bound session's path, empty when none
};

// The portal keys of the session bus, made on first use.
PortalKeys &DesktopPortalKeys();
// A key of RegisterHotKey in the portals' form: "CTRL+ALT+s", "SHIFT+F5"; empty for a key
// it does not take.
std::string PortalTrigger(UINT modifiers, UINT vk);

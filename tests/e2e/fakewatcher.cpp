// A notification area as the StatusNotifierItem protocol has it: owns
// org.kde.StatusNotifierWatcher on the session bus, says a host is there, and prints each
// item that registers ("item <service> <sender>") on standard output.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <cstdio>

// Answers bus calls through Qt, which maps them to the slots and properties here while main's
// event loop runs. Each registration is added to one list, printed, then announced by signal.
class Watcher : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ HostRegistered)
    Q_PROPERTY(int ProtocolVersion READ Version)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ Items)
public:
    bool HostRegistered() const { return true; }
    int Version() const { return 0; }
    QStringList Items() const { return items; }

public slots:
    void RegisterStatusNotifierItem(const QString &service) {
        items << service;
        // The argument is whatever the caller passed; message(), valid only during a bus call,
        // adds the sender's unique name, such as :1.7.
        std::printf("item %s %s\n", qPrintable(service), qPrintable(message().service()));
        // Into a pipe, stdout is block-buffered: unflushed, the line would not reach a waiting
        // reader yet.
        std::fflush(stdout);
        emit StatusNotifierItemRegistered(service);
    }
    void RegisterStatusNotifierHost(const QString &) {}

signals:
    void StatusNotifierItemRegistered(const QString &service);
    void StatusNotifierHostRegistered();

private:
    // Only grows: a service registering twice is listed twice, and one that leaves the bus stays.
    QStringList items;
};

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    Watcher watcher;
    // Object before name: whoever sees the name appear can call the object at once. If the object
    // is refused, the name is not requested.
    if (!bus.registerObject("/StatusNotifierWatcher", &watcher,
                            QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                                QDBusConnection::ExportAllProperties) ||
        !bus.registerService("org.kde.StatusNotifierWatcher")) {
        std::fprintf(stderr, "fakewatcher: the bus refused the watcher\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "fakewatcher.moc"

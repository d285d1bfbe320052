// A desktop portal with global shortcuts on the session bus, for the Wayland lab test;
// prints "ready" once it owns its name.
#include <QCoreApplication>
#include <cstdio>

#include "../support/fakeportal.h"

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    FakePortal portal(QDBusConnection::sessionBus());
    if (!portal.Start(2)) {
        std::fprintf(stderr, "fakeportal: the bus refused the portal\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

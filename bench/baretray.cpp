// The reference of the start-up benchmark: a bare Qt program with a tray icon and nothing
// else. Once its icon is shown it says so with one datagram to the broadcast address,
// where a copy would send its first entry, then idles.
#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    QPixmap image(16, 16);
    image.fill(Qt::darkCyan);
    QSystemTrayIcon tray{QIcon(image)};
    tray.setToolTip("hello");
    tray.show();

    int sd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int on = 1;
    setsockopt(sd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(2425);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const char hello[] = "1:1:bare:tray:0:hello";
    sendto(sd, hello, sizeof(hello), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    close(sd);
    return QApplication::exec();
}

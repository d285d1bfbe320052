// The suite runs in a network namespace of its own. This proves that a broadcast sent
// from inside it cannot reach the machine's interfaces, and refuses to send at all when
// the suite was started outside the sandbox.
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {
std::set<std::string> InterfaceNames() {
    std::set<std::string> names;
    struct if_nameindex *list = if_nameindex();
    for (auto *p = list; p && p->if_index != 0; ++p)
        names.insert(p->if_name);
    if (list)
        if_freenameindex(list);
    return names;
}
} // namespace

TEST(Sandbox, OnlyLoopbackExistsAndBroadcastGoesNowhere) {
    auto names = InterfaceNames();
    ASSERT_EQ(names, std::set<std::string>{"lo"})
        << "the suite is not running in its own network namespace; run it with `make test`";

    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    int on = 1;
    ASSERT_EQ(setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(2425);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const char probe[] = "sandbox probe";
    ssize_t sent =
        sendto(fd, probe, sizeof(probe), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to));
    int err = errno;
    close(fd);
    EXPECT_EQ(sent, -1);
    EXPECT_EQ(err, ENETUNREACH);
}

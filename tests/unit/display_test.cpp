// Finding a usable display without starting a window system, and the run-time directory.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/runtimedir.h"

namespace {
// A listening Unix socket; abstract names live in the sandbox's own network namespace.
int Listen(const std::string &name, bool abstract) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    EXPECT_LT(name.size() + 1, sizeof(addr.sun_path)) << name;
    if (name.size() + 1 >= sizeof(addr.sun_path))
        return fd;
    addr.sun_family = AF_UNIX;
    memcpy(addr.sun_path + (abstract ? 1 : 0), name.data(), name.size());
    socklen_t len = socklen_t(offsetof(sockaddr_un, sun_path) + name.size() + (abstract ? 1 : 0));
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), len), 0);
    listen(fd, 64);
    return fd;
}

struct Env {
    const char *qpa, *wayland, *display;
};

void Apply(const Env &env) {
    auto set = [](const char *name, const char *value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    set("QT_QPA_PLATFORM", env.qpa);
    set("WAYLAND_DISPLAY", env.wayland);
    set("DISPLAY", env.display);
}
} // namespace

TEST(Display, UsableOnlyWhenSomethingAnswers) {
    // A socket path must fit 108 bytes, which a deep TMPDIR may not leave.
    char tmpl[] = "/tmp/qdisplay-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl;
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    int x = Listen("/tmp/.X11-unix/X4711", true);
    int wl = Listen(dir + "/wayland-test", false);

    struct {
        Env env;
        bool usable;
    } cases[] = {
        {{nullptr, nullptr, nullptr}, false},
        {{nullptr, nullptr, ":4711"}, true},
        {{nullptr, nullptr, ":4711.0"}, true},
        {{nullptr, nullptr, "unix:4711"}, true},
        {{nullptr, nullptr, ":4712"}, false}, // nobody there: Qt would abort
        {{nullptr, nullptr, "garbage"}, false},
        {{nullptr, "wayland-test", nullptr}, true},
        {{nullptr, "wayland-none", nullptr}, false},
        {{"offscreen", nullptr, ":4711"}, false}, // nobody would see a box
        {{"xcb", nullptr, ":4711"}, true},
    };
    for (const auto &c : cases) {
        Apply(c.env);
        EXPECT_EQ(HasUsableDisplay(), c.usable) << (c.env.display ? c.env.display : "-") << " "
                                                << (c.env.wayland ? c.env.wayland : "-");
    }
    Apply({"offscreen", nullptr, nullptr});
    EXPECT_TRUE(HasWindowPlatform());
    Apply({nullptr, nullptr, ":4712"});
    EXPECT_FALSE(HasWindowPlatform());
    close(x);
    close(wl);
    std::filesystem::remove_all(dir);
}

TEST(RuntimeDir, XdgOrOwnPrivateDirectory) {
    setenv("XDG_RUNTIME_DIR", "/run/user/test", 1);
    EXPECT_EQ(RuntimeDir(), "/run/user/test");

    std::string base = testing::TempDir() + "/rundir" + std::to_string(getpid());
    std::filesystem::create_directories(base);
    std::string own = base + "/quill";
    EXPECT_EQ(OwnPrivateDir(own), own);
    struct stat st {};
    ASSERT_EQ(lstat(own.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    chmod(own.c_str(), 0755); // opened up to others
    EXPECT_EQ(OwnPrivateDir(own), "");
    std::string link = base + "/link";
    ASSERT_EQ(symlink(own.c_str(), link.c_str()), 0); // somebody's link in a shared directory
    chmod(own.c_str(), 0700);
    EXPECT_EQ(OwnPrivateDir(link), "");

    // The shared folder's name taken (here by a link): a folder of our own under HOME
    // instead, so that the lock of one copy per port still works.
    std::string home = base + "/home";
    std::filesystem::create_directories(home);
    EXPECT_EQ(RuntimeDirOf(nullptr, own, home.c_str()), own);
    EXPECT_EQ(RuntimeDirOf(nullptr, link, home.c_str()), home + "/.cache/quill-run");
    EXPECT_EQ(RuntimeDirOf(nullptr, link, nullptr), "");
    std::filesystem::remove_all(base);
}

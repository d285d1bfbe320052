// Entry point: the command line is the program's arguments joined by single spaces.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <utility>
#include <vector>

#include "app/chatapp.h"
#include "core/appcore.h"
#include "framework/msgloop.h"
#include "platform/display.h"
#include "platform/gui/icon.h"
#include "platform/gui/uilanguage.h"
#include "platform/loop/eventloop.h"
#include "res/menus.h"
#include "util/textutil.h"

namespace {
std::string JoinArguments(int argc, char **argv) {
    std::string line;
    for (int i = 1; i < argc; i++) {
        if (i > 1)
            line += ' ';
        line += argv[i];
    }
    return line;
}

// "--headless [port]": the copy without windows, a program of its own beside this one, so
// that no window-system library is ever loaded into it.
int ExecHeadless(int argc, char **argv) {
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string path = n > 0 ? std::string(self, size_t(n)) : std::string(argv[0]);
    size_t slash = path.rfind('/');
    path =
        (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/quill-headless";
    std::vector<char *> args{const_cast<char *>("quill-headless")};
    for (int i = 2; i < argc; i++)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(path.c_str(), args.data());
    std::fprintf(stderr, "quill: cannot run %s: %s\n", path.c_str(), std::strerror(errno));
    return 1;
}

// --help and --version before the first "/" word answer on standard output and start
// nothing; behind it they are message text.
bool PrintInfo(int argc, char **argv) {
    for (int i = 1; i < argc && argv[i][0] != '/'; i++) {
        if (!strcmp(argv[i], "--help")) {
            std::printf("%s\n%s\n", ChatApp::UsageText(), ChatApp::HelpNote());
            return true;
        }
        if (!strcmp(argv[i], "--version")) {
            std::printf("quill %s\n", GetVersionText());
            return true;
        }
    }
    return false;
}
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && !strcmp(argv[1], "--headless"))
        return ExecHeadless(argc, argv);
    if (PrintInfo(argc, argv))
        return 0;
    std::string cmdLine = JoinArguments(argc, argv);
    // Send mode and usage errors work over ssh and in scripts: no window system unless one
    // is really there (then only a box would ever show).
    bool windowless =
        ChatApp::IsSendMode(cmdLine.c_str()) || !ChatApp::ParsePort(cmdLine.c_str(), nullptr);
    std::future<PreparedKeys> keysAhead;
    if (windowless && !HasUsableDisplay()) {
        InitCoreLoop(argc, argv);
        LoadUiLanguage(DesktopUiLanguage()); // for what goes to standard error
    } else {
        bool platform = HasWindowPlatform();
        // A window-mode copy reads its key pairs while the window system starts.
        if (platform && !windowless)
            keysAhead = AppCore::PrepareKeysAhead();
        if (!platform || !InitWindowSystem(argc, argv)) {
            std::fputs("quill: no display available\n", stderr);
            return 1;
        }
        // Every window and box carries the program's icon from the first one on.
        InitIconResources();
        SetAppIcon(LoadIconResource(105));
    }
    ChatApp app(cmdLine.c_str(), 1, std::move(keysAhead));
    return app.Run();
}

// Entry point: the command line is the program's arguments joined by single spaces.
#include <cstdio>
#include <string>

#include "app/chatapp.h"
#include "framework/msgloop.h"
#include "platform/display.h"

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
} // namespace

int main(int argc, char **argv) {
    std::string cmdLine = JoinArguments(argc, argv);
    // Send mode works over ssh and in scripts: no window system unless one is really there
    // (then only its usage box would ever show).
    if (ChatApp::IsSendMode(cmdLine.c_str()) && !HasUsableDisplay()) {
        InitCoreLoop(argc, argv);
    } else if (!HasWindowPlatform() || !InitWindowSystem(argc, argv)) {
        std::fputs("quill: no display available\n", stderr);
        return 1;
    }
    ChatApp app(cmdLine.c_str(), 1);
    return app.Run();
}

// The copy without windows: "quill-headless [portno]", run by "quill --headless". Only
// QtCore and QtDBus are loaded; a session bus is needed.
#include <cstdio>
#include <string>

#include "core/portarg.h"
#include "headless/headlesshost.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/onecopy.h"
#include "script/scriptservice.h"

namespace {
constexpr const char *USAGE_TEXT = "quill --headless [portno]";
} // namespace

int main(int argc, char **argv) {
    int port = 0;
    if (argc > 2 || !ParsePortArg(argc == 2 ? argv[1] : "", &port)) {
        std::fprintf(stderr, "%s\n", USAGE_TEXT);
        return 1;
    }
    InitCoreLoop(argc, argv);
    if (!ScriptService::ConnectBus()) {
        std::fputs("quill: no session bus; --headless needs one\n", stderr);
        return 1;
    }
    std::string className = CopyClassName(port);
    CopyLock lock(className); // orders two copies started at the same moment
    if (CallRunningCopy(className)) {
        std::fprintf(stderr, "quill: a copy runs on port %d already\n", port);
        return 1;
    }
    HeadlessHost host(port);
    // Later starts find this copy and end.
    auto listener = ListenForCopies(className, [] {});
    lock.Release();
    if (!host.Start())
        return 1;
    return RunMessageLoop();
}

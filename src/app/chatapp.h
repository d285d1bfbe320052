#pragma once
// The program's application object: send mode or one window-mode copy per port.
#include <future>
#include <memory>

#include "app/tapp.h"
#include "crypto/cryptsetup.h"
#include "platform/loop/onecopy.h"

class ChatApp : public TApp {
public:
    // keysAhead: the key setup main started for window mode (see AppCore), or none.
    ChatApp(const char *cmdLine, int nCmdShow, std::future<PreparedKeys> keysAhead = {});
    bool CreateMainWin() override;

    // True when the first "/" token of the command line is /MSG (any case).
    static bool IsSendMode(const char *cmdLine);
    // The port at the start of the command line (2425 when there is no number); false
    // when the number there is no port 1-65535.
    static bool ParsePort(const char *cmdLine, int *port);
    static const char *UsageText();
    // What --help prints after the usage line.
    static const char *HelpNote();

private:
    int SendMode(int port, char *pos);
    void WindowMode(int port, const char *className);

    std::unique_ptr<CopyListener> listener; // window mode, until the end of the run
    std::future<PreparedKeys> keysAhead;    // until the main window takes it
};

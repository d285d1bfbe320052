#pragma once
// The program's application object: send mode or one window-mode copy per port.
#include <memory>

#include "app/tapp.h"
#include "platform/loop/onecopy.h"

class ChatApp : public TApp {
public:
    ChatApp(const char *cmdLine, int nCmdShow);
    bool CreateMainWin() override;

    // True when the first "/" token of the command line is /MSG (any case).
    static bool IsSendMode(const char *cmdLine);
    // The port at the start of the command line (2425 when there is no number); false
    // when the number there is no port 1-65535.
    static bool ParsePort(const char *cmdLine, int *port);
    static const char *UsageText();

private:
    int SendMode(int port, char *pos);
    void WindowMode(int port, const char *className);

    std::unique_ptr<CopyListener> listener; // window mode, until the end of the run
};

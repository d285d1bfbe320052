#pragma once
// The program's application object: send mode or one window-mode copy per port.
#include "app/tapp.h"

class ChatApp : public TApp {
public:
    ChatApp(const char *cmdLine, int nCmdShow);
    bool CreateMainWin() override;

    // True when the first "/" token of the command line is /MSG (any case).
    static bool IsSendMode(const char *cmdLine);

private:
    int SendMode(int port, char *pos);
    void WindowMode(int port, const char *className);
};

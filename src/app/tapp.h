#pragma once
// The application object: owns the main window object and runs the message loop.
#include <string>

class TWin;

class TApp {
public:
    TApp(const char *cmdLine, int nCmdShow);
    virtual bool RegisterDefaultClass();
    virtual ~TApp();
    virtual bool CreateMainWin() = 0;
    virtual int Run();

    TApp(const TApp &) = delete;
    TApp &operator=(const TApp &) = delete;

protected:
    std::string cmdLine; // the arguments after the program name
    int nCmdShow;
    TWin *mainWnd = nullptr;
};

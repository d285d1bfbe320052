#include "app/tapp.h"

#include "framework/twin.h"
#include "platform/loop/eventloop.h"

TApp::TApp(const char *cmdLine, int nCmdShow) : cmdLine(cmdLine), nCmdShow(nCmdShow) {}

TApp::~TApp() {
    delete mainWnd;
}

// Window classes need no registration here; the default class always exists.
bool TApp::RegisterDefaultClass() {
    return true;
}

int TApp::Run() {
    RegisterDefaultClass();
    CreateMainWin();
    return RunMessageLoop();
}

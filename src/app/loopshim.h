#pragma once
// Temporary stand-ins for the window layer's message loop and window object, until that
// layer is merged. Only the application shell uses them.
#include <memory>

class QWidget;

bool InitWindowSystem(int &argc, char **argv);
void InitCoreLoop(int &argc, char **argv);
int RunMessageLoop();
void PostQuitMessage(int code);

class TWin {
public:
    TWin();
    virtual ~TWin();
    bool CreateU8(const char *className, const char *title, bool minimized);
    void ComeForward();

private:
    std::unique_ptr<QWidget> widget;
};

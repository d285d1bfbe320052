#pragma once
// Existing controls taken over by an object: their messages reach the object first and
// its DefaultProc hands them to the control's own procedure.
#include "framework/twin.h"

class TSubClass : public TWin {
public:
    explicit TSubClass(TWin *parent = nullptr);

    LRESULT DefaultProc(UINT msg, WPARAM w, LPARAM l) override;
    virtual bool AttachTo(HWND control);

protected:
    WNDPROC oldProc = nullptr;
};

// A subclassed child control whose keys are filtered by its parent window object.
class TSubClassCtl : public TSubClass {
public:
    explicit TSubClassCtl(TWin *parent = nullptr);

    bool FilterMessage(MSG *msg) override;
};

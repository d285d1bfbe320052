#pragma once
// The small notice window: an opened envelope or a version reply. Boxes cascade from the
// screen centre by one caption height each; OK ends the box through the main window.
#include <string>

#include "framework/tdlg.h"

class NoticeBox;

// What a notice box tells the main window that owns it, in typed calls.
class NoticeHost {
public:
    virtual ~NoticeHost() = default;
    // The box's owner, which takes the forwarded commands (Ctrl+D, Ctrl+Alt+D).
    virtual TWin *CommandWin() = 0;
    // OK: the box is finished; the host deletes it later, never inside this call.
    virtual void NoticeDone(NoticeBox &box) = 0;
};

class NoticeBox : public TDlg {
public:
    explicit NoticeBox(NoticeHost *host);
    ~NoticeBox() override;

    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;
    bool OnCreate(LPARAM l) override;
    bool OnNcDestroy() override;
    // text and caption UTF-8; showMode SW_SHOW (5) or SW_MINIMIZE (6).
    virtual void ShowNotice(const std::string &text, const std::string &caption, int showMode);

    // Notice boxes whose window exists.
    static int Count();

private:
    NoticeHost *host;
    int showMode = 5;
};

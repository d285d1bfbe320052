#pragma once
// The password prompt of locked messages: ends with 1 once the message takes the typed
// password.
#include "core/recvmessage.h"
#include "framework/tdlg.h"

class PasswordDlg : public TDlg {
public:
    PasswordDlg(const RecvMessage &message, TWin *parent = nullptr);

    bool OnCreate(LPARAM l) override;
    bool OnCommand(WORD notifyCode, WORD id, LPARAM control) override;

private:
    const RecvMessage &message;
};

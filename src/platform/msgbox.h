#pragma once
// The program's one message-box function. Texts are UTF-8 (the window edge);
// callers holding wire text convert it first.
#include <functional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_RETRYCANCEL = 0x5,
    MB_RETRYLATERCANCEL = 0x6, // Retry, "稍后发送" (IDLATER) and Cancel
    MB_BUTTONMASK = 0xF,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_ICONMASK = 0xF0,
    // Shown without waiting, with an OK button: the call gives IDOK at once and the box
    // stays until dismissed while the program goes on (a fault told in passing).
    MB_ASIDE = 0x4000,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7, IDLATER = 11 };

// Shows text with caption and the buttons/icon of type; returns the button pressed.
int MessageBoxU8(HWND owner, std::string_view text, std::string_view caption, unsigned type);

using MessageBoxHandler =
    std::function<int(HWND owner, std::string_view text, std::string_view caption, unsigned type)>;

// The window layer installs the real dialog here once a window system is up.
void SetMessageBoxBackend(MessageBoxHandler backend);

// Closes the message box open over owner as if cancelled (a question that the program
// has seen answered meanwhile); nothing when none is open.
void CloseMessageBoxOf(HWND owner);
using MessageBoxCloser = std::function<void(HWND owner)>;
void SetMessageBoxCloser(MessageBoxCloser closer);

// Tests install an answerer that takes precedence over the backend; an empty handler
// removes it.
void SetMessageBoxTestHandler(MessageBoxHandler handler);

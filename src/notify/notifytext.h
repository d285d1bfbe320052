#pragma once
// What a desktop notification of arriving messages says: pure text, no bus.
#include <cstdint>
#include <string>

// NotifyMode of the settings.
enum : int { NOTIFY_NEVER = 0, NOTIFY_HIDDEN = 1, NOTIFY_ALWAYS = 2 };

// Whether a message gets a notification: popsUp tells whether its window comes up at once.
bool NotifyWanted(int notifyMode, bool popsUp);

// The body for one message (UTF-8 text): the first 200 characters with markup escaped, or
// for a sealed, locked or undecryptable one only what kind it is, never its text.
std::string MessageBody(std::uint32_t command, bool undecryptable, const std::string &utf8Text);

// Whether a transfer's end gets a notification: only while its receive window is not on
// screen (hidden or minimized), unless the setting says never.
bool TransferNotifyWanted(int notifyMode, bool windowShown);

// The body for a transfer's end: whether it succeeded, then, for a message that was not
// sealed, the result dialog's text (UTF-8, line breaks CRLF or LF) with markup escaped.
std::string TransferBody(bool ok, bool sealed, const std::string &utf8Result);

// The body of a sender's notification holding count messages, the last one's body given.
std::string CountedBody(int count, const std::string &lastBody);

// Markup the servers read in bodies (&, <, >) as plain characters.
std::string EscapeMarkup(const std::string &utf8);

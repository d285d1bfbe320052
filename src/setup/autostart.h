#pragma once
// Starting at login: the desktop's autostart entry for the program,
// $XDG_CONFIG_HOME/autostart/quill.desktop (default ~/.config/autostart).
#include <string>

// Empty when the user has no absolute home.
std::string AutostartPath();
bool IsAutostartOn();
// Writes the entry (atomically) or removes it. False with errno set when that failed.
bool SetAutostart(bool on);

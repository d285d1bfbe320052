#pragma once
// The time text of log lines and receive windows.
#include <ctime>

// "Mon Jan 01 00:00:00 2999" for t, or for the current local time when t is null. The
// text lies in a buffer of the calling thread that the next call overwrites.
const char *MakeTimeText(const std::tm *t = nullptr);

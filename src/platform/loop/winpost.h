#pragma once
// Posting and sending window messages.
#include "platform/winmsg.h"

// Queues msg for h; safe from any thread. A message whose window is gone by the time it
// is taken from the queue is dropped. False without a running application or when h
// is not a window.
bool PostWinMessage(HWND h, UINT msg, WPARAM w, LPARAM l);

// Calls h's procedure now (loop thread only); 0 for a handle that is not a window.
LRESULT SendWinMessage(HWND h, UINT msg, WPARAM w, LPARAM l);

// Creates the receiver of posted messages (StartLoopServices calls it).
void StartPosting();

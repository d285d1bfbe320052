#pragma once
// Nested event loops and the quit code that ends them all. Every loop the window layer
// runs (the main loop, waits, modal dialogs, menus, boxes) goes through RunLoop, so a
// quit reaches each of them; loops started while a quit is pending return at once.
#include <functional>

#include "platform/winmsg.h"

class QEventLoop;

// Runs loop until it is exited or a quit is pending; gives loop's exit code, or the
// quit code when a quit ended it.
int RunLoop(QEventLoop &loop);
int LoopDepth();

// Records the quit code and ends every running loop; safe from any thread.
void PostQuit(int code);
bool QuitPending();
int QuitCode();
// The main loop takes the quit; later loops run normally again.
void ClearQuit();

// The loop's pre-translation: each key message passes it before its window sees it;
// true consumes it. The framework installs FilterThroughParents here.
using MessageFilter = std::function<bool(MSG &msg)>;
void SetMessageFilter(MessageFilter filter);

// Once the application object exists: the queue of posted messages, and the watch on
// key events (key state for GetKeyState, the message filter, the keyboard handling of a
// running modal dialog).
void InitPlatformLoop();

#pragma once
// The window layer's part of every loop: the key state, the pre-translation of key
// messages and the keyboard of a running modal dialog.
#include <functional>

#include "platform/winmsg.h"

// The loop's pre-translation: each key message passes it before its window sees it;
// true consumes it. The framework installs FilterThroughParents here.
using MessageFilter = std::function<bool(MSG &msg)>;
void SetMessageFilter(MessageFilter filter);

// Once the application object exists: the loop services (StartLoopServices) and the
// watch on key events (key state for GetKeyState, the message filter, the keyboard
// handling of a running modal dialog).
void InitPlatformLoop();

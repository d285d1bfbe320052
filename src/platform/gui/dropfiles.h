#pragma once
// Files dropped on a window: WM_DROPFILES carries an HDROP in its first parameter,
// valid while the message is handled.
#include <string>
#include <vector>

#include "platform/winmsg.h"

struct DropFilesData {
    std::vector<std::string> paths; // UTF-8 local paths
};
using HDROP = const DropFilesData *;

// index 0xFFFFFFFF: the number of files. Otherwise copies path index into buf (size
// bytes, terminated) and gives its length; 0 when index is out of range.
UINT DragQueryFile(HDROP drop, UINT index, char *buf, UINT size);

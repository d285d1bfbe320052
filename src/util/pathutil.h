#pragma once
// Splitting paths. Paths are wire text; '/' separates, and the drive forms that received
// names can carry ("C:\dir", "\\server") are recognised with either separator. Outputs
// are MAX_PATH-byte buffers.
#include "platform/wintypes.h"

// Final component of the absolute path; false (out untouched) when there is none (a root,
// a path ending in a separator) or the path cannot be made absolute.
bool GetFileNamePart(const char *path, char *out);

// Display name: the final component, else "(C-drive)" for a drive root, else the server
// name of "\\server", else "(root)".
void MakePathLabel(const char *path, char *out);

// The absolute path cut before its final component ("/d/a.txt" gives "/d", "/a.txt" gives
// "/", "C:\a.txt" gives "C:\"). On failure path is copied unchanged and false returned.
bool GetParentDir(const char *path, char *out);

// True when the final component of the absolute path exists and equals name byte for
// byte: name is a plain file name that stays inside the folder it is joined to. Names
// holding '\' or a drive prefix are refused too (they come from other systems).
bool IsFileNamePart(const char *path, const char *name);

#pragma once
// What the settings dialogs share: control texts as wire bytes cut to their buffers,
// placement on the screen's work area, file-dialog filters and emptying their lists.
#include <initializer_list>
#include <string>

#include "base/tlist.h"
#include "platform/winmsg.h"

class TWin;

// The text of control id as wire bytes, at most size - 1 of them, whole characters only.
void GetItemWire(TWin &win, int id, char *buf, int size);
void SetItemWire(TWin &win, int id, const char *wire);
// A path is not cut (that would name another file): false, with buf left alone, when the
// control's text does not fit MAX_PATH bytes.
bool GetItemPath(TWin &win, int id, char *buf);
bool GetItemCheck(TWin &win, int id);
void SetItemCheck(TWin &win, int id, bool checked);

struct WinExtent {
    int cx = 0;
    int cy = 0;
};
// The window's size now.
WinExtent WinSize(TWin &win);
// at moved left or up so that a window of that size ends inside the work area, and not
// before its top left corner.
POINT KeepInWorkArea(POINT at, WinExtent size);
// First opening (rect still CW_USEDEFAULT): centred on the work area; afterwards where
// the window was when it was last closed. Size unchanged.
void PlaceCentredOrSaved(TWin &win);

// A file-dialog filter from UTF-8 (name, patterns) texts: wire text, each part
// NUL-terminated, ended by an empty part.
std::string MakeFilter(std::initializer_list<const char *> parts);

// Unlinks and frees every element of list (all of type T).
template <class T> void FreeAll(TList &list) {
    while (TListObj *obj = list.First()) {
        Unlink(obj);
        delete static_cast<T *>(obj);
    }
}

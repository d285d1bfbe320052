#pragma once
// Open and save dialogs and the folder browser over wire-text buffers. GUI thread only.
#include <string>
#include <vector>

#include "platform/wintypes.h"

class TWin;
struct DlgTemplate;

enum : int {
    OFD_OPEN = 0,         // one existing file
    OFD_OPEN_MULTI = 1,   // several existing files
    OFD_SAVE = 2,         // any name
    OFD_SAVE_NODEREF = 3, // any name, links not resolved
};

// The path buffer of OFD_OPEN_MULTI: the folder, a NUL, each name with its NUL, and a
// final NUL.
constexpr int MULTI_PATHBUF = 1024;

class FileDialog {
public:
    explicit FileDialog(TWin *owner = nullptr, int mode = OFD_OPEN) : owner(owner), mode(mode) {}

    // A row of controls from tmpl below the file list, bound to hook: the object that the
    // row's window messages go to while the chooser is open.
    void SetHook(const DlgTemplate *tmpl, TWin *hook) {
        hookTemplate = tmpl;
        hookWin = hook;
    }

    // path: in/out, MULTI_PATHBUF bytes in OFD_OPEN_MULTI, MAX_PATH otherwise; a path
    // given starts the dialog in its folder with its name filled in. filter: pairs of
    // display text and patterns, each NUL-terminated, ended by an empty text; the first
    // is preselected. dir: MAX_PATH bytes or null, start folder when path gives none,
    // receives the chosen folder. Cancel returns 0 and changes nothing; the current
    // directory is the same afterwards whatever happened.
    int Run(char *path, const char *title, const char *filter = nullptr, char *dir = nullptr);

    // Run on the text of the owner's control id, written back on success. 0 without an
    // owner or on cancel.
    int RunForItem(int id, const char *title, const char *filter = nullptr, char *dir = nullptr);

private:
    TWin *owner;
    int mode;
    const DlgTemplate *hookTemplate = nullptr;
    TWin *hookWin = nullptr;
};

// The "添加文件" chooser of files to attach, started in lastOpen (MAX_PATH bytes), which
// takes the folder of the first file chosen. The UTF-8 paths; none on cancel.
std::vector<std::string> ChooseFilesToAttach(HWND owner, char *lastOpen);

// The folder browser starting at start; the chosen folder goes to out (MAX_PATH bytes,
// may be start itself). False on cancel or when the folder does not fit.
bool PickFolder(TWin *owner, const char *title, const char *start, char *out);

/*
 * Puts file and folder dialogs behind calls that take and fill fixed character buffers. Requests
 * are converted from wire text to UTF-8, handed to RunFileDialog, and the chosen paths are
 * converted back. FileDialog::Run is the general path, with modes, filters and an optional hook
 * window; RunForItem wraps it to start from and update a dialog item. PickFolder and
 * ChooseFilesToAttach build their own requests and do not pass through Run. The callers' buffers
 * are written only after a usable answer, so cancelling leaves them as they were.
 */
#include "framework/filedlg.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "framework/twin.h"
#include "platform/codepage.h"
#include "platform/gui/filedlg.h"
#include "util/pathutil.h"
#include "util/textutil.h"

namespace {

// The process's current directory put back when the dialog is over, whatever happened.
class CurrentDirKeeper {
public:
    CurrentDirKeeper() {
        char buf[PATH_MAX];
        // If the folder cannot be read, saved stays empty and the destructor changes nothing.
        if (getcwd(buf, sizeof(buf)))
            saved = buf;
    }
    ~CurrentDirKeeper() {
        if (!saved.empty() && chdir(saved.c_str()) != 0) {
            // The folder is gone: nothing to go back to.
        }
    }
    // A copy would change the directory a second time when it is destroyed, possibly long after
    // the dialog.
    CurrentDirKeeper(const CurrentDirKeeper &) = delete;
    CurrentDirKeeper &operator=(const CurrentDirKeeper &) = delete;

private:
    std::string saved;
};

// Both save modes give the same kind of dialog; Run tells them apart through resolveLinks. A mode
// not listed opens a single file.
FileDialogKind KindOf(int mode) {
    switch (mode) {
    case OFD_OPEN_MULTI:
        return FileDialogKind::OpenMulti;
    case OFD_SAVE:
    case OFD_SAVE_NODEREF:
        return FileDialogKind::Save;
    default:
        return FileDialogKind::Open;
    }
}

// The filter is a run of NUL-terminated label and pattern pairs closed by an empty string: "Text",
// NUL, "*.txt", NUL, NUL gives one pair. The closing NUL is required, as it is what stops the
// loop. A null filter gives an empty list.
std::vector<std::pair<std::string, std::string>> ParseFilter(const char *filter) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const char *p = filter; p && *p;) {
        const char *pattern = p + strlen(p) + 1;
        // A label without a pattern ends the list and is dropped.
        if (!*pattern)
            break;
        out.emplace_back(WireToUtf8(p), WireToUtf8(pattern));
        p = pattern + strlen(pattern) + 1;
    }
    return out;
}

// Splits an absolute wire path into its folder ("/" for the root) and its name.
void SplitPath(const std::string &path, std::string *folder, std::string *name) {
    size_t sep = path.rfind('/');
    // Without a slash the whole text counts as the name and the folder is empty.
    if (sep == std::string::npos) {
        folder->clear();
        *name = path;
        return;
    }
    *folder = sep == 0 ? "/" : path.substr(0, sep);
    *name = path.substr(sep + 1);
}

// The chosen files in the layout of the multi-selection buffer: folder, names, empty
// text. False when they are not all in one folder or do not fit.
bool MakeMultiResult(const std::vector<std::string> &chosen, std::string *out,
                     std::string *folder) {
    // Expects at least one path. For "/d/a" and "/d/b" the result is "/d", "a" and "b", each with
    // its NUL, and one more NUL: 3 + 2 + 2 + 1 = 8 bytes.
    std::string name, other;
    SplitPath(Utf8ToWire(chosen.front()), folder, &name);
    *out = *folder + '\0';
    for (const std::string &path : chosen) {
        SplitPath(Utf8ToWire(path), &other, &name);
        // An empty name would read as the end of the list, so it is refused like a foreign folder.
        if (other != *folder || name.empty())
            return false;
        *out += name + '\0';
    }
    *out += '\0';
    // The size already counts the NULs, so a result may fill the buffer exactly.
    return out->size() <= size_t(MULTI_PATHBUF);
}

} // namespace

// Serves path as input and output: a path in it preselects folder and file. It must hold
// MULTI_PATHBUF characters in multi-selection mode and MAX_PATH otherwise.
int FileDialog::Run(char *path, const char *title, const char *filter, char *dir) {
    FileDialogRequest req;
    req.kind = KindOf(mode);
    req.resolveLinks = mode != OFD_SAVE_NODEREF;
    req.title = WireToUtf8(title ? title : "");
    char name[MAX_PATH], parent[MAX_PATH];
    // Folder and name are taken from path only when both parts can be split off; otherwise dir, if
    // given, supplies the folder.
    if (path[0] && GetFileNamePart(path, name) && GetParentDir(path, parent)) {
        req.folder = WireToUtf8(parent);
        req.file = WireToUtf8(name);
    } else if (dir) {
        req.folder = WireToUtf8(dir);
    }
    req.filters = ParseFilter(filter);

    // Has to happen before RunFileDialog, because the hook row exists only during that call.
    if (hookWin) {
        req.hook = hookTemplate;
        req.hookProc = &GenericWndProc;
        SetPendingWin(hookWin);
    }
    FileDialogAnswer answer;
    {
        // The inner block ends the keeper's life right after the dialog, so the rest of Run
        // already works in the old directory.
        CurrentDirKeeper keep;
        answer = RunFileDialog(owner ? owner->hWnd : nullptr, req);
    }
    // Done before the answer is examined, so the hook window is detached after a cancel as well.
    if (hookWin) {
        RemoveWin(hookWin); // the row is gone, or never came (a test's answerer)
        hookWin->hWnd = nullptr;
    }
    const std::vector<std::string> &chosen = answer.paths;
    if (!answer.ok || chosen.empty())
        return 0;

    // A result that does not fit the caller's buffer is refused whole: a cut path would
    // name another file.
    std::string result, folder;
    if (mode == OFD_OPEN_MULTI) {
        if (!MakeMultiResult(chosen, &result, &folder))
            return 0;
        // The list carries its own terminating NULs.
        std::copy(result.begin(), result.end(), path);
    } else {
        result = Utf8ToWire(chosen.front());
        // Equality is refused too, as the terminating NUL needs the last place.
        if (result.size() >= size_t(MAX_PATH))
            return 0;
        std::string fileName;
        SplitPath(result, &folder, &fileName);
        CopyBounded(path, result.c_str(), MAX_PATH);
    }
    // Lets the next dialog start in the folder just used; reached only on success.
    if (dir)
        CopyBounded(dir, folder.c_str(), MAX_PATH);
    return 1;
}

int FileDialog::RunForItem(int id, const char *title, const char *filter, char *dir) {
    if (!owner)
        return 0;
    char text[MAX_PATH] = {};
    owner->GetItemText(id, text, MAX_PATH);
    // Sized for multi-selection, since Run may write that much, although the item's text fills at
    // most MAX_PATH of it.
    char path[MULTI_PATHBUF] = {};
    CopyBounded(path, Utf8ToWire(text).c_str(), MAX_PATH);
    if (!Run(path, title, filter, dir))
        return 0;
    owner->SetItemText(id, WireToUtf8(path).c_str());
    return 1;
}

bool PickFolder(TWin *owner, const char *title, const char *start, char *out) {
    FileDialogRequest req;
    req.kind = FileDialogKind::Folder;
    req.title = WireToUtf8(title ? title : "");
    req.folder = WireToUtf8(start ? start : "");
    FileDialogAnswer answer = RunFileDialog(owner ? owner->hWnd : nullptr, req);
    if (!answer.ok || answer.paths.empty())
        return false;
    std::string folder = Utf8ToWire(answer.paths.front());
    // A folder that is too long is refused rather than cut, and out keeps its old content.
    if (folder.empty() || folder.size() >= size_t(MAX_PATH))
        return false;
    CopyBounded(out, folder.c_str(), MAX_PATH);
    return true;
}

// Returns the paths in UTF-8 as the dialog gave them, unlike Run, which hands out wire text.
// lastOpen is wire text, gives the starting folder and must have room for MAX_PATH characters.
std::vector<std::string> ChooseFilesToAttach(HWND owner, char *lastOpen) {
    FileDialogRequest request;
    request.kind = FileDialogKind::OpenMulti;
    request.title = "添加文件";
    // The pairs are written directly in UTF-8, so ParseFilter is not needed.
    request.filters = {{"所有文件(*.*)", "*.*"}};
    request.folder = WireToUtf8(lastOpen);
    FileDialogAnswer answer = RunFileDialog(owner, request);
    if (!answer.ok || answer.paths.empty())
        return {};
    char folder[MAX_PATH];
    // The folder of the first file is remembered; if it cannot be determined, lastOpen keeps its
    // value and the files are still returned.
    if (GetParentDir(Utf8ToWire(answer.paths.front()).c_str(), folder))
        CopyBounded(lastOpen, folder, MAX_PATH);
    return answer.paths;
}

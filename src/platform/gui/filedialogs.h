#pragma once
// The open, save and folder dialogs of the window system. Texts and paths are UTF-8.
// GUI thread only.
#include <functional>
#include <string>
#include <vector>

#include "platform/winmsg.h"

enum class FileDialogKind {
    Open,        // one existing file
    OpenMulti,   // one or more existing files
    Save,        // any name; no overwrite question (callers ask their own)
    SaveNoDeref, // as Save, links are not resolved
    Folder,      // an existing folder
};

// One entry of the type list: "记录文件(*.log)" showing the files "*.log" (several
// patterns separated by ';').
struct FileDialogFilter {
    std::string text;
    std::string pattern;
};

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    HWND owner = nullptr;
    std::string title;
    std::string directory;                 // starting folder; empty lets the system choose
    std::string fileName;                  // name filled in at the start
    std::vector<FileDialogFilter> filters; // the first one is preselected
};

// The chosen absolute paths (several only for OpenMulti); empty when cancelled.
using FileDialogResult = std::vector<std::string>;

FileDialogResult ShowFileDialog(const FileDialogRequest &request);

// Tests install an answerer that takes the dialog's place; an empty one removes it.
using FileDialogHandler = std::function<FileDialogResult(const FileDialogRequest &request)>;
void SetFileDialogTestHandler(FileDialogHandler handler);

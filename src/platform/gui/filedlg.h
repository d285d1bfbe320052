#pragma once
// The system's file, folder and font choosers as thin wrappers. Paths are UTF-8.
// Tests install an answerer, so no test ever waits for a chooser.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/logfont.h"
#include "platform/winmsg.h"

struct DlgTemplate;

enum class FileDialogKind { Open, OpenMulti, Save, Folder, Font };

struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::Open;
    std::string title;
    // (name, patterns) pairs such as ("所有文件(*.*)", "*.*").
    std::vector<std::pair<std::string, std::string>> filters;
    std::string folder;       // start folder
    std::string file;         // proposed name (Open, OpenMulti, Save)
    bool resolveLinks = true; // Save: false keeps a chosen link as it is
    LOGFONT font{};           // start font (Font)
    // Open and save choosers: a row of our own controls below the file list, built from
    // hook with hookProc getting WM_INITDIALOG (lParam hookParam); the file-type row is
    // hidden then. The row goes with the chooser.
    const DlgTemplate *hook = nullptr;
    LRESULT (*hookProc)(HWND, UINT, WPARAM, LPARAM) = nullptr;
    LPARAM hookParam = 0;
};

struct FileDialogAnswer {
    bool ok = false;
    std::vector<std::string> paths; // full paths; one folder for Folder
    LOGFONT font{};
};

FileDialogAnswer RunFileDialog(HWND owner, const FileDialogRequest &request);

// The file-name field of the chooser that holds the hook row hook (UTF-8).
void SetChooserFileName(HWND hook, const std::string &name);

using FileDialogTestHandler = std::function<FileDialogAnswer(const FileDialogRequest &)>;
void SetFileDialogTestHandler(FileDialogTestHandler handler);

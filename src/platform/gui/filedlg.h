#pragma once
// The system's file, folder and font choosers as thin wrappers. Paths are UTF-8.
// Tests install an answerer, so no test ever waits for a chooser.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/logfont.h"
#include "platform/winmsg.h"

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
};

struct FileDialogAnswer {
    bool ok = false;
    std::vector<std::string> paths; // full paths; one folder for Folder
    LOGFONT font{};
};

FileDialogAnswer RunFileDialog(HWND owner, const FileDialogRequest &request);

using FileDialogTestHandler = std::function<FileDialogAnswer(const FileDialogRequest &)>;
void SetFileDialogTestHandler(FileDialogTestHandler handler);

#pragma once
// Opening documents, folders and addresses the way the desktop does, and running a
// chosen program on one. Texts are UTF-8.
#include <functional>
#include <string>
#include <string_view>

// The desktop's default handler for a URL, or for a path or document name. False when
// nothing could be opened.
bool ShellOpen(std::string_view target);

// The local path a file: URL names ("file:///tmp/a%20b" -> "/tmp/a b"); other text as it is.
std::string LocalFilePath(std::string_view url);

// Results of ShellOpenDocument in the classic shell's numbering: above 32 success; 2 the
// file is not there; 31 no program is associated with it.
enum : int { SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31, SE_OK = 42 };

// Opens an existing file with the program the desktop associates with it.
int ShellOpenDocument(std::string_view path);

// Starts program with arg as its one argument, detached. No shell sees either text, so
// nothing in arg can become a command. False when the program could not start.
bool ShellRun(std::string_view program, std::string_view arg);

// Tests take both here: program is empty for ShellOpen. The result stands for success.
using ShellHandler = std::function<bool(std::string_view program, std::string_view arg)>;
void SetShellTestHandler(ShellHandler handler);

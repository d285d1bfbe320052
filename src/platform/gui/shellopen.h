#pragma once
// Opening a document with the program the desktop associates with it.
#include <string_view>

// Results in the classic shell's numbering: above 32 success; 2 the file is not there;
// 31 no program is associated with it.
enum : int { SE_ERR_FNF = 2, SE_ERR_NOASSOC = 31, SE_OK = 42 };

int ShellOpenDocument(std::string_view path); // UTF-8

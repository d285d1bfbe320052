#pragma once
// Whether a chosen file is what the detail settings expect. Paths are UTF-8.
#include <string_view>

// A plain file that starts as a RIFF WAVE or an Ogg stream (the desktop's sound files).
bool IsSoundFile(std::string_view path);

// A plain file that the image readers can show as an icon.
bool IsIconFile(std::string_view path);

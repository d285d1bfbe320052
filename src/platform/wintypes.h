#pragma once
// Handle and parameter types shared by every layer that speaks the window-message
// vocabulary. The window object behind a handle belongs to the window layer.
#include <cstdint>

struct PlatformWindow;
using HWND = PlatformWindow *;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

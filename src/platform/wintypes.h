#pragma once
// Handle and parameter types shared by every layer that speaks the window-message
// vocabulary. The record behind a handle belongs to the loop layer (platform/loop).
#include <cstdint>

struct PlatformWindow;
using HWND = PlatformWindow *;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using BOOL = int;

// Byte size of a path buffer; paths are wire text and counted in wire bytes.
constexpr int MAX_PATH = 260;

struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

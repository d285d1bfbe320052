#pragma once
// Whether a window system is there to show windows on, asked without starting one.

// True for a Wayland or X11 display that accepts a connection; false for none, for an
// unreachable one and for the offscreen and minimal platforms, on which nobody would see
// a message box.
bool HasUsableDisplay();

// True when windows can be made at all: a usable display, or the offscreen or minimal
// platform asked for (tests). Qt would abort on anything else.
bool HasWindowPlatform();

#pragma once
// The program's message loop over Qt with a window system. The loop itself, its quit
// code and the windowless start are platform/loop/eventloop.h; the window layer's key
// pre-translation (FilterThroughParents: accelerators and dialog keys) applies to every
// loop, nested ones included.

// Creates the application object with a window system, the message-box dialog and the
// 9-point dialog font (a CJK face when the machine has one). False without a display.
bool InitWindowSystem(int &argc, char **argv);

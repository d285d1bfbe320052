#pragma once
// The program's message loop over Qt. TApp::Run runs it; the window layer's key
// pre-translation (FilterThroughParents: accelerators and dialog keys) applies to every
// loop, nested ones included.

// Creates the application object with a window system, the message-box dialog and the
// 9-point dialog font (a CJK face when the machine has one). False without a display.
bool InitWindowSystem(int &argc, char **argv);

// An application object without windows (send mode in a terminal).
void InitCoreLoop(int &argc, char **argv);

// Runs until a quit is posted and gives its code; a quit posted before it starts makes
// it return at once.
int RunMessageLoop();

// Ends every running loop, nested ones included; safe from any thread.
void PostQuitMessage(int code);

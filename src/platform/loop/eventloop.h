#pragma once
// Nested event loops and the quit code that ends them all. Every loop the program runs
// (the main loop, waits, modal dialogs, menus, boxes) goes through RunLoop, so a quit
// reaches each of them; loops started while a quit is pending return at once.
class QEventLoop;

// An application object without windows (send mode in a terminal, headless mode) with
// the loop services started.
void InitCoreLoop(int &argc, char **argv);
// Once the application object exists: the queue of posted messages and the socket
// watcher.
void StartLoopServices();

// Runs until a quit is posted and gives its code; a quit posted before it starts makes
// it return at once.
int RunMessageLoop();
// Ends every running loop, nested ones included; safe from any thread.
void PostQuitMessage(int code);

// Runs loop until it is exited or a quit is pending; gives loop's exit code, or the
// quit code when a quit ended it.
int RunLoop(QEventLoop &loop);
int LoopDepth();

// Records the quit code and ends every running loop; safe from any thread.
void PostQuit(int code);
bool QuitPending();
int QuitCode();
// The main loop takes the quit; later loops run normally again.
void ClearQuit();

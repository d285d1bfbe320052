#pragma once
// SIGTERM, SIGINT and SIGHUP delivered on the GUI thread instead of ending the process.
#include <functional>

// onSignal runs in the event loop after any of the signals arrived.
void WatchQuitSignals(std::function<void()> onSignal);

#pragma once
// Signals delivered in the event loop instead of ending the process.
#include <functional>
#include <initializer_list>

// onSignal runs in the event loop after any of sigs arrived; a later call for the
// same signal replaces its handler.
void WatchSignals(std::initializer_list<int> sigs, const std::function<void()> &onSignal);

// SIGTERM, SIGINT and SIGHUP.
void WatchQuitSignals(const std::function<void()> &onSignal);

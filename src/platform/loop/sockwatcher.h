#pragma once
// Socket readiness on the loop's thread: QSocketNotifiers that post UM_UDP_EVENT /
// UM_TCP_EVENT style messages, one per event, the way asynchronous selection does.

// Installs the watcher as the socket-watch backend (StartLoopServices calls it).
void InstallSocketWatcher();

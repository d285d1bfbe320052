#pragma once
// Opening the files the program reads or appends (settings, log, keys): never a
// pipe, device, folder or socket, which would hold the program or take writes elsewhere,
// and never through a symbolic link planted at the path.
#include <string>
#include <sys/types.h>

// open() with flags and mode, without waiting and without following a final link; -1
// unless path is a regular file then. errno: ELOOP for a link, EISDIR for a folder,
// EINVAL for anything else that is not a regular file.
int OpenPlainFile(const std::string &path, int flags, mode_t mode = 0);

// One line on standard error, once per path in a run, when OpenPlainFile refused path
// (err: its errno; other errors such as a missing file say nothing); what names the file
// ("settings", "log", "key").
void NotePlainFileRefused(const char *what, const std::string &path, int err);

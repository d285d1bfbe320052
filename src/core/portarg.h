#pragma once
// The port rules of every mode that runs a copy: the port at the start of the command
// line, and the name under which one copy per port is found.
#include <string>

// The port at the start of the command line (2425 when there is no number); false when
// the number there is no port 1-65535.
bool ParsePortArg(const char *cmdLine, int *port);

// "quill_class", or "quill_class_<port>" for another port than 2425.
std::string CopyClassName(int port);

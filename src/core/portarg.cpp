#include "core/portarg.h"

#include <cctype>
#include <cstring>

#include "net/msgmng.h"

namespace {
constexpr const char *CLASS_NAME = "quill_class";
constexpr int MAX_PORT = 65535;
} // namespace

bool ParsePortArg(const char *cmdLine, int *port) {
    const char *p = cmdLine;
    while (*p == ' ')
        p++;
    int value = DEFAULT_PORT;
    // A leading number (or anything that looks like one) must be a whole port number.
    if (isdigit(static_cast<unsigned char>(*p)) || *p == '-' || *p == '+') {
        const char *end = p + strcspn(p, " ");
        long v = 0;
        for (const char *q = p; q < end; q++) {
            if (!isdigit(static_cast<unsigned char>(*q)))
                return false;
            v = v * 10 + (*q - '0');
            if (v > MAX_PORT)
                return false;
        }
        if (v < 1)
            return false;
        value = int(v);
    }
    if (port)
        *port = value;
    return true;
}

std::string CopyClassName(int port) {
    std::string name = CLASS_NAME;
    if (port != DEFAULT_PORT)
        name += "_" + std::to_string(port);
    return name;
}

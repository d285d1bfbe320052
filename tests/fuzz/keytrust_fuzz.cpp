// The recorded keys' file, hand-edited or damaged: read without harm, and what is written
// from it reads back to the same file.
#include <cstdlib>
#include <string>

#include "crypto/keytrust.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    KeyTrust first("");
    first.Parse(std::string(reinterpret_cast<const char *>(data), size));
    std::string written = first.Format();
    KeyTrust again("");
    again.Parse(written);
    if (again.Format() != written || again.Count() != first.Count())
        std::abort();
    return 0;
}

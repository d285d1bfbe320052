// The settings-file parser on arbitrary bytes: no crash, and what it loads writes back to
// a text that loads to the same thing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/regstore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string_view text(reinterpret_cast<const char *>(data), size);
    auto root = ParseRegText(text, "Tessaly");
    std::string once = FormatRegText(*root);
    auto again = ParseRegText(once, "Tessaly");
    if (FormatRegText(*again) != once)
        abort();
    return 0;
}

// Any settings file: Cfg::Load (and the saves it may trigger) must not crash or overflow.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "settings/cfg.h"

namespace {

std::filesystem::path StoreDir() {
    static std::filesystem::path dir = [] {
        char tmpl[] = "/tmp/quill-cfg-fuzz-XXXXXX";
        std::filesystem::path d = mkdtemp(tmpl);
        setenv("XDG_CONFIG_HOME", d.c_str(), 1);
        std::filesystem::create_directories(d / "Brennick");
        static std::filesystem::path removeAtExit = d;
        std::atexit([] { std::filesystem::remove_all(removeAtExit); });
        return d / "Brennick";
    }();
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::filesystem::path dir = StoreDir();
    {
        std::ofstream out(dir / "Tessaly.reg", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    std::filesystem::remove(dir / "Tessaly2426.reg");
    // 2426 reads the default copy's store and writes its own.
    Cfg cfg(2426);
    cfg.Load();
    return 0;
}

#pragma once
// Own key pairs made from the fixture keys of tests/data/crypto, for tests, fuzz targets
// and benchmarks. Needs QUILL_TEST_DATA.
#include <filesystem>
#include <string>

#include "crypto/cryptsetup.h"
#include "crypto/keystore.h"
#include "testfiles.h"

inline std::string CryptFixture(const std::string &name) {
    return std::string(QUILL_TEST_DATA) + "/crypto/" + name;
}

struct FixtureKeys {
    static constexpr const char *USER = "tester";
    TempDir dir{"quill-keys"};
    CryptState crypt;

    // Without the 1024-bit pair the copy works as one whose 1024-bit key failed.
    explicit FixtureKeys(bool with1024 = true) {
        std::filesystem::copy_file(CryptFixture("key1024.pem"), Container("quill.rsa1024"));
        std::filesystem::copy_file(CryptFixture("key512.pem"), Container("quill.rsa512"));
        SetupKeys(crypt, Env(), 0);
        if (!with1024) {
            crypt.pubKey[KEY_1024].Clear();
            crypt.hCsp[KEY_1024].reset();
            crypt.pubKey[KEY_512].capa = crypt.capa = 0x1011; // what the set-up then gives
        }
    }
    KeySetupEnv Env() const { return KeySetupEnv{dir.Path().string(), USER, nullptr}; }
    std::string Container(const char *name) const {
        return ContainerPath(dir.Path().string(), name, USER);
    }
};

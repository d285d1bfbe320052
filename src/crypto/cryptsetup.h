#pragma once
// Setting up the own key pairs at start: the containers, the capability word, the
// self-tests, the retries and the question that recreates broken keys.
#include <functional>
#include <string>

#include "crypto/ossl.h"
#include "settings/cfg.h"

// An open key container, kept in CryptState::hCsp for the whole run.
struct CryptProvider {
    std::string path; // the container file
    int bits = 0;
    bool enhanced = false; // the 1024-bit side: 16-byte RC2 keys, strong RC2
    PkeyPtr pair;          // null: the container holds no usable pair
};

// The provider of side KEY_1024 or KEY_512, or null.
CryptProvider *GetProvider(const CryptState &crypt, int side);

// Either own public key exists: the program announces OPT_CAN_ENCRYPT.
bool HasOwnKey(const CryptState &crypt);

struct KeySetupEnv {
    std::string keyDir;             // the key store folder
    std::string user;               // the login name in the own packets (wire bytes)
    std::function<void(int)> sleep; // milliseconds between retries
};

enum : unsigned { SETUP_RECREATE = 1, SETUP_REPORT = 2 };

// Opens both containers, fills the own records and tests them. SETUP_RECREATE removes a
// container that opened without a usable pair first; SETUP_REPORT shows each failure.
// True when a record is filled.
bool SetupKeys(CryptState &crypt, const KeySetupEnv &env, unsigned flags);

// The first, silent attempt of InitCrypt. It shows nothing and fills only its own state,
// so it may run on another thread while the program starts.
struct PreparedKeys {
    CryptState state;
    bool libReady = false; // the library context with RC2 was made
    int libErrno = 0;      // what making it left in errno, for its report
};
PreparedKeys PrepareKeys(const KeySetupEnv &env);

// SetupKeys with up to five retries, then the question whether to make new keys. True
// when at least one own key pair is usable.
bool InitCrypt(CryptState &crypt, const KeySetupEnv &env);
// The same, taking its first attempt from PrepareKeys.
bool InitCrypt(CryptState &crypt, const KeySetupEnv &env, PreparedKeys first);

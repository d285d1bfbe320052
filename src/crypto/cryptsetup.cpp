/*
 * Opens or creates this user's two RSA pairs, publishes their public halves in the records of
 * CryptState and proves by a round trip that each record matches its stored pair. SetupKeys
 * handles the 1024-bit side first, because that side yields the capability word which the 512-bit
 * side stores too. An empty record beside a set hCsp handle is the sign of a broken side:
 * InitCrypt retries on it, and SETUP_RECREATE deletes a container only in that state. InitCrypt
 * starts from the result of PrepareKeys, which shows no messages, and asks the user only after the
 * retries.
 */
#include "crypto/cryptsetup.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "crypto/capa.h"
#include "crypto/keystore.h"
#include "crypto/rc2.h"
#include "crypto/rsakey.h"
#include "platform/msgbox.h"
#include "util/showerror.h"

namespace {
constexpr int MAX_RETRY = 5;
constexpr int RETRY_MSEC = 1000;
constexpr int BLOB_BUF = 1024;

struct Side {
    int index;
    const char *container;
    int bits;
    bool enhanced;
    const char *destroyTitle;
    const char *openTitle; // null: a container that cannot be opened is not reported
    const char *exportTitle;
};

const Side SIDE_1024 = {KEY_1024, "quill.rsa1024", 1024, true, "CryptAcquireContext1024(destroy)",
                        nullptr,  "CryptExportKey"};
const Side SIDE_512 = {KEY_512,
                       "quill.rsa512",
                       512,
                       false,
                       "CryptAcquireContext512(destroy)",
                       "CryptAcquireContext512",
                       "CryptExportKey512"};

void Report(unsigned flags, const char *title) {
    if (flags & SETUP_REPORT)
        ShowLastError(title);
}

// An RC2 key of the 1024-bit side takes an effective length of 128 bits.
bool StrongRc2Works() {
    Rc2Key key;
    if (!GenRc2Key(true, &key))
        return false;
    key.effectiveBits = 128;
    unsigned char block[16] = {};
    // Eight plain bytes fill one block, so the padding adds a second and 16 bytes come back; a
    // failure gives another value and counts as no strong RC2.
    return Rc2Crypt(key, true, block, 8, block, sizeof(block)) == 16;
}

// Opens the side's container and fills its record; returns the capability word that the
// following side starts from.
std::uint32_t OpenSide(CryptState &crypt, const KeySetupEnv &env, const Side &side, unsigned flags,
                       std::uint32_t cap) {
    KeyRecord &rec = crypt.pubKey[side.index];
    std::shared_ptr<void> &handle = crypt.hCsp[side.index];
    std::string path = ContainerPath(env.keyDir, side.container, env.user.c_str());
    // The handle comes from an earlier attempt, so the flag deletes nothing on a fresh CryptState.
    // A side whose record is filled keeps its file, and recreating one broken pair leaves the
    // other alone.
    if ((flags & SETUP_RECREATE) && handle && !rec.HasKey()) {
        handle.reset();
        if (!DestroyContainer(path))
            Report(flags, side.destroyTitle);
    }
    if (!OpenKeyFolder(env.keyDir)) {
        rec.Clear();
        if (side.openTitle)
            Report(flags, side.openTitle);
        return cap;
    }
    auto provider = std::make_shared<CryptProvider>();
    provider->path = path;
    provider->bits = side.bits;
    provider->enhanced = side.enhanced;
    provider->pair = GetOrCreatePair(path, side.bits);
    // Stored even when the pair is null: OpenWithoutKey and the SETUP_RECREATE branch recognise a
    // broken container by a handle without a key.
    handle = provider;

    unsigned char blob[BLOB_BUF];
    // A null pair gives length 0 and so shares the path of a failed export.
    int len = provider->pair ? ExportPublicKeyBlob(provider->pair.get(), blob, sizeof(blob)) : 0;
    if (len <= 0) {
        rec.Clear();
        Report(flags, side.exportTitle);
        return cap;
    }
    // Only the 1024-bit side raises the word: 0x25453 with strong RC2, 0x21413 without. If that
    // side fails earlier, the 512-bit side is stored with the 0x1011 that SetupKeys passed in.
    if (side.enhanced)
        cap = StrongRc2Works() ? CAP_OWN_STRONG : CAP_OWN_1024;
    StoreOwnKey(&rec, blob, len, cap);
    return cap;
}

// The public key from the record, the private half from the container.
bool RecordAndPair(const CryptState &crypt, int side, PkeyPtr *pub, EVP_PKEY **pair) {
    // The public key is rebuilt from the record, not taken from the pair, so the tests cover the
    // very bytes that peers are given. True can come with a null *pair; callers must check it.
    unsigned char blob[BLOB_BUF];
    int len = 0;
    CryptProvider *provider = GetProvider(crypt, side);
    if (!provider || !MakePublicKeyBlob(crypt.pubKey[side], blob, sizeof(blob), &len))
        return false;
    *pub = ImportPublicKeyBlob(blob, len);
    *pair = provider->pair.get();
    return *pub != nullptr;
}

// Wraps 16 bytes with the public key and unwraps them with the pair.
bool Test1024(const CryptState &crypt, unsigned flags) {
    PkeyPtr pub;
    EVP_PKEY *pair = nullptr;
    if (!RecordAndPair(crypt, KEY_1024, &pub, &pair)) {
        Report(flags, "CryptImportKey test1024");
        return false;
    }
    unsigned char plain[16], wrapped[BLOB_BUF], back[BLOB_BUF];
    if (!GenRandom(plain, sizeof(plain)) ||
        RsaWrap(pub.get(), plain, sizeof(plain), wrapped, sizeof(wrapped)) < 0) {
        Report(flags, "CryptEncrypt test1024");
        return false;
    }
    if (!pair) {
        Report(flags, "CryptGetUserKey test1024");
        return false;
    }
    // An RSA ciphertext is as long as the modulus, so the record's key length is also the length
    // of wrapped.
    int n = RsaUnwrap(pair, wrapped, crypt.pubKey[KEY_1024].KeyLen(), back, sizeof(back));
    // The length is compared first, since a shorter result would leave part of back unset for
    // memcmp.
    if (n != int(sizeof(plain)) || std::memcmp(back, plain, sizeof(plain)) != 0) {
        Report(flags, "CryptDecrypt test1024");
        return false;
    }
    return true;
}

// A message key of the 512-bit side, wrapped and unwrapped, encrypts and decrypts 512 bytes.
bool Test512(const CryptState &crypt, unsigned flags) {
    PkeyPtr pub;
    EVP_PKEY *pair = nullptr;
    if (!RecordAndPair(crypt, KEY_512, &pub, &pair)) {
        Report(flags, "CryptImportKey test512");
        return false;
    }
    Rc2Key key, back;
    if (!GenRc2Key(false, &key)) {
        Report(flags, "CryptGenKey test512");
        return false;
    }
    unsigned char wrapped[BLOB_BUF], unwrapped[BLOB_BUF];
    int wrappedLen = RsaWrap(pub.get(), key.bytes, Rc2WrappedLen(false), wrapped, sizeof(wrapped));
    if (wrappedLen < 0) {
        Report(flags, "CryptExportKey test512");
        return false;
    }
    unsigned char plain[512] = {}, data[1024];
    // 512 bytes are whole blocks, so the padding brings n to 520, well within data.
    int n = Rc2Crypt(key, true, plain, sizeof(plain), data, sizeof(data));
    if (n < 0) {
        Report(flags, "CryptEncrypt test512");
        return false;
    }
    // Decryption uses back, rebuilt from the unwrapped bytes alone, which shows that the part that
    // travels is enough to recover the message key. A missing pair becomes -1 and is reported as a
    // decryption failure.
    int keyLen = pair ? RsaUnwrap(pair, wrapped, wrappedLen, unwrapped, sizeof(unwrapped)) : -1;
    if (keyLen < 0 || !Rc2KeyFromWrapped(false, unwrapped, keyLen, &back) ||
        Rc2Crypt(back, false, data, n, data, sizeof(data)) != int(sizeof(plain)) ||
        std::memcmp(data, plain, sizeof(plain)) != 0) {
        Report(flags, "CryptDecrypt test512");
        return false;
    }
    return true;
}

bool OpenWithoutKey(const CryptState &crypt) {
    for (int i = 0; i < MAX_KEY; i++) {
        if (crypt.hCsp[i] && !crypt.pubKey[i].HasKey())
            return true;
    }
    return false;
}
} // namespace

CryptProvider *GetProvider(const CryptState &crypt, int side) {
    // The cast from void relies on OpenSide, which puts nothing but a CryptProvider into hCsp.
    return static_cast<CryptProvider *>(crypt.hCsp[side].get());
}

bool HasOwnKey(const CryptState &crypt) {
    return crypt.pubKey[KEY_1024].HasKey() || crypt.pubKey[KEY_512].HasKey();
}

bool SetupKeys(CryptState &crypt, const KeySetupEnv &env, unsigned flags) {
    std::uint32_t cap = OpenSide(crypt, env, SIDE_1024, flags, CAP_OWN_BASE);
    OpenSide(crypt, env, SIDE_512, flags, cap);
    crypt.capa = cap;
    // A pair that fails its test is dropped for this run; the other one still serves.
    if (crypt.pubKey[KEY_1024].HasKey() && !Test1024(crypt, flags))
        crypt.pubKey[KEY_1024].Clear();
    if (crypt.pubKey[KEY_512].HasKey() && !Test512(crypt, flags))
        crypt.pubKey[KEY_512].Clear();
    return HasOwnKey(crypt);
}

PreparedKeys PrepareKeys(const KeySetupEnv &env) {
    PreparedKeys first;
    first.libReady = CryptLibCtx() != nullptr;
    // errno belongs to the thread that runs this, so it is saved here for InitCrypt to restore
    // before reporting.
    first.libErrno = errno;
    if (first.libReady)
        SetupKeys(first.state, env, 0);
    return first;
}

bool InitCrypt(CryptState &crypt, const KeySetupEnv &env) {
    return InitCrypt(crypt, env, PrepareKeys(env));
}

bool InitCrypt(CryptState &crypt, const KeySetupEnv &env, PreparedKeys first) {
    for (auto &handle : crypt.hCsp)
        handle.reset();
    if (!first.libReady) { // without the legacy provider there is no RC2
        errno = first.libErrno;
        ShowLastError("OSSL_PROVIDER_load");
        return false;
    }
    crypt = std::move(first.state);
    int retry = 0;
    // If a side stays broken, SetupKeys runs with retry 1 to 5, the fifth time with reports, and
    // the next check raises retry to 6 and ends the loop. If the fifth run succeeds, the counter
    // is not touched again and stays 5, so retry > MAX_RETRY below means that every retry failed.
    while (OpenWithoutKey(crypt) && ++retry <= MAX_RETRY) {
        for (auto &handle : crypt.hCsp)
            handle.reset();
        if (env.sleep)
            env.sleep(RETRY_MSEC);
        SetupKeys(crypt, env, retry == MAX_RETRY ? unsigned(SETUP_REPORT) : 0u);
    }
    // The question also comes up when one pair works and the other is still broken. Declining it
    // then still returns true, with the working pair in use.
    if (!HasOwnKey(crypt) || retry > MAX_RETRY) {
        if (MessageBoxU8(nullptr, "RSA 失效。是否建立新的 RSA 键？", "提示", MB_OKCANCEL) == IDOK)
            SetupKeys(crypt, env, SETUP_RECREATE | SETUP_REPORT);
    }
    return HasOwnKey(crypt);
}

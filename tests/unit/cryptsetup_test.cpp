// The key store and the key set-up: first start, restart, damaged containers, the retries
// and the question that recreates keys.
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "../support/cryptkeys.h"
#include "crypto/capa.h"
#include "crypto/cryptsetup.h"
#include "crypto/keystore.h"
#include "crypto/rsakey.h"
#include "platform/msgbox.h"
#include "util/hexutil.h"

namespace {
namespace fs = std::filesystem;

std::string ModulusText(const KeyRecord &rec) {
    std::string hex(std::size_t(2 * rec.KeyLen() + 1), '\0');
    BytesToHexReversed(rec.key.data(), rec.KeyLen(), hex.data());
    hex.resize(2 * std::size_t(rec.KeyLen()));
    return hex;
}

std::string FixtureModulus(const char *name) {
    std::string text = ReadFile(CryptFixture(name));
    return text.substr(0, text.find('\n'));
}

unsigned Mode(const fs::path &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// Records the boxes and answers the question as told.
class CryptSetupTest : public testing::Test {
protected:
    void SetUp() override {
        SetMessageBoxTestHandler(
            [this](HWND, std::string_view text, std::string_view caption, unsigned type) {
                boxes.push_back(std::string(text) + "|" + std::string(caption));
                return (type & MB_BUTTONMASK) == MB_OKCANCEL ? answer : IDOK;
            });
        env = KeySetupEnv{(temp.Path() / "Brennick" / "keys").string(), "li",
                          [this](int ms) { slept.push_back(ms); }};
    }
    void TearDown() override { SetMessageBoxTestHandler({}); }
    std::string Container(const char *name) const { return ContainerPath(env.keyDir, name, "li"); }
    void Damage(const char *name) {
        ASSERT_TRUE(OpenKeyFolder(env.keyDir));
        std::ofstream(Container(name)) << "-----BEGIN PRIVATE KEY-----\nnot a key\n";
    }

    TempDir temp{"quill-cryptsetup"};
    KeySetupEnv env;
    CryptState crypt;
    std::vector<std::string> boxes;
    std::vector<int> slept;
    int answer = IDOK;
};

TEST_F(CryptSetupTest, FirstStartMakesBothPairsAndRestartLoadsThem) {
    ASSERT_TRUE(InitCrypt(crypt, env));
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(slept.empty());
    EXPECT_EQ(Mode(env.keyDir), 0700u);
    EXPECT_EQ(Container("quill.rsa1024"), env.keyDir + "/quill.rsa1024.li.pem");
    EXPECT_EQ(Mode(Container("quill.rsa1024")), 0600u);
    EXPECT_EQ(Mode(Container("quill.rsa512")), 0600u);
    const KeyRecord &k1024 = crypt.pubKey[KEY_1024], &k512 = crypt.pubKey[KEY_512];
    EXPECT_EQ(k1024.KeyLen(), 128);
    EXPECT_EQ(k512.KeyLen(), 64);
    EXPECT_EQ(k1024.exponent, 0x10001u);
    EXPECT_EQ(k1024.capa, CAP_OWN_STRONG);
    EXPECT_EQ(k512.capa, CAP_OWN_STRONG) << "the 512-bit record keeps the word of the 1024 step";
    EXPECT_EQ(CAP_OWN_STRONG, 0x25453u);
    EXPECT_TRUE(HasOwnKey(crypt));

    CryptState again;
    ASSERT_TRUE(InitCrypt(again, env));
    EXPECT_EQ(again.pubKey[KEY_1024].key, k1024.key) << "a restart keeps the public key";
    EXPECT_EQ(again.pubKey[KEY_512].key, k512.key);
}

TEST_F(CryptSetupTest, StoredPairsGiveTheirPublicKeys) {
    FixtureKeys keys;
    EXPECT_EQ(ModulusText(keys.crypt.pubKey[KEY_1024]), FixtureModulus("key1024.modulus"));
    EXPECT_EQ(ModulusText(keys.crypt.pubKey[KEY_512]), FixtureModulus("key512.modulus"));
}

TEST_F(CryptSetupTest, DamagedKeyIsRetriedThenRecreatedOnOk) {
    Damage("quill.rsa1024");
    ASSERT_TRUE(InitCrypt(crypt, env));
    EXPECT_EQ(slept, std::vector<int>(5, 1000));
    // Only the fifth retry reports, then the question comes.
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "CryptExportKey error = 4a|提示");
    EXPECT_EQ(boxes[1], "RSA 失效。是否建立新的 RSA 键？|提示");
    EXPECT_EQ(crypt.pubKey[KEY_1024].KeyLen(), 128) << "recreated";
    EXPECT_EQ(crypt.pubKey[KEY_1024].capa, CAP_OWN_STRONG);
    CryptState again;
    ASSERT_TRUE(SetupKeys(again, env, 0));
    EXPECT_EQ(again.pubKey[KEY_1024].key, crypt.pubKey[KEY_1024].key) << "and stored";
}

TEST_F(CryptSetupTest, DamagedKeyKeptOnCancelLeavesTheOtherPair) {
    Damage("quill.rsa1024");
    answer = IDCANCEL;
    ASSERT_TRUE(InitCrypt(crypt, env));
    EXPECT_FALSE(crypt.pubKey[KEY_1024].HasKey());
    EXPECT_EQ(crypt.pubKey[KEY_512].KeyLen(), 64);
    EXPECT_EQ(crypt.pubKey[KEY_512].capa, CAP_OWN_BASE);
    EXPECT_EQ(ReadFile(Container("quill.rsa1024")).substr(0, 5), "-----") << "left as it was";
}

TEST_F(CryptSetupTest, KeyOfTheWrongSizeCountsAsDamaged) {
    ASSERT_TRUE(OpenKeyFolder(env.keyDir));
    fs::copy_file(CryptFixture("key1024.pem"), Container("quill.rsa512"));
    answer = IDCANCEL;
    ASSERT_TRUE(InitCrypt(crypt, env));
    EXPECT_FALSE(crypt.pubKey[KEY_512].HasKey());
    EXPECT_EQ(boxes.back(), "RSA 失效。是否建立新的 RSA 键？|提示");
}

TEST_F(CryptSetupTest, NoUsableFolderMeansNoKeys) {
    // A folder open to others is not used for private keys.
    fs::create_directories(env.keyDir);
    fs::permissions(env.keyDir, fs::perms(0755));
    ASSERT_FALSE(InitCrypt(crypt, env));
    EXPECT_TRUE(slept.empty()) << "no container opened, nothing to retry";
    EXPECT_FALSE(HasOwnKey(crypt));
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0], "RSA 失效。是否建立新的 RSA 键？|提示");
    EXPECT_EQ(boxes[1].substr(0, 29), "CryptAcquireContext512 error ") << boxes[1];
    EXPECT_FALSE(fs::exists(Container("quill.rsa1024")));
}

TEST(KeyStore, ContainerNamesStayInTheFolder) {
    EXPECT_EQ(ContainerPath("/k", "quill.rsa512", "li"), "/k/quill.rsa512.li.pem");
    EXPECT_EQ(ContainerPath("/k", "quill.rsa512", "../x/y"), "/k/quill.rsa512...%2Fx%2Fy.pem");
    EXPECT_EQ(ContainerPath("/k", "quill.rsa512", "\xC0\xEE"), "/k/quill.rsa512.%C0%EE.pem");
}

TEST(KeyStore, StartsAtTheSameTimeEndWithOneStoredPair) {
    TempDir temp{"quill-keystore"};
    std::string path = temp.Path().string() + "/quill.rsa512.li.pem";
    PkeyPtr a, b;
    std::thread other([&] { b = GetOrCreatePair(path, 512); });
    a = GetOrCreatePair(path, 512);
    other.join();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(EVP_PKEY_eq(a.get(), b.get()), 1) << "the later start loads what the first stored";
}

TEST(KeyStore, APipeAtTheKeyPathIsRefusedWithoutWaiting) {
    TempDir temp{"quill-keystore"};
    std::string path = temp.Path().string() + "/quill.rsa512.li.pem";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    alarm(30); // a blocking open would hold the test: end it instead
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetOrCreatePair(path, 512), nullptr);
    std::string said = testing::internal::GetCapturedStderr();
    alarm(0);
    EXPECT_NE(said.find(path + " is not a regular file"), std::string::npos) << said;
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "left as it was";
}

TEST(KeyBlob, LayoutAndSizeCheck) {
    KeyRecord rec;
    rec.key = {0x11, 0x22, 0x33, 0x44};
    rec.exponent = 0x10001;
    unsigned char blob[24];
    int len = 0;
    ASSERT_TRUE(MakePublicKeyBlob(rec, blob, sizeof(blob), &len));
    EXPECT_EQ(len, 24);
    char hex[49];
    BytesToHex(blob, len, hex);
    EXPECT_STREQ(hex, "06020000"
                      "00A40000"
                      "52534131"
                      "20000000"
                      "01000100"
                      "11223344");
    EXPECT_FALSE(MakePublicKeyBlob(rec, blob, 23, &len));
    EXPECT_EQ(len, 24);

    KeyRecord own;
    StoreOwnKey(&own, blob, 24, 0x1011);
    EXPECT_EQ(own.key, rec.key);
    EXPECT_EQ(own.exponent, 0x10001u);
    EXPECT_EQ(own.capa, 0x1011u);
}

} // namespace

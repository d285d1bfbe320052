#pragma once
// The settings store behind TRegist: the key tree of one application key in memory and
// its text file ($XDG_CONFIG_HOME/<company>/<app>.reg, a registry export look-alike).
// Names and texts are wire bytes in memory and UTF-8 in the file.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

enum : uint32_t { REG_NONE = 0, REG_SZ = 1, REG_DWORD = 4 };

// Limits of what the store holds; longer names, deeper keys and bigger files in a damaged
// file are skipped (or cut, for the file) instead of loaded.
constexpr size_t MAX_REG_KEYNAME = 255;
constexpr size_t MAX_REG_VALUENAME = 16383;
constexpr size_t MAX_REG_DATA = 1024 * 1024;
constexpr size_t MAX_REG_SECTIONDEPTH = 32;
constexpr size_t MAX_REG_FILE = 8 * 1024 * 1024;

struct RegValue {
    std::string name; // empty: the key's default value ("@")
    uint32_t type = REG_SZ;
    std::string text; // REG_SZ, without terminator
    uint32_t dword = 0;

    bool operator==(const RegValue &) const = default;
};

// Key and value names compare like the registry's: ASCII letters ignore case (never the
// second byte of a double-byte character).
std::string FoldRegName(std::string_view name);

// One key: subkeys and values in insertion order, which enumeration by index follows.
class RegKey {
public:
    explicit RegKey(std::string name) : name_(std::move(name)) {}

    const std::string &Name() const { return name_; }

    RegKey *Find(std::string_view name) const;
    RegKey *Create(std::string_view name); // finds or appends
    bool Remove(std::string_view name);    // with everything below it
    size_t KeyCount() const { return keys_.size(); }
    const RegKey &KeyAt(size_t i) const { return *keys_[i]; }

    const RegValue *FindValue(std::string_view name) const;
    void SetValue(RegValue value); // replaces in place or appends
    bool RemoveValue(std::string_view name);
    const std::vector<RegValue> &Values() const { return values_; }

private:
    std::string name_;
    std::vector<std::unique_ptr<RegKey>> keys_;
    std::unordered_map<std::string, RegKey *> keyIndex_; // by folded name
    std::vector<RegValue> values_;
    std::unordered_map<std::string, size_t> valueIndex_; // by folded name: a file may hold
                                                         // hundreds of thousands of values
};

// Key names from the application key down.
using RegPath = std::vector<std::string>;
RegKey *ResolveRegPath(RegKey &root, const RegPath &path);

// The text format. Parsing skips whatever it cannot read and never fails.
std::unique_ptr<RegKey> ParseRegText(std::string_view text, std::string_view rootName);
std::string FormatRegText(const RegKey &root);

// The folder of a company's files: $XDG_CONFIG_HOME/<company>, default ~/.config/<company>.
// Empty when no home folder is known.
std::string RegStoreDir(std::string_view company);

// One application file, loaded once. Changes are applied in memory and recorded; Save
// re-reads the file under a lock on its folder and replays them onto what is there now,
// so that two programs sharing the file keep each other's changes.
class RegFile {
public:
    RegFile(std::string dir, const std::string &fileName, std::string rootName);

    bool Exists() const { return exists_; } // the file was there when loaded
    RegKey &Root() { return *root_; }

    RegKey *CreateKey(const RegPath &path);
    bool SetValue(const RegPath &path, const RegValue &value);
    bool RemoveValue(const RegPath &path, std::string_view name);
    bool RemoveKey(const RegPath &path); // path of the key itself

    [[nodiscard]] bool Save();

private:
    struct Change {
        enum Kind { CREATE_KEY, SET_VALUE, REMOVE_VALUE, REMOVE_KEY } kind;
        RegPath path;
        RegValue value; // SET_VALUE; REMOVE_VALUE uses value.name
    };
    static void Apply(RegKey &root, const Change &change);
    void RemoveLeftovers();
    std::unique_ptr<RegKey> ReadTree();

    std::string dir_;
    std::string path_;
    std::string rootName_;
    std::unique_ptr<RegKey> root_;
    bool exists_ = false;
    bool refused_ = false; // something that is not a regular file is at path_
    std::vector<Change> changes_;
};

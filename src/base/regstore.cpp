#include "base/regstore.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomicfile.h"
#include "platform/codepage.h"
#include "platform/plainfile.h"
#include "platform/runtimedir.h"

// ---- names and keys ----

std::string FoldRegName(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); i++) {
        unsigned char c = static_cast<unsigned char>(out[i]);
        if (c >= 0x81)
            i++; // lead byte: the next byte belongs to the same character
        else if (c >= 'A' && c <= 'Z')
            out[i] = char(c - 'A' + 'a');
    }
    return out;
}

RegKey *RegKey::Find(std::string_view name) const {
    auto it = keyIndex_.find(FoldRegName(name));
    return it == keyIndex_.end() ? nullptr : it->second;
}

RegKey *RegKey::Create(std::string_view name) {
    if (RegKey *key = Find(name))
        return key;
    keys_.push_back(std::make_unique<RegKey>(std::string(name)));
    keyIndex_[FoldRegName(name)] = keys_.back().get();
    return keys_.back().get();
}

bool RegKey::Remove(std::string_view name) {
    RegKey *key = Find(name);
    if (!key)
        return false;
    keyIndex_.erase(FoldRegName(name));
    std::erase_if(keys_, [key](const std::unique_ptr<RegKey> &k) { return k.get() == key; });
    return true;
}

const RegValue *RegKey::FindValue(std::string_view name) const {
    auto it = valueIndex_.find(FoldRegName(name));
    return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void RegKey::SetValue(RegValue value) {
    auto [it, added] = valueIndex_.try_emplace(FoldRegName(value.name), values_.size());
    if (added) {
        values_.push_back(std::move(value));
        return;
    }
    RegValue &old = values_[it->second];
    std::string name = std::move(old.name); // keeps the first spelling
    old = std::move(value);
    old.name = std::move(name);
}

bool RegKey::RemoveValue(std::string_view name) {
    auto it = valueIndex_.find(FoldRegName(name));
    if (it == valueIndex_.end())
        return false;
    size_t pos = it->second;
    valueIndex_.erase(it);
    values_.erase(values_.begin() + std::ptrdiff_t(pos));
    for (auto &entry : valueIndex_)
        if (entry.second > pos)
            entry.second--;
    return true;
}

RegKey *ResolveRegPath(RegKey &root, const RegPath &path) {
    RegKey *key = &root;
    for (const std::string &name : path)
        if (!(key = key->Find(name)))
            return nullptr;
    return key;
}

// ---- the text format ----

namespace {

bool IsHex(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

int HexValue(char c) {
    return c <= '9' ? c - '0' : (std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
}

// Wire text as UTF-8 for the file. Bytes that do not decode and control characters
// become escapes (mark '\\': \xNN inside quotes, '%': %NN in section names, where '%' and
// the separator '\\' are escaped too); the
// characters in special need a backslash before them.
void AppendEscaped(std::string &out, std::string_view wire, char mark, std::string_view special) {
    auto escapeByte = [&](unsigned char byte) {
        char buf[8];
        snprintf(buf, sizeof(buf), mark == '%' ? "%%%02X" : "\\x%02X", byte);
        out += buf;
    };
    DecodeWire(
        wire,
        [&](std::string_view utf8) {
            for (char c : utf8) {
                unsigned char u = static_cast<unsigned char>(c);
                if (u < 0x20 || u == 0x7F || (mark == '%' && (c == '%' || c == '\\')))
                    escapeByte(u);
                else if (special.find(c) != std::string_view::npos)
                    out += '\\', out += c;
                else
                    out += c;
            }
        },
        escapeByte);
}

// The reverse: UTF-8 with escapes into wire bytes. Bytes that are not UTF-8 (a file
// saved in another code page) are taken as they are.
class WireBuilder {
public:
    void Add(char c) { pending_ += c; }
    void AddByte(unsigned char byte) {
        Flush();
        out_ += char(byte);
    }
    std::string Take() {
        Flush();
        return std::move(out_);
    }

private:
    void Flush() {
        EncodeUtf8(
            pending_, [&](std::string_view wire) { out_ += wire; },
            [&](unsigned char byte) { out_ += char(byte); });
        pending_.clear();
    }
    std::string pending_;
    std::string out_;
};

// A quoted string starting at line[pos] == '"'; pos ends after the closing quote.
bool ParseQuoted(std::string_view line, size_t &pos, std::string *out) {
    WireBuilder wire;
    for (pos++; pos < line.size(); pos++) {
        char c = line[pos];
        if (c == '"') {
            pos++;
            *out = wire.Take();
            return true;
        }
        if (c == '\\' && pos + 1 < line.size()) {
            char next = line[pos + 1];
            if (next == '\\' || next == '"') {
                wire.Add(next);
                pos++;
                continue;
            }
            if (next == 'x' && pos + 3 < line.size() && IsHex(line[pos + 2]) &&
                IsHex(line[pos + 3])) {
                wire.AddByte(static_cast<unsigned char>(HexValue(line[pos + 2]) * 16 +
                                                        HexValue(line[pos + 3])));
                pos += 3;
                continue;
            }
            // Any other backslash is kept: hand-written paths like C:\temp survive.
        }
        wire.Add(c);
    }
    return false;
}

std::string ParseSectionName(std::string_view text) {
    WireBuilder wire;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '%' && i + 2 < text.size() && IsHex(text[i + 1]) && IsHex(text[i + 2])) {
            wire.AddByte(
                static_cast<unsigned char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            wire.Add(text[i]);
        }
    }
    return wire.Take();
}

bool OnlySpaceFrom(std::string_view line, size_t pos) {
    return line.find_first_not_of(" \t", pos) == std::string_view::npos;
}

// "[root\a\b]": the key it names, created on the way; null when the line is not one.
RegKey *ParseSection(std::string_view line, RegKey &root) {
    size_t close = line.rfind(']');
    if (close == std::string_view::npos || close < 2)
        return nullptr;
    std::string_view inner = line.substr(1, close - 1);
    RegPath path;
    for (size_t start = 0;;) {
        size_t sep = inner.find('\\', start);
        std::string name = ParseSectionName(inner.substr(start, sep - start));
        if (name.empty() || name.size() > MAX_REG_KEYNAME || path.size() >= MAX_REG_SECTIONDEPTH)
            return nullptr;
        path.push_back(std::move(name));
        if (sep == std::string_view::npos)
            break;
        start = sep + 1;
    }
    if (FoldRegName(path[0]) != FoldRegName(root.Name()))
        return nullptr; // another key's section
    RegKey *key = &root;
    for (size_t i = 1; i < path.size(); i++)
        key = key->Create(path[i]);
    return key;
}

// "name"="text", "name"=dword:0000002a, @=... ; false when the line is not one.
bool ParseValue(std::string_view line, RegValue *value) {
    size_t pos = 0;
    if (line[0] == '@')
        pos = 1;
    else if (!ParseQuoted(line, pos, &value->name) || value->name.empty() ||
             value->name.size() > MAX_REG_VALUENAME)
        return false;
    pos = line.find_first_not_of(" \t", pos);
    if (pos == std::string_view::npos || line[pos] != '=')
        return false;
    pos = line.find_first_not_of(" \t", pos + 1);
    if (pos == std::string_view::npos)
        return false;
    if (line[pos] == '"') {
        value->type = REG_SZ;
        return ParseQuoted(line, pos, &value->text) && value->text.size() <= MAX_REG_DATA &&
               OnlySpaceFrom(line, pos);
    }
    constexpr std::string_view DWORD_TAG = "dword:";
    if (line.size() - pos < DWORD_TAG.size() ||
        FoldRegName(line.substr(pos, DWORD_TAG.size())) != DWORD_TAG)
        return false; // a type the store does not know
    pos += DWORD_TAG.size();
    size_t digits = 0;
    uint32_t number = 0;
    for (; pos < line.size() && IsHex(line[pos]); pos++, digits++)
        number = number * 16 + uint32_t(HexValue(line[pos]));
    if (digits == 0 || digits > 8 || !OnlySpaceFrom(line, pos))
        return false;
    value->type = REG_DWORD;
    value->dword = number;
    return true;
}

void FormatKey(std::string &out, const RegKey &key, std::string &sectionPath) {
    size_t mark = sectionPath.size();
    if (!sectionPath.empty())
        sectionPath += '\\';
    AppendEscaped(sectionPath, key.Name(), '%', "");
    out += "\n[" + sectionPath + "]\n";
    for (const RegValue &v : key.Values()) {
        if (v.name.empty()) {
            out += '@';
        } else {
            out += '"';
            AppendEscaped(out, v.name, '\\', "\\\"");
            out += '"';
        }
        out += '=';
        if (v.type == REG_DWORD) {
            char buf[16];
            snprintf(buf, sizeof(buf), "dword:%08x", v.dword);
            out += buf;
        } else {
            out += '"';
            AppendEscaped(out, v.text, '\\', "\\\"");
            out += '"';
        }
        out += '\n';
    }
    for (size_t i = 0; i < key.KeyCount(); i++)
        FormatKey(out, key.KeyAt(i), sectionPath);
    sectionPath.resize(mark);
}

} // namespace

std::unique_ptr<RegKey> ParseRegText(std::string_view text, std::string_view rootName) {
    auto root = std::make_unique<RegKey>(std::string(rootName));
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    RegKey *current = nullptr; // values before any section, or in a skipped one, are dropped
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos)
            continue;
        line.remove_prefix(first);
        RegValue value;
        if (line[0] == '[')
            current = ParseSection(line, *root);
        else if (current && (line[0] == '"' || line[0] == '@') && ParseValue(line, &value))
            current->SetValue(std::move(value));
    }
    return root;
}

std::string FormatRegText(const RegKey &root) {
    std::string out = "REGEDIT4\n";
    std::string sectionPath;
    FormatKey(out, root, sectionPath);
    return out;
}

// ---- the files ----

std::string RegStoreDir(std::string_view company) {
    std::string base = XdgBaseDir("XDG_CONFIG_HOME", ".config");
    if (base.empty())
        return {};
    return base + "/" + WireToUtf8(company);
}

RegFile::RegFile(std::string dir, const std::string &fileName, std::string rootName)
    : dir_(std::move(dir)), path_(dir_ + "/" + fileName), rootName_(std::move(rootName)) {
    RemoveLeftovers();
    root_ = ReadTree();
}

// A save killed before its rename leaves a temporary copy of the whole file; opening it
// clears them, under the lock that saves hold while their temporary file lives.
void RegFile::RemoveLeftovers() {
    FolderLock lock(dir_);
    if (lock.Held())
        RemoveAtomicLeftovers(path_);
}

std::unique_ptr<RegKey> RegFile::ReadTree() {
    std::string text;
    // A pipe here would hold start-up for good, a link would be replaced by the next save.
    int fd = OpenPlainFile(path_, O_RDONLY);
    refused_ = fd < 0 && errno != ENOENT;
    if (refused_)
        NotePlainFileRefused("settings", path_, errno);
    struct stat st;
    exists_ = fd >= 0;
    if (fd >= 0 && fstat(fd, &st) == 0) {
        text.resize(std::min<size_t>(size_t(st.st_size), MAX_REG_FILE));
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = read(fd, text.data() + got, text.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        text.resize(got);
    }
    if (fd >= 0)
        close(fd);
    return ParseRegText(text, rootName_);
}

void RegFile::Apply(RegKey &root, const Change &change) {
    RegKey *key = &root;
    if (change.kind == Change::REMOVE_KEY) {
        RegPath parent(change.path.begin(), change.path.end() - 1);
        if ((key = ResolveRegPath(root, parent)))
            key->Remove(change.path.back());
        return;
    }
    if (change.kind == Change::REMOVE_VALUE) {
        if ((key = ResolveRegPath(root, change.path)))
            key->RemoveValue(change.value.name);
        return;
    }
    for (const std::string &name : change.path)
        key = key->Create(name);
    if (change.kind == Change::SET_VALUE)
        key->SetValue(change.value);
}

RegKey *RegFile::CreateKey(const RegPath &path) {
    if (RegKey *key = ResolveRegPath(*root_, path))
        return key;
    Change change{Change::CREATE_KEY, path, {}};
    Apply(*root_, change);
    changes_.push_back(std::move(change));
    return ResolveRegPath(*root_, path);
}

bool RegFile::SetValue(const RegPath &path, const RegValue &value) {
    RegKey *key = ResolveRegPath(*root_, path);
    if (!key)
        return false;
    const RegValue *old = key->FindValue(value.name);
    if (old && old->type == value.type && old->text == value.text && old->dword == value.dword)
        return true; // nothing to write
    Change change{Change::SET_VALUE, path, value};
    Apply(*root_, change);
    changes_.push_back(std::move(change));
    return true;
}

bool RegFile::RemoveValue(const RegPath &path, std::string_view name) {
    RegKey *key = ResolveRegPath(*root_, path);
    if (!key || !key->FindValue(name))
        return false;
    Change change{Change::REMOVE_VALUE, path, {}};
    change.value.name = name;
    Apply(*root_, change);
    changes_.push_back(std::move(change));
    return true;
}

bool RegFile::RemoveKey(const RegPath &path) {
    if (path.empty() || !ResolveRegPath(*root_, path))
        return false;
    Change change{Change::REMOVE_KEY, path, {}};
    Apply(*root_, change);
    changes_.push_back(std::move(change));
    return true;
}

bool RegFile::Save() {
    if (changes_.empty())
        return true;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(dir_).parent_path(), ec);
    if (mkdir(dir_.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    // Read-merge-write under an exclusive lock on the folder: saves of one file (or of
    // several) by several programs happen one after the other and each starts from what
    // the previous one wrote. The folder is locked rather than the file because the
    // file is replaced by rename.
    FolderLock lock(dir_);
    if (!lock.Held())
        return false;
    std::unique_ptr<RegKey> merged = ReadTree();
    for (const Change &change : changes_)
        Apply(*merged, change);
    std::string text = FormatRegText(*merged);
    // What is written must read back whole: the reader stops at MAX_REG_FILE. The old
    // file stays, and so does whatever is not a file.
    bool ok = !refused_ && text.size() <= MAX_REG_FILE;
    if (!refused_ && !ok)
        std::fprintf(stderr,
                     "quill: settings file %s would grow to %zu bytes, over %zu: not saved\n",
                     path_.c_str(), text.size(), MAX_REG_FILE);
    ok = ok && WriteFileAtomic(path_, text, 0600);
    if (ok) {
        root_ = std::move(merged);
        exists_ = true;
        changes_.clear();
    }
    return ok;
}

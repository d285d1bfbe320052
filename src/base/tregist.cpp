#include "base/tregist.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "platform/codepage.h"

namespace {

constexpr int APP_PATH_SIZE = 100;
constexpr int SUBKEY_DEFAULT_SIZE = 100;
constexpr std::string_view REG_SUFFIX = ".reg";

// Company and application names become a folder and a file name.
bool IsSafeFileName(const std::string &name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name[0] != '.';
}

std::string AppFileName(const std::string &app) {
    return WireToUtf8(app) + std::string(REG_SUFFIX);
}

bool CopyName(const std::string &name, char *buf, int size) {
    if (size <= 0 || name.size() >= size_t(size))
        return false; // a cut name would name another key
    memcpy(buf, name.c_str(), name.size() + 1);
    return true;
}

// Like the C library's atoi, without its undefined overflow.
void CopyText(const std::string &text, char *buf, int size) {
    size_t len = std::min(text.size(), size_t(size) - 1);
    memcpy(buf, text.data(), len);
    buf[len] = 0;
}

int ParseDecimal(const char *text) {
    long long v = strtoll(text, nullptr, 10);
    return int(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

TRegist::TRegist(const char *company, const char *appName) {
    SelectApp(company, appName);
}

TRegist::~TRegist() {
    while (depth_ > 0)
        (void)PopKey();
}

void TRegist::SelectApp(const char *company, const char *appName) {
    while (depth_ > 0)
        (void)PopKey();
    char path[APP_PATH_SIZE];
    int len = snprintf(path, sizeof(path), "software\\%s", company ? company : "");
    if (appName && *appName && len >= 0 && len < APP_PATH_SIZE)
        snprintf(path + len, sizeof(path) - size_t(len), "\\%s", appName);
    PushKey(path, true);
}

bool TRegist::MakeChildPath(const char *subKey, KeyPath *path) const {
    if (depth_ > 0)
        *path = keys_[depth_ - 1];
    std::string_view rest = subKey ? subKey : "";
    while (!rest.empty()) {
        size_t sep = rest.find('\\');
        std::string name(rest.substr(0, sep));
        if (name.empty() || name.size() > MAX_REG_KEYNAME)
            return false;
        path->push_back(std::move(name));
        rest = sep == std::string_view::npos ? std::string_view() : rest.substr(sep + 1);
        if (sep != std::string_view::npos && rest.empty())
            return false;
    }
    if (path->empty() || FoldRegName((*path)[0]) != "software")
        return false;
    if (path->size() >= LEVEL_COMPANY && !IsSafeFileName((*path)[LEVEL_COMPANY - 1]))
        return false;
    return path->size() < LEVEL_APP || IsSafeFileName((*path)[LEVEL_APP - 1]);
}

bool TRegist::PushKey(const char *subKey, bool create) {
    KeyPath path;
    if (depth_ >= MAX_KEYARRAY || !subKey || !*subKey || !MakeChildPath(subKey, &path))
        return false;
    if (path.size() == LEVEL_COMPANY && !create &&
        access(RegStoreDir(path[LEVEL_COMPANY - 1]).c_str(), F_OK) != 0)
        return false;
    if (path.size() >= LEVEL_APP) {
        bool opened = false;
        if (!file_) {
            std::string dir = RegStoreDir(path[LEVEL_COMPANY - 1]);
            if (dir.empty())
                return false;
            file_ = std::make_unique<RegFile>(dir, AppFileName(path[LEVEL_APP - 1]),
                                              path[LEVEL_APP - 1]);
            fileDepth_ = depth_;
            opened = true;
        }
        RegPath inFile(path.begin() + LEVEL_APP, path.end());
        bool exists = (file_->Exists() || !inFile.empty()) && ResolveRegPath(file_->Root(), inFile);
        // The application key itself needs no file until something is written in it.
        if (!exists && !(create && file_->CreateKey(inFile))) {
            if (opened)
                file_.reset();
            return false;
        }
    }
    keys_[depth_++] = std::move(path);
    return true;
}

bool TRegist::PopKey() {
    if (depth_ < 1)
        return false;
    keys_[--depth_].clear();
    if (!file_ || depth_ != fileDepth_)
        return true;
    bool ok = file_->Save();
    file_.reset();
    return ok;
}

RegPath TRegist::CurrentFilePath() const {
    const KeyPath &path = keys_[depth_ - 1];
    return RegPath(path.begin() + LEVEL_APP, path.end());
}

RegKey *TRegist::CurrentKey() const {
    if (depth_ < 1 || keys_[depth_ - 1].size() < LEVEL_APP || !file_)
        return nullptr;
    return ResolveRegPath(file_->Root(), CurrentFilePath());
}

// The value's text, or else the default text of a subkey of that name (an older layout
// kept numbers and texts there).
const RegValue *TRegist::FindText(const char *name, bool subkeyOnly) const {
    RegKey *key = CurrentKey();
    if (!key)
        return nullptr;
    const RegValue *v = subkeyOnly ? nullptr : key->FindValue(name ? name : "");
    if (v && v->type == REG_SZ)
        return v;
    RegKey *sub = name && *name ? key->Find(name) : nullptr;
    v = sub ? sub->FindValue("") : nullptr;
    return v && v->type == REG_SZ ? v : nullptr;
}

bool TRegist::ReadInt(const char *name, int *value) {
    RegKey *key = CurrentKey();
    if (!key)
        return false;
    const RegValue *v = key->FindValue(name ? name : "");
    if (v && v->type == REG_DWORD) {
        *value = int(v->dword);
        return true;
    }
    if (!(v = FindText(name, true)))
        return false;
    char text[SUBKEY_DEFAULT_SIZE];
    CopyText(v->text, text, sizeof(text));
    *value = ParseDecimal(text);
    return true;
}

bool TRegist::WriteInt(const char *name, int value) {
    if (!CurrentKey() || (name && strlen(name) > MAX_REG_VALUENAME))
        return false;
    RegValue v;
    v.name = name ? name : "";
    v.type = REG_DWORD;
    v.dword = uint32_t(value);
    return file_->SetValue(CurrentFilePath(), v);
}

bool TRegist::ReadStr(const char *name, char *buf, int size) {
    const RegValue *v = size > 0 ? FindText(name, false) : nullptr;
    if (!v)
        return false;
    CopyText(v->text, buf, size); // cut like every other over-long text, never past buf
    return true;
}

bool TRegist::WriteStr(const char *name, const char *text) {
    if (!CurrentKey() || !text || (name && strlen(name) > MAX_REG_VALUENAME) ||
        strlen(text) > MAX_REG_DATA)
        return false;
    RegValue v;
    v.name = name ? name : "";
    v.type = REG_SZ;
    v.text = text;
    return file_->SetValue(CurrentFilePath(), v);
}

bool TRegist::RemoveKey(const char *subKey) {
    KeyPath path;
    if (depth_ < 1 || !subKey || !*subKey || !MakeChildPath(subKey, &path))
        return false;
    if (path.size() == LEVEL_APP) { // an application file in the company folder
        if (file_)
            return false;
        return RemoveAppFile(path);
    }
    RegKey *key = CurrentKey();
    if (!key || path.size() < LEVEL_APP)
        return false;
    RegPath inFile(path.begin() + LEVEL_APP, path.end());
    RegKey *target = ResolveRegPath(file_->Root(), inFile);
    // As the registry does: a key with subkeys of its own goes only through RemoveTree.
    return target && target->KeyCount() == 0 && file_->RemoveKey(inFile);
}

bool TRegist::RemoveAppFile(const KeyPath &path) {
    const std::string &app = path[LEVEL_APP - 1];
    std::string dir = RegStoreDir(path[LEVEL_COMPANY - 1]);
    RegFile file(dir, AppFileName(app), app);
    if (!file.Exists() || file.Root().KeyCount() != 0)
        return false;
    return unlink((dir + "/" + AppFileName(app)).c_str()) == 0;
}

bool TRegist::RemoveValue(const char *name) {
    RegKey *key = CurrentKey();
    return key && file_->RemoveValue(CurrentFilePath(), name ? name : "");
}

bool TRegist::ListApps(std::vector<std::string> *names) const {
    if (depth_ < 1 || keys_[depth_ - 1].size() != LEVEL_COMPANY)
        return false;
    DIR *dir = opendir(RegStoreDir(keys_[depth_ - 1][LEVEL_COMPANY - 1]).c_str());
    if (!dir)
        return false;
    while (const dirent *entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name[0] != '.' && name.size() > REG_SUFFIX.size() && name.ends_with(REG_SUFFIX))
            names->push_back(Utf8ToWire(name.substr(0, name.size() - REG_SUFFIX.size())));
    }
    closedir(dir);
    std::sort(names->begin(), names->end()); // a folder has no order of its own
    return true;
}

bool TRegist::KeyAt(int index, char *buf, int size) {
    if (index < 0)
        return false;
    if (RegKey *key = CurrentKey())
        return size_t(index) < key->KeyCount() &&
               CopyName(key->KeyAt(size_t(index)).Name(), buf, size);
    std::vector<std::string> apps;
    return ListApps(&apps) && size_t(index) < apps.size() &&
           CopyName(apps[size_t(index)], buf, size);
}

bool TRegist::ValueAt(int index, char *buf, int size, unsigned *type) {
    RegKey *key = CurrentKey();
    if (!key || index < 0 || size_t(index) >= key->Values().size())
        return false;
    const RegValue &v = key->Values()[size_t(index)];
    if (!CopyName(v.name, buf, size))
        return false;
    if (type)
        *type = v.type;
    return true;
}

bool TRegist::RemoveTree(const char *subKey) {
    bool result = true;
    if (subKey && !PushKey(subKey))
        return false;
    // Buffers for the longest names the store holds, so that every key and value can go.
    std::string name(MAX_REG_KEYNAME + 1, '\0');
    while (KeyAt(0, name.data(), int(name.size())))
        if (!(result = RemoveTree(name.c_str())))
            break;
    if (subKey) {
        (void)PopKey();
        return result && RemoveKey(subKey);
    }
    name.assign(MAX_REG_VALUENAME + 1, '\0');
    while (ValueAt(0, name.data(), int(name.size())))
        if (!RemoveValue(name.c_str()))
            return false;
    return result;
}

#pragma once
// Settings access as a stack of open keys below one application key of the current user,
// kept in the file store of regstore.h. Names and values are wire text.
//
// The key path "software\<company>\<app>\..." maps to $XDG_CONFIG_HOME/<company>/<app>.reg
// with the keys below the application key as its sections. The company key itself
// (SelectApp with an empty application name) is the folder: its subkeys are the
// application files in it; it holds no values.
#include <memory>
#include <string>
#include <vector>

#include "base/regstore.h"

constexpr int MAX_KEYARRAY = 30;

class TRegist {
public:
    TRegist(const char *company, const char *appName = nullptr);
    ~TRegist();
    TRegist(const TRegist &) = delete;
    TRegist &operator=(const TRegist &) = delete;

    void SelectApp(const char *company, const char *appName = nullptr);
    bool PushKey(const char *subKey, bool create = false);
    // Closing the outermost key of an application writes its file when something
    // changed; false when that write failed (the key is closed all the same).
    bool PopKey();
    int Depth() const { return depth_; }

    bool ReadInt(const char *name, int *value);
    bool WriteInt(const char *name, int value);
    bool ReadStr(const char *name, char *buf, int size); // name null: the default value
    bool WriteStr(const char *name, const char *text);
    bool RemoveKey(const char *subKey);
    bool RemoveValue(const char *name);
    bool KeyAt(int index, char *buf, int size);
    bool ValueAt(int index, char *buf, int size, unsigned *type = nullptr);
    bool RemoveTree(const char *subKey = nullptr);

private:
    // Each open key by its names from the hive: "software", company, application, ...
    using KeyPath = std::vector<std::string>;
    enum { LEVEL_SOFTWARE = 1, LEVEL_COMPANY = 2, LEVEL_APP = 3 };

    bool MakeChildPath(const char *subKey, KeyPath *path) const;
    RegKey *CurrentKey() const; // null unless the current key is inside a file and exists
    RegPath CurrentFilePath() const;
    bool ListApps(std::vector<std::string> *names) const;
    const RegValue *FindText(const char *name, bool subkeyOnly) const;
    bool RemoveAppFile(const KeyPath &path);

    int depth_ = 0;
    KeyPath keys_[MAX_KEYARRAY];
    std::unique_ptr<RegFile> file_; // the application file while a key in it is open
    int fileDepth_ = 0;             // index in keys_ of the first key opened in file_
};

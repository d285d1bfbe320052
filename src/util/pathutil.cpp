#include "util/pathutil.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/codepage.h"
#include "util/textutil.h"

namespace {

// A path made absolute the way the system's full-path call does it: purely by text,
// against the current directory, so that names that do not exist yet work too.
struct FullPath {
    std::string root; // "/", "C:\" or "\\server"
    char sep = '/';
    std::vector<std::string> parts;
    bool trailingSep = false; // ends in a separator: no final component

    std::string Join(size_t count) const {
        std::string s = root;
        for (size_t i = 0; i < count; i++) {
            if (s.back() != sep)
                s += sep;
            s += parts[i];
        }
        return s;
    }
    std::string Text() const {
        std::string s = Join(parts.size());
        if (trailingSep && !parts.empty())
            s += sep;
        return s;
    }
    bool HasFinal() const { return !parts.empty() && !trailingSep; }
};

bool IsDriveForm(const char *path) {
    char c = path[0];
    return ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) && path[1] == ':';
}

bool IsUncForm(const char *path) {
    return path[0] == '\\' && path[1] == '\\';
}

void AddParts(FullPath *fp, std::string_view rest, bool backslashToo) {
    auto isSep = [&](char c) { return c == '/' || (backslashToo && c == '\\'); };
    size_t i = 0;
    while (i < rest.size()) {
        size_t j = i;
        while (j < rest.size() && !isSep(rest[j]))
            j++;
        std::string_view part = rest.substr(i, j - i);
        if (part == "..") {
            if (!fp->parts.empty())
                fp->parts.pop_back();
        } else if (!part.empty() && part != ".") {
            fp->parts.emplace_back(part);
        }
        i = j + 1;
    }
    fp->trailingSep = !rest.empty() && isSep(rest.back());
}

bool MakeFullPath(const char *path, FullPath *fp) {
    if (!path || !*path)
        return false;
    if (IsDriveForm(path)) {
        fp->root = std::string(path, 2) + '\\';
        fp->sep = '\\';
        AddParts(fp, path + 2, true);
    } else if (IsUncForm(path)) {
        std::string_view rest(path + 2);
        size_t end = rest.find_first_of("\\/");
        std::string_view server = rest.substr(0, end);
        if (server.empty())
            return false;
        fp->root = "\\\\" + std::string(server);
        fp->sep = '\\';
        if (end != std::string_view::npos)
            AddParts(fp, rest.substr(end + 1), true);
    } else if (path[0] == '/') {
        fp->root = "/";
        AddParts(fp, path, false);
    } else {
        char cwd[PATH_MAX];
        if (!getcwd(cwd, sizeof(cwd)) || cwd[0] != '/')
            return false;
        fp->root = "/";
        AddParts(fp, Utf8ToWire(cwd) + "/" + path, false);
    }
    return fp->Text().size() < size_t(MAX_PATH);
}

} // namespace

bool GetFileNamePart(const char *path, char *out) {
    FullPath fp;
    if (!MakeFullPath(path, &fp) || !fp.HasFinal())
        return false;
    CopyBounded(out, fp.parts.back().c_str(), MAX_PATH);
    return true;
}

void MakePathLabel(const char *path, char *out) {
    if (GetFileNamePart(path, out))
        return;
    if (path[0] && path[1] == ':') {
        snprintf(out, MAX_PATH, "(%c-drive)", path[0]);
    } else if (IsUncForm(path)) {
        std::string server(path + 2);
        while (!server.empty() && (server.back() == '\\' || server.back() == '/'))
            server.pop_back();
        size_t sep = server.find_last_of("\\/");
        CopyBounded(out, server.c_str() + (sep == std::string::npos ? 0 : sep + 1), MAX_PATH);
    } else {
        CopyBounded(out, "(root)", MAX_PATH);
    }
}

bool GetParentDir(const char *path, char *out) {
    FullPath fp;
    if (!MakeFullPath(path, &fp) || !fp.HasFinal()) {
        CopyBounded(out, path, MAX_PATH);
        return false;
    }
    CopyBounded(out, fp.Join(fp.parts.size() - 1).c_str(), MAX_PATH);
    return true;
}

bool IsFileNamePart(const char *path, const char *name) {
    FullPath fp;
    // Received names come from systems where '\' separates and "C:" names a drive, so
    // names holding either are refused even though they would be plain names here.
    if (strchr(name, '\\') || IsDriveForm(name))
        return false;
    return MakeFullPath(path, &fp) && fp.HasFinal() && fp.parts.back() == name;
}

#pragma once
// Mounts of the test process alone: root writes through permission bits and no disk is
// full on demand, but a read-only bind mount of a path onto itself, or a small tmpfs, in
// a mount namespace of this process stops it. Undone when the object goes.
#include <sched.h>
#include <sys/mount.h>

#include <filesystem>
#include <string>
#include <vector>

class TestMounts {
public:
    TestMounts() = default;
    TestMounts(const TestMounts &) = delete;
    TestMounts &operator=(const TestMounts &) = delete;
    ~TestMounts() {
        for (auto p = mounted.rbegin(); p != mounted.rend(); ++p)
            umount2(p->c_str(), MNT_DETACH);
    }

    // Each path made read-only where it is.
    bool ReadOnly(const std::vector<std::filesystem::path> &paths) {
        if (!Private())
            return false;
        for (const std::filesystem::path &p : paths) {
            if (mount(p.c_str(), p.c_str(), nullptr, MS_BIND, nullptr) != 0)
                return false;
            mounted.push_back(p);
            if (mount(nullptr, p.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return false;
        }
        return true;
    }

    // An empty file system of bytes at dir.
    bool Tmpfs(const std::filesystem::path &dir, long bytes) {
        std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (!Private() || mount("quill-test", dir.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return false;
        mounted.push_back(dir);
        return true;
    }

private:
    bool Private() {
        if (!unshared)
            unshared = unshare(CLONE_NEWNS) == 0 &&
                       mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
        return unshared;
    }

    bool unshared = false;
    std::vector<std::filesystem::path> mounted;
};

#pragma once
// One running copy per port: a lock file orders two starts, a local socket named after the
// window class finds the running copy. Both live in the run-time directory.
#include <functional>
#include <memory>
#include <string>

class QSocketNotifier;

// Held from the check for a running copy until the new copy listens.
class CopyLock {
public:
    explicit CopyLock(const std::string &className); // blocks until the lock is ours
    ~CopyLock() { Release(); }
    CopyLock(const CopyLock &) = delete;
    CopyLock &operator=(const CopyLock &) = delete;
    void Release();

private:
    int fd = -1;
};

// Asks the copy running under className to come forward; true when one answered.
bool CallRunningCopy(const std::string &className);

// Later starts call in while it lives; its socket file goes with it.
class CopyListener {
public:
    // Takes the listening socket sd, bound at path; onCall runs for each call.
    CopyListener(int sd, std::string path, const std::function<void()> &onCall);
    ~CopyListener();
    CopyListener(const CopyListener &) = delete;
    CopyListener &operator=(const CopyListener &) = delete;

private:
    int sd;
    std::string path;
    std::unique_ptr<QSocketNotifier> notifier;
};

// Listens under className for later starts; onCall runs on the loop's thread for each.
// Null when it cannot listen.
std::unique_ptr<CopyListener> ListenForCopies(const std::string &className,
                                              const std::function<void()> &onCall);

/*
 * Keeps a stack of running event loops and one quit flag with its code. RunLoop lists a loop for
 * as long as it runs; PostQuit sets the flag and exits the listed loops. The flag stays set while
 * nested callers unwind, until RunMessageLoop takes the code and clears it.
 */
#include "platform/loop/eventloop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>
#include <atomic>
#include <vector>

#include "platform/loop/sockwatcher.h"
#include "platform/loop/winpost.h"

namespace {
std::vector<QEventLoop *> &Loops() {
    static std::vector<QEventLoop *> loops;
    return loops;
}
std::atomic<bool> quitPending{false};
std::atomic<int> quitCode{0};

void ExitAllLoops() {
    for (QEventLoop *loop : Loops())
        loop->exit(quitCode.load());
}
} // namespace

void InitCoreLoop(int &argc, char **argv) {
    if (!QCoreApplication::instance())
        new QCoreApplication(argc, argv); // lives until the process ends
    StartLoopServices();
}

void StartLoopServices() {
    if (!QCoreApplication::instance())
        return;
    StartPosting();
    InstallSocketWatcher();
}

int RunMessageLoop() {
    while (!QuitPending()) {
        QEventLoop loop;
        RunLoop(loop);
    }
    int code = QuitCode();
    ClearQuit();
    return code;
}

void PostQuitMessage(int code) {
    PostQuit(code);
}

int RunLoop(QEventLoop &loop) {
    if (quitPending.load())
        return quitCode.load();
    Loops().push_back(&loop);
    int rc = loop.exec();
    Loops().pop_back();
    return quitPending.load() ? quitCode.load() : rc;
}

int LoopDepth() {
    return int(Loops().size());
}

void PostQuit(int code) {
    // The code goes first, so a thread that sees the flag set does not read a code from before
    // this quit.
    quitCode.store(code);
    quitPending.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // The list has no lock, so it is walked on the application's thread. A quit from another
    // thread that falls between RunLoop's check and exec still works: the queued call runs inside
    // exec.
    if (QThread::currentThread() == app->thread())
        ExitAllLoops();
    else
        QMetaObject::invokeMethod(app, &ExitAllLoops, Qt::QueuedConnection);
}

bool QuitPending() {
    return quitPending.load();
}
int QuitCode() {
    return quitCode.load();
}
void ClearQuit() {
    quitPending.store(false);
}

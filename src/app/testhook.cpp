// Hooks for the end-to-end tests, off unless their environment variables are set: the
// tray tip written to a file (QUILL_TEST_STATUS_FILE) shortly after it changes, and
// commands read from a file (QUILL_TEST_COMMAND_FILE) on SIGUSR1: menu ids, posted to
// the main window, and for an open settings dialog "<dialog>.<control>=<text>" (the
// control's text, set at once) and "<dialog>.<control>" (its command, posted).
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/mainwin.h"
#include "framework/tdlg.h"
#include "platform/gui/quitsignals.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"

namespace {
const char *StatusFile() {
    const char *path = getenv("QUILL_TEST_STATUS_FILE");
    return path && *path ? path : nullptr;
}
} // namespace

void MainWin::ScheduleTestStatus() {
    if (!StatusFile() || testStatusPending)
        return;
    testStatusPending = ::SetTimer(hWnd, TIMER_TEST_STATUS, TEST_STATUS_MSEC);
}

void MainWin::WriteTestStatus() {
    ::KillTimer(hWnd, TIMER_TEST_STATUS);
    testStatusPending = false;
    const char *path = StatusFile();
    if (!path)
        return;
    // Readers never see half a line: written aside, then renamed over. The aside file is
    // made new, so that nothing planted under its name (a link) takes the write.
    std::string temp = std::string(path) + ".tmp";
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    std::string line = trayTip + "\n";
    bool ok = write(fd, line.data(), line.size()) == ssize_t(line.size());
    if (close(fd) == 0 && ok)
        std::rename(temp.c_str(), path);
    else
        unlink(temp.c_str());
}

void MainWin::WatchTestCommands() {
    const char *path = getenv("QUILL_TEST_COMMAND_FILE");
    if (!path || !*path)
        return;
    std::string file = path;
    HWND h = hWnd;
    WatchSignals({SIGUSR1}, [this, h, file] {
        std::ifstream in(file);
        std::string token;
        while (in >> token)
            RunTestCommand(h, token);
    });
}

void MainWin::RunTestCommand(HWND h, const std::string &token) {
    unsigned dialog = 0, control = 0;
    int used = 0;
    if (std::sscanf(token.c_str(), "%u.%u%n", &dialog, &control, &used) != 2) {
        char *end = nullptr;
        unsigned long id = std::strtoul(token.c_str(), &end, 10);
        if (end && !*end)
            PostWinMessage(h, WM_COMMAND, id & 0xFFFF, 0);
        return;
    }
    TDlg *dlg = settingsDlgs->Shown(int(dialog));
    if (!dlg)
        return;
    if (token[size_t(used)] == '=')
        dlg->SetItemText(int(control), token.c_str() + used + 1);
    else // posted, so that a modal dialog it opens does not run inside this handler
        PostWinMessage(dlg->hWnd, WM_COMMAND, control & 0xFFFF, 0);
}

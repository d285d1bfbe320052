// Hooks for the end-to-end tests, off unless their environment variables are set: the
// tray tip, the numbers of send and receive windows and of messages whose attachments
// are offered, the title of the innermost modal window and of boxes shown aside written
// to a file (QUILL_TEST_STATUS_FILE) shortly after they change; message boxes answered at
// once as if dismissed, for a copy nobody can answer (QUILL_TEST_DISMISS_BOXES); commands read
// from a file (QUILL_TEST_COMMAND_FILE) on SIGUSR1: lines of menu ids, posted to the
// main window, and for an open settings dialog "<dialog>.<control>=<text>" (the
// control's text, set at once) and "<dialog>.<control>" (its command, posted); other
// lines drive the newest send or receive window like a user; and attachments offered in
// a message as the send window would (QUILL_TEST_OFFER_FILE) on SIGUSR2.
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/mainwin.h"
#include "framework/tdlg.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/keys.h"
#include "platform/gui/modalprobe.h"
#include "platform/gui/msgboxqt.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/trayhost.h"
#include "platform/gui/window.h"
#include "platform/loop/quitsignals.h"
#include "platform/loop/winpost.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "res/recvres.h"
#include "res/sendres.h"
#include "transfer/shareattach.h"
#include "util/textutil.h"

namespace {
const char *StatusFile() {
    const char *path = getenv("QUILL_TEST_STATUS_FILE");
    return path && *path ? path : nullptr;
}
} // namespace

void MainWin::ScheduleTestStatus() {
    // Asked on every entry of a flood: the environment is read once per window.
    if (testStatusWanted < 0)
        testStatusWanted = StatusFile() != nullptr;
    if (!testStatusWanted || testStatusPending)
        return;
    testStatusPending = ::SetTimer(hWnd, TIMER_TEST_STATUS, TEST_STATUS_MSEC);
}

void MainWin::WriteTestStatus() {
    ::KillTimer(hWnd, TIMER_TEST_STATUS);
    testStatusPending = false;
    const char *path = StatusFile();
    if (!path)
        return;
    // Readers never see half a file: written aside, then renamed over. The aside file is
    // made new, so that nothing planted under its name (a link) takes the write.
    std::string temp = std::string(path) + ".tmp";
    unlink(temp.c_str());
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ShareTotals offers;
    core->GetShareList().CountStatus(&offers);
    std::string status = trayTip + "\nsend " + std::to_string(sendWins.size()) + "\nrecv " +
                         std::to_string(recvWins.size()) + "\nnotice " +
                         std::to_string(noticeWins.size()) + "\noffers " +
                         std::to_string(offers.entries) + "\n";
    if (IsTrayStandInShown(hWnd))
        status += "standin\n";
    if (!testModal.empty())
        status += "modal " + testModal + "\n";
    for (const std::string &title : testAside)
        status += "aside " + title + "\n";
    bool ok = write(fd, status.data(), status.size()) == ssize_t(status.size());
    if (close(fd) == 0 && ok)
        std::rename(temp.c_str(), path);
    else
        unlink(temp.c_str());
}

// Without the window system's box, MessageBoxU8 writes the text to standard error and
// answers as if dismissed.
void MainWin::DismissTestBoxes() {
    if (getenv("QUILL_TEST_DISMISS_BOXES"))
        SetMessageBoxBackend({});
}

// Modal windows run loops of their own and come and go unannounced: they are looked for.
void MainWin::WatchTestModal() {
    if (StatusFile())
        ::SetTimer(hWnd, TIMER_TEST_MODAL, TEST_MODAL_MSEC);
}

void MainWin::CheckTestModal() {
    std::string title = ActiveModalTitle();
    std::vector<std::string> aside = AsideBoxTitles();
    if (title == testModal && aside == testAside)
        return;
    testModal = title;
    testAside = aside;
    ScheduleTestStatus();
}

void MainWin::WatchTestCommands() {
    const char *path = getenv("QUILL_TEST_COMMAND_FILE");
    if (!path || !*path)
        return;
    std::string file = path;
    HWND h = hWnd;
    WatchSignals({SIGUSR1}, [this, h, file] {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            RunTestCommand(h, line);
    });
}

void MainWin::WatchTestOffers() {
    const char *path = getenv("QUILL_TEST_OFFER_FILE");
    if (!path || !*path)
        return;
    std::string file = path;
    WatchSignals({SIGUSR2}, [this, file] {
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);)
            OfferForTest(line);
    });
}

// A line: address, port, user, host, then the paths (UTF-8), separated by tabs. The
// message goes to that one recipient with the attachment list of the paths.
void MainWin::OfferForTest(const std::string &line) {
    std::vector<std::string> fields;
    std::istringstream split(line);
    for (std::string field; std::getline(split, field, '\t');)
        fields.push_back(field);
    if (fields.size() < 5)
        return;
    Peer to;
    to.addr = ParseDottedAddr(fields[0].c_str());
    to.portNo = PortToNet(std::atoi(fields[1].c_str()));
    CopyBounded(to.userName, fields[2].c_str(), MAX_NAMEBUF);
    CopyBounded(to.hostName, fields[3].c_str(), MAX_NAMEBUF);
    MsgMng &msgMng = GetMsgMng();
    int packetNo = msgMng.MakePacketNo();
    ShareAttach attach(core->GetShareList(), packetNo);
    for (size_t i = 4; i < fields.size(); i++)
        attach.AddFile(fields[i]);
    std::string list;
    LogAttachList names;
    if (!attach.Register({&to}, &list, &names))
        return;
    std::vector<char> packet(MAX_UDPBUF);
    int len = 0;
    msgMng.MakePacket(packet.data(), packetNo, CMD_MESSAGE | OPT_ATTACH, "files", list.c_str(),
                      &len);
    msgMng.SendPacket(to.addr, to.portNo, packet.data(), len);
    ScheduleTestStatus();
}

namespace {
// The newest receive and send windows, which the command words drive.
RecvDlg *NewestRecv(MainWin &win) {
    RecvMsg &recv = win.GetRecvMsg();
    return recv.RecvCount() ? recv.RecvAt(recv.RecvCount() - 1) : nullptr;
}
SendDlg *NewestSend(MainWin &win) {
    return win.sendWins.empty() ? nullptr : win.SendAt(win.sendWins.size() - 1);
}
std::string Rest(std::istream &words) {
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

void SaveNewest(MainWin &win, std::istream &words, bool reported) {
    RecvDlg *recv = NewestRecv(win);
    std::string folder = Rest(words);
    if (recv && !folder.empty())
        recv->SaveAttachments(Utf8ToWire(folder), true, reported);
}

void SelectRows(SendDlg &dlg, std::istream &words) {
    std::string addr;
    words >> addr;
    in_addr in{};
    inet_pton(AF_INET, addr.c_str(), &in);
    HWND list = dlg.GetItem(IDC_HOSTLIST);
    for (int row = 0; row < int(dlg.Rows().size()); row++)
        if (dlg.Rows()[size_t(row)]->addr == in.s_addr)
            ReportSetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
}

void AppendText(SendDlg &dlg, std::istream &words) {
    HWND edit = dlg.GetItem(IDC_SENDEDIT);
    EditSetSel(edit, -1, -1);
    EditSetCaret(edit, int(GetWindowText(edit).size()));
    EditReplaceSel(edit, Rest(words));
}

void ClickControl(SendDlg &dlg, std::istream &words) {
    int id = 0, keys = 0;
    words >> id;
    for (std::string key; words >> key;)
        keys |= key == "ctrl"    ? int(Qt::ControlModifier)
                : key == "shift" ? int(Qt::ShiftModifier)
                                 : 0;
    ModifierScope held(keys);
    ButtonClick(dlg.GetItem(id));
}

void DropPath(SendDlg &dlg, std::istream &words) {
    DropFilesData drop;
    drop.paths.push_back(Rest(words));
    dlg.SendMsg(WM_DROPFILES, WPARAM(&drop), 0);
}

// Words on the newest receive window, on the newest send window, and on the program.
struct ProgramWord {
    const char *word;
    void (*run)(MainWin &win, std::istream &rest);
};
struct SendWord {
    const char *word;
    void (*run)(SendDlg &dlg, std::istream &rest);
};

const ProgramWord PROGRAM_WORDS[] = {
    {"open", [](MainWin &win, std::istream &) { win.OpenSendWindow(nullptr, nullptr); }},
    {"answer",
     [](MainWin &, std::istream &words) {
         int id = 0;
         if (words >> id)
             AnswerActiveModal(id);
     }},
    {"reply",
     [](MainWin &win, std::istream &) {
         if (RecvDlg *recv = NewestRecv(win))
             recv->OnCommand(0, 1, 0);
     }},
    {"envelope",
     [](MainWin &win, std::istream &) {
         if (RecvDlg *recv = NewestRecv(win))
             recv->OnCommand(0, IDC_ENVELOPE, 0);
     }},
    {"close",
     [](MainWin &win, std::istream &) {
         if (RecvDlg *recv = NewestRecv(win))
             recv->OnCommand(0, 2, 0);
     }},
    {"minimize",
     [](MainWin &win, std::istream &) {
         if (RecvDlg *recv = NewestRecv(win); recv && recv->hWnd)
             ShowWindow(recv->hWnd, SW_MINIMIZE);
     }},
    {"cancel",
     [](MainWin &win, std::istream &) {
         if (RecvDlg *recv = NewestRecv(win))
             recv->CancelDownload();
     }},
    {"save", [](MainWin &win, std::istream &words) { SaveNewest(win, words, false); }},
    {"pull", [](MainWin &win, std::istream &words) { SaveNewest(win, words, true); }},
};

const SendWord SEND_WORDS[] = {
    {"select", SelectRows},
    {"text", AppendText},
    {"press", [](SendDlg &dlg, std::istream &) { dlg.OnCommand(0, 1, 0); }},
    {"click", ClickControl},
    {"attach", DropPath},
};
} // namespace

// "open": a new send window. "select <address>": that peer's rows in the newest send
// window join the selection. "text <text>": appended to its text. "press": its send
// button. "click <control id> [ctrl] [shift]": that control of it clicked, with those
// keys held. "attach <path>": the path dropped on it. "reply": the newest receive window's
// reply button, "envelope" its envelope; "save <folder>": its attachments saved there
// (existing files replaced), "pull <folder>": the same, ending as a save from the save
// dialog does (notice and result dialog), "cancel": that download stopped, "minimize":
// that window to the task bar. "answer <id>": the innermost modal window answered with
// that command. Otherwise tokens of menu ids and settings dialog controls.
void MainWin::RunTestCommand(HWND h, const std::string &line) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word))
        return;
    for (const ProgramWord &w : PROGRAM_WORDS)
        if (word == w.word) {
            w.run(*this, words);
            return;
        }
    for (const SendWord &w : SEND_WORDS)
        if (word == w.word) {
            if (SendDlg *dlg = NewestSend(*this))
                w.run(*dlg, words);
            return;
        }
    do
        RunTestToken(h, word);
    while (words >> word);
}

void MainWin::RunTestToken(HWND h, const std::string &token) {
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

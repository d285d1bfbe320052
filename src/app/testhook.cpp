// Hooks for the end-to-end tests, off unless their environment variables are set: the
// tray tip and the numbers of send and receive windows written to a file
// (QUILL_TEST_STATUS_FILE) shortly after they change, commands read from a file
// (QUILL_TEST_COMMAND_FILE) on SIGUSR1: menu ids, and lines that drive the newest send or
// receive window like a user; and attachments offered in a message as the send window
// would (QUILL_TEST_OFFER_FILE) on SIGUSR2.
#include <arpa/inet.h>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/mainwin.h"
#include "platform/gui/controls.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/quitsignals.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/gui/winpost.h"
#include "platform/sockets.h"
#include "res/recvres.h"
#include "res/sendres.h"
#include "share/shareattach.h"
#include "util/textutil.h"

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
    // Readers never see half a line: written aside, then renamed over.
    std::string temp = std::string(path) + ".tmp";
    {
        std::ofstream out(temp, std::ios::trunc);
        out << trayTip << '\n'
            << "send " << sendWins.size() << '\n'
            << "recv " << recvWins.size() << '\n';
    }
    std::rename(temp.c_str(), path);
}

void MainWin::WatchTestCommands() {
    const char *path = getenv("QUILL_TEST_COMMAND_FILE");
    if (!path || !*path)
        return;
    std::string file = path;
    WatchSignals({SIGUSR1}, [this, file] {
        std::ifstream in(file);
        std::string line;
        while (std::getline(in, line))
            RunTestCommand(line);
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
    int packetNo = msgMng->MakePacketNo();
    ShareAttach attach(*shareList, packetNo);
    for (size_t i = 4; i < fields.size(); i++)
        attach.AddFile(fields[i]);
    std::string list;
    LogAttachList names;
    if (!attach.Register({&to}, &list, &names))
        return;
    std::vector<char> packet(MAX_UDPBUF);
    int len = 0;
    msgMng->MakePacket(packet.data(), packetNo, CMD_MESSAGE | OPT_ATTACH, "files", list.c_str(),
                       &len);
    msgMng->SendPacket(to.addr, to.portNo, packet.data(), len);
}

// "open": a new send window. "select <address>": that peer's rows in the newest send
// window join the selection. "text <text>": appended to its text. "press": its send
// button. "attach <path>": the path dropped on it. "reply": the newest receive window's
// reply button, "envelope" its envelope. Digits: menu ids.
void MainWin::RunTestCommand(const std::string &line) {
    std::istringstream words(line);
    std::string word;
    if (!(words >> word))
        return;
    if (std::isdigit(static_cast<unsigned char>(word[0]))) {
        do
            PostMsg(WM_COMMAND, std::strtoul(word.c_str(), nullptr, 10) & 0xFFFF, 0);
        while (words >> word);
        return;
    }
    if (word == "open") {
        OpenSendWindow(nullptr, nullptr);
        return;
    }
    if (word == "reply" || word == "envelope") {
        if (recvMsg->RecvCount())
            recvMsg->RecvAt(recvMsg->RecvCount() - 1)
                ->OnCommand(0, word == "reply" ? 1 : IDC_ENVELOPE, 0);
        return;
    }
    if (sendWins.empty())
        return;
    SendDlg *dlg = SendAt(sendWins.size() - 1);
    if (word == "select") {
        std::string addr;
        words >> addr;
        in_addr in{};
        inet_pton(AF_INET, addr.c_str(), &in);
        HWND list = dlg->GetItem(IDC_HOSTLIST);
        for (int row = 0; row < int(dlg->Rows().size()); row++)
            if (dlg->Rows()[size_t(row)]->addr == in.s_addr)
                ReportSetItemState(list, row, LVIS_SELECTED, LVIS_SELECTED);
    } else if (word == "text") {
        std::string rest;
        std::getline(words >> std::ws, rest);
        HWND edit = dlg->GetItem(IDC_SENDEDIT);
        EditSetSel(edit, -1, -1);
        EditSetCaret(edit, int(GetWindowText(edit).size()));
        EditReplaceSel(edit, rest);
    } else if (word == "press") {
        dlg->OnCommand(0, 1, 0);
    } else if (word == "attach") {
        DropFilesData drop;
        drop.paths.emplace_back();
        std::getline(words >> std::ws, drop.paths.back());
        dlg->SendMsg(WM_DROPFILES, WPARAM(&drop), 0);
    }
}

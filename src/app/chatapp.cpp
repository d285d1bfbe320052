/*
 * Chooses between two runs of the program: sending one message and quitting, or becoming the
 * window copy for a port. CreateMainWin reads the port, then looks for the send token in a
 * writable copy of the command line, because cutting tokens needs a buffer it may change. SendMode
 * goes on from the position that search left behind, and its result becomes the quit code.
 * WindowMode either calls the copy already running under the same class name or makes the main
 * window, all under a lock.
 */
#include "app/chatapp.h"

#include "app/mainwin.h"
#include "core/portarg.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

#include "framework/twin.h"
#include "net/msgmng.h"
#include "net/packet.h"
#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "platform/loop/eventloop.h"
#include "platform/loop/onecopy.h"
#include "platform/msgbox.h"
#include "platform/sockets.h"
#include "platform/uitext.h"

namespace {
constexpr const char *USAGE_TEXT =
    "quill [portno] [/MSG [/LOG] [/SEAL] <hostname or IP addr> <message>]";

// Cuts the first "/" token out of line; true when it is /MSG. pos then points past it.
bool CutSendModeToken(char *line, char **pos) {
    char *slash = strchr(line, '/');
    if (!slash)
        return false;
    // The search starts at the first slash, so a port before it is skipped: with "2425 /MSG /LOG
    // host hi", tok is "/MSG" and pos goes on at "/LOG".
    char *tok = split_token(slash, ' ', pos);
    return tok && strcasecmp(tok, "/MSG") == 0;
}
} // namespace

ChatApp::ChatApp(const char *cmdLine, int nCmdShow, std::future<PreparedKeys> keysAhead)
    : TApp(cmdLine, nCmdShow), keysAhead(std::move(keysAhead)) {
    srand(unsigned(NowSeconds()));
}

const char *ChatApp::UsageText() {
    return USAGE_TEXT;
}

const char *ChatApp::HelpNote() {
    return "Send mode (/MSG) never encrypts: the message travels in clear.";
}

bool ChatApp::ParsePort(const char *cmdLine, int *port) {
    return ParsePortArg(cmdLine, port);
}

bool ChatApp::IsSendMode(const char *cmdLine) {
    // The +1 copies the terminating zero as well, which strchr needs to find the end.
    std::vector<char> line(cmdLine, cmdLine + strlen(cmdLine) + 1);
    char *pos = nullptr;
    return CutSendModeToken(line.data(), &pos);
}

bool ChatApp::CreateMainWin() {
    int port = 0;
    if (!ParsePort(cmdLine.c_str(), &port)) {
        MessageBoxU8(nullptr, USAGE_TEXT, "提示", MB_OK);
        PostQuitMessage(-1);
        // The failure travels in the posted quit code, not in the return value, which is true on
        // every path here.
        return true;
    }
    std::string className = CopyClassName(port);

    std::vector<char> line(cmdLine.begin(), cmdLine.end());
    line.push_back(0);
    char *pos = nullptr;
    if (CutSendModeToken(line.data(), &pos)) {
        PostQuitMessage(SendMode(port, pos));
        return true;
    }
    WindowMode(port, className.c_str());
    return true;
}

int ChatApp::SendMode(int port, char *pos) {
    MsgMng msg(port, false);
    std::uint32_t command = CMD_MESSAGE | OPT_NO_LOG | OPT_NO_REPLY;

    char *tok;
    // Options end at the first token without a slash, which becomes the host. Slash words other
    // than these two are skipped without an error.
    while ((tok = split_token(nullptr, ' ', &pos)) && *tok == '/') {
        if (strcasecmp(tok, "/LOG") == 0)
            command &= ~OPT_NO_LOG;
        else if (strcasecmp(tok, "/SEAL") == 0)
            command |= OPT_SEALED;
    }
    const char *host = tok;
    // Separator 0 instead of a space keeps the message whole, so "hi there" is not cut at its
    // space.
    const char *text = host ? split_token(nullptr, 0, &pos) : nullptr;
    if (!host || !text) {
        MessageBoxU8(nullptr, USAGE_TEXT, "提示", MB_OK);
        return -1;
    }

    std::uint32_t addr = ParseDottedAddr(host);
    // ADDR_NONE has two meanings here: from the parser it says the host is not in dotted form, so
    // the name is looked up; if it is still there afterwards, it is refused below as the broadcast
    // address. Zero stands for a failed lookup.
    if (addr == ADDR_NONE)
        addr = LookupHostAddr(host);
    // A script must learn why nothing was sent; one line, as for any terminal program.
    if (addr == 0) {
        fprintf(stderr, UiText("quill: 无法解析主机名 %s\n"), host);
        return -1;
    }
    if (addr == ADDR_NONE) {
        fprintf(stderr, UiText("quill: 不能发送到广播地址 %s\n"), host);
        return -1;
    }

    // Arguments arrive as UTF-8; the wire carries the local code page.
    std::string wire = Utf8ToWire(text);
    return msg.SendCommand(addr, PortToNet(port), command, wire.c_str(), nullptr) ? 0 : -1;
}

void ChatApp::WindowMode(int port, const char *className) {
    CopyLock lock(className); // orders two copies started at the same moment
    if (CallRunningCopy(className)) {
        PostQuitMessage(0);
        return;
    }
    auto *win = new MainWin(port, std::move(keysAhead));
    mainWnd = win;
    // The callback keeps the bare window pointer, so the window must live as long as the listener
    // can call it.
    listener = ListenForCopies(className, [win] { win->ComeForward(); });
    mainWnd->CreateWin(className, "Tessaly", WS_OVERLAPPEDWINDOW | WS_MINIMIZE);
    // Held until the listener is up and the window made, so that a copy waiting for the lock finds
    // this one when it calls CallRunningCopy.
    lock.Release();
}

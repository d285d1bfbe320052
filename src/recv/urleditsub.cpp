#include "recv/urleditsub.h"

#include <cctype>
#include <string>
#include <strings.h>

#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/shellexec.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "settings/cfg.h"

namespace {
constexpr size_t MAX_PROTOCOL = 50; // a protocol name is shorter than this

bool IsBlank(char c) {
    return c == '\r' || c == '\n' || c == '\t' || c == ' ';
}

// "mailto:x", "x-app:do": a scheme name (a letter, then letters, digits, '+', '-', '.')
// and a colon before any '/'.
bool HasScheme(const std::string &text) {
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0 || !isalpha((unsigned char)text[0]))
        return false;
    for (size_t i = 1; i < colon; i++) {
        unsigned char c = (unsigned char)text[i];
        if (!isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}
} // namespace

UrlEditSub::UrlEditSub(Cfg &cfg, TWin *parent) : TSubClassCtl(parent), cfg(cfg) {}

bool UrlEditSub::OnMouseButton(UINT msg, WPARAM, LPARAM) {
    // The control's own handling selects the word first; the posted message comes after.
    if (msg == WM_LBUTTONDBLCLK)
        PostMsg(UM_OPEN_URL, 0, 0);
    return false;
}

LRESULT UrlEditSub::OnAppMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != UM_OPEN_URL)
        return 0;
    OpenUrl();
    return 1;
}

void UrlEditSub::OpenUrl() {
    int start = 0, end = 0;
    EditGetSel(hWnd, &start, &end);
    if (start == end)
        return;
    std::string text = GetWindowText(hWnd); // UTF-8; the edges are ASCII bytes
    int len = int(text.size());
    if (start < 0 || end > len || start > end)
        return;
    int s = start, e = end;
    while (s > 0 && !IsBlank(text[size_t(s - 1)]))
        s--;
    while (e > 0 && e < len && text[size_t(e - 1)] != ' ' && !IsBlank(text[size_t(e)]))
        e++;
    if (s != start || e != end)
        EditSetSel(hWnd, s, e);

    std::string candidate = Utf8ToWire(text.substr(size_t(s), size_t(e - s)));
    size_t sep = candidate.find("://");
    if (sep == std::string::npos) {
        // A path or a document name. A scheme would reach the desktop's URL handlers,
        // which only the protocols of the table may.
        if (cfg.ShellExec && !HasScheme(candidate))
            ShellOpen(WireToUtf8(candidate));
        return;
    }
    UrlEntry *entry = nullptr;
    size_t tail = 0;
    if (sep > 0 && sep < MAX_PROTOCOL) {
        // Stray characters before the protocol name, such as "(", are skipped.
        for (; tail < sep && !entry; tail++) {
            std::string name = candidate.substr(tail, sep - tail);
            entry = FindUrlEntry(cfg.urlList, name.c_str());
        }
        if (entry)
            tail--;
    }
    if (!entry) // only protocols the table knows are opened
        return;
    std::string url = WireToUtf8(candidate.substr(tail));
    // Anyone can send a file: link; the user sees which file before it is opened.
    if (strcasecmp(entry->protocol, "FILE") == 0 &&
        MessageBoxU8(hWnd, UiText("要打开此文件吗？\r\n") + LocalFilePath(url), "提示",
                     MB_OKCANCEL | MB_ICONQUESTION) != IDOK)
        return;
    if (entry->program[0]) {
        std::string program = WireToUtf8(entry->program);
        if (!ShellRun(program, url))
            MessageBoxU8(hWnd, program, "无法打开！", MB_OK | MB_ICONINFORMATION);
        return;
    }
    if (cfg.DefaultUrl)
        ShellOpen(url);
}

// The send window's place, size and layout with the splitter, its fonts, the quote of
// the answered text, attaching files and the find dialog.
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "framework/filedlg.h"
#include "framework/winplace.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/dlgfont.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/fontconv.h"
#include "platform/gui/fonts.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "res/sendres.h"
#include "send/finddlg.h"
#include "send/senddlg.h"
#include "util/pathutil.h"
#include "util/textutil.h"

namespace {
// The controls LayoutControls places, in the order of their recorded places.
constexpr int PLACED_IDS[] = {IDC_HOSTLIST,     IDC_MEMBERCNT, IDC_REFRESH, IDC_SENDEDIT, 1,
                              IDC_ATTACHBUTTON, IDC_SECRET,    IDC_LOCK,    IDC_SEPARATE};
// These are indexes into PLACED_IDS and place, so the two lists must keep the same order and
// length as PLACED_ITEMS.
enum : int { P_LIST, P_COUNT, P_REFRESH, P_EDIT, P_SEND, P_ATTACH, P_SECRET, P_LOCK, P_SPLIT };
constexpr int MIN_TEXT_WITH_FILES = 130; // room below the splitter, pixels
constexpr int MIN_TEXT = 95;
constexpr int MAX_TRACK_HEIGHT = 10000;
constexpr int MAX_DROP_PATH = 1024;
constexpr int PARENT_TRIES = 5; // a vanished last folder is replaced by its parents

bool Exists(const char *wirePath) {
    struct stat st {};
    return stat(WireToUtf8(wirePath).c_str(), &st) == 0;
}
} // namespace

// A control without a widget gives a place of all zeros.
SendDlg::Place SendDlg::ControlPlace(int id) const {
    QWidget *c = HwndWidget(::GetDlgItem(hWnd, id));
    QRect g = c ? c->geometry() : QRect();
    return {g.x(), g.y(), g.width(), g.height()};
}

// The places must be read before LayoutControls first moves anything, because every later layout
// is computed from them. Filling createClient also switches the layout on: OnSize and
// LayoutControls do nothing while its right edge is 0.
void SendDlg::PlaceSendWindow() {
    for (int i = 0; i < PLACED_ITEMS; i++)
        place[i] = ControlPlace(PLACED_IDS[i]);
    GetClientRect(hWnd, &createClient);

    RECT frame = FrameSize(hWnd, createClient, cfg.SendXdiff, cfg.SendYdiff);
    LayoutControls();
    PlaceWindow(hWnd, frame.right, frame.bottom, cfg.SendSavePos, cfg.SendXpos, cfg.SendYpos);
}

bool SendDlg::OnSize(UINT kind, WORD, WORD) {
    if ((kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) || !createClient.right)
        return false;
    LayoutControls();
    return true;
}

// Each position is the recorded one plus offsets, never the current one, so repeated calls do not
// drift. dx and dy are the growth since creation and m the splitter's shift: 40 pixels taller with
// m = 10 puts the text 10 lower and makes it 30 higher.
void SendDlg::LayoutControls() {
    if (!createClient.right)
        return;
    RECT rc;
    GetClientRect(hWnd, &rc);
    int dx = RectWidth(rc) - RectWidth(createClient),
        dy = RectHeight(rc) - RectHeight(createClient);
    int m = splitOffset;
    bool files = HasFiles();
    auto move = [this](int idx, int x, int y, int cx, int cy) {
        MoveWindow(::GetDlgItem(hWnd, PLACED_IDS[idx]), x, y, cx, cy, true);
    };
    const Place &l = place[P_LIST], &c = place[P_COUNT], &r = place[P_REFRESH];
    const Place &a = place[P_ATTACH], &e = place[P_EDIT], &s = place[P_SEND];
    const Place &k1 = place[P_SECRET], &k2 = place[P_LOCK], &sp = place[P_SPLIT];
    move(P_LIST, l.x, l.y, l.cx + dx, l.cy + m);
    // When the bar goes up, the count and the refresh button give way by different shares: m = -30
    // moves them up 15 and 20. When it goes down they stay.
    move(P_COUNT, c.x + dx, c.y + (m < 0 ? m / 2 : 0), c.cx, c.cy);
    move(P_REFRESH, r.x + dx, r.y + (m < 0 ? 2 * m / 3 : 0), r.cx, r.cy);
    move(P_ATTACH, a.x, a.y + m, a.cx + dx, a.cy);
    HWND button = ::GetDlgItem(hWnd, IDC_ATTACHBUTTON);
    ShowWindow(button, files ? SW_SHOWNA : SW_HIDE);
    EnableWindow(button, files);
    // The lower edge is the same in both cases: with the button at 150 and a text of height 100 at
    // 175, the text without files starts at 150 and is 125 high, ending at 275 either way.
    if (files) // without files the text takes the attachment button's place
        move(P_EDIT, e.x, e.y + m, e.cx + dx, e.cy + dy - m);
    else
        move(P_EDIT, e.x, a.y + m, e.cx + dx, e.cy + (e.y - a.y) + dy - m);
    // Shrinking by 70 moves this button 60 to the left, while widening by 70 moves it 35 to the
    // right. The two boxes below follow the full shrinking instead.
    move(P_SEND, s.x + (dx < 0 ? dx * 6 / 7 : dx / 2), s.y + dy, s.cx, s.cy);
    move(P_LOCK, k2.x + (dx < 0 ? dx : dx / 2), k2.y + dy, k2.cx, k2.cy);
    move(P_SECRET, k1.x + (dx < 0 ? dx : dx / 2), k1.y + dy, k1.cx, k1.cy);
    move(P_SPLIT, sp.x, sp.y + m, sp.cx + dx, sp.cy);

    if (QWidget *w = HwndWidget(hWnd)) {
        int minHeight = m + sp.cy + sp.y + (files ? MIN_TEXT_WITH_FILES : MIN_TEXT);
        // Narrower than this the send button, which moves left by 6/7 of the shrinking,
        // would leave the window on the left.
        int keepSend = RectWidth(createClient) - (s.x - l.x) * 7 / 6;
        // With the button 120 right of the list's edge, shrinking by 140 moves it left by 120,
        // just to that edge. The larger of this limit and two thirds of the creation width
        // applies.
        w->setMinimumSize(std::max(RectWidth(createClient) * 2 / 3, keepSend),
                          std::max(minHeight, 0));
        w->setMaximumHeight(MAX_TRACK_HEIGHT);
    }
}

void SendDlg::DragSplitter(int y) {
    y = short(y);
    if (y == lastMouseY)
        return;
    lastMouseY = y;
    const Place &r = place[P_REFRESH], &sp = place[P_SPLIT];
    // Keeps the bar below the refresh button, which rises by only two thirds of the shift. With
    // the button's lower edge at 80 and the bar created at 100, the limit is 50; a shift of -50
    // then puts that edge at 47.
    int limit = ((r.y + r.cy) * 5 - sp.y * 3) / 2;
    if (y < limit)
        y = limit;
    // The offset grows by one step per move, as dragStartY is set to the present y at the end. It
    // takes the limited y, so after overshooting the bar waits until the mouse is back past the
    // limit.
    splitOffset = short(splitOffset + short(y - dragStartY));
    LayoutControls();
    // The window's own size limits follow the new offset.
    RECT rc;
    GetWinRect(&rc);
    MoveWin(rc.left, rc.top, RectWidth(rc), RectHeight(rc), true);
    dragStartY = y;
}

void SendDlg::ApplySendFonts() {
    if (!IsWindow(hWnd))
        return;
    QFontToLogFont(GetWindowFont(hWnd), &dlgFont);
    if (!dlgFont.lfFaceName[0])
        return;
    // An empty face name means no font was chosen yet; the dialog's font is then entered in the
    // settings, in memory only.
    if (!cfg.SendEditFont.lfFaceName[0])
        cfg.SendEditFont = dlgFont;
    if (!cfg.SendListFont.lfFaceName[0])
        cfg.SendListFont = dlgFont;
    SetControlFont(GetItem(IDC_HOSTLIST), cfg.SendListFont);
    SetControlFont(GetItem(IDC_SENDEDIT), cfg.SendEditFont);
    // The mark images depend on the list font's height, so they come after the font.
    ApplyRowMarks();
}

// Puts the quote mark before each line: with the mark ">", "a\r\nb" becomes ">a\r\n>b\r\n", so the
// last line gets a break too. An empty message leaves the field untouched.
void SendDlg::InsertQuote() {
    std::string quoted;
    const char *text = msg->msgBuf;
    while (*text) {
        const char *end = strstr(text, "\r\n");
        size_t len = end ? size_t(end - text) : strlen(text);
        // One line keeps what fits a packet beside the quote mark.
        size_t room = MAX_UDPBUF - 3 - strlen(cfg.QuoteStr);
        quoted += cfg.QuoteStr;
        quoted.append(text, std::min(len, room));
        quoted += "\r\n";
        // Steps over the full line, not the shortened part, so the rest of an overlong line is
        // dropped and not quoted as another line.
        text += len + (end ? 2 : 0);
    }
    if (!quoted.empty())
        EditReplaceSel(GetItem(IDC_SENDEDIT), WireToUtf8(quoted));
}

void SendDlg::AttachPath(const std::string &path) {
    // The entry is made with the first path. If there is no factory, or it gives nothing, the path
    // is ignored.
    if (!attach && attachFactory)
        attach = attachFactory(PacketNo());
    if (attach)
        attach->AddFile(path);
}

void SendDlg::AttachmentsChanged() {
    if (attach)
        SetItemText(IDC_ATTACHBUTTON, attach->Label().c_str());
    LayoutControls();
}

void SendDlg::AddFilesDialog() {
    LifeWatch::Token alive = WatchLife();
    std::vector<std::string> paths = ChooseFilesToAttach(hWnd, cfg.lastOpen);
    if (paths.empty())
        return;
    cfg.Save(SAVE_MAIN);
    if (alive.Gone())
        return;
    for (const std::string &path : paths)
        AttachPath(path);
    AttachmentsChanged();
}

void SendDlg::AddFolderDialog() {
    // With /a/b/c and /a/b gone, the dialog opens at /a. The loop also ends at a directory that is
    // its own parent. The replaced path stays in the settings even if the dialog is cancelled.
    for (int i = 0; i < PARENT_TRIES && cfg.lastOpen[0] && !Exists(cfg.lastOpen); i++) {
        char parentDir[MAX_PATH];
        if (!GetParentDir(cfg.lastOpen, parentDir) || !std::strcmp(parentDir, cfg.lastOpen))
            break;
        CopyBounded(cfg.lastOpen, parentDir, MAX_PATH);
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::Folder;
    request.title = "选择准备传送的文件夹";
    request.folder = WireToUtf8(cfg.lastOpen);
    LifeWatch::Token alive = WatchLife();
    FileDialogAnswer answer = RunFileDialog(hWnd, request);
    if (alive.Gone() || !answer.ok || answer.paths.empty())
        return;
    CopyBounded(cfg.lastOpen, Utf8ToWire(answer.paths.front()).c_str(), MAX_PATH);
    AttachPath(answer.paths.front());
    AttachmentsChanged();
}

bool SendDlg::OnDropFiles(WPARAM drop) {
    auto files = reinterpret_cast<HDROP>(drop);
    // The index 0xFFFFFFFF asks for the number of dropped files.
    UINT n = DragQueryFile(files, 0xFFFFFFFFu, nullptr, 0);
    for (UINT i = 0; i < n; i++) {
        char path[MAX_DROP_PATH];
        if (DragQueryFile(files, i, path, sizeof(path)))
            AttachPath(path);
    }
    if (HasFiles())
        AttachmentsChanged();
    return true;
}

void SendDlg::OpenFind() {
    // The object outlives its window, so a reopened dialog still knows that it was placed; one
    // that is open is left alone.
    if (!findDlg)
        findDlg = std::make_unique<FindDlg>(cfg, this);
    if (!IsWindow(findDlg->hWnd) && findDlg->CreateModeless())
        findDlg->ShowWin(SW_SHOW);
}

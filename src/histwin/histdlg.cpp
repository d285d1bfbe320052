/*
 * Drives the history window: a list of peers, the messages of the chosen one, the full text of the
 * selected message, and a search across all conversations. LoadPeers fills peers and picks a row,
 * ChoosePeer starts that conversation afresh, and LoadPage appends to rows as the list nears its
 * end or NextMatch needs more. List rows carry no text; PeerCell and MessageCell look it up by row
 * number, so peers and rows must stay in step with the two lists. Search fills matches and
 * peerMatches, which give the row marks and steer NextMatch. The store is fetched through a
 * callback for each operation and may be null.
 */
#include "histwin/histdlg.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "framework/filedlg.h"
#include "framework/winplace.h"
#include "history/histexport.h"
#include "history/histstore.h"
#include "platform/codepage.h"
#include "platform/gui/controls.h"
#include "platform/gui/icon.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "platform/uitext.h"
#include "platform/umsg.h"
#include "res/histres.h"
#include "util/textutil.h"

namespace {
constexpr int MATCH_MARK = 1;        // state image of a matching row
constexpr int MATCH_MARK_ICON = 155; // the row mark of the send window's first priority
constexpr size_t CELL_BYTES = 400;   // of a text shown in one list row

struct Column {
    const char *title;
    int width;
    int fmt;
};
constexpr Column PEER_COLUMNS[] = {
    {"用户", 135, LVCFMT_LEFT}, {"消息", 65, LVCFMT_RIGHT}, {"匹配", 50, LVCFMT_RIGHT}};
// These numbers are the column indexes PeerCell receives, so they must follow the order of
// PEER_COLUMNS.
enum : int { PEER_NAME, PEER_COUNT, PEER_MATCHES };
constexpr Column MESSAGE_COLUMNS[] = {{"时间", 140, LVCFMT_LEFT},
                                      {"方向", 50, LVCFMT_LEFT},
                                      {"状态", 65, LVCFMT_LEFT},
                                      {"内容", 260, LVCFMT_LEFT},
                                      {"附件", 120, LVCFMT_LEFT}};
// Must follow the order of MESSAGE_COLUMNS, as MessageCell switches on these values.
enum : int { MSG_TIME, MSG_DIR, MSG_STATE, MSG_TEXT, MSG_FILES };

// The controls that move or grow with the window, in the order of HistDlg::place.
constexpr int PLACED_IDS[] = {IDC_HISTSEARCH, IDC_HISTFIND,   IDC_HISTNEXT,   IDC_HISTPEERS,
                              IDC_HISTMSGS,   IDC_HISTTEXT,   IDC_HISTSTATUS, IDC_HISTSAVE,
                              IDC_HISTCANCEL, IDC_HISTEXPORT, IDCANCEL};

// Changes A to Z only. Bytes of multi-byte UTF-8 characters pass unchanged and the length stays
// the same, so an offset found in lowered text also fits the original; ShowDetail depends on that.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string LowerAscii(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), Lower);
    return s;
}

// The store matches peers ignoring ASCII letter case; so do the marks.
std::string PeerKey(const std::string &user, const std::string &host) {
    return LowerAscii(user) + "@" + LowerAscii(host);
}

// With a nick the result reads "Bob (bob@pc1)", without one just "bob@pc1".
std::string PeerLabel(const std::string &nick, const std::string &user, const std::string &host) {
    std::string at = user + "@" + host;
    return nick.empty() ? at : nick + " (" + at + ")";
}

// text on one line, cut to a cell at a character boundary.
std::string OneLine(const std::string &text) {
    std::string out = text.substr(0, std::min(text.size(), CELL_BYTES));
    // If the first byte left out is a continuation byte, the cut fell inside a character, and its
    // leading bytes are dropped. With three-byte characters only, byte 400 is the second byte of
    // the character starting at 399, so one byte is popped and 399 remain, ending after 133 whole
    // characters.
    if (out.size() < text.size())
        while (!out.empty() && (static_cast<unsigned char>(text[out.size()]) & 0xC0) == 0x80)
            out.pop_back();
    for (char &c : out)
        if (c == '\r' || c == '\n' || c == '\t')
            c = ' ';
    return out.size() < text.size() ? out + "…" : out;
}

std::string SizeText(std::uint64_t size) {
    char buf[MAX_SIZETEXT];
    MakeSizeText(buf, std::int64_t(size), MST_SPACE);
    return buf;
}

// Stands in for a text the store holds back, telling a locked message from a sealed one by its
// flags.
std::string WithheldText(const HistMessage &m) {
    return UiText(m.flags & HIST_LOCKED ? "(上锁，尚未打开)" : "(封装，尚未打开)");
}

const char *DirText(HistDir dir) {
    return UiText(dir == HistDir::In ? "收到" : "发出");
}

// Words split at white space, as the search takes them.
std::vector<std::string> Words(const std::string &typed) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < typed.size()) {
        size_t start = typed.find_first_not_of(" \t\r\n", at);
        if (start == std::string::npos)
            break;
        size_t end = typed.find_first_of(" \t\r\n", start);
        out.push_back(typed.substr(start, end - start));
        at = end == std::string::npos ? typed.size() : end;
    }
    return out;
}

// The returned list is one static object shared by both list controls, and is rebuilt in place
// only when the row height changes. A height of 16 gives a mark 5 wide and 16 high; heights below
// 8 count as 8.
const ImageList *MatchMarks(int rowHeight) {
    static ImageList images{0, 0, {}};
    rowHeight = std::max(rowHeight, 8);
    if (images.height == rowHeight)
        return &images;
    images.width = std::max(rowHeight / 3, 1);
    images.height = rowHeight;
    images.images.clear();
    HICON icon = LoadIconResource(MATCH_MARK_ICON);
    // Without the icon an image is still added, so that the mark's state index has an entry behind
    // it.
    images.images.push_back(
        icon ? icon->pixmap(QSize(images.width, images.height)).scaled(images.width, images.height)
             : QPixmap(images.width, images.height));
    return &images;
}
} // namespace

HistDlg::HistDlg(std::function<HistStore *()> store_)
    : TDlg(HISTORY_DLG_TEMPLATE), store(std::move(store_)) {}

// Asks the owner each time instead of keeping the pointer. Null means the history is off, which
// UpdateStatus reports.
HistStore *HistDlg::Store() const {
    return store ? store() : nullptr;
}

void HistDlg::Open() {
    if (!IsWindow(hWnd)) {
        CreateModeless();
        return;
    }
    ShowWindow(hWnd, SW_RESTORE);
    SetForegroundWindow(hWnd);
    LoadPeers();
}

// The wanted peer is noted before Open because LoadPeers consumes it, whether Open reloads an
// existing window or OnCreate fills a new one.
void HistDlg::OpenAt(const std::string &user, const std::string &host) {
    openUser = user;
    openHost = host;
    Open();
}

void HistDlg::Refresh() {
    if (IsWindow(hWnd))
        LoadPeers();
}

// Setting or removing the action while the window is up shows or hides its button at once.
void HistDlg::SetCancelQueued(std::function<bool(std::int64_t)> cancel) {
    cancelQueued = std::move(cancel);
    if (IsWindow(hWnd))
        UpdateButtons();
}

void HistDlg::SetSaveAttachments(std::function<bool(std::int64_t)> can,
                                 std::function<void(std::int64_t)> saveFn) {
    canSave = std::move(can);
    save = std::move(saveFn);
    if (IsWindow(hWnd))
        UpdateButtons();
}

bool HistDlg::OnCreate(LPARAM) {
    HWND peerList = GetItem(IDC_HISTPEERS), msgList = GetItem(IDC_HISTMSGS);
    int i = 0;
    for (const Column &c : PEER_COLUMNS)
        ReportInsertColumn(peerList, i++, c.title, c.width, c.fmt);
    i = 0;
    for (const Column &c : MESSAGE_COLUMNS)
        ReportInsertColumn(msgList, i++, c.title, c.width, c.fmt);
    for (HWND list : {peerList, msgList}) {
        ReportSetExtendedStyle(list, LVS_EX_FULLROWSELECT);
        QWidget *w = HwndWidget(list);
        ReportSetStateImages(list, MatchMarks(w ? w->fontMetrics().height() : 16));
    }
    ReportSetTextCallback(peerList,
                          [this](int row, int column, LPARAM) { return PeerCell(row, column); });
    ReportSetTextCallback(msgList,
                          [this](int row, int column, LPARAM) { return MessageCell(row, column); });

    // The template geometry and client size are recorded before MoveWin below can resize anything,
    // since OnSize works out each layout from them.
    for (size_t p = 0; p < std::size(PLACED_IDS); p++) {
        QWidget *c = HwndWidget(GetItem(PLACED_IDS[p]));
        QRect g = c ? c->geometry() : QRect();
        place[p] = {g.x(), g.y(), g.width(), g.height()};
    }
    GetClientRect(hWnd, &createClient);
    // Centred for the first creation only; a window created again later starts from the placement
    // already held.
    if (!placed) {
        GetWinRect(&placement);
        placement = CentredOnWorkArea(placement);
        placed = true;
    }
    MoveWin(placement.left, placement.top, placement.right - placement.left,
            placement.bottom - placement.top, false);
    // A new window starts with an empty search box, so results of an earlier search are dropped
    // before LoadPeers would mark rows with them.
    query.clear();
    words.clear();
    matches.clear();
    peerMatches.clear();
    LoadPeers();
    return true;
}

// Reads the conversations again while keeping the choice by peer and not by row number, as new
// messages can reorder the list. A peer asked for through OpenAt takes precedence over the one
// chosen before; if neither is found, the first row is taken.
void HistDlg::LoadPeers() {
    HWND list = GetItem(IDC_HISTPEERS);
    // The key has to be taken before peers is cleared further down.
    std::string key = chosen >= 0 && chosen < int(peers.size())
                          ? PeerKey(peers[size_t(chosen)].user, peers[size_t(chosen)].host)
                          : std::string();
    if (!openUser.empty() || !openHost.empty())
        key = PeerKey(openUser, openHost);
    // Cleared once used, so that a later Refresh keeps the user's own choice.
    openUser.clear();
    openHost.clear();

    // ChoosePeer ignores the row already chosen. Without this reset, a reload that lands on the
    // same row number would leave the message list empty.
    chosen = -1;
    peers.clear();
    rows.clear();
    ReportDeleteAllItems(GetItem(IDC_HISTMSGS));
    ReportDeleteAllItems(list);
    SetItemText(IDC_HISTTEXT, "");
    // With no store or a failed read the window shows no peers at all, not a partial list.
    if (HistStore *s = Store(); !s || !s->Conversations(&peers))
        peers.clear();
    int select = peers.empty() ? -1 : 0;
    for (int row = 0; row < int(peers.size()); row++) {
        const HistConversation &c = peers[size_t(row)];
        if (PeerKey(c.user, c.host) == key)
            select = row;
        ReportInsertItem(list, row, LPARAM(row),
                         peerMatches.count(PeerKey(c.user, c.host)) ? MATCH_MARK : 0);
    }
    if (select >= 0) {
        ReportSetItemState(list, select, LVIS_SELECTED | LVIS_FOCUSED,
                           LVIS_SELECTED | LVIS_FOCUSED);
        ReportEnsureVisible(list, select);
        // If selecting the row has already reached ChoosePeer through OnNotify, this call finds
        // row equal to chosen and returns.
        ChoosePeer(select);
    }
    UpdateButtons();
    UpdateStatus();
}

void HistDlg::ChoosePeer(int row) {
    if (row == chosen || row < 0 || row >= int(peers.size()))
        return;
    chosen = row;
    rows.clear();
    // The default cursor makes LoadPage begin at the newest message; more must be true again, or
    // LoadPage would return at once after a conversation that was read to its end.
    next = {};
    more = true;
    // A page request still in the message queue belongs to the previous conversation; with the
    // flag down OnAppMessage ignores it.
    pageWanted = false;
    ReportDeleteAllItems(GetItem(IDC_HISTMSGS));
    SetItemText(IDC_HISTTEXT, "");
    LoadPage();
    UpdateButtons();
    UpdateStatus();
}

// Appends the next page of the chosen conversation; false when nothing more came.
bool HistDlg::LoadPage() {
    pageWanted = false;
    HistStore *s = Store();
    if (!more || !s || chosen < 0)
        return false;
    const HistConversation &c = peers[size_t(chosen)];
    std::vector<HistMessage> page;
    if (!s->Page(c.user, c.host, next, PAGE_ROWS, &page))
        page.clear();
    // A full page suggests there is more. A conversation of exactly two pages therefore costs a
    // third, empty read, which ends the reading. A failed read also counts as empty and stops
    // paging until the conversation is chosen again.
    more = int(page.size()) == PAGE_ROWS;
    if (page.empty())
        return false;
    // The oldest message just read is where the next page continues. It is noted before the loop
    // moves the messages out of page.
    next = {page.back().time, page.back().id};
    HWND list = GetItem(IDC_HISTMSGS);
    for (HistMessage &m : page) {
        int row = int(rows.size());
        unsigned mark = matches.count(m.id) ? MATCH_MARK : 0;
        // Stored before the list row is inserted, so that a cell asked for straight away finds its
        // message.
        rows.push_back(std::move(m));
        ReportInsertItem(list, row, LPARAM(row), mark);
    }
    UpdateStatus();
    return true;
}

std::string HistDlg::PeerCell(int row, int column) const {
    if (row < 0 || row >= int(peers.size()))
        return {};
    const HistConversation &c = peers[size_t(row)];
    switch (column) {
    case PEER_NAME:
        return PeerLabel(c.nick, c.user, c.host);
    case PEER_COUNT:
        return std::to_string(c.count);
    // A peer without matches gets an empty cell, not a zero.
    case PEER_MATCHES: {
        auto found = peerMatches.find(PeerKey(c.user, c.host));
        return found == peerMatches.end() ? std::string() : std::to_string(found->second);
    }
    default:
        return {};
    }
}

std::string HistDlg::MessageCell(int row, int column) {
    if (row < 0 || row >= int(rows.size()))
        return {};
    // The list asks only for rows it shows: near the end of what was read, read on.
    if (more && !pageWanted && row >= int(rows.size()) - PAGE_ROWS / 4) {
        // Many cells may be asked for before the message is handled; the flag keeps it to one
        // post. The read is posted, not made here, because LoadPage changes rows and inserts into
        // the very list that is asking for this cell.
        pageWanted = true;
        PostMsg(UM_HISTORY_MORE, 0, 0);
    }
    const HistMessage &m = rows[size_t(row)];
    switch (column) {
    case MSG_TIME:
        return HistTimeText(m.time);
    case MSG_DIR:
        return DirText(m.dir);
    case MSG_STATE:
        return UiText(HistStateLabel(m.state));
    case MSG_TEXT:
        return m.withheld ? WithheldText(m) : OneLine(m.text);
    case MSG_FILES: {
        std::string text;
        for (const HistFile &f : m.files) {
            // Stops joining names once a cell is full; OneLine then cuts the last one to size.
            if (text.size() >= CELL_BYTES)
                break;
            text += (text.empty() ? "" : ", ") + f.name;
        }
        return OneLine(text);
    }
    default:
        return {};
    }
}

LRESULT HistDlg::OnAppMessage(UINT msg, WPARAM, LPARAM) {
    if (msg != UM_HISTORY_MORE)
        return 0;
    if (pageWanted)
        LoadPage();
    return 1;
}

// Returns -1 for no selection and also for a list row that has no entry in rows, so callers can
// index after testing for a negative value.
int HistDlg::SelectedMessage() {
    int row = ReportGetNextItem(GetItem(IDC_HISTMSGS), -1, LVNI_SELECTED);
    return row >= 0 && row < int(rows.size()) ? row : -1;
}

// Builds one text of header lines, recipients for a sent message, attachments, and then the body.
// A row out of range empties the pane, and both ways end by updating the buttons, which depend on
// the selection.
void HistDlg::ShowDetail(int row) {
    if (row < 0 || row >= int(rows.size())) {
        SetItemText(IDC_HISTTEXT, "");
        UpdateButtons();
        return;
    }
    const HistMessage &m = rows[size_t(row)];
    std::string text = HistTimeText(m.time) + "  " + DirText(m.dir) + "  " +
                       UiText(HistStateLabel(m.state)) + "\r\n";
    if (m.dir == HistDir::Out)
        for (const HistPeer &p : m.peers)
            text += UiText("发往: ") + PeerLabel(p.nick, p.user, p.host) + "  " +
                    UiText(HistStateLabel(p.state)) + "\r\n";
    for (const HistFile &f : m.files) {
        text += UiText("附件: ") + f.name + (f.kind == HistFileKind::Folder ? "/" : "") + "  " +
                SizeText(f.size);
        if (m.dir == HistDir::In && !f.path.empty())
            text += UiText("  已保存到 ") + f.path;
        text += "\r\n";
    }
    text += "\r\n";
    // Marks where the body starts, so that a searched word in the header or a file name is not the
    // one selected.
    size_t body = text.size();
    if (m.withheld) {
        text += WithheldText(m);
    } else {
        // Line ends as the control counts them, so that offsets into text select in it.
        std::string t;
        for (size_t i = 0; i < m.text.size(); i++) {
            // A lone line feed gets a carriage return before it: "a\nb" becomes "a\r\nb", while an
            // existing "\r\n" stays as it is.
            if (m.text[i] == '\n' && (i == 0 || m.text[i - 1] != '\r'))
                t += '\r';
            t += m.text[i];
        }
        text += t;
    }
    HWND edit = GetItem(IDC_HISTTEXT);
    SetWindowText(edit, text);
    // The first word searched for is selected where the text holds it.
    if (!m.withheld && matches.count(m.id))
        for (const std::string &w : words) {
            std::string lowered = LowerAscii(text);
            size_t at = lowered.find(LowerAscii(w), body);
            // A message can match through a name alone, so a word may be missing from its body.
            // The words are tried in typed order, and if none occurs nothing is selected.
            if (at == std::string::npos)
                continue;
            EditSetSel(edit, int(at), int(at + w.size()));
            break;
        }
    UpdateButtons();
}

// Runs the typed query over all conversations, marks both lists and moves to the newest match.
// Blank input, no store and a failed search are treated alike: query, words and matches end up
// empty, which removes the old marks.
void HistDlg::Search() {
    query = GetWindowText(GetItem(IDC_HISTSEARCH));
    words = Words(query);
    matches.clear();
    peerMatches.clear();
    foundTotal = 0;
    std::vector<HistMessage> found;
    HistStore *s = Store();
    if (words.empty() || !s || !s->Search(query, {}, SEARCH_MAX, &found)) {
        query.clear();
        words.clear();
        found.clear();
    }
    // Bounded by SEARCH_MAX, so it is the number of matches fetched, which can be lower than the
    // number stored.
    foundTotal = int(found.size());
    for (const HistMessage &m : found) {
        matches.insert(m.id);
        // A message sent to three peers counts once for each of them, so the counts in the peer
        // list can add up to more than foundTotal.
        for (const HistPeer &p : m.peers)
            peerMatches[PeerKey(p.user, p.host)]++;
    }
    MarkPeers();
    HWND msgList = GetItem(IDC_HISTMSGS);
    // Only rows already loaded are updated here; LoadPage marks later ones as it inserts them.
    for (int row = 0; row < int(rows.size()); row++)
        ReportSetItemState(
            msgList, row,
            INDEXTOSTATEIMAGEMASK(matches.count(rows[size_t(row)].id) ? MATCH_MARK : 0),
            LVIS_STATEIMAGEMASK);
    // The newest match is shown first.
    if (!found.empty() && !found.front().peers.empty()) {
        const HistPeer &p = found.front().peers.front();
        std::string key = PeerKey(p.user, p.host);
        HWND peerList = GetItem(IDC_HISTPEERS);
        for (int row = 0; row < int(peers.size()); row++)
            if (PeerKey(peers[size_t(row)].user, peers[size_t(row)].host) == key) {
                ReportSetItemState(peerList, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
                ReportSetItemState(peerList, row, LVIS_SELECTED | LVIS_FOCUSED,
                                   LVIS_SELECTED | LVIS_FOCUSED);
                ReportEnsureVisible(peerList, row);
                ChoosePeer(row);
                break;
            }
        // With the selection gone NextMatch starts at row 0. Otherwise, if the conversation did
        // not change, it would start below the old selection and pass over the newest match.
        ReportSetItemState(msgList, -1, 0, LVIS_SELECTED);
        NextMatch();
    } else {
        ShowDetail(SelectedMessage());
    }
    UpdateButtons();
    UpdateStatus();
}

void HistDlg::MarkPeers() {
    HWND list = GetItem(IDC_HISTPEERS);
    for (int row = 0; row < int(peers.size()); row++) {
        const HistConversation &c = peers[size_t(row)];
        ReportSetItemState(
            list, row,
            INDEXTOSTATEIMAGEMASK(peerMatches.count(PeerKey(c.user, c.host)) ? MATCH_MARK : 0),
            LVIS_STATEIMAGEMASK);
    }
}

// The next match after the selected message, reading on as far as this conversation has
// matches; from the top again after the last.
void HistDlg::NextMatch() {
    if (chosen < 0 || matches.empty())
        return;
    const HistConversation &c = peers[size_t(chosen)];
    // The number of matches this conversation holds tells how far reading on can be worthwhile;
    // without an entry there is nothing to look for.
    auto inHere = peerMatches.find(PeerKey(c.user, c.host));
    if (inHere == peerMatches.end())
        return;
    auto seen = [&](int upTo) {
        int n = 0;
        for (int row = 0; row < upTo; row++)
            n += int(matches.count(rows[size_t(row)].id));
        return n;
    };
    int start = SelectedMessage() + 1;
    int found = -1;
    for (int row = start;; row++) {
        // At the end of the loaded rows another page is read only while matches are outstanding:
        // with 3 expected and 2 seen it reads on, with 3 seen it stops. LoadPage answers true only
        // after adding at least one row, so the index below is valid.
        if (row >= int(rows.size()) && (seen(int(rows.size())) >= inHere->second || !LoadPage()))
            break;
        if (matches.count(rows[size_t(row)].id)) {
            found = row;
            break;
        }
    }
    // Wraps to the top and searches up to and including the selected row. With row 4 selected and
    // holding the only match, start is 5, rows 0 to 4 are tried, and row 4 is found again.
    if (found < 0)
        for (int row = 0; row < std::min(start, int(rows.size())) && found < 0; row++)
            if (matches.count(rows[size_t(row)].id))
                found = row;
    if (found < 0)
        return;
    HWND list = GetItem(IDC_HISTMSGS);
    ReportSetItemState(list, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    ReportSetItemState(list, found, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ReportEnsureVisible(list, found);
    ShowDetail(found);
}

void HistDlg::Export() {
    HistStore *s = Store();
    if (chosen < 0 || !s)
        return;
    const HistConversation &c = peers[size_t(chosen)];
    // The home folder is proposed only while no folder is set, and only if it is an absolute path.
    if (!exportDir[0])
        if (const char *home = getenv("HOME"); home && *home == '/')
            CopyBounded(exportDir, Utf8ToWire(home).c_str(), MAX_PATH);
    // A name from the network proposes a file in that folder, never a path.
    std::string name = c.user + "@" + c.host + ".txt";
    for (char &ch : name)
        if (ch == '/' || static_cast<unsigned char>(ch) < 0x20)
            ch = '_';
    char path[MAX_PATH] = {};
    if (exportDir[0])
        CopyBounded(path, (exportDir + ("/" + Utf8ToWire(name))).c_str(), MAX_PATH);
    std::string filter = Utf8ToWire(UiText("文本文件(*.txt)"));
    // The filter is a run of label and pattern pairs, each ended by a zero byte. These are
    // appended singly, as a literal would be cut at its first zero; the terminator from c_str
    // supplies the extra zero that closes the list.
    filter += '\0';
    filter += "*.txt";
    filter += '\0';
    filter += Utf8ToWire(UiText("所有文件(*.*)"));
    filter += '\0';
    filter += "*.*";
    filter += '\0';
    // This object may be destroyed while the file dialog is open, so the token is taken beforehand
    // and is the first thing tested afterwards.
    LifeWatch::Token alive = WatchLife();
    int chose =
        FileDialog(this, OFD_SAVE)
            .Run(path, Utf8ToWire(UiText("导出聊天记录")).c_str(), filter.c_str(), exportDir);
    if (alive.Gone() || !chose)
        return;
    if (!ExportConversation(*s, c.user, c.host, WireToUtf8(path)))
        ShowMessageBox(UiText("无法写入导出文件！"), UiText("提示"), MB_OK | MB_ICONWARNING);
}

// The cancel action of a queued message, wired by the owner (SetCancelQueued).
void HistDlg::CancelQueued() {
    int row = SelectedMessage();
    if (row < 0 || !cancelQueued || rows[size_t(row)].state != HistState::Queued)
        return;
    // The action may read the window again: the row is looked up afresh afterwards.
    std::int64_t id = rows[size_t(row)].id;
    // If the action reloaded the window, the same row number may now hold another message or none.
    // Comparing the id prevents overwriting the wrong entry.
    if (!cancelQueued(id) || row >= int(rows.size()) || rows[size_t(row)].id != id)
        return;
    // Reads the message back into its place in rows, so that the detail text and the buttons show
    // its new state.
    if (HistStore *s = Store(); !s || !s->Get(id, &rows[size_t(row)]))
        return;
    ShowDetail(row);
    if (auto *view = qobject_cast<QAbstractScrollArea *>(HwndWidget(GetItem(IDC_HISTMSGS))))
        view->viewport()->update(); // the row's state cell
}

void HistDlg::SaveAttachments() {
    int row = SelectedMessage();
    // The owner is asked again at the moment of saving, since its answer may have changed after
    // the button was enabled.
    if (row < 0 || !save || !canSave || !canSave(rows[size_t(row)].id))
        return;
    save(rows[size_t(row)].id);
}

// Whether an action is wired decides if its button is shown; the selected message decides if it is
// enabled. It has to run after each change of selection, conversation, matches or callbacks.
void HistDlg::UpdateButtons() {
    int row = SelectedMessage();
    bool queued = row >= 0 && rows[size_t(row)].state == HistState::Queued;
    HWND cancel = GetItem(IDC_HISTCANCEL);
    ShowWindow(cancel, cancelQueued ? SW_SHOWNA : SW_HIDE);
    EnableWindow(cancel, cancelQueued && queued);
    HWND saveButton = GetItem(IDC_HISTSAVE);
    // The order of the tests matters: row is checked before it indexes rows, and canSave is asked
    // last, only for a received message that has files.
    bool offered = save && canSave && row >= 0 && rows[size_t(row)].dir == HistDir::In &&
                   !rows[size_t(row)].files.empty() && canSave(rows[size_t(row)].id);
    ShowWindow(saveButton, save ? SW_SHOWNA : SW_HIDE);
    EnableWindow(saveButton, offered);
    EnableWindow(GetItem(IDC_HISTEXPORT), chosen >= 0);
    EnableWindow(GetItem(IDC_HISTNEXT), chosen >= 0 && !matches.empty());
}

void HistDlg::UpdateStatus() {
    char buf[160];
    if (!Store()) {
        SetItemText(IDC_HISTSTATUS, UiText("聊天记录已关闭"));
        return;
    }
    // The total comes from the peer list as last loaded, so it stays unchanged while further pages
    // arrive. The match count in the longer text covers all conversations, not just this one.
    int total = chosen >= 0 ? peers[size_t(chosen)].count : 0;
    if (!query.empty())
        snprintf(buf, sizeof(buf), UiText("找到 %d 条；已显示 %d / %d 条"), foundTotal,
                 int(rows.size()), total);
    else
        snprintf(buf, sizeof(buf), UiText("已显示 %d / %d 条"), int(rows.size()), total);
    SetItemText(IDC_HISTSTATUS, buf);
}

bool HistDlg::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDC_HISTFIND:
    // IDOK is what a dialog conventionally sends for the Enter key, so Enter in the search box
    // starts the search.
    case IDOK:
        Search();
        return true;
    case IDC_HISTNEXT:
        NextMatch();
        return true;
    case IDC_HISTEXPORT:
        Export();
        return true;
    case IDC_HISTCANCEL:
        CancelQueued();
        return true;
    case IDC_HISTSAVE:
        SaveAttachments();
        return true;
    default:
        return false;
    }
}

LRESULT HistDlg::OnNotify(WPARAM id, LPARAM record) {
    const auto *nm = reinterpret_cast<const NMLISTVIEW *>(record);
    // Only a row becoming selected counts. Search and NextMatch clear the old selection first, and
    // that deselection must not blank the detail text.
    if (!nm || nm->hdr.code != LVN_ITEMCHANGED || !(nm->uNewState & LVIS_SELECTED))
        return 0;
    if (id == IDC_HISTPEERS)
        ChoosePeer(nm->iItem);
    else if (id == IDC_HISTMSGS)
        ShowDetail(nm->iItem);
    return 0;
}

bool HistDlg::OnSize(UINT kind, WORD, WORD) {
    // A minimised window is not laid out, nor is one whose starting client size has not been
    // recorded yet.
    if ((kind != SIZE_RESTORED && kind != SIZE_MAXIMIZED) || !createClient.right)
        return false;
    RECT rc;
    GetClientRect(hWnd, &rc);
    // Growth is measured from the size at creation and not from the previous size, so repeated
    // resizing adds up no rounding errors. It is negative when the window is smaller than it was
    // then.
    int dx = RectWidth(rc) - RectWidth(createClient);
    int dy = RectHeight(rc) - RectHeight(createClient);
    int top = dy / 2; // the message list takes half of the height gained, the text the rest
    struct Grow {
        int x, y, cx, cy;
    };
    // Per control of PLACED_IDS: how it follows the width and the height gained.
    const Grow grow[] = {
        {0, 0, dx, 0},   {dx, 0, 0, 0},          {dx, 0, 0, 0},  {0, 0, 0, dy},
        {0, 0, dx, top}, {0, top, dx, dy - top}, {0, dy, dx, 0}, {dx, dy, 0, 0},
        {dx, dy, 0, 0},  {dx, dy, 0, 0},         {dx, dy, 0, 0},
    };
    // The entries of place, grow and PLACED_IDS are matched by index. For a height gain of 41, top
    // is 20: the message list grows by 20, the text moves down 20 and grows by 21, and the status
    // line moves down 41, so the gaps between them stay the same.
    for (size_t p = 0; p < std::size(PLACED_IDS); p++) {
        const Place &at = place[p];
        // Shrinking far enough would give a negative width or height, so both are held at 1 or
        // more.
        MoveWindow(GetItem(PLACED_IDS[p]), at.x + grow[p].x, at.y + grow[p].y,
                   std::max(at.cx + grow[p].cx, 1), std::max(at.cy + grow[p].cy, 1), true);
    }
    return true;
}

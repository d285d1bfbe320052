// The history window over a real store: opening at a peer, the rows and their state
// texts, withheld texts, paging on demand, search marks and the next match, export of a
// conversation, and the place left for cancelling a queued message.
#include "histwin/histdlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>
#include <vector>

#include "../support/testfiles.h"
#include "guitest.h"
#include "history/histexport.h"
#include "history/histstore.h"
#include "platform/gui/controls.h"
#include "platform/gui/filedlg.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/histres.h"

namespace {
namespace fs = std::filesystem;

constexpr std::int64_t T0 = 1790000000;

HistPeer Li(HistState state = HistState::Received) {
    return {"li", "PC7", "李", "研发", 0x0A000005, 2425, state};
}
HistPeer Wang(HistState state = HistState::Sent) {
    return {"wang", "PC9", "王", "", 0x0A000006, 2425, state};
}
HistPeer Zhao() {
    return {"zhao", "PC3", "", "", 0x0A000007, 2425, HistState::Received};
}

bool PumpUntil(const std::function<bool()> &cond, int ms = 3000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Pump() {
    for (int i = 0; i < 5; i++)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

class HistDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(store.Open((tmp.Path() / "quill").string()));
        SetMessageBoxTestHandler([this](HWND, std::string_view text, std::string_view, unsigned) {
            boxes.emplace_back(text);
            return 1;
        });
    }
    void TearDown() override {
        dlg.reset();
        SetFileDialogTestHandler(nullptr);
        SetMessageBoxTestHandler({});
    }

    std::int64_t In(std::int64_t time, const std::string &text, unsigned flags = 0,
                    HistPeer from = Li(), std::vector<HistFile> files = {}) {
        HistMessage m;
        m.time = time;
        m.packetNo = time % 100000;
        m.text = text;
        m.flags = flags;
        m.peers = {std::move(from)};
        m.files = std::move(files);
        std::int64_t id = store.AddReceived(m);
        EXPECT_NE(id, 0);
        return id;
    }
    std::int64_t Out(std::int64_t time, const std::string &text, std::vector<HistPeer> to,
                     std::vector<HistFile> files = {}) {
        HistMessage m;
        m.time = time;
        m.dir = HistDir::Out;
        m.packetNo = time % 100000;
        m.text = text;
        m.peers = std::move(to);
        m.files = std::move(files);
        std::int64_t id = store.AddSent(m);
        EXPECT_NE(id, 0);
        return id;
    }
    // n messages from li, one a second from T0 on, "第 i 条".
    void Many(int n) {
        for (int i = 0; i < n; i++)
            In(T0 + i, "第 " + std::to_string(i) + " 条");
    }

    HistDlg &Make() {
        dlg = std::make_unique<HistDlg>([this] { return &store; });
        return *dlg;
    }
    HWND Peers() { return dlg->GetItem(IDC_HISTPEERS); }
    HWND Msgs() { return dlg->GetItem(IDC_HISTMSGS); }
    std::string Text() { return GetWindowText(dlg->GetItem(IDC_HISTTEXT)); }
    std::string Status() { return GetWindowText(dlg->GetItem(IDC_HISTSTATUS)); }
    int SelectedPeer() { return ReportGetNextItem(Peers(), -1, LVNI_SELECTED); }
    int SelectedMsg() { return ReportGetNextItem(Msgs(), -1, LVNI_SELECTED); }
    bool Marked(HWND list, int row) {
        return ReportGetItemState(list, row, LVIS_STATEIMAGEMASK) == INDEXTOSTATEIMAGEMASK(1);
    }
    void Select(HWND list, int row) {
        ReportSetItemState(list, -1, 0, LVIS_SELECTED);
        ReportSetItemState(list, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    }
    void SearchFor(const std::string &typed) {
        SetWindowText(dlg->GetItem(IDC_HISTSEARCH), typed);
        dlg->SendMsg(WM_COMMAND, IDC_HISTFIND, 0);
    }
    std::string Selection() {
        int start = 0, end = 0;
        HWND edit = dlg->GetItem(IDC_HISTTEXT);
        EditGetSel(edit, &start, &end);
        std::string text = GetWindowText(edit);
        return start >= 0 && end > start ? text.substr(size_t(start), size_t(end - start)) : "";
    }

    TempDir tmp{"quill-histwin"};
    HistStore store;
    std::unique_ptr<HistDlg> dlg;
    std::vector<std::string> boxes;
};

// The peers come most recent first with their counts; the window opens at the peer asked
// for in any letter case, newest message first, each with its direction and state.
TEST_F(HistDlgTest, OpensAtThePeerWithItsMessagesAndTheirStates) {
    std::int64_t opened = In(T0 + 1, "打开过的");
    ASSERT_TRUE(store.MarkOpened(opened));
    In(T0 + 2, "还没读");
    std::int64_t sent = Out(T0 + 3, "发给两人", {Li(HistState::Sent), Wang()});
    ASSERT_TRUE(store.SetRecipientState(sent, 0, HistState::Delivered));
    ASSERT_TRUE(store.SetRecipientState(sent, 1, HistState::Failed));
    std::int64_t delivered = Out(T0 + 4, "送到了", {Li(HistState::Sent)});
    ASSERT_TRUE(store.SetRecipientState(delivered, 0, HistState::Delivered));
    Out(T0 + 5, "路上", {Li(HistState::Sent)});
    Out(T0 + 6, "等他上线", {Li(HistState::Queued)});
    In(T0 + 7, "赵的", 0, Zhao());
    In(T0 + 8, "王的", 0, Wang(HistState::Received));

    Make().OpenAt("LI", "pc7");
    ASSERT_TRUE(IsWindow(dlg->hWnd));
    HWND peers = Peers();
    ASSERT_EQ(ReportGetItemCount(peers), 3);
    const char *const expectPeers[][2] = {
        {"王 (wang@PC9)", "2"}, {"zhao@PC3", "1"}, {"李 (li@PC7)", "6"}};
    for (int row = 0; row < 3; row++) {
        EXPECT_EQ(ReportGetItemText(peers, row, 0), expectPeers[row][0]) << row;
        EXPECT_EQ(ReportGetItemText(peers, row, 1), expectPeers[row][1]) << row;
    }
    EXPECT_EQ(SelectedPeer(), 2);

    const char *const expectRows[][3] = {
        {"发出", "等待发送", "等他上线"}, {"发出", "已发送", "路上"},
        {"发出", "已送达", "送到了"},     {"发出", "发送失败", "发给两人"},
        {"收到", "已接收", "还没读"},     {"收到", "已打开", "打开过的"},
    };
    HWND msgs = Msgs();
    ASSERT_EQ(ReportGetItemCount(msgs), int(std::size(expectRows)));
    for (int row = 0; row < int(std::size(expectRows)); row++) {
        EXPECT_EQ(ReportGetItemText(msgs, row, 1), expectRows[row][0]) << row;
        EXPECT_EQ(ReportGetItemText(msgs, row, 2), expectRows[row][1]) << row;
        EXPECT_EQ(ReportGetItemText(msgs, row, 3), expectRows[row][2]) << row;
    }
    EXPECT_EQ(ReportGetItemText(msgs, 5, 0), HistTimeText(T0 + 1));
    EXPECT_EQ(Status(), "已显示 6 / 6 条");

    // Opening at another peer while open moves there; an unknown one keeps the place.
    dlg->OpenAt("wang", "PC9");
    EXPECT_EQ(SelectedPeer(), 0);
    EXPECT_EQ(ReportGetItemText(Msgs(), 0, 3), "王的");
    dlg->OpenAt("nobody", "PC0");
    EXPECT_EQ(SelectedPeer(), 0);
}

// A sealed or locked text never opened shows neither in its row nor in full; once opened
// it does. A long text with line ends stays on one row, whole below.
TEST_F(HistDlgTest, WithheldTextsAreNotShownUntilOpened) {
    std::int64_t sealed = In(T0 + 1, "封装的秘密", HIST_SEALED);
    In(T0 + 2, "上锁的秘密", HIST_SEALED | HIST_LOCKED);
    In(T0 + 3, "第一行\r\n第二行");
    Make().OpenAt("li", "PC7");
    HWND msgs = Msgs();
    ASSERT_EQ(ReportGetItemCount(msgs), 3);
    EXPECT_EQ(ReportGetItemText(msgs, 0, 3), "第一行  第二行");
    EXPECT_EQ(ReportGetItemText(msgs, 1, 3), "(上锁，尚未打开)");
    EXPECT_EQ(ReportGetItemText(msgs, 2, 3), "(封装，尚未打开)");
    for (int row : {1, 2}) {
        Select(msgs, row);
        EXPECT_EQ(Text().find("秘密"), std::string::npos) << row;
        EXPECT_NE(Text().find("尚未打开"), std::string::npos) << row;
    }
    Select(msgs, 0);
    EXPECT_NE(Text().find("第一行\r\n第二行"), std::string::npos);

    ASSERT_TRUE(store.MarkOpened(sealed));
    dlg->Open(); // read again
    EXPECT_EQ(ReportGetItemText(Msgs(), 2, 3), "封装的秘密");
}

// Only a page is read at first; rows asked for near its end read the next one, in order,
// until the conversation ends.
TEST_F(HistDlgTest, PagingReadsFurtherPagesAsTheListShowsThem) {
    Many(3 * HistDlg::PAGE_ROWS + 10);
    Make().OpenAt("li", "PC7");
    HWND msgs = Msgs();
    EXPECT_EQ(dlg->LoadedRows(), HistDlg::PAGE_ROWS);
    EXPECT_EQ(ReportGetItemCount(msgs), HistDlg::PAGE_ROWS);
    EXPECT_EQ(Status(), "已显示 200 / 610 条");

    // Rows far from the end ask for nothing.
    ReportGetItemText(msgs, 10, 3);
    Pump();
    EXPECT_EQ(dlg->LoadedRows(), HistDlg::PAGE_ROWS);

    for (int pages = 2; pages <= 4; pages++) {
        int last = ReportGetItemCount(msgs) - 1;
        ReportEnsureVisible(msgs, last);
        ReportGetItemText(msgs, last, 3);
        int expect = std::min(pages * HistDlg::PAGE_ROWS, 3 * HistDlg::PAGE_ROWS + 10);
        ASSERT_TRUE(PumpUntil([&] { return dlg->LoadedRows() == expect; })) << pages;
        EXPECT_EQ(ReportGetItemCount(msgs), expect);
    }
    // Newest first across the page boundaries, nothing twice, nothing left out.
    int rows = ReportGetItemCount(msgs);
    for (int row = 0; row < rows; row++)
        ASSERT_EQ(ReportGetItemText(msgs, row, 3), "第 " + std::to_string(rows - 1 - row) + " 条")
            << row;
    ReportGetItemText(msgs, rows - 1, 3);
    Pump();
    EXPECT_EQ(dlg->LoadedRows(), rows); // the end: no page more
}

// A search marks the peers with matches (with their counts) and the matching messages,
// shows the newest match selected in its text, steps on to matches not read yet, and
// marks nothing once cleared. A withheld text is not searched.
TEST_F(HistDlgTest, SearchMarksMatchesAndStepsThroughThem) {
    Many(HistDlg::PAGE_ROWS + 100); // li: 300, T0 ... T0 + 299
    In(T0 + 400, "报销单 交了吗", 0, Wang(HistState::Received));
    In(T0 + 500, "没关系", 0, Zhao());
    In(T0 + 401, "封装的 报销单", HIST_SEALED);
    // li's matches: one on the first page, one beyond it.
    In(T0 + 250, "这张报销单");
    In(T0 + 20, "Re: 报销单");
    In(T0 + 600, "最新的");

    Make().OpenAt("zhao", "PC3");
    SearchFor("报销单");
    HWND peers = Peers(), msgs = Msgs();
    // li (T0 + 600), zhao (T0 + 500), wang (T0 + 400)
    ASSERT_EQ(ReportGetItemCount(peers), 3);
    EXPECT_TRUE(Marked(peers, 0));
    EXPECT_FALSE(Marked(peers, 1));
    EXPECT_TRUE(Marked(peers, 2));
    EXPECT_EQ(ReportGetItemText(peers, 0, 2), "2");
    EXPECT_EQ(ReportGetItemText(peers, 1, 2), "");
    EXPECT_EQ(ReportGetItemText(peers, 2, 2), "1");
    EXPECT_EQ(Status().rfind("找到 3 条", 0), 0u) << Status();

    // The newest match is wang's.
    EXPECT_EQ(SelectedPeer(), 2);
    EXPECT_EQ(SelectedMsg(), 0);
    EXPECT_TRUE(Marked(msgs, 0));
    EXPECT_EQ(Selection(), "报销单");

    Select(peers, 0);
    ASSERT_EQ(dlg->LoadedRows(), HistDlg::PAGE_ROWS);
    int first = -1;
    for (int row = 0; row < ReportGetItemCount(msgs); row++)
        if (Marked(msgs, row)) {
            EXPECT_EQ(first, -1) << "a second mark on the first page at " << row;
            first = row;
        }
    ASSERT_GE(first, 0);
    EXPECT_EQ(ReportGetItemText(msgs, first, 3), "这张报销单");
    EXPECT_FALSE(Marked(msgs, 0)); // "最新的"

    dlg->SendMsg(WM_COMMAND, IDC_HISTNEXT, 0);
    EXPECT_EQ(SelectedMsg(), first);
    dlg->SendMsg(WM_COMMAND, IDC_HISTNEXT, 0); // beyond the first page: read on to it
    ASSERT_GT(SelectedMsg(), HistDlg::PAGE_ROWS);
    EXPECT_EQ(ReportGetItemText(msgs, SelectedMsg(), 3), "Re: 报销单");
    EXPECT_TRUE(Marked(msgs, SelectedMsg()));
    EXPECT_EQ(Selection(), "报销单");
    dlg->SendMsg(WM_COMMAND, IDC_HISTNEXT, 0); // from the top again
    EXPECT_EQ(SelectedMsg(), first);

    // Latin words in any case, every word typed required.
    SearchFor("RE: 报销");
    EXPECT_EQ(Status().rfind("找到 1 条", 0), 0u) << Status();
    SearchFor("");
    for (int row = 0; row < ReportGetItemCount(peers); row++)
        EXPECT_FALSE(Marked(peers, row)) << row;
    for (int row = 0; row < ReportGetItemCount(msgs); row++)
        ASSERT_FALSE(Marked(msgs, row)) << row;
    EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(IDC_HISTNEXT)));
}

// Export writes the chosen conversation, oldest first, as UTF-8, withheld texts left out;
// a cancelled chooser writes nothing, a file that cannot be written is told.
TEST_F(HistDlgTest, ExportWritesTheConversation) {
    In(T0 + 1, "早上好，李");
    In(T0 + 2, "封装的秘密", HIST_SEALED);
    std::int64_t sent = Out(T0 + 3, "附件在这里", {Li(HistState::Sent), Wang()},
                            {{"报告.pdf", 2048, HistFileKind::File, 1, "/home/me/报告.pdf"}});
    ASSERT_TRUE(store.SetRecipientState(sent, 0, HistState::Delivered));
    In(T0 + 4, "王的", 0, Wang(HistState::Received));

    fs::path file = tmp.Path() / "导出.txt";
    std::vector<FileDialogRequest> asked;
    std::vector<std::string> answer;
    SetFileDialogTestHandler([&](const FileDialogRequest &r) {
        asked.push_back(r);
        return FileDialogAnswer{!answer.empty(), answer, {}};
    });
    Make().OpenAt("li", "PC7");
    dlg->SendMsg(WM_COMMAND, IDC_HISTEXPORT, 0); // cancelled
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].kind, FileDialogKind::Save);
    EXPECT_EQ(asked[0].file, "li@PC7.txt");
    EXPECT_FALSE(fs::exists(file));

    answer = {file.string()};
    dlg->SendMsg(WM_COMMAND, IDC_HISTEXPORT, 0);
    std::string text = ReadFile(file);
    size_t hello = text.find("早上好，李"), attached = text.find("附件在这里");
    ASSERT_NE(hello, std::string::npos) << text;
    ASSERT_NE(attached, std::string::npos) << text;
    EXPECT_LT(hello, attached);
    EXPECT_EQ(text.find("秘密"), std::string::npos) << text;
    EXPECT_EQ(text.find("王的"), std::string::npos) << text; // another conversation
    std::string firstTime = HistTimeText(T0 + 1);
    for (const char *piece :
         {" 来自: 李 (li@PC7)\n", " 发往: 李 (li@PC7)  已送达\n", " 发往: 王 (wang@PC9)  已发送\n",
          "  (文件) 报告.pdf  2 KB\n", "(未开封)\n", firstTime.c_str()})
        EXPECT_NE(text.find(piece), std::string::npos) << piece << "\n" << text;
    EXPECT_TRUE(boxes.empty());

    answer = {(tmp.Path() / "no such folder" / "x.txt").string()};
    dlg->SendMsg(WM_COMMAND, IDC_HISTEXPORT, 0);
    EXPECT_EQ(boxes.size(), 1u);
}

// The cancel button of a queued message appears only once its owner offers the action,
// is enabled on queued rows only, and hands the action the message's id.
TEST_F(HistDlgTest, CancelOfAQueuedMessageGoesToItsOwner) {
    std::int64_t queued = Out(T0 + 2, "等他上线", {Li(HistState::Queued)});
    Out(T0 + 1, "路上", {Li(HistState::Sent)});
    Make().OpenAt("li", "PC7");
    HWND cancel = dlg->GetItem(IDC_HISTCANCEL);
    Select(Msgs(), 0);
    EXPECT_FALSE(IsWindowVisible(cancel));

    std::vector<std::int64_t> cancelled;
    dlg->SetCancelQueued([&](std::int64_t id) {
        cancelled.push_back(id);
        return store.SetRecipientState(id, 0, HistState::Failed);
    });
    EXPECT_TRUE(IsWindowVisible(cancel));
    Select(Msgs(), 1);
    EXPECT_FALSE(IsWindowEnabled(cancel));
    Select(Msgs(), 0);
    ASSERT_TRUE(IsWindowEnabled(cancel));
    dlg->SendMsg(WM_COMMAND, IDC_HISTCANCEL, 0);
    EXPECT_EQ(cancelled, std::vector<std::int64_t>{queued});
    EXPECT_EQ(ReportGetItemText(Msgs(), 0, 2), "发送失败");
    EXPECT_FALSE(IsWindowEnabled(cancel));
}

// A received message's files are saved through its receive window while that still holds
// the offer; a sent message, one without files or one whose offer is gone has no save.
TEST_F(HistDlgTest, SaveOfReceivedFilesGoesToTheirReceiveWindow) {
    auto file = [](const char *name, std::uint64_t size) {
        HistFile f;
        f.name = name;
        f.size = size;
        return f;
    };
    std::int64_t offered = In(T0 + 3, "附件请查收", 0, Li(), {file("报告.pdf", 2048)});
    In(T0 + 2, "旧的附件", 0, Li(), {file("旧.txt", 10)});
    std::int64_t plain = In(T0 + 1, "没有附件");
    std::int64_t sent = Out(T0, "发出的附件", {Li(HistState::Sent)}, {file("我的.txt", 5)});
    Make().OpenAt("li", "PC7");
    HWND save = dlg->GetItem(IDC_HISTSAVE);
    Select(Msgs(), 0);
    EXPECT_FALSE(IsWindowVisible(save));

    std::vector<std::int64_t> asked, saved;
    dlg->SetSaveAttachments(
        [&](std::int64_t id) {
            asked.push_back(id);
            return id == offered;
        },
        [&](std::int64_t id) { saved.push_back(id); });
    EXPECT_TRUE(IsWindowVisible(save));
    const struct {
        int row;
        bool enabled;
    } rows[] = {{1, false}, {2, false}, {3, false}, {0, true}};
    for (const auto &r : rows) {
        Select(Msgs(), r.row);
        EXPECT_EQ(IsWindowEnabled(save), r.enabled) << r.row;
    }
    // Only received messages with files are asked about.
    for (std::int64_t id : asked)
        EXPECT_TRUE(id != plain && id != sent) << id;
    dlg->SendMsg(WM_COMMAND, IDC_HISTSAVE, 0);
    EXPECT_EQ(saved, std::vector<std::int64_t>{offered});
}

// With the history off the window opens empty and says why.
TEST_F(HistDlgTest, WithTheHistoryOffTheWindowSaysSo) {
    In(T0, "x");
    dlg = std::make_unique<HistDlg>([] { return nullptr; });
    dlg->Open();
    EXPECT_EQ(ReportGetItemCount(Peers()), 0);
    EXPECT_EQ(Status(), "聊天记录已关闭");
    SearchFor("x");
    dlg->SendMsg(WM_COMMAND, IDC_HISTEXPORT, 0);
    EXPECT_FALSE(IsWindowEnabled(dlg->GetItem(IDC_HISTEXPORT)));
}
} // namespace

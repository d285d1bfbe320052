// The attachment list of a send window and the transfer monitor: cells on demand, the
// delete rules, additions, the option and live updates from the share list.
#include "share/sharedlg.h"

#include <QFontMetrics>
#include <QWidget>

#include "../support/makepeer.h"
#include "modalsteps.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/uilanguage.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "recvfixture.h"
#include "res/shareres.h"
#include "share/sharestatdlg.h"

using namespace recvtest;

namespace {
class ShareDlgTest : public RecvFixture {
protected:
    // The sizes 2048, 1 and 2 are chosen for the rounding: together 2051 bytes, which the monitor
    // shows as 3 KB.
    void SetUp() override {
        RecvFixture::SetUp();
        shareList = std::make_unique<ShareList>(*cfg);
        files = fs::path(dir) / "files";
        fs::create_directories(files / "folder");
        std::ofstream(files / "a.txt") << std::string(2048, 'a');
        std::ofstream(files / "b.txt") << "b";
        std::ofstream(files / "c.txt") << "cc";
    }
    void TearDown() override {
        // The monitor works on the share list and goes before it. The peer records are freed after
        // the list, so no entry outlives a record it was registered with.
        stat.reset();
        shareList.reset();
        for (Peer *p : peerRecords)
            delete p;
        RecvFixture::TearDown();
    }
    // Makes an entry with the files in the given order, which is also their number in Cell(). With
    // no recipients nothing is registered, and the offer counts as not yet sent. The records stay
    // in peerRecords until TearDown().
    ShareEntry *Offer(int packetNo, const std::vector<std::string> &names,
                      const std::vector<PeerRow> &to) {
        ShareEntry *e = shareList->AddEntry(packetNo);
        for (const std::string &n : names)
            EXPECT_EQ(shareList->AddFile(e, (files / n).c_str()), AddFileResult::Added) << n;
        std::vector<const Peer *> records;
        for (const PeerRow &s : to) {
            auto *p = new Peer;
            FillPeer(p, s);
            peerRecords.push_back(p);
            records.push_back(p);
        }
        if (!records.empty())
            shareList->RegisterRecipients(e, records.data(), int(records.size()));
        return e;
    }
    // Asked for anew after each Open(), since a reopened monitor has a new window.
    HWND StatList() { return stat->GetItem(IDC_SHARESTATLIST); }
    std::string Cell(HWND list, int row, int column) {
        return ReportGetItemText(list, row, column);
    }

    std::unique_ptr<ShareList> shareList;
    std::unique_ptr<ShareStatDlg> stat;
    std::vector<Peer *> peerRecords;
    fs::path files;
    ModalSteps steps;
};

TEST_F(ShareDlgTest, MonitorShowsEachOfferWithItsProgressAndFollowsChanges) {
    // Kept in a variable because the row passed to Offer() holds a bare pointer into it.
    std::string nick = Utf8ToWire("小李");
    ShareEntry *e =
        Offer(100, {"a.txt", "b.txt", "c.txt"}, {{"li", "PC7", nick.c_str()}, {"wang", "PC8", ""}});
    Offer(101, {"folder", "a.txt"}, {{"zhao", "PC9"}});
    Offer(102, {"b.txt"}, {}); // not sent yet: no row
    stat = std::make_unique<ShareStatDlg>(*shareList, *cfg);
    stat->Open();
    ASSERT_TRUE(IsWindow(stat->hWnd));
    HWND list = StatList();
    ASSERT_EQ(ReportGetItemCount(list), 2);
    // Cell() takes the recipient and then the file. The states are written without telling the
    // monitor, and the checks still see them, because the texts are made when they are asked for.
    e->Cell(0, 0).status = e->Cell(0, 1).status = CELL_FETCHED;
    EXPECT_EQ(Cell(list, 0, 0), "0");
    EXPECT_EQ(Cell(list, 0, 1), "a.txt b.txt c.txt ");
    EXPECT_EQ(Cell(list, 0, 2), "3 KB");
    // Three files for two recipients make 6 transfers, of which 2 are done and 0 are running; the
    // bytes sent follow in brackets.
    EXPECT_EQ(Cell(list, 0, 3), "6 / 2/ 0  (0 KB)");
    // The first recipient appears with the nickname, the second with the user name because the
    // nickname is empty.
    EXPECT_EQ(Cell(list, 0, 4), "小李(PC7) wang(PC8) ");
    e->Cell(0, 2).status = CELL_TRANSFERRING;
    EXPECT_EQ(Cell(list, 0, 3), "6 / 2/ 1  (0 KB)");
    // Bytes sent count, those of a running transfer too.
    for (int f : {0, 1, 2})
        e->Cell(0, f).sent = std::make_shared<std::atomic<std::uint64_t>>(f == 2 ? 1 : 1024);
    e->Cell(1, 0).sent = std::make_shared<std::atomic<std::uint64_t>>(1024 * 1024);
    EXPECT_EQ(Cell(list, 0, 3), "6 / 2/ 1  (1.0 MB)");
    e->Cell(1, 0).sent->store(0);
    EXPECT_EQ(Cell(list, 0, 3), "6 / 2/ 1  (3 KB)");
    // The folder is counted by itself and adds nothing to the size, which is that of a.txt.
    EXPECT_EQ(Cell(list, 1, 2), "2 KB/1目录");

    // A change of the list refills it at once.
    ReportSetItemState(list, -1, 0, LVIS_SELECTED);
    shareList->RemoveEntry(shareList->FindEntry(101));
    // No messages are pumped in between: the refill happens within RemoveEntry().
    EXPECT_EQ(ReportGetItemCount(list), 1);

    // Deleting keeps an offer whose transfer runs, and withdraws one that is idle.
    ReportSetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    stat->SendMsg(WM_COMMAND, IDC_SHAREDELETE, 0);
    EXPECT_NE(shareList->FindEntry(100), nullptr);
    EXPECT_EQ(ReportGetItemCount(list), 1);
    // With no transfer running any more the same delete withdraws the offer. After that e points
    // to a removed entry and must not be used.
    e->Cell(0, 2).status = CELL_NOT_FETCHED;
    ReportSetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
    stat->SendMsg(WM_COMMAND, IDC_SHAREDELETE, 0);
    EXPECT_EQ(shareList->FindEntry(100), nullptr);
    EXPECT_EQ(ReportGetItemCount(list), 0);
}

// A large offer with a folder, nearly all of it sent: its size and its counts with the
// bytes are read whole in their columns, in Chinese and in English.
TEST_F(ShareDlgTest, MonitorShowsLargeSizesAndBytesInFull) {
    // This is 124 KB short of 1 GB, so in MB the number has four digits before the point, which
    // makes a long text.
    const std::uint64_t big = 1023ull * 1024 * 1024 + 900 * 1024;
    std::ofstream(files / "big.img").close();
    // Sets the length without writing the bytes, so the test needs no gigabyte of data.
    fs::resize_file(files / "big.img", big);
    ShareEntry *e = Offer(100, {"big.img", "folder"}, {{"li", "PC7"}});
    e->Cell(0, 0).sent = std::make_shared<std::atomic<std::uint64_t>>(big);
    for (UiLanguage language : {UiLanguage::Chinese, UiLanguage::English}) {
        // The language is loaded before the monitor is built, so that the window and its columns
        // are made in it.
        LoadUiLanguage(language);
        stat = std::make_unique<ShareStatDlg>(*shareList, *cfg);
        stat->Open();
        HWND list = StatList();
        ASSERT_EQ(ReportGetItemCount(list), 1);
        QFontMetrics fm(HwndWidget(list)->font());
        // Column 2 holds the size and column 3 the counts with the bytes.
        for (int column : {2, 3}) {
            QString text = QString::fromStdString(Cell(list, 0, column));
            EXPECT_LE(fm.horizontalAdvance(text) + fm.averageCharWidth(), // the cell's margins
                      ReportGetColumnWidth(list, column))
                << text.toStdString();
        }
        stat.reset();
    }
    // The language holds for the whole program, and other tests here compare with Chinese texts.
    LoadUiLanguage(UiLanguage::Chinese);
}

TEST_F(ShareDlgTest, MonitorCutsLongCellsKeepsItsPlaceAndSavesTheOption) {
    std::vector<std::string> names;
    // The names with their spaces come to 10 * 21 + 30 * 22 = 870 bytes, far more than the 259 the
    // cell gives back.
    for (int i = 0; i < 40; i++) {
        names.push_back("long-file-name-" + std::to_string(i) + ".txt");
        std::ofstream(files / names.back()) << "x";
    }
    Offer(200, names, {{"li", "PC7"}});
    stat = std::make_unique<ShareStatDlg>(*shareList, *cfg);
    stat->Open();
    std::string cell = Cell(StatList(), 0, 1);
    EXPECT_EQ(cell.size(), 259u);
    EXPECT_EQ(cell.rfind("long-file-name-0.txt long-file-name-1.txt ", 0), 0u);

    ButtonClick(stat->GetItem(IDC_SHARESTATOPT));
    EXPECT_EQ(cfg->FileTransOpt, 1);
    // A second Cfg for the same port reads the file, which shows that the click alone has saved
    // the option.
    Cfg saved(cfg->PortNo());
    saved.Load();
    EXPECT_EQ(saved.FileTransOpt, 1);

    RECT first, second;
    stat->GetWinRect(&first);
    stat->SendMsg(WM_COMMAND, 1, 0);
    EXPECT_FALSE(IsWindow(stat->hWnd));
    // The same object opens again after command 1 has closed its window, and has kept the place
    // and the option.
    stat->Open();
    stat->GetWinRect(&second);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.top, second.top);
    EXPECT_EQ(ButtonGetCheck(stat->GetItem(IDC_SHARESTATOPT)), BST_CHECKED);
}

TEST_F(ShareDlgTest, AttachmentListShowsFilesAddsAndDeletesThem) {
    Offer(300, {"a.txt", "folder"}, {});
    std::vector<std::string> cells;
    int rowsAfterAdd = 0, rowsAfterDelete = 0;
    SetFileDialogTestHandler([this](const FileDialogRequest &r) {
        FileDialogAnswer a;
        // Another kind of dialog would be answered as cancelled, and the row count after adding
        // would then be wrong.
        a.ok = r.kind == FileDialogKind::OpenMulti;
        a.paths = {(files / "b.txt").string(), (files / "a.txt").string()}; // a duplicate
        return a;
    });
    // Set up before Run(), which blocks until the step closes the dialog with command 1. The step
    // gathers its values for checks after Run() has returned.
    steps.Run({[&](QWidget *w) {
        HWND dlg = WidgetHwnd(w);
        HWND list = GetDlgItem(dlg, IDC_SHARELIST);
        for (int row = 0; row < 2; row++)
            for (int col = 0; col < 3; col++)
                cells.push_back(ReportGetItemText(list, row, col));
        SendWinMessage(dlg, WM_COMMAND, IDC_SHAREADDFILE, 0);
        rowsAfterAdd = ReportGetItemCount(list);
        // The selection is cleared first, so that exactly a.txt and the folder are deleted, two
        // rows in one go.
        ReportSetItemState(list, -1, 0, LVIS_SELECTED);
        ReportSetItemState(list, 0, LVIS_SELECTED, LVIS_SELECTED);
        ReportSetItemState(list, 1, LVIS_SELECTED, LVIS_SELECTED);
        SendWinMessage(dlg, WM_COMMAND, IDC_SHAREDELETE, 0);
        rowsAfterDelete = ReportGetItemCount(list);
        SendWinMessage(dlg, WM_COMMAND, 1, 0);
    }});
    ShareDlg dlg(*shareList, 300, *cfg, nullptr);
    EXPECT_EQ(dlg.Run(), 1);
    EXPECT_TRUE(steps.Done());
    ASSERT_EQ(cells.size(), 6u);
    EXPECT_EQ(cells[0], "a.txt");
    EXPECT_EQ(cells[1], "2 KB");
    // The third column is the folder the file lies in, without its name.
    EXPECT_EQ(cells[2], files.string());
    EXPECT_EQ(cells[3], "folder");
    EXPECT_EQ(cells[4], "(目录)");
    // The two files of the offer and b.txt make 3; the a.txt chosen along with it is there
    // already.
    EXPECT_EQ(rowsAfterAdd, 3);
    EXPECT_EQ(rowsAfterDelete, 1);
    const ShareEntry *e = shareList->FindEntry(300);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->FileCount(), 1);
    // The entry keeps the full path, while the list shows the bare name.
    EXPECT_EQ(e->files[0].name, (files / "b.txt").string());
    EXPECT_STREQ(cfg->lastOpen, files.c_str());
}

} // namespace

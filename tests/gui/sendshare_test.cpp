// A send window attaching into a real share list: the menu's choosers and dropped files
// end in the entry under the window's packet number, the button shows the names, the
// message carries the list byte for byte, files dropped on the attachment dialog are
// attached by the window, and cancelling before sending removes the entry.
#include "send/sendshare.h"

#include <QApplication>
#include <QClipboard>
#include <QDropEvent>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QUrl>
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "../support/makepeer.h"
#include "../support/nocrypt.h"
#include "modalsteps.h"
#include "platform/gui/controls.h"
#include "platform/gui/dropfiles.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"
#include "recvfixture.h"
#include "res/menus.h"
#include "res/sendres.h"
#include "res/shareres.h"
#include "send/senddlg.h"
#include "transfer/sharelist.h"

using namespace recvtest;

namespace {
// Given to the files as their modification time, so that the time field of the expected list is
// the fixed text 5f5e1000.
constexpr std::uint32_t MTIME = 0x5f5e1000;

class SendShareTest : public RecvFixture {
protected:
    // The peer record carries the loopback address and the port of the fixture's own peer, so what
    // the window sends comes back to the test and can be read with peer.Next().
    void SetUp() override {
        RecvFixture::SetUp();
        shareList = std::make_unique<ShareList>(*cfg);
        auto *p = new Peer;
        FillPeer(p, {"li", "pc1"});
        p->addr = htonl(INADDR_LOOPBACK);
        p->portNo = peer.port;
        ASSERT_TRUE(peers.Add(p));
        files = dir / "files";
        fs::create_directories(files / "dir");
    }
    void TearDown() override {
        dlg.reset(); // the window's attachments go before the share list
        shareList.reset();
        RecvFixture::TearDown();
    }
    // A file with the given bytes and a fixed modification time; its UTF-8 path.
    std::string MakeFile(const std::string &name, const std::string &bytes) {
        // The stream is a temporary and closes at the end of its statement. The time is set after
        // that, since a later write would move it again.
        std::string path = (files / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        SetTime(path);
        return path;
    }
    // Sets access and modification time alike. It takes folders too: the first test uses it on
    // "dir", whose time also stands in the list.
    static void SetTime(const std::string &path) {
        timespec times[2] = {{MTIME, 0}, {MTIME, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
    void Open() {
        // The lambda looks the owner window up at the time of the call. While make_unique runs,
        // dlg is still null and the answer is nullptr; later it is the window that message boxes
        // belong to.
        dlg = std::make_unique<SendDlg>(
            *msgMng, peers, *cfg, *logMng, crypt,
            MakeSendShareFactory(*shareList, *cfg,
                                 [this](int) { return dlg ? dlg->hWnd : nullptr; }),
            &mainWin, nullptr, nullptr);
        ASSERT_TRUE(dlg->CreateModeless());
        Pump();
    }
    // Runs a menu command with the file dialog answered by the handler. The handler is there
    // before the command goes out and is taken away right after, so the chooser has to open and
    // finish within SendMsg.
    void Choose(int command, FileDialogKind kind, const std::vector<std::string> &paths) {
        SetFileDialogTestHandler([kind, paths](const FileDialogRequest &request) {
            EXPECT_EQ(request.kind, kind);
            FileDialogAnswer answer;
            answer.ok = true;
            answer.paths = paths;
            return answer;
        });
        dlg->SendMsg(WM_COMMAND, WPARAM(command), 0);
        SetFileDialogTestHandler({});
    }
    // The message carries a pointer to a local struct, so it must be sent and not posted: the
    // struct is gone once Drop() returns.
    void Drop(std::vector<std::string> paths) {
        DropFilesData data{std::move(paths)};
        dlg->SendMsg(WM_DROPFILES, WPARAM(&data), 0);
    }
    // Looks the entry up anew at each call, since it comes with the first file and goes with
    // cancel. It needs a living dlg, so a test that closes the window notes the packet number
    // first.
    ShareEntry *Entry() { return shareList->FindEntry(dlg->PacketNo()); }
    // Asks for the button's own hidden state, which does not depend on whether the window around
    // it is on screen.
    bool ButtonShown() { return !HwndWidget(dlg->GetItem(IDC_ATTACHBUTTON))->isHidden(); }
    std::string ButtonText() { return GetWindowText(dlg->GetItem(IDC_ATTACHBUTTON)); }

    NoCrypt crypt;
    std::unique_ptr<ShareList> shareList;
    std::unique_ptr<SendDlg> dlg;
    fs::path files;
};
} // namespace

TEST_F(SendShareTest, ChoosersAndDropsFillTheEntryAndTheMessageCarriesTheList) {
    // The sizes 5, 1234 and 0 appear in the message in hex as 05, 04d2 and 00. The Chinese name
    // checks the wire encoding, and the colon a character that also separates the fields of the
    // list.
    std::string a = MakeFile("a.txt", "hello"),
                report = MakeFile("报告.txt", std::string(1234, 'x')),
                colon = MakeFile("a:b.txt", "");
    SetTime((files / "dir").string());
    Open();
    EXPECT_FALSE(ButtonShown());
    EXPECT_EQ(Entry(), nullptr) << "no entry before the first file";

    Choose(IDM_ADDFILES, FileDialogKind::OpenMulti, {a, report});
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->FileCount(), 2);
    EXPECT_TRUE(ButtonShown());
    EXPECT_EQ(ButtonText(), "a.txt 报告.txt ");
    // The folder of the chosen files is remembered in wire encoding, hence the conversion of the
    // expected path.
    EXPECT_EQ(std::string(cfg->lastOpen), Utf8ToWire(files.string()));

    Choose(IDM_ADDFOLDER, FileDialogKind::Folder, {(files / "dir").string()});
    // A dropped duplicate and a path that does not exist add nothing.
    Drop({colon, a, (files / "missing").string()});
    // Two chosen files, the folder and a:b.txt make 4; the second a.txt and the missing path are
    // not counted.
    EXPECT_EQ(Entry()->FileCount(), 4);
    EXPECT_EQ(ButtonText(), "a.txt 报告.txt dir a:b.txt ");

    // The selected row gives the message its recipient, the loopback peer added in SetUp().
    ReportSetItemState(dlg->GetItem(IDC_HOSTLIST), 0, LVIS_SELECTED, LVIS_SELECTED);
    dlg->SendMsg(WM_COMMAND, IDOK, 0);
    auto packet = std::make_unique<Packet>();
    ASSERT_TRUE(peer.Next(packet.get()));
    EXPECT_EQ(GET_MODE(packet->command), CMD_MESSAGE);
    EXPECT_TRUE(packet->command & OPT_ATTACH);
    EXPECT_EQ(packet->packetNo, dlg->PacketNo());
    // Has to hold before the next check, which reads the list at this offset in the message
    // buffer.
    ASSERT_GT(packet->exOffset, 0);
    // A record is number, name, hex size, hex time and kind, each followed by a colon, and ends
    // with \a. The kind is 1 for the files and 2 for the folder. A colon within a name is doubled,
    // so a:b.txt travels as a::b.txt, and the folder has size 00.
    EXPECT_EQ(std::string(packet->msgBuf + packet->exOffset),
              "0:a.txt:05:5f5e1000:1:\a"
              "1:\xb1\xa8\xb8\xe6.txt:04d2:5f5e1000:1:\a"
              "2:dir:00:5f5e1000:2:\a"
              "3:a::b.txt:00:5f5e1000:1:\a");
    ASSERT_EQ(Entry()->RecipientCount(), 1);
    EXPECT_EQ(Entry()->recipients[0]->addr, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(Entry()->recipients[0]->portNo, peer.port);

    // Once sent, the entry stays for its recipient when the window goes.
    int packetNo = dlg->PacketNo();
    // The packet number was noted before this, as Entry() cannot be used without the window.
    dlg.reset();
    EXPECT_NE(shareList->FindEntry(packetNo), nullptr);
}

TEST_F(SendShareTest, ABadNameIsRefusedOverTheWindowAndCancelRemovesTheEntry) {
    // The \a in the name is the character that ends a record of the list, so such a name cannot be
    // sent in it.
    std::string bell = MakeFile("ring\abell.txt", "x"), a = MakeFile("a.txt", "x");
    std::vector<std::pair<HWND, std::string>> shown;
    SetMessageBoxTestHandler([&](HWND owner, std::string_view text, std::string_view, unsigned) {
        shown.emplace_back(owner, std::string(text));
        return IDOK;
    });
    Open();
    Drop({bell});
    ASSERT_EQ(shown.size(), 1u);
    // The box belongs to the send window, which the factory's lambda in Open() supplies.
    EXPECT_EQ(shown[0].first, dlg->hWnd);
    // The box shows a question mark in place of the control character.
    EXPECT_EQ(shown[0].second, std::string(BAD_NAME_TEXT) + "ring?bell.txt");
    // The refused file was the first one, and no empty entry is left behind for it.
    EXPECT_EQ(Entry(), nullptr);
    EXPECT_FALSE(ButtonShown());

    Drop({a});
    ASSERT_NE(Entry(), nullptr);
    EXPECT_TRUE(ButtonShown());
    // Read before the cancel, because the entry is looked up by this number after the window has
    // closed.
    int packetNo = dlg->PacketNo();
    dlg->SendMsg(WM_COMMAND, IDCANCEL, 0);
    // Lets messages posted by the cancel run before the share list is looked at.
    Pump();
    EXPECT_EQ(shareList->FindEntry(packetNo), nullptr);
}

TEST_F(SendShareTest, FilesDroppedOnTheAttachmentDialogAreAttachedByTheWindowAndListed) {
    std::string a = MakeFile("a.txt", "x"), b = MakeFile("b.txt", "yy");
    Open();
    Drop({a});
    int rowsAfterDrop = 0;
    std::string newRow;
    ModalSteps steps;
    // The step is set up before the button is pressed, because the command below comes back only
    // when the modal dialog has closed. It runs while the dialog is open, and its last message,
    // command 1, closes it. The results are kept in locals and checked afterwards.
    steps.Run({[&](QWidget *w) {
        HWND share = WidgetHwnd(w);
        DropFilesData data{{b, a}}; // a is attached already
        SendWinMessage(share, WM_DROPFILES, WPARAM(&data), 0);
        HWND list = GetDlgItem(share, IDC_SHARELIST);
        rowsAfterDrop = ReportGetItemCount(list);
        // Row 0 is the a.txt dropped on the window before, so the new file stands in row 1.
        newRow = ReportGetItemText(list, 1, 0);
        SendWinMessage(share, WM_COMMAND, 1, 0);
    }});
    dlg->SendMsg(WM_COMMAND, IDC_ATTACHBUTTON, 0);
    EXPECT_TRUE(steps.Done());
    EXPECT_EQ(rowsAfterDrop, 2);
    EXPECT_EQ(newRow, "b.txt");
    ASSERT_NE(Entry(), nullptr);
    // The drop went to the dialog, yet the files are in the entry under the window's packet
    // number, and the window's button names both.
    EXPECT_EQ(Entry()->FileCount(), 2);
    EXPECT_EQ(ButtonText(), "a.txt b.txt ");
}

// The whole window takes files: dropped or pasted on the text field they are attached,
// while pasted text still goes into the text.
TEST_F(SendShareTest, FilesDroppedOrPastedOnTheTextAreAttachedAndTextStaysText) {
    std::string a = MakeFile("a.txt", "x"), b = MakeFile("b.txt", "y");
    Open();
    auto *edit = qobject_cast<QPlainTextEdit *>(HwndWidget(dlg->GetItem(IDC_SENDEDIT)));
    ASSERT_NE(edit, nullptr);
    // The caller owns the returned object: a unique_ptr holds the dragged one, and the clipboard
    // takes over the pasted one. The name hides the fixture's folder of the same name in this
    // test.
    auto files = [](const std::string &path) {
        auto *data = new QMimeData;
        data->setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
        data->setText(QString::fromStdString("file://" + path)); // as file managers add
        return data;
    };

    std::unique_ptr<QMimeData> dragged(files(a));
    QPointF at(5, 5);
    // The events only point to the mime data, so dragged has to outlive both of them.
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, dragged.get(), Qt::LeftButton,
                          Qt::NoModifier);
    // A text edit is a scroll area and gets its drag events through the viewport, so they are sent
    // there and not to the edit.
    QApplication::sendEvent(edit->viewport(), &enter);
    // In a real drag Qt delivers no drop where the entering was not accepted; here the drop is
    // sent by hand, so this has to be checked by itself.
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, dragged.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(edit->viewport(), &drop);
    ASSERT_NE(Entry(), nullptr);
    EXPECT_EQ(Entry()->FileCount(), 1);

    QApplication::clipboard()->setMimeData(files(b));
    edit->paste();
    EXPECT_EQ(Entry()->FileCount(), 2);
    EXPECT_EQ(ButtonText(), "a.txt b.txt ");
    // The mime data offered the path as text too, and neither the drop nor the paste has put it
    // into the field.
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), "");

    // This replaces the clipboard's content including the file address, so the same paste() now
    // has plain text to insert and the file count stays at 2.
    QApplication::clipboard()->setText("just text");
    edit->paste();
    EXPECT_EQ(GetWindowText(dlg->GetItem(IDC_SENDEDIT)), "just text");
    EXPECT_EQ(Entry()->FileCount(), 2);
}

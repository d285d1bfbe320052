// The demo dialog filled with sample texts. scripts/screenshot-demo.sh runs this test
// under Xvfb with QUILL_DEMO_HOLD_MS set, so the dialog stays up for the screenshot.
#include "res/demodlg.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

#include "framework/tdlg.h"
#include "guitest.h"
#include "platform/gui/controls.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"

// Builds the demo dialog from its template, fills its controls with sample data and grabs it as an
// image, which must be more than 200 pixels in each direction. The report list stores no cell
// texts: it asks a callback, which looks them up in a static table by the number stored with each
// row. With the hold variable set, the finished dialog stays on screen for a while before it is
// destroyed.
TEST(DemoDialogTest, EveryControlKindIsBuiltAndDrawn) {
    TDlg dlg(DEMO_DLG_TEMPLATE);
    ASSERT_TRUE(dlg.CreateModeless());
    static const char *const users[][3] = {
        {"李明", "研发部", "PC7"}, {"王芳", "市场部", "NB-12"}, {"张伟", "研发部", "WS3"}};
    HWND report = dlg.GetItem(IDC_DEMO_REPORT);
    ReportInsertColumn(report, 0, "用户名", 60, LVCFMT_LEFT);
    ReportInsertColumn(report, 1, "工作组", 60, LVCFMT_LEFT);
    ReportInsertColumn(report, 2, "主机名", 50, LVCFMT_LEFT);
    ReportSetExtendedStyle(report, LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
    ReportSetTextCallback(report,
                          [](int, int col, LPARAM data) { return std::string(users[data][col]); });
    // The second i is the row's data, which the callback uses as the index into users; row 2,
    // column 0 therefore reads users[2][0], "张伟".
    for (int i = 0; i < 3; ++i)
        ReportInsertItem(report, i, i);
    ReportSetItemState(report, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    for (const char *s : {"会议中", "外出", "吃饭"})
        ListBoxAddString(dlg.GetItem(IDC_DEMO_LIST), s);
    ListBoxSetSel(dlg.GetItem(IDC_DEMO_LIST), 0, true);
    ComboAddString(dlg.GetItem(IDC_DEMO_COMBO), "李明");
    SetWindowText(dlg.GetItem(IDC_DEMO_COMBO), "搜索");
    ButtonSetCheck(dlg.GetItem(IDC_DEMO_CHECK), BST_CHECKED);
    ButtonSetCheck(dlg.GetItem(IDC_DEMO_CHECK3), BST_INDETERMINATE);
    ButtonSetCheck(dlg.GetItem(IDC_DEMO_RADIO1), BST_CHECKED);
    SetWindowText(dlg.GetItem(IDC_DEMO_PASSWORD), "secret");

    EXPECT_EQ(ReportGetItemText(report, 2, 0), "张伟");
    QImage shot = HwndWidget(dlg.hWnd)->grab().toImage();
    EXPECT_GT(shot.width(), 200);
    EXPECT_GT(shot.height(), 200);

    if (const char *hold = std::getenv("QUILL_DEMO_HOLD_MS")) {
        QElapsedTimer t;
        t.start();
        // Events are handled in slices of at most 50 ms, so the window keeps painting while the
        // time is checked. A value that is no number counts as 0 and ends the hold at once.
        while (t.elapsed() < std::atoi(hold))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    dlg.DestroyWin();
}

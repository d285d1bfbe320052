/*
 * Runs a notice box from creation to its end, with noticeCount shared by the boxes as both cascade
 * step and limit for callers. ShowNotice creates the window and fills in the text; OnCreate places
 * and counts it, and OnNcDestroy takes it off the count. Commands either finish the box through
 * the host or go on to the host's own window.
 */
#include "app/noticebox.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "platform/gui/platformwindow.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/menus.h"
#include "res/recvres.h"

namespace {
int noticeCount = 0;

int CaptionHeight() {
    return QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
}

bool AnyMouseButtonDown() {
    return QApplication::mouseButtons() != Qt::NoButton;
}
} // namespace

NoticeBox::NoticeBox(NoticeHost *host)
    : TDlg(NOTICE_DLG_TEMPLATE, host ? host->CommandWin() : nullptr), host(host) {
    hAccel = LoadMainAccel();
}

// Destroyed while the object is still a NoticeBox: from a base destructor the virtual OnNcDestroy
// would no longer reach this class.
NoticeBox::~NoticeBox() {
    DestroyWin();
}

int NoticeBox::Count() {
    return noticeCount;
}

bool NoticeBox::OnCreate(LPARAM) {
    if (rect.left == CW_USEDEFAULT) {
        RECT rc;
        GetWinRect(&rc);
        RECT area = GetWorkArea();
        int w = rc.right - rc.left, h = rc.bottom - rc.top;
        int roomX = (area.right - area.left) - w, roomY = (area.bottom - area.top) - h;
        int t = CaptionHeight();
        int x = t * noticeCount + roomX / 2;
        int y = t * noticeCount + roomY / 2;
        // Wraps the cascade at the edge: with roomX 1520 and t 30, box 1 sits at 760, box 26 at
        // 1510, box 27 at 20. The room test also keeps the modulo from dividing by zero.
        x = (x < 0 || roomX <= 0) ? 0 : x % roomX;
        y = (y < 0 || roomY <= 0) ? 0 : y % roomY;
        MoveWin(area.left + x, area.top + y, w, h, false);
    }
    noticeCount++;
    return true;
}

bool NoticeBox::OnNcDestroy() {
    noticeCount--;
    return false;
}

void NoticeBox::ShowNotice(const std::string &text, const std::string &caption, int mode) {
    showMode = mode;
    if (!CreateModeless())
        return;
    SetItemText(IDC_NOTICETEXT, text.c_str());
    SetWinText(caption.c_str());
    if (showMode == SW_SHOW) {
        EnableWindow(hWnd, true);
        ShowWindow(hWnd, AnyMouseButtonDown() ? SW_SHOWNOACTIVATE : SW_SHOW);
    } else {
        ShowWindow(hWnd, SW_SHOWMINIMIZED);
        EnableWindow(hWnd, true);
    }
    if (text.find("\r\n") != std::string::npos) { // two lines: the text moves up
        if (QWidget *label = HwndWidget(GetItem(IDC_NOTICETEXT)))
            label->move(label->x(), label->y() - CaptionHeight() / 4);
    }
}

bool NoticeBox::OnCommand(WORD, WORD id, LPARAM) {
    switch (id) {
    case IDOK:
    case IDCANCEL:
        // Closed first, then reported: the host may only queue the box, as this handler still runs
        // on it.
        CloseDlg(0);
        if (host)
            host->NoticeDone(*this);
        return true;
    case IDM_HIDEALL:
    case IDM_CLOSENOTICES:
        if (host)
            host->CommandWin()->PostMsg(WM_COMMAND, id, 0);
        return true;
    default:
        return false;
    }
}

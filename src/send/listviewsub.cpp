/*
 * These message hooks serve a list control and a splitter bar, and both work for a parent window.
 * When the focus leaves the list, its focused row moves into remembered, and when the focus
 * returns the row is marked again. The owner has to report inserted and deleted rows so that the
 * index still names the same row. The bar keeps no drag state of its own and only passes mouse
 * events on.
 */
#include "send/listviewsub.h"

#include <QWidget>

#include "platform/gui/platformwindow.h"
#include "platform/gui/reportlist.h"
#include "platform/gui/window.h"
#include "platform/umsg.h"

bool ListViewSub::OnFocus(UINT msg, WPARAM) {
    if (msg == WM_KILLFOCUS) {
        int row = ReportGetNextItem(hWnd, -1, LVNI_FOCUSED);
        if (row >= 0) {
            ReportSetItemState(hWnd, row, 0, LVIS_FOCUSED);
            remembered = row;
        }
    } else if (ReportGetNextItem(hWnd, -1, LVNI_FOCUSED) < 0 && ReportGetItemCount(hWnd) > 0) {
        // With nothing remembered the first row takes the focus; the item count tested above
        // guarantees that row 0 exists.
        if (remembered < 0)
            remembered = 0;
        ReportSetItemState(hWnd, remembered, LVIS_FOCUSED, LVIS_FOCUSED);
        ReportSetSelectionMark(hWnd, remembered);
    }
    return false;
}

bool ListViewSub::OnMouseButton(UINT msg, WPARAM, LPARAM) {
    switch (msg) {
    case WM_RBUTTONDOWN: // the selection stays as it is
        return true;
    case WM_RBUTTONUP: {
        POINT at = GetCursorPos();
        if (parent)
            parent->PostMsg(WM_CONTEXTMENU, WPARAM(parent->hWnd),
                            MAKELPARAM(unsigned(at.x), unsigned(at.y)));
        return true;
    }
    default:
        return false;
    }
}

// An insertion at the remembered row pushes it down too: with 3 remembered, inserting at 3 gives
// 4, while inserting at 4 leaves 3.
void ListViewSub::RowInserted(int row) {
    if (remembered >= 0 && remembered >= row)
        remembered++;
}

void ListViewSub::RowDeleted(int row) {
    if (remembered < 0)
        return;
    if (row == remembered)
        remembered = -1;
    else if (row < remembered)
        remembered--;
}

bool SplitterSub::AttachTo(HWND control) {
    if (!TSubClassCtl::AttachTo(control))
        return false;
    SetWindowCursor(control, PointerShape::SizeNS);
    return true;
}

// Adds the bar's position in its parent: y 2 on a bar at y 150 becomes 152.
LPARAM SplitterSub::ToParent(LPARAM pos) {
    QWidget *bar = HwndWidget(hWnd);
    QPoint at = bar ? bar->pos() : QPoint();
    return MAKELPARAM(unsigned(GET_X_LPARAM(pos) + at.x()), unsigned(GET_Y_LPARAM(pos) + at.y()));
}

bool SplitterSub::OnMouseButton(UINT msg, WPARAM keys, LPARAM pos) {
    if (!parent)
        return false;
    // The bar holds the mouse while the button is down: the window follows through it.
    if (msg == WM_LBUTTONDOWN)
        parent->SendMsg(UM_SPLIT_DRAG, keys, ToParent(pos));
    else if (msg == WM_LBUTTONUP)
        parent->SendMsg(WM_LBUTTONUP, keys, ToParent(pos));
    return false;
}

LRESULT SplitterSub::OnMouseMove(WPARAM keys, LPARAM pos) {
    if (parent)
        parent->SendMsg(WM_MOUSEMOVE, keys, ToParent(pos));
    return 0;
}

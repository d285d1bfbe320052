#pragma once
// The report-style list control: columns with titles, widths, alignment and a display
// order the user may change by dragging; rows with item data, selected and focused
// states and a state image (row mark). Cell texts are not stored: the owner's callback
// supplies them whenever a cell is shown. The list reports to its dialog by WM_NOTIFY.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

struct ImageList;

enum : UINT {
    LVIS_FOCUSED = 0x0001,
    LVIS_SELECTED = 0x0002,
    LVIS_STATEIMAGEMASK = 0xF000,
};
// State image i (1-based; 0 = no mark) as item state bits, and back.
constexpr UINT INDEXTOSTATEIMAGEMASK(unsigned i) {
    return (i & 0xF) << 12;
}
constexpr unsigned STATEIMAGEMASKTOINDEX(UINT state) {
    return (state >> 12) & 0xF;
}

enum : UINT { LVNI_ALL = 0, LVNI_FOCUSED = 1, LVNI_SELECTED = 2 };
enum : int { LVCFMT_LEFT = 0, LVCFMT_RIGHT = 1, LVCFMT_CENTER = 2 };
enum : unsigned {
    LVS_EX_GRIDLINES = 0x0001,
    LVS_EX_HEADERDRAGDROP = 0x0010,
    LVS_EX_FULLROWSELECT = 0x0020,
};

// WM_NOTIFY records (second parameter; first parameter is the control id).
struct NMHDR {
    HWND hwndFrom;
    std::uintptr_t idFrom;
    int code;
};
enum : int {
    NM_CLICK = -2,
    NM_DBLCLK = -3,
    LVN_ITEMCHANGED = -101,
    LVN_COLUMNCLICK = -108,
};
struct NMLISTVIEW {
    NMHDR hdr;
    int iItem;    // row, -1 for none
    int iSubItem; // column (LVN_COLUMNCLICK)
    UINT uNewState;
    UINT uOldState;
    POINT ptAction;
    LPARAM lParam; // the row's item data
};

// UTF-8 text of one cell.
using ReportTextFn = std::function<std::string(int row, int column, LPARAM data)>;
void ReportSetTextCallback(HWND h, ReportTextFn fn);
// Whether a row is drawn greyed, asked whenever it is shown.
using ReportDimFn = std::function<bool(LPARAM data)>;
void ReportSetDimCallback(HWND h, ReportDimFn fn);

// Columns are numbered in creation order; the display order is separate.
int ReportInsertColumn(HWND h, int column, std::string_view title, int width, int fmt);
bool ReportDeleteColumn(HWND h, int column);
int ReportGetColumnCount(HWND h);
int ReportGetColumnWidth(HWND h, int column);
void ReportSetColumnWidth(HWND h, int column, int width);
std::vector<int> ReportGetColumnOrder(HWND h);
bool ReportSetColumnOrder(HWND h, const std::vector<int> &order);

void ReportSetExtendedStyle(HWND h, unsigned exStyle);
unsigned ReportGetExtendedStyle(HWND h);
// The images behind state image indexes 1, 2, ... (the list does not own them).
void ReportSetStateImages(HWND h, const ImageList *images);
const ImageList *ReportGetStateImages(HWND h);

// Inserts a row at index (clamped to the row count); gives its index, or -1.
int ReportInsertItem(HWND h, int index, LPARAM data, unsigned stateImage = 0);
// Rows appended after the last in one change, the view told once; gives the index of the
// first, or -1.
struct ReportRow {
    LPARAM data;
    unsigned stateImage;
};
int ReportAppendItems(HWND h, const std::vector<ReportRow> &rows);
bool ReportDeleteItem(HWND h, int row);
void ReportDeleteAllItems(HWND h);
int ReportGetItemCount(HWND h);
LPARAM ReportGetItemData(HWND h, int row);
std::string ReportGetItemText(HWND h, int row, int column);

UINT ReportGetItemState(HWND h, int row, UINT mask);
// row -1: every row.
bool ReportSetItemState(HWND h, int row, UINT state, UINT mask);
// The next row after start (-1: from the top) that has the flags' states.
int ReportGetNextItem(HWND h, int start, UINT flags);
int ReportGetSelectedCount(HWND h);
int ReportGetSelectionMark(HWND h);
void ReportSetSelectionMark(HWND h, int row);
bool ReportEnsureVisible(HWND h, int row);

/*
 * Backs the Report* calls with a QTableView over a flat model. View turns an HWND into that view,
 * and a handle that is no report list yields -1, 0, false, null or an empty value. Row and column
 * edits run inside the model's begin/end calls, which keep the view and Qt's selection model in
 * step; selected and focused states live in that selection model, not in the rows. In the other
 * direction, view signals become NMLISTVIEW records sent to the parent window. The selection mark
 * is a plain row number, so inserting and deleting must shift it by hand.
 */
#include "platform/gui/reportlist.h"

#include <QAbstractTableModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QPalette>
#include <QTableView>
#include <algorithm>

#include "platform/gui/ctlbuild.h"
#include "platform/gui/imagelist.h"
#include "platform/gui/platformwindow.h"
#include "platform/gui/qtext.h"
#include "platform/gui/window.h"
#include "platform/loop/winpost.h"

namespace {
// Rows keep only their item data and mark; texts come from the callback on demand.
class ReportModel : public QAbstractTableModel {
public:
    using Row = ReportRow;
    struct Column {
        QString title;
        int fmt;
    };

    using QAbstractTableModel::QAbstractTableModel;

    // A valid parent is a cell, and cells have no children in a flat table, so the count is 0
    // there.
    int rowCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent) const override {
        return parent.isValid() ? 0 : int(columns.size());
    }

    QVariant data(const QModelIndex &index, int role) const override {
        int r = index.row(), c = index.column();
        // An invalid index has row and column -1 and ends here too, which lets ReportGetItemText
        // pass on whatever index() gives it.
        if (r < 0 || r >= int(rows.size()) || c < 0 || c >= int(columns.size()))
            return {};
        switch (role) {
        case Qt::DisplayRole:
            return textFn ? Qs(textFn(r, c, rows[size_t(r)].data)) : QString();
        case Qt::TextAlignmentRole:
            return int(Align(columns[size_t(c)].fmt));
        case Qt::ForegroundRole:
            if (dimFn && dimFn(rows[size_t(r)].data))
                return QGuiApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        // State images count from 1 and the vector from 0: stateImage 2 draws images[1] and 0
        // draws nothing. The mark appears in logical column 0, wherever the user has dragged that
        // column.
        case Qt::DecorationRole: {
            unsigned i = rows[size_t(r)].stateImage;
            if (c != 0 || !images || i == 0 || i > images->images.size())
                return {};
            return images->images[i - 1];
        }
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation o, int role) const override {
        if (o != Qt::Horizontal || section < 0 || section >= int(columns.size()))
            return {};
        if (role == Qt::DisplayRole)
            return columns[size_t(section)].title;
        if (role == Qt::TextAlignmentRole)
            return int(Align(columns[size_t(section)].fmt));
        return {};
    }

    // A fmt other than LVCFMT_RIGHT or LVCFMT_CENTER aligns left. Cells and header titles share
    // this, so they line up.
    static Qt::Alignment Align(int fmt) {
        Qt::Alignment h = fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                          : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
        return h | Qt::AlignVCenter;
    }

    // With 3 rows, index 99 becomes 3 (append) and -1 becomes 0. The caller needs the returned
    // index because it may differ from the one passed.
    int InsertRow(int index, LPARAM data, unsigned stateImage) {
        index = std::clamp(index, 0, int(rows.size()));
        // The vector may change only between the begin and end calls: Qt uses them to move the
        // selection and current index along with their rows.
        beginInsertRows(QModelIndex(), index, index);
        rows.insert(rows.begin() + index, Row{data, stateImage});
        endInsertRows();
        return index;
    }

    int AppendRows(const std::vector<Row> &more) {
        int first = int(rows.size());
        // beginInsertRows takes an inclusive last row, so an empty batch would give a last before
        // first. With 10 rows and 3 more the range is 10 to 12.
        if (more.empty())
            return first;
        beginInsertRows(QModelIndex(), first, first + int(more.size()) - 1);
        rows.insert(rows.end(), more.begin(), more.end());
        endInsertRows();
        return first;
    }

    bool RemoveRow(int row) {
        if (row < 0 || row >= int(rows.size()))
            return false;
        beginRemoveRows(QModelIndex(), row, row);
        rows.erase(rows.begin() + row);
        endRemoveRows();
        return true;
    }

    // A reset makes the selection model drop its selection and current index without emitting
    // signals, so the parent gets no LVN_ITEMCHANGED for rows that were selected.
    void Clear() {
        beginResetModel();
        rows.clear();
        endResetModel();
    }

    int InsertColumn(int column, const QString &title, int fmt) {
        column = std::clamp(column, 0, int(columns.size()));
        beginInsertColumns(QModelIndex(), column, column);
        columns.insert(columns.begin() + column, Column{title, fmt});
        endInsertColumns();
        return column;
    }

    bool RemoveColumn(int column) {
        if (column < 0 || column >= int(columns.size()))
            return false;
        beginRemoveColumns(QModelIndex(), column, column);
        columns.erase(columns.begin() + column);
        endRemoveColumns();
        return true;
    }

    // Spans the whole row: with 3 columns, row 2 is reported as cells (2,0) to (2,2).
    void RowChanged(int first, int last) {
        emit dataChanged(index(first, 0), index(last, std::max(int(columns.size()) - 1, 0)));
    }

    std::vector<Row> rows;
    std::vector<Column> columns;
    ReportTextFn textFn;
    ReportDimFn dimFn;
    const ImageList *images = nullptr;
};

// Holds the list state that Qt has no place for: the extended style bits and the selection mark.
// The field model hides QTableView's model() function and gives typed access to the rows.
class ReportView : public QTableView {
public:
    explicit ReportView(QWidget *parent) : QTableView(parent), model(new ReportModel(this)) {
        // setModel also creates the selection model that MakeReportList connects to. Setting
        // another model later would replace it and lose that connection.
        setModel(model);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setWordWrap(false);
        setShowGrid(false);
        // Tab then moves to the next control of the dialog instead of the next cell.
        setTabKeyNavigation(false);
        verticalHeader()->hide();
        // Uniform row heights keep inserting and scrolling independent of the row count.
        verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
        horizontalHeader()->setHighlightSections(false);
        horizontalHeader()->setStretchLastSection(false);
        horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        horizontalHeader()->setSectionsClickable(true);
    }

    ReportModel *model;
    unsigned exStyle = 0;
    // Row number, -1 for none. ReportInsertItem and ReportDeleteItem shift it with the rows.
    int selectionMark = -1;
};

// The ctl tag is what makes the static_cast valid, so a window tagged ReportList must hold a
// widget built by MakeReportList.
ReportView *View(HWND h) {
    WidgetWindow *w = AsWidgetWindow(h);
    if (!IsWindow(h) || !w || w->ctl != CtlKind::ReportList)
        return nullptr;
    return static_cast<ReportView *>(w->widget.data());
}

// Sends one WM_NOTIFY to the parent window; a list without a window or parent stays silent. The
// record lives on the stack, so a handler must copy what it wants to keep.
void NotifyList(ReportView *v, int code, int row, int column, UINT newState, UINT oldState) {
    HWND h = WidgetHwnd(v);
    if (!h || !h->parent)
        return;
    NMLISTVIEW nm{};
    nm.hdr = {h, std::uintptr_t(h->id), code};
    nm.iItem = row;
    nm.iSubItem = column;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    // Row -1, as sent for a header click, leaves lParam at 0.
    if (row >= 0 && row < int(v->model->rows.size()))
        nm.lParam = v->model->rows[size_t(row)].data;
    SendWinMessage(h->parent, WM_NOTIFY, WPARAM(h->id), LPARAM(&nm));
}
} // namespace

QWidget *MakeReportList(const DlgItem &item, QWidget *parent) {
    auto *v = new ReportView(parent);
    v->setSelectionMode(item.style & LVS_SINGLESEL ? QAbstractItemView::SingleSelection
                                                   : QAbstractItemView::ExtendedSelection);
    // A header whose sections are not clickable emits no sectionClicked, so LVS_NOSORTHEADER also
    // stops LVN_COLUMNCLICK.
    v->horizontalHeader()->setSectionsClickable(!(item.style & LVS_NOSORTHEADER));
    QObject::connect(v->horizontalHeader(), &QHeaderView::sectionClicked, v,
                     [v](int logical) { NotifyList(v, LVN_COLUMNCLICK, -1, logical, 0, 0); });
    QObject::connect(v, &QAbstractItemView::clicked, v, [v](const QModelIndex &i) {
        NotifyList(v, NM_CLICK, i.row(), i.column(), 0, 0);
    });
    QObject::connect(v, &QAbstractItemView::doubleClicked, v, [v](const QModelIndex &i) {
        NotifyList(v, NM_DBLCLK, i.row(), i.column(), 0, 0);
    });
    QObject::connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, v,
                     [v](const QItemSelection &on, const QItemSelection &off) {
                         // Deselected rows are reported before newly selected ones, one message
                         // per row. Moving a single selection from row 2 to row 5 sends row 2 with
                         // the old state LVIS_SELECTED, then row 5 with the new state
                         // LVIS_SELECTED.
                         for (const QItemSelectionRange &r : off)
                             for (int row = r.top(); row <= r.bottom(); ++row)
                                 NotifyList(v, LVN_ITEMCHANGED, row, 0, 0, LVIS_SELECTED);
                         for (const QItemSelectionRange &r : on)
                             for (int row = r.top(); row <= r.bottom(); ++row)
                                 NotifyList(v, LVN_ITEMCHANGED, row, 0, LVIS_SELECTED, 0);
                     });
    return v;
}

void ReportSetTextCallback(HWND h, ReportTextFn fn) {
    if (ReportView *v = View(h)) {
        v->model->textFn = std::move(fn);
        // The model has no changed data to announce, so a repaint is requested; painting then asks
        // the new callback for the visible cells.
        v->viewport()->update();
    }
}

void ReportSetDimCallback(HWND h, ReportDimFn fn) {
    if (ReportView *v = View(h)) {
        v->model->dimFn = std::move(fn);
        v->viewport()->update();
    }
}

int ReportInsertColumn(HWND h, int column, std::string_view title, int width, int fmt) {
    ReportView *v = View(h);
    if (!v)
        return -1;
    // The width goes to the index the model returns, since column may have been clamped, and only
    // after the insertion, when the header has that section.
    int c = v->model->InsertColumn(column, UiQs(title), fmt);
    v->setColumnWidth(c, width);
    return c;
}

bool ReportDeleteColumn(HWND h, int column) {
    ReportView *v = View(h);
    return v && v->model->RemoveColumn(column);
}

int ReportGetColumnCount(HWND h) {
    ReportView *v = View(h);
    return v ? int(v->model->columns.size()) : 0;
}

int ReportGetColumnWidth(HWND h, int column) {
    ReportView *v = View(h);
    return v ? v->columnWidth(column) : 0;
}

void ReportSetColumnWidth(HWND h, int column, int width) {
    if (ReportView *v = View(h))
        v->setColumnWidth(column, width);
}

// Element i is the logical column shown at position i, the same form ReportSetColumnOrder takes.
std::vector<int> ReportGetColumnOrder(HWND h) {
    std::vector<int> order;
    if (ReportView *v = View(h)) {
        QHeaderView *hdr = v->horizontalHeader();
        for (int vis = 0; vis < hdr->count(); ++vis)
            order.push_back(hdr->logicalIndex(vis));
    }
    return order;
}

// order must name each column once. Positions are filled from the left, and a move to vis shifts
// only sections to its right, so those already placed stay put. From 0,1,2 the order {2,0,1} moves
// column 2 to the front, after which 0 and 1 already stand right.
bool ReportSetColumnOrder(HWND h, const std::vector<int> &order) {
    ReportView *v = View(h);
    if (!v || int(order.size()) != v->horizontalHeader()->count())
        return false;
    QHeaderView *hdr = v->horizontalHeader();
    for (int vis = 0; vis < int(order.size()); ++vis) {
        if (order[size_t(vis)] < 0 || order[size_t(vis)] >= hdr->count())
            return false;
        hdr->moveSection(hdr->visualIndex(order[size_t(vis)]), vis);
    }
    return true;
}

// Replaces the whole set of bits. To change one, start from ReportGetExtendedStyle.
void ReportSetExtendedStyle(HWND h, unsigned exStyle) {
    ReportView *v = View(h);
    if (!v)
        return;
    v->exStyle = exStyle;
    v->setShowGrid(exStyle & LVS_EX_GRIDLINES);
    v->horizontalHeader()->setSectionsMovable(exStyle & LVS_EX_HEADERDRAGDROP);
    // Rows are always selected whole; LVS_EX_FULLROWSELECT is kept for the callers.
}

unsigned ReportGetExtendedStyle(HWND h) {
    ReportView *v = View(h);
    return v ? v->exStyle : 0;
}

// The pointer is kept and read while painting, so the images must outlive the list or be replaced
// here first; null removes the marks.
void ReportSetStateImages(HWND h, const ImageList *images) {
    if (ReportView *v = View(h)) {
        v->model->images = images;
        if (images)
            v->setIconSize(QSize(images->width, images->height));
        v->viewport()->update();
    }
}

const ImageList *ReportGetStateImages(HWND h) {
    ReportView *v = View(h);
    return v ? v->model->images : nullptr;
}

int ReportInsertItem(HWND h, int index, LPARAM data, unsigned stateImage) {
    ReportView *v = View(h);
    if (!v)
        return -1;
    int row = v->model->InsertRow(index, data, stateImage);
    // A mark at or below the insertion point moves with its row: mark 5 becomes 6 after inserting
    // at 5. A mark of -1 stays, as row is at least 0. ReportAppendItems needs no such step because
    // its rows come after the existing ones.
    if (v->selectionMark >= row)
        ++v->selectionMark;
    return row;
}

int ReportAppendItems(HWND h, const std::vector<ReportRow> &rows) {
    ReportView *v = View(h);
    return v ? v->model->AppendRows(rows) : -1;
}

bool ReportDeleteItem(HWND h, int row) {
    ReportView *v = View(h);
    if (!v || !v->model->RemoveRow(row))
        return false;
    // Deleting the marked row clears the mark; deleting row 3 turns mark 5 into 4.
    if (v->selectionMark == row)
        v->selectionMark = -1;
    else if (v->selectionMark > row)
        --v->selectionMark;
    return true;
}

void ReportDeleteAllItems(HWND h) {
    if (ReportView *v = View(h)) {
        v->model->Clear();
        v->selectionMark = -1;
    }
}

int ReportGetItemCount(HWND h) {
    ReportView *v = View(h);
    return v ? int(v->model->rows.size()) : 0;
}

LPARAM ReportGetItemData(HWND h, int row) {
    ReportView *v = View(h);
    if (!v || row < 0 || row >= int(v->model->rows.size()))
        return 0;
    return v->model->rows[size_t(row)].data;
}

std::string ReportGetItemText(HWND h, int row, int column) {
    ReportView *v = View(h);
    if (!v)
        return {};
    return U8(v->model->data(v->model->index(row, column), Qt::DisplayRole).toString());
}

// Builds the state from the row's image, the selection and the current index, then keeps the bits
// in mask. Image 2 with the row selected gives 0x2002.
UINT ReportGetItemState(HWND h, int row, UINT mask) {
    ReportView *v = View(h);
    if (!v || row < 0 || row >= int(v->model->rows.size()))
        return 0;
    UINT state = INDEXTOSTATEIMAGEMASK(v->model->rows[size_t(row)].stateImage);
    if (v->selectionModel()->isRowSelected(row, QModelIndex()))
        state |= LVIS_SELECTED;
    // Without a current index its row is -1, which cannot match since row is at least 0 here.
    if (v->selectionModel()->currentIndex().row() == row)
        state |= LVIS_FOCUSED;
    return state & mask;
}

namespace {
// Applies only the bits named in mask; state gives their new values. The caller must have checked
// row, as it indexes the vector directly.
void SetRowState(ReportView *v, int row, UINT state, UINT mask) {
    QItemSelectionModel *sel = v->selectionModel();
    QModelIndex idx = v->model->index(row, 0);
    if (mask & LVIS_STATEIMAGEMASK) {
        // The index is four bits wide: state 0x2000 sets image 2, and 0 removes the mark.
        v->model->rows[size_t(row)].stateImage = STATEIMAGEMASKTOINDEX(state);
        v->model->RowChanged(row, row);
    }
    if (mask & LVIS_SELECTED)
        sel->select(idx, (state & LVIS_SELECTED ? QItemSelectionModel::Select
                                                : QItemSelectionModel::Deselect) |
                             QItemSelectionModel::Rows);
    // NoUpdate moves the focus without touching the selection. Clearing acts only if this row has
    // the focus, so it cannot take it from another row.
    if (mask & LVIS_FOCUSED) {
        if (state & LVIS_FOCUSED)
            sel->setCurrentIndex(idx, QItemSelectionModel::NoUpdate);
        else if (sel->currentIndex().row() == row)
            sel->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
}
} // namespace

// A negative row means all rows, while one past the end fails.
bool ReportSetItemState(HWND h, int row, UINT state, UINT mask) {
    ReportView *v = View(h);
    if (!v || row >= int(v->model->rows.size()))
        return false;
    if (row >= 0) {
        SetRowState(v, row, state, mask);
        return true;
    }
    if (mask & LVIS_SELECTED) { // all rows at once, as one selection change
        QItemSelectionModel *sel = v->selectionModel();
        if (state & LVIS_SELECTED)
            v->selectAll();
        else
            sel->clearSelection();
        // The selection is done, so the loop below handles just the remaining bits and is skipped
        // if none are left.
        mask &= ~UINT(LVIS_SELECTED);
    }
    if (mask)
        for (int r = 0; r < int(v->model->rows.size()); ++r)
            SetRowState(v, r, state, mask);
    return true;
}

int ReportGetNextItem(HWND h, int start, UINT flags) {
    ReportView *v = View(h);
    if (!v)
        return -1;
    int n = int(v->model->rows.size());
    // LVNI_ALL is 0 and cannot be tested as a bit. With 3 rows, start -1 gives 0 and start 2 gives
    // -1.
    if (flags == LVNI_ALL)
        return start + 1 < n ? start + 1 : -1;
    if (flags & LVNI_FOCUSED) {
        int cur = v->selectionModel()->currentIndex().row();
        // At most one row has the focus, so it is either after start or there is no match; with
        // LVNI_SELECTED it must be selected as well.
        if (cur > start &&
            (!(flags & LVNI_SELECTED) || v->selectionModel()->isRowSelected(cur, QModelIndex())))
            return cur;
        return -1;
    }
    // Selected rows: walk the selection ranges rather than every row.
    int best = -1;
    // Ranges come in no promised order, so the smallest candidate wins. With rows 2-4 and 7-8
    // selected, start 3 gives candidates 4 and 7 and returns 4; start 4 rules out the first range
    // and returns 7.
    for (const QItemSelectionRange &r : v->selectionModel()->selection()) {
        int candidate = std::max(r.top(), start + 1);
        if (candidate <= r.bottom() && (best < 0 || candidate < best))
            best = candidate;
    }
    return best;
}

int ReportGetSelectedCount(HWND h) {
    ReportView *v = View(h);
    if (!v)
        return 0;
    int count = 0;
    // Heights add up to a row count because selections cover whole rows; ranges splitting a row by
    // columns would count it twice.
    for (const QItemSelectionRange &r : v->selectionModel()->selection())
        count += r.height();
    return count;
}

int ReportGetSelectionMark(HWND h) {
    ReportView *v = View(h);
    return v ? v->selectionMark : -1;
}

void ReportSetSelectionMark(HWND h, int row) {
    if (ReportView *v = View(h))
        v->selectionMark = row;
}

bool ReportEnsureVisible(HWND h, int row) {
    ReportView *v = View(h);
    if (!v || row < 0 || row >= int(v->model->rows.size()))
        return false;
    v->scrollTo(v->model->index(row, 0), QAbstractItemView::EnsureVisible);
    return true;
}

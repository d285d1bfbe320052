/*
 * Shows the list settings in check boxes and, on OK, writes them back to the settings, saves them
 * and closes with 1. Exec admits one dialog at a time through a pointer shared by the whole
 * program. The caller has to rebuild the list itself when Exec returns 1.
 */
#include "send/viewsettingsdlg.h"

#include <algorithm>

#include "platform/gui/controls.h"
#include "platform/gui/window.h"
#include "platform/msgbox.h"
#include "res/sendres.h"
#include "sending/peerorder.h"
#include "settings/cfg.h"

namespace {
// Set while Exec runs; not owning.
ListViewSettingsDlg *openDlg = nullptr;

constexpr int OFFSET_X = 50; // from the template position, staying on the screen
constexpr int OFFSET_Y = 20;

// The check boxes of the column kinds the dialog may change.
const struct {
    int id;
    int kind;
} COLUMN_BOXES[] = {
    {IDC_LVS_GROUP, KIND_GROUP}, {IDC_LVS_HOST, KIND_HOST},     {IDC_LVS_PRIORITY, KIND_PRIORITY},
    {IDC_LVS_USER, KIND_USER},   {IDC_LVS_IPADDR, KIND_IPADDR},
};
} // namespace

ListViewSettingsDlg::ListViewSettingsDlg(Cfg &cfg, TWin *parent)
    : TDlg(LVSETTINGS_DLG_TEMPLATE, parent), cfg(cfg) {}

ListViewSettingsDlg::~ListViewSettingsDlg() {
    // A dialog that Exec turned away is destroyed as well and must not clear the pointer of the
    // one still open.
    if (openDlg == this)
        openDlg = nullptr;
}

LRESULT ListViewSettingsDlg::Exec() {
    if (openDlg) {
        SetForegroundWindow(openDlg->hWnd);
        return 0;
    }
    openDlg = this;
    LRESULT result = RunModal();
    openDlg = nullptr;
    return result;
}

bool ListViewSettingsDlg::OnCreate(LPARAM) {
    RECT rc, area = GetWorkArea();
    GetWinRect(&rc);
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Shifts by the offset but not past the right edge, and never left of the start. With left
    // 100, width 400 and an area ending at 520, min(150, 120) gives 120.
    int x = std::max(std::min(int(rc.left) + OFFSET_X, int(area.right) - w), int(rc.left));
    int y = std::max(std::min(int(rc.top) + OFFSET_Y, int(area.bottom) - h), int(rc.top));
    MoveWin(x, y, w, h, false);

    auto check = [this](int id, bool on) {
        ButtonSetCheck(GetItem(id), on ? BST_CHECKED : BST_UNCHECKED);
    };
    for (const auto &box : COLUMN_BOXES)
        check(box.id, cfg.ColumnItems & (1 << box.kind));
    check(IDC_LVS_GLIDLINE, cfg.GlidLine);
    std::uint32_t sort = std::uint32_t(cfg.Sort);
    check(IDC_LVS_GROUPKEY, !(sort & SORT_FLAT));
    check(IDC_LVS_INVGROUPS, sort & SORT_INVERT_GROUPS);
    std::uint32_t second = sort & 0xFF;
    check(IDC_LVS_BYHOST, second == SORT_BY_HOST);
    check(IDC_LVS_BYADDR, second == SORT_BY_ADDRESS);
    // An unknown second key shows as by name, which is also how CompareSecondKey treats it.
    check(IDC_LVS_BYNAME, second != SORT_BY_HOST && second != SORT_BY_ADDRESS);
    check(IDC_LVS_INVSECOND, sort & SORT_INVERT_SECOND);
    check(IDC_LVS_FOLDCASE, sort & SORT_FOLD_CASE);
    return true;
}

bool ListViewSettingsDlg::OnCommand(WORD, WORD id, LPARAM) {
    if (id != IDOK)
        return false;
    auto checked = [this](int box) { return ButtonGetCheck(GetItem(box)) == BST_CHECKED; };
    // Only the bits of the listed kinds change; the others in ColumnItems keep their value.
    for (const auto &box : COLUMN_BOXES) {
        if (checked(box.id))
            cfg.ColumnItems |= 1 << box.kind;
        else
            cfg.ColumnItems &= ~(1 << box.kind);
    }
    cfg.GlidLine = checked(IDC_LVS_GLIDLINE);
    // The value is built anew, so a flag without a check box here, such as SORT_INVERT_ALL, is
    // dropped.
    std::uint32_t sort = SORT_SAVED_MARK;
    if (!checked(IDC_LVS_GROUPKEY))
        sort |= SORT_FLAT;
    if (checked(IDC_LVS_INVGROUPS))
        sort |= SORT_INVERT_GROUPS;
    // If several boxes are checked, host wins over address, and address over name.
    sort |= checked(IDC_LVS_BYHOST)   ? SORT_BY_HOST
            : checked(IDC_LVS_BYADDR) ? SORT_BY_ADDRESS
                                      : SORT_BY_NAME;
    if (checked(IDC_LVS_INVSECOND))
        sort |= SORT_INVERT_SECOND;
    if (checked(IDC_LVS_FOLDCASE))
        sort |= SORT_FOLD_CASE;
    cfg.Sort = int(sort);
    cfg.Save(SAVE_MAIN);
    CloseDlg(1);
    return true;
}

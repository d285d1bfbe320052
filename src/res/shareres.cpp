/*
 * Describes the attachment list and the transfer monitor as constant tables, each published
 * through a template that adds id, title and size.
 */
#include "res/shareres.h"

namespace {
// LVS_SHOWSELALWAYS keeps the selected rows visible when the focus moves to the delete button.
// With LVS_NOSORTHEADER the column headers do not react to clicks.
const DlgItem SHARE_ITEMS[] = {
    {IDC_SHARELIST, CtlKind::ReportList, nullptr, 5, 5, 249, 58,
     LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP},
    {IDC_SHAREADDFILE, CtlKind::PushButton, "添加文件", 11, 69, 50, 15, WS_TABSTOP},
    {IDC_SHAREADDFOLDER, CtlKind::PushButton, "添加文件夹", 71, 69, 50, 15, WS_TABSTOP},
    {IDC_SHAREDELETE, CtlKind::PushButton, "删除", 131, 69, 50, 15, WS_TABSTOP},
    {1, CtlKind::DefPushButton, "关闭", 191, 69, 50, 15, WS_TABSTOP},
};

// IDC_SHAREDELETE serves both dialogs, so its meaning depends on the dialog that receives it.
const DlgItem SHARESTAT_ITEMS[] = {
    {IDC_SHARESTATLIST, CtlKind::ReportList, nullptr, 5, 5, 276, 58,
     LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP},
    {IDC_SHAREDELETE, CtlKind::PushButton, "删除", 10, 68, 45, 15, WS_TABSTOP},
    {1, CtlKind::DefPushButton, "关闭", 65, 68, 45, 15, WS_TABSTOP},
    {IDC_SHARESTATOPT, CtlKind::CheckBox, "如果目标文件已经改变，将不允许传送", 125, 71, 152, 10,
     WS_TABSTOP},
};
} // namespace

const DlgTemplate SHARE_DLG_TEMPLATE = {SHARE_DIALOG, "准备传送的文件列表", 0,          0, 259,
                                        88,           DS_ACCEPTFILES,       SHARE_ITEMS};
const DlgTemplate SHARESTAT_DLG_TEMPLATE = {SHARESTAT_DIALOG, "文件传送监视器", 0, 0, 286, 87, 0,
                                            SHARESTAT_ITEMS};

/*
 * Describes the history window as constant data: one table of controls and the template that ties
 * it to a title, a size and window styles.
 */
#include "res/histres.h"

namespace {
// Next, export, save and cancel start disabled. The last two are hidden as well, so offering one
// means both showing and enabling it.
const DlgItem HISTORY_ITEMS[] = {
    {IDC_HISTSEARCH, CtlKind::Edit, nullptr, 5, 5, 361, 13, WS_TABSTOP},
    {IDC_HISTFIND, CtlKind::DefPushButton, "查找", 371, 4, 45, 15, WS_TABSTOP},
    {IDC_HISTNEXT, CtlKind::PushButton, "下一个", 421, 4, 45, 15, WS_TABSTOP | WS_DISABLED},
    {IDC_HISTPEERS, CtlKind::ReportList, nullptr, 5, 23, 145, 235,
     LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP},
    {IDC_HISTMSGS, CtlKind::ReportList, nullptr, 155, 23, 311, 150,
     LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER | WS_TABSTOP},
    {IDC_HISTTEXT, CtlKind::Edit, nullptr, 155, 177, 311, 81,
     ES_MULTILINE | ES_READONLY | ES_NOHIDESEL | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP},
    {IDC_HISTSTATUS, CtlKind::Static, nullptr, 5, 266, 211, 10, 0},
    {IDC_HISTSAVE, CtlKind::PushButton, "保存附件", 221, 263, 55, 15,
     WS_TABSTOP | WS_DISABLED | WS_HIDDEN},
    {IDC_HISTCANCEL, CtlKind::PushButton, "取消发送", 281, 263, 55, 15,
     WS_TABSTOP | WS_DISABLED | WS_HIDDEN},
    {IDC_HISTEXPORT, CtlKind::PushButton, "导出...", 341, 263, 60, 15, WS_TABSTOP | WS_DISABLED},
    {2, CtlKind::PushButton, "关闭", 406, 263, 60, 15, WS_TABSTOP},
};
} // namespace

// The right column ends at 155 + 311 = 466 and the bottom buttons at 263 + 15 = 278, which leaves
// a margin of 5 in 471 by 283.
const DlgTemplate HISTORY_DLG_TEMPLATE = {
    HISTORY_DIALOG, "聊天记录", 0, 0, 471, 283, DS_RESIZABLE | DS_APPWINDOW, HISTORY_ITEMS};

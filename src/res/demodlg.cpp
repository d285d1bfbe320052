/*
 * Describes a sample dialog as constant data: a table of controls and the template that gives it a
 * title, a size and DS_ACCEPTFILES. The table varies styles as well as kinds, with password,
 * read-only and multi-line edits.
 */
#include "res/demodlg.h"

namespace {
// WS_GROUP on the first radio button starts the pair, so that choosing one clears the other.
// IDC_DEMO_HIDDEN starts both hidden and disabled, so it must be shown and enabled before it can
// be clicked.
const DlgItem DEMO_ITEMS[] = {
    {IDC_DEMO_GROUP, CtlKind::GroupBox, "消息来自...", 5, 4, 250, 60, 0},
    {IDC_DEMO_LABEL, CtlKind::Static, "用户名：", 12, 16, 40, 10, SS_LEFT},
    {IDC_DEMO_EDIT, CtlKind::Edit, "你好", 55, 14, 90, 12, WS_TABSTOP},
    {IDC_DEMO_PASSWORD, CtlKind::Edit, nullptr, 150, 14, 95, 12, ES_PASSWORD | ES_LOWERCASE},
    {IDC_DEMO_CENTER, CtlKind::Static, "在线用户\r\n3", 12, 32, 60, 18, SS_CENTER},
    {IDC_DEMO_READONLY, CtlKind::Edit, "只读文本", 80, 32, 165, 12, ES_READONLY},
    {IDC_DEMO_CHECK, CtlKind::CheckBox, "封装", 12, 50, 40, 10, WS_TABSTOP},
    {IDC_DEMO_CHECK3, CtlKind::CheckBox3, "上锁", 56, 50, 48, 10, 0},
    {IDC_DEMO_PUSHLIKE, CtlKind::CheckBox, "倒序", 105, 48, 35, 13, BS_PUSHLIKE},
    {IDC_DEMO_RADIO1, CtlKind::RadioButton, "用户名", 150, 50, 45, 10, WS_GROUP},
    {IDC_DEMO_RADIO2, CtlKind::RadioButton, "主机名", 200, 50, 45, 10, 0},
    {IDC_DEMO_REPORT, CtlKind::ReportList, nullptr, 5, 68, 165, 70, LVS_SHOWSELALWAYS},
    {IDC_DEMO_LIST, CtlKind::ListBox, nullptr, 175, 68, 80, 50, LBS_EXTENDEDSEL},
    {IDC_DEMO_COMBO, CtlKind::ComboBox, nullptr, 175, 124, 80, 60, 0},
    {IDC_DEMO_MULTI, CtlKind::Edit, "小兔乖乖，把门开开\r\n第二行", 5, 142, 250, 36,
     ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL},
    {IDC_DEMO_HIDDEN, CtlKind::PushButton, "quill.exe(100KB)", 5, 182, 60, 14,
     WS_HIDDEN | WS_DISABLED},
    {1, CtlKind::DefPushButton, "确定", 140, 182, 55, 14, WS_TABSTOP},
    {2, CtlKind::PushButton, "取消", 200, 182, 55, 14, WS_TABSTOP},
};
} // namespace

// The bottom buttons end at 182 + 14 = 196 and the widest controls at 255, inside 260 by 200.
const DlgTemplate DEMO_DLG_TEMPLATE = {DEMO_DIALOG, "控件示例",     0,         0, 260,
                                       200,         DS_ACCEPTFILES, DEMO_ITEMS};

#include "res/recvres.h"

namespace {
const DlgItem RECV_ITEMS[] = {
    {IDC_RECVFRAME, CtlKind::GroupBox, "消息来自...", 4, 1, 258, 36, 0},
    {IDC_HEAD, CtlKind::Static, "Static", 8, 12, 250, 10, SS_CENTER},
    {IDC_HEAD2, CtlKind::Static, "Static", 8, 23, 250, 10, SS_CENTER},
    {IDC_ATTACHBUTTON, CtlKind::PushButton, "quill.exe(100KB)", 4, 40, 258, 14,
     WS_HIDDEN | WS_DISABLED | WS_TABSTOP},
    {IDC_ENVELOPE, CtlKind::PushButton, "小兔乖乖，把门开开", 5, 55, 256, 96,
     std::uint32_t(BS_MULTILINE) | WS_TABSTOP},
    {IDC_RECVEDIT, CtlKind::Edit, nullptr, 4, 55, 258, 97,
     ES_MULTILINE | ES_READONLY | ES_NOHIDESEL | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP},
    {1, CtlKind::DefPushButton, "回复", 72, 156, 56, 15, WS_TABSTOP},
    {2, CtlKind::PushButton, "关闭", 138, 156, 56, 15, WS_TABSTOP},
    {IDC_QUOTE, CtlKind::CheckBox, "引用原文", 204, 158, 58, 10, WS_TABSTOP},
};

const DlgItem PASSWORD_ITEMS[] = {
    {IDC_PASSWORD, CtlKind::Edit, nullptr, 8, 10, 100, 13, ES_PASSWORD | ES_LOWERCASE | WS_TABSTOP},
    {1, CtlKind::DefPushButton, "确定", 114, 9, 40, 15, WS_TABSTOP},
};

const DlgItem NOTICE_ITEMS[] = {
    {IDC_NOTICETEXT, CtlKind::Static, nullptr, 4, 10, 152, 20, SS_CENTER},
    {1, CtlKind::DefPushButton, "确定", 55, 34, 50, 14, WS_TABSTOP},
};
} // namespace

const DlgTemplate RECV_DLG_TEMPLATE = {
    RECEIVE_DIALOG, "收到消息", 0, 0, 266, 174, DS_RESIZABLE | DS_APPWINDOW, RECV_ITEMS};
const DlgTemplate PASSWORD_DLG_TEMPLATE = {PASSWORD_DIALOG, "请输入密码", 0, 0, 162, 32, 0,
                                           PASSWORD_ITEMS};
const DlgTemplate NOTICE_DLG_TEMPLATE = {NOTICE_DIALOG, "",          0, 0, 160, 52,
                                         DS_APPWINDOW,  NOTICE_ITEMS};

void AppendRecvSettingsMenu(HMENU menu, bool savePosChecked) {
    HMENU font = CreatePopupMenu();
    AppendMenu(font, MF_STRING, IDM_HEADFONT, "消息来自...");
    AppendMenu(font, MF_STRING, IDM_EDITFONT, "消息正文...");
    AppendMenu(font, MF_STRING, IDM_DEFAULTFONT, "恢复默认值");
    AppendMenu(menu, MF_POPUP, std::uintptr_t(font), "字体设置");
    AppendMenu(menu, MF_POPUP, std::uintptr_t(MakeSizeMenu()), "窗口大小设置");
    AppendMenu(menu, savePosChecked ? MF_CHECKED : MF_STRING, IDM_SAVEPOS, "固定窗口位置");
}

HMENU MakeSizeMenu() {
    HMENU size = CreatePopupMenu();
    AppendMenu(size, MF_STRING, IDM_STORESIZE, "存储为默认值");
    AppendMenu(size, MF_STRING, IDM_DEFAULTSIZE, "恢复默认值（临时）");
    return size;
}

/*
 * Holds the control tables and templates of the receive window, its small prompts and the save
 * row, and builds two menus in code. The tables stay in the unnamed namespace, so other code
 * reaches them through the templates. TransferResultDlg picks between the two result templates,
 * and the send window's menu takes its size popup from MakeSizeMenu as well.
 */
#include "res/recvres.h"

namespace {
// The envelope and the text edit take nearly the same place (5,55 and 4,55), so only one of them
// can usefully be visible at a time. The attachment button starts hidden, but its strip from 40 to
// 54 is kept free above them, so showing it covers nothing.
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

// ES_LOWERCASE has to match PASSWORD_EDIT in res/setupres.cpp: if only one of the two dialogs
// folded capitals, the same typing would give different passwords.
const DlgItem PASSWORD_ITEMS[] = {
    {IDC_PASSWORD, CtlKind::Edit, nullptr, 8, 10, 100, 13, ES_PASSWORD | ES_LOWERCASE | WS_TABSTOP},
    {1, CtlKind::DefPushButton, "确定", 114, 9, 40, 15, WS_TABSTOP},
};

const DlgItem NOTICE_ITEMS[] = {
    {IDC_NOTICETEXT, CtlKind::Static, nullptr, 4, 10, 152, 20, SS_CENTER},
    {1, CtlKind::DefPushButton, "确定", 55, 34, 50, 14, WS_TABSTOP},
};

const DlgItem TRANSFER_FAILED_ITEMS[] = {
    {IDC_RESULTTEXT, CtlKind::Static, nullptr, 5, 4, 190, 44, SS_CENTER},
    {IDC_RETRY, CtlKind::DefPushButton, "重试", 36, 52, 56, 15, WS_TABSTOP},
    {2, CtlKind::PushButton, "取消", 108, 52, 56, 15, WS_TABSTOP},
};

// No control has id 2 here; TransferResultDlg turns IDCANCEL into IDOK after success.
const DlgItem TRANSFER_DONE_ITEMS[] = {
    {IDC_RESULTTEXT, CtlKind::Static, nullptr, 5, 4, 190, 44, SS_CENTER},
    {1, CtlKind::DefPushButton, "关闭", 8, 52, 56, 15, WS_TABSTOP},
    {IDC_OPENFOLDER, CtlKind::PushButton, "打开文件夹", 72, 52, 56, 15, WS_TABSTOP},
    {IDC_OPENFILE, CtlKind::PushButton, "打开文件", 136, 52, 56, 15, WS_TABSTOP},
};

// Measured in the chooser's own buttons: a line, then three controls of button size.
const DlgItem SAVE_ROW_ITEMS[] = {
    {IDC_SAVELINE, CtlKind::Static, nullptr, 10, 0, 300, 14, SS_LEFT},
    {IDC_SAVEPREV, CtlKind::PushButton, "前一个", 10, 14, 50, 14, WS_TABSTOP},
    {IDC_SAVENEXT, CtlKind::PushButton, "后一个", 70, 14, 50, 14, WS_TABSTOP},
    {IDC_SAVEALL, CtlKind::CheckBox, "全部", 130, 16, 140, 10, WS_TABSTOP},
};
} // namespace

const DlgTemplate RECV_DLG_TEMPLATE = {
    RECEIVE_DIALOG, "收到消息", 0, 0, 266, 174, DS_RESIZABLE | DS_APPWINDOW, RECV_ITEMS};
const DlgTemplate PASSWORD_DLG_TEMPLATE = {PASSWORD_DIALOG, "请输入密码", 0, 0, 162, 32, 0,
                                           PASSWORD_ITEMS};
const DlgTemplate NOTICE_DLG_TEMPLATE = {NOTICE_DIALOG, "",          0, 0, 160, 52,
                                         DS_APPWINDOW,  NOTICE_ITEMS};

const DlgTemplate TRANSFER_FAILED_TEMPLATE = {
    TRANSFER_FAILED_DIALOG, "文件传送失败 ！", 0, 0, 200, 72, 0, TRANSFER_FAILED_ITEMS};
const DlgTemplate TRANSFER_DONE_TEMPLATE = {
    TRANSFER_DONE_DIALOG, "文件传送成功 ！！！", 0, 0, 200, 72, 0, TRANSFER_DONE_ITEMS};
const DlgTemplate SAVE_ROW_TEMPLATE = {0, nullptr, 0, 0, 280, 32, 0, SAVE_ROW_ITEMS};

// Both popups are created anew for each call and passed as integers through MF_POPUP; no handle to
// them is kept here. The check mark shows the state at the time of the call and does not follow
// later changes.
void AppendRecvSettingsMenu(HMENU menu, bool savePosChecked) {
    HMENU font = CreatePopupMenu();
    // 10034 is also MENU_DELALLNOTICE in the main menu, so this command has to reach the receive
    // window's handler and not the main window's.
    AppendMenu(font, MF_STRING, IDM_HEADFONT, "消息来自...");
    AppendMenu(font, MF_STRING, IDM_EDITFONT, "消息正文...");
    AppendMenu(font, MF_STRING, IDM_DEFAULTFONT, "恢复默认值");
    AppendMenu(menu, MF_STRING, IDM_HISTORY, "聊天记录");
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

/*
 * Holds the layouts of the send window, its list settings and its find dialog, and appends the
 * send window's commands to a menu given by the caller. The layouts are constant data exposed
 * through the templates, while AppendSendWindowItems creates its popups at each call. Several ids
 * and the size popup come from res/recvres.h, so changing them there touches both window families.
 */
#include "res/sendres.h"

namespace {
// From top to bottom: the list to 90, the splitter at 95, the attachment strip from 103 to 123,
// the text from 128. The strip is reserved although its button starts hidden, so showing the
// button covers nothing.
const DlgItem SEND_ITEMS[] = {
    {IDC_HOSTLIST, CtlKind::ReportList, nullptr, 5, 6, 165, 84,
     std::uint32_t(LVS_SHOWSELALWAYS) | WS_TABSTOP},
    {IDC_MEMBERCNT, CtlKind::Static, "", 178, 28, 36, 18, SS_CENTER},
    {IDC_REFRESH, CtlKind::PushButton, "刷新", 178, 56, 36, 18, WS_TABSTOP},
    {IDC_SEPARATE, CtlKind::Static, nullptr, 5, 95, 210, 3, SS_ETCHEDHORZ},
    {IDC_ATTACHBUTTON, CtlKind::PushButton, "", 5, 103, 210, 20,
     WS_HIDDEN | WS_DISABLED | WS_TABSTOP},
    {IDC_SENDEDIT, CtlKind::Edit, nullptr, 5, 128, 210, 48,
     ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP},
    {1, CtlKind::DefPushButton, "发送", 30, 181, 72, 18, WS_TABSTOP},
    {IDC_SECRET, CtlKind::CheckBox, "封装", 108, 185, 48, 10, WS_TABSTOP},
    {IDC_LOCK, CtlKind::CheckBox, "上锁", 158, 185, 56, 10, WS_TABSTOP},
};

// The three radio buttons must stay in one run: WS_GROUP on the first starts their group and
// WS_GROUP on the check box after them ends it. Their ids do not follow the screen order (1109,
// 1111, 1110), so a sort key cannot be derived from the position.
const DlgItem LVSETTINGS_ITEMS[] = {
    {0, CtlKind::GroupBox, "选择显示栏目", 5, 4, 220, 64, 0},
    {IDC_LVS_GROUP, CtlKind::CheckBox, "工作组", 12, 17, 48, 10, WS_TABSTOP},
    {IDC_LVS_HOST, CtlKind::CheckBox, "主机名", 64, 17, 48, 10, WS_TABSTOP},
    {IDC_LVS_PRIORITY, CtlKind::CheckBox, "优先值", 116, 17, 48, 10, WS_TABSTOP},
    {IDC_LVS_USER, CtlKind::CheckBox, "登录名", 168, 17, 48, 10, WS_TABSTOP},
    {IDC_LVS_IPADDR, CtlKind::CheckBox, "IP 地址", 12, 31, 48, 10, WS_TABSTOP},
    {IDC_LVS_GLIDLINE, CtlKind::CheckBox, "格线", 64, 31, 48, 10, WS_TABSTOP},
    {0, CtlKind::Static,
     "在列表框中直接拖动以上栏目可以改变排列\r\n顺序，再执行“保存列表顺序”可保存设置", 12, 45, 206,
     18, 0},
    {0, CtlKind::GroupBox, "默认的排列顺序", 5, 72, 220, 82, 0},
    {0, CtlKind::GroupBox, "第一顺序", 12, 83, 206, 22, 0},
    {IDC_LVS_GROUPKEY, CtlKind::CheckBox, "工作组名", 20, 92, 70, 10, WS_TABSTOP},
    {IDC_LVS_INVGROUPS, CtlKind::CheckBox, "倒序", 170, 90, 40, 13,
     std::uint32_t(BS_PUSHLIKE) | WS_TABSTOP},
    {0, CtlKind::GroupBox, "第二顺序", 12, 108, 206, 26, 0},
    {IDC_LVS_BYNAME, CtlKind::RadioButton, "用户名", 20, 119, 44, 10, WS_GROUP | WS_TABSTOP},
    {IDC_LVS_BYHOST, CtlKind::RadioButton, "主机名", 66, 119, 44, 10, 0},
    {IDC_LVS_BYADDR, CtlKind::RadioButton, "IP 地址", 112, 119, 50, 10, 0},
    {IDC_LVS_INVSECOND, CtlKind::CheckBox, "倒序", 170, 117, 40, 13,
     std::uint32_t(BS_PUSHLIKE) | WS_GROUP | WS_TABSTOP},
    {IDC_LVS_FOLDCASE, CtlKind::CheckBox, "忽略字母大小写", 20, 139, 110, 10, WS_TABSTOP},
    {1, CtlKind::DefPushButton, "确定", 90, 160, 50, 15, WS_TABSTOP},
};

// Cancel has the id 1142 and not 2, so it arrives as a command other than IDCANCEL. The combo
// box's height of 80 counts its drop-down list, as in Win32 templates, and may exceed the dialog's
// 40.
const DlgItem FIND_ITEMS[] = {
    {IDC_FIND_TEXT, CtlKind::ComboBox, nullptr, 5, 6, 120, 80, WS_TABSTOP},
    {IDC_FIND_ALL, CtlKind::CheckBox, "搜索所有项目", 5, 24, 90, 10, WS_TABSTOP},
    {1, CtlKind::DefPushButton, "确定", 130, 5, 40, 14, WS_TABSTOP},
    {IDC_FIND_CANCEL, CtlKind::PushButton, "取消", 130, 22, 40, 14, WS_TABSTOP},
};
} // namespace

const DlgTemplate SEND_DLG_TEMPLATE = {
    SEND_DIALOG, "Tessaly  ^O^", 0, 0, 220, 204, DS_RESIZABLE | DS_ACCEPTFILES | DS_APPWINDOW,
    SEND_ITEMS};
const DlgTemplate LVSETTINGS_DLG_TEMPLATE = {LVSETTINGS_DIALOG, "列表显示设置", 0, 0, 230, 180, 0,
                                             LVSETTINGS_ITEMS};
const DlgTemplate FIND_DLG_TEMPLATE = {FIND_DIALOG, "搜索", 0, 0, 175, 40, 0, FIND_ITEMS};

void AppendSendWindowItems(HMENU menu, bool savePosChecked) {
    HMENU font = CreatePopupMenu();
    AppendMenu(font, MF_STRING, IDM_LISTFONT, "名单显示...");
    AppendMenu(font, MF_STRING, IDM_EDITFONT, "编辑区域...");
    AppendMenu(font, MF_STRING, IDM_DEFAULTFONT, "恢复默认值");
    AppendMenu(menu, MF_STRING, IDM_HISTORY, "聊天记录");
    // The Ctrl+F in the text is only a label; the key itself is in LoadMainAccel, which sends the
    // same 10037.
    AppendMenu(menu, MF_STRING, IDM_FIND, "搜索用户  Ctrl+F");
    AppendMenu(menu, MF_STRING, IDM_ADDFILES, "传送文件");
    AppendMenu(menu, MF_STRING, IDM_ADDFOLDER, "传送文件夹");
    AppendMenu(menu, MF_SEPARATOR, 0, "");
    // The hint in LVSETTINGS_ITEMS quotes this item's text, so the two must be reworded together.
    AppendMenu(menu, MF_STRING, IDM_SAVECOLUMNS, "保存列表顺序");
    AppendMenu(menu, MF_POPUP, std::uintptr_t(font), "字体设置");
    AppendMenu(menu, MF_POPUP, std::uintptr_t(MakeSizeMenu()), "窗口大小设置");
    AppendMenu(menu, savePosChecked ? MF_CHECKED : MF_STRING, IDM_SAVEPOS, "固定窗口位置");
    AppendMenu(menu, MF_STRING, IDM_LVSETTINGS, "列表显示设置...");
}

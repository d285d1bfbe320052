/*
 * Holds the layouts of the settings dialogs, the absence editor, the password change and the about
 * box as constant data; nothing here reads or stores a setting. Each table lists the controls of
 * one dialog, and the template of the same name at the end adds the dialog's id, title and size.
 * Code outside sees only the templates and finds the controls by their ids. Captions and frames
 * with id 0 cannot be told apart that way.
 */
#include "res/setupres.h"

namespace {
// Style sums that contain it come out as unsigned 32-bit values, where some tables of the send and
// receive windows need a cast.
constexpr std::uint32_t TAB = WS_TABSTOP;

// The group list and the target list are sorted, so a row's index says nothing about the order in
// which entries were added. LBS_EXTENDEDSEL lets several targets be selected at once, so removal
// has to cope with more than one. The captions of the three buttons on the right repeat the titles
// of the log, URL and password dialogs.
const DlgItem SETUP_ITEMS[] = {
    {0, CtlKind::GroupBox, "用户名", 6, 4, 122, 30, 0},
    {SETUP_NICKNAME, CtlKind::Edit, nullptr, 12, 15, 110, 13, TAB},
    {0, CtlKind::GroupBox, "工作组", 134, 4, 122, 30, 0},
    {SETUP_GROUPNAME, CtlKind::ComboBox, nullptr, 140, 15, 110, 80, CBS_SORT | TAB},
    {0, CtlKind::GroupBox, "发送/接收 选项", 6, 38, 162, 80, 0},
    {SETUP_OPENCHECK, CtlKind::CheckBox, "检查信封是否被打开", 12, 50, 152, 11, TAB},
    {SETUP_NOPOPUP, CtlKind::CheckBox, "不自动弹出收到的消息", 12, 63, 152, 11, TAB},
    {SETUP_NOBEEP, CtlKind::CheckBox, "无声音提示", 12, 76, 152, 11, TAB},
    {SETUP_SECRET, CtlKind::CheckBox, "默认为封装发送", 12, 89, 152, 11, TAB},
    {SETUP_QUOTE, CtlKind::CheckBox, "默认为回复时引用原文", 12, 102, 152, 11, TAB},
    {SETUP_LOGDLG, CtlKind::PushButton, "详细/记录 设置", 174, 42, 82, 15, TAB},
    {SETUP_URLDLG, CtlKind::PushButton, "双击 URL 打开链接", 174, 60, 82, 15, TAB},
    {SETUP_PASSWORDDLG, CtlKind::PushButton, "密码设置", 174, 78, 82, 15, TAB},
    {0, CtlKind::Static, "要设置显示优先值请\r\n在发送窗口上点右键", 174, 97, 82, 20, 0},
    {0, CtlKind::GroupBox, "局域网外广播设置", 6, 122, 250, 66, 0},
    {0, CtlKind::Static, "加入 IP 地址", 12, 134, 84, 10, 0},
    {SETUP_TARGETEDIT, CtlKind::Edit, nullptr, 12, 146, 84, 13, TAB},
    {SETUP_TARGETADD, CtlKind::PushButton, "=>", 102, 138, 26, 14, TAB},
    {SETUP_TARGETDEL, CtlKind::PushButton, "<=", 102, 158, 26, 14, TAB},
    {SETUP_TARGETLIST, CtlKind::ListBox, nullptr, 134, 133, 116, 50,
     LBS_SORT | LBS_EXTENDEDSEL | WS_VSCROLL | TAB},
    {SETUP_DIALUP, CtlKind::CheckBox, "拨号连接", 12, 168, 84, 11, TAB},
    {SETUP_AUTOSTART, CtlKind::CheckBox, "登录时自动启动", 12, 196, 130, 11, TAB},
    {1, CtlKind::DefPushButton, "确定", 150, 194, 50, 15, TAB},
    {SETUP_APPLY, CtlKind::PushButton, "应用", 206, 194, 50, 15, TAB},
};

// There are two radio groups, interface language and desktop notification. WS_GROUP on the first
// button of each keeps them apart; without it on LOG_NOTIFY_NEVER, choosing a notification mode
// could clear the language. LOG_NICKNAMECHECK has three states, so its value does not fit a bool.
// In the rows with a file path the edit sits one unit below its button, at 96 beside 95, and the
// first three rows are 17 apart.
const DlgItem LOG_ITEMS[] = {
    {0, CtlKind::GroupBox, "详细设置", 6, 4, 296, 144, 0},
    {LOG_MSGMINIMIZE, CtlKind::CheckBox, "自动最小化“信封已经被打开”提示窗口", 12, 15, 190, 11,
     TAB},
    {LOG_ONECLICK, CtlKind::CheckBox, "单击图标打开发送窗口（不勾选则为双击）", 12, 28, 190, 11,
     TAB},
    {LOG_HOTKEY, CtlKind::CheckBox, "启用热键 (Ctrl+Alt+S,R)", 12, 41, 190, 11, TAB},
    {LOG_ABNORMALBUTTON, CtlKind::CheckBox, "将按钮“发送/回复”改称为“开枪/还击”", 12, 54, 190, 11,
     TAB},
    {LOG_NOERASE, CtlKind::CheckBox, "回复时不自动关闭收到的消息", 12, 67, 190, 11, TAB},
    {LOG_ABSENCENONPOPUP, CtlKind::CheckBox, "离开时不自动弹出收到的消息", 12, 80, 190, 11, TAB},
    {0, CtlKind::GroupBox, "引用标识", 208, 12, 88, 30, 0},
    {LOG_QUOTESTR, CtlKind::Edit, nullptr, 214, 23, 76, 13, TAB},
    {0, CtlKind::GroupBox, "界面语言（重启后生效）", 208, 44, 88, 48, 0},
    {LOG_UILANG_DESKTOP, CtlKind::RadioButton, "跟随桌面", 214, 55, 78, 10, WS_GROUP | TAB},
    {LOG_UILANG_CHINESE, CtlKind::RadioButton, "中文", 214, 66, 78, 10, 0},
    {LOG_UILANG_ENGLISH, CtlKind::RadioButton, "English", 214, 77, 78, 10, 0},
    {LOG_SOUNDBUTTON, CtlKind::PushButton, "提示声音", 12, 95, 56, 14, TAB},
    {LOG_SOUND, CtlKind::Edit, nullptr, 72, 96, 224, 13, TAB},
    {LOG_ICONBUTTON, CtlKind::PushButton, "在线图标", 12, 112, 56, 14, TAB},
    {LOG_ICON, CtlKind::Edit, nullptr, 72, 113, 224, 13, TAB},
    {LOG_REVICONBUTTON, CtlKind::PushButton, "离线图标", 12, 129, 56, 14, TAB},
    {LOG_REVICON, CtlKind::Edit, nullptr, 72, 130, 224, 13, TAB},
    {LOG_GROUP, CtlKind::GroupBox, "记录设置", 6, 152, 296, 64, 0},
    {LOG_LOGCHECK, CtlKind::CheckBox, "启用记录", 12, 164, 64, 11, TAB},
    {LOG_PASSWDLOG, CtlKind::CheckBox, "上锁信件在被打开之前不得记录", 82, 164, 180, 11, TAB},
    {LOG_IPADDR, CtlKind::CheckBox, "记录 IP 地址", 12, 178, 64, 11, TAB},
    {LOG_NICKNAMECHECK, CtlKind::CheckBox3, "记录用户、登录名", 82, 178, 180, 11, TAB},
    {LOG_FILEBUTTON, CtlKind::PushButton, "记录文件", 12, 195, 56, 14, TAB},
    {LOG_FILE, CtlKind::Edit, nullptr, 72, 196, 224, 13, TAB},
    {LOG_HISTORYON, CtlKind::CheckBox, "保存聊天记录", 12, 216, 90, 11, TAB},
    {LOG_HISTORYCLEAR, CtlKind::PushButton, "清除历史记录", 104, 214, 76, 15, TAB},
    {0, CtlKind::Static, "桌面通知", 6, 237, 40, 10, 0},
    {LOG_NOTIFY_NEVER, CtlKind::RadioButton, "从不", 48, 236, 34, 10, WS_GROUP | TAB},
    {LOG_NOTIFY_HIDDEN, CtlKind::RadioButton, "未弹出时", 84, 236, 58, 10, 0},
    {LOG_NOTIFY_ALWAYS, CtlKind::RadioButton, "总是", 144, 236, 40, 10, 0},
    {1, CtlKind::DefPushButton, "确定", 196, 234, 50, 15, TAB},
    {SETUP_APPLY, CtlKind::PushButton, "应用", 252, 234, 50, 15, TAB},
};

// The list is unsorted and takes a single selection, so a row's index keeps the order of insertion
// and the title and text fields belong to one entry. ES_WANTRETURN lets Enter break a line in the
// reply text instead of pressing the default button.
const DlgItem ABSENCE_ITEMS[] = {
    {0, CtlKind::GroupBox, "离开原因", 6, 4, 90, 122, 0},
    {ABSENCE_LIST, CtlKind::ListBox, nullptr, 12, 15, 78, 106, WS_VSCROLL | TAB},
    {0, CtlKind::Static, "标题", 102, 8, 26, 10, 0},
    {ABSENCE_HEAD, CtlKind::Edit, nullptr, 130, 6, 126, 13, TAB},
    {0, CtlKind::GroupBox, "设置离开时自动回复内容", 102, 24, 154, 102, 0},
    {ABSENCE_TEXT, CtlKind::Edit, nullptr, 108, 36, 142, 84,
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | TAB},
    {ABSENCE_INITIAL, CtlKind::PushButton, "初始值", 6, 132, 56, 15, TAB},
    {1, CtlKind::DefPushButton, "应用", 150, 132, 50, 15, TAB},
    {SETUP_APPLY, CtlKind::PushButton, "确定", 206, 132, 50, 15, TAB},
};

// The three frames match the cases in UrlEditSub::OpenUrl. A protocol with a program of its own is
// opened by that program; one with an empty program goes to the desktop's handler only if the
// default is switched on; text without "://" is opened only if the last option is on. The protocol
// list is unsorted, so its rows keep the order of insertion.
const DlgItem URL_ITEMS[] = {
    {0, CtlKind::GroupBox, "双击 URL 打开链接（默认设置）", 6, 4, 276, 30, 0},
    {URL_DEFAULT, CtlKind::CheckBox, "如果没有指定，则使用系统默认的程序打开相应链接", 12, 16, 264,
     11, TAB},
    {0, CtlKind::GroupBox, "指定程序打开相应链接（协议设置）", 6, 38, 276, 88, 0},
    {URL_LIST, CtlKind::ListBox, nullptr, 12, 50, 72, 70, WS_VSCROLL | TAB},
    {0, CtlKind::Static, "程序位置", 90, 51, 80, 10, 0},
    {URL_PROGRAM, CtlKind::Edit, nullptr, 90, 63, 186, 13, TAB},
    {URL_BROWSE, CtlKind::PushButton, "浏览", 226, 81, 50, 15, TAB},
    {0, CtlKind::GroupBox, "其它设置", 6, 130, 276, 30, 0},
    {URL_SHELLEXEC, CtlKind::CheckBox, "双击可打开其它非 URL 地址", 12, 142, 264, 11, TAB},
    {1, CtlKind::DefPushButton, "确定", 176, 166, 50, 15, TAB},
    {SETUP_APPLY, CtlKind::PushButton, "应用", 232, 166, 50, 15, TAB},
};

// Shared by the old, new and confirming fields, so that all three fold letters alike and can be
// compared with each other. The receive window's password prompt uses the same styles.
constexpr std::uint32_t PASSWORD_EDIT = ES_PASSWORD | ES_LOWERCASE | TAB;
const DlgItem PASSWORDCHANGE_ITEMS[] = {
    {0, CtlKind::Static, "旧密码", 6, 9, 50, 10, 0},
    {PASSWORD_OLD, CtlKind::Edit, nullptr, 58, 7, 84, 13, PASSWORD_EDIT},
    {0, CtlKind::Static, "新密码", 6, 27, 50, 10, 0},
    {PASSWORD_NEW, CtlKind::Edit, nullptr, 58, 25, 84, 13, PASSWORD_EDIT},
    {0, CtlKind::Static, "确认新密码", 6, 45, 50, 10, 0},
    {PASSWORD_CONFIRM, CtlKind::Edit, nullptr, 58, 43, 84, 13, PASSWORD_EDIT},
    {1, CtlKind::DefPushButton, "确定", 150, 6, 40, 15, TAB},
};

// With SS_ICON the text "168" names the icon to show and is not displayed as words. SS_NOTIFY
// makes the link label report clicks, which a plain static control does not do. The label has no
// text here, so it has to be set when the dialog is created.
const DlgItem ABOUT_ITEMS[] = {
    {0, CtlKind::Static, "168", 10, 10, 24, 22, SS_ICON},
    {0, CtlKind::Static, "Tessaly V2.03", 44, 10, 150, 10, 0},
    {ABOUT_WEBLINK, CtlKind::Static, nullptr, 44, 24, 150, 10, SS_NOTIFY},
    {1, CtlKind::DefPushButton, "确定", 80, 42, 44, 15, TAB},
};
} // namespace

// This dialog and the next three leave 5 units below their bottom buttons and 6 to the right: here
// 194 + 15 = 209 of 214 and 206 + 50 = 256 of 262. A new row of controls therefore means moving
// the buttons and raising the height by the same amount.
const DlgTemplate SETUP_DLG_TEMPLATE = {SETUP_DIALOG, "服务设置", 0, 0, 262, 214, 0, SETUP_ITEMS};
const DlgTemplate LOG_DLG_TEMPLATE = {LOG_DIALOG, "详细/记录 设置", 0, 0, 308, 254, 0, LOG_ITEMS};
const DlgTemplate ABSENCE_DLG_TEMPLATE = {ABSENCE_DIALOG, "自定义离开信息", 0, 0, 262, 152, 0,
                                          ABSENCE_ITEMS};
const DlgTemplate URL_DLG_TEMPLATE = {URL_DIALOG, "双击 URL 打开链接", 0, 0, 288, 186, 0,
                                      URL_ITEMS};
// The last field ends at 43 + 13 = 56 of 62 and the button at 150 + 40 = 190 of 196, a margin of 6
// both ways.
const DlgTemplate PASSWORDCHANGE_DLG_TEMPLATE = {
    PASSWORDCHANGE_DIALOG, "密码设置", 0, 0, 196, 62, 0, PASSWORDCHANGE_ITEMS};
// The width of 204 centres the button: (204 - 44) / 2 = 80, its left edge in the table.
const DlgTemplate ABOUT_DLG_TEMPLATE = {ABOUT_DIALOG, "关于...", 0, 0, 204, 62, 0, ABOUT_ITEMS};

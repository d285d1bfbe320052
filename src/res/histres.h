#pragma once
// Resources of the history window (170): the search row, the peers on the left, the
// chosen peer's messages and the one shown in full on the right, the bottom row.
#include "platform/gui/dlgtemplate.h"

enum : int { HISTORY_DIALOG = 170 };

// Controls.
enum : int {
    IDC_HISTSEARCH = 1300, // the search field
    IDC_HISTFIND = 1301,   // "查找" (the default button: Enter in the field)
    IDC_HISTNEXT = 1302,   // "下一个": the next match in the conversation
    IDC_HISTPEERS = 1303,  // the peers, most recent first
    IDC_HISTMSGS = 1304,   // the chosen peer's messages, newest first
    IDC_HISTTEXT = 1305,   // the chosen message in full
    IDC_HISTSTATUS = 1306, // how many are shown, found, or why none
    IDC_HISTEXPORT = 1307, // "导出..."
    IDC_HISTCANCEL = 1308, // "取消发送": a queued message (hidden until offered)
    IDC_HISTSAVE = 1309, // "保存附件": a received message's attachments (hidden until offered)
};

extern const DlgTemplate HISTORY_DLG_TEMPLATE;

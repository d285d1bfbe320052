#pragma once
// Typed access to a dialog's controls by handle (GetDlgItem). Texts are UTF-8; text
// positions are byte offsets into the UTF-8 text. Controls tell their dialog about user
// actions with WM_COMMAND (id, notification code) and, for the report list, WM_NOTIFY.
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

// Control messages a control's own procedure answers (SendWinMessage / SendItemMsg).
enum : UINT {
    BM_GETCHECK = 0x00F0,
    BM_SETCHECK = 0x00F1,
    BM_CLICK = 0x00F5,
    EM_GETSEL = 0x00B0, // *wParam, *lParam (int *) get start and end
    EM_SETSEL = 0x00B1,
    EM_REPLACESEL = 0x00C2, // lParam: UTF-8 text
};

enum : int { BST_UNCHECKED = 0, BST_CHECKED = 1, BST_INDETERMINATE = 2 };

// Check boxes and radio buttons.
int ButtonGetCheck(HWND h);
void ButtonSetCheck(HWND h, int state);
// Presses the button as a click would (and so notifies the dialog).
void ButtonClick(HWND h);

// Edits. start -1 removes the selection; end -1 means the end of the text.
void EditGetSel(HWND h, int *start, int *end);
void EditSetSel(HWND h, int start, int end);
void EditSelectAll(HWND h);
// Replaces the selection (or inserts at the caret) with text; no undo step is kept.
void EditReplaceSel(HWND h, std::string_view text);
int EditGetCaret(HWND h);
void EditSetCaret(HWND h, int pos);
bool EditIsReadOnly(HWND h);

// List boxes. Add keeps the sort order of a sorted list; Insert puts the item at index
// (-1: the end). Both give the index the item got, or -1.
int ListBoxAddString(HWND h, std::string_view text);
int ListBoxInsertString(HWND h, int index, std::string_view text);
bool ListBoxDeleteString(HWND h, int index);
int ListBoxGetCount(HWND h);
std::string ListBoxGetText(HWND h, int index);
int ListBoxGetCurSel(HWND h);
void ListBoxSetCurSel(HWND h, int index);
void ListBoxSetSel(HWND h, int index, bool selected);
std::vector<int> ListBoxGetSelItems(HWND h);
LPARAM ListBoxGetItemData(HWND h, int index);
void ListBoxSetItemData(HWND h, int index, LPARAM data);

// Drop-down combo boxes with an edit field: the list holds the history; the edit text
// is the window text.
int ComboAddString(HWND h, std::string_view text);
void ComboResetContent(HWND h);
int ComboGetCount(HWND h);
std::string ComboGetText(HWND h, int index);
int ComboGetCurSel(HWND h);
void ComboSetCurSel(HWND h, int index);
void ComboGetEditSel(HWND h, int *start, int *end);
void ComboSetEditSel(HWND h, int start, int end);

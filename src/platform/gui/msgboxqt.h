#pragma once
// The message box of the window system (installed as the message-box backend).
#include <QFont>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

#include "platform/winmsg.h"

// The property that gives a box's own button (not a standard one) its answer number, for
// the test hook that answers boxes by number.
constexpr const char *BOX_BUTTON_ID = "quillAnswer";

int QtMessageBox(HWND owner, std::string_view text, std::string_view caption, unsigned type);
// The icon, the buttons and the gaps that share a title bar with the caption, in widths
// of its height.
constexpr int TITLE_BAR_ITEMS = 6;
// The width a caption may take in a title bar of the window manager's font, judged from
// the box's font.
int CaptionWidth(const QFont &font, const QString &caption);
// The titles of the boxes shown aside (MB_ASIDE) and not yet dismissed, oldest first.
std::vector<std::string> AsideBoxTitles();
// Rejects (cancels) the boxes open over owner.
void CloseQtMessageBox(HWND owner);

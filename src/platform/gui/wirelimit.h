#pragma once
// A text field, or the field of an editable combo box, that takes no more than fits a
// settings buffer of wire bytes: typing or pasting past it is refused, so nothing is cut
// later without a word.
#include "platform/winmsg.h"

// bytes: the room for the text, its terminator not counted.
void LimitWireLength(HWND field, int bytes);

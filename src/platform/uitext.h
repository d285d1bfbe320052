#pragma once
// The one lookup of the program's texts (Chinese, UTF-8) for the language of the windows.
// The window layer applies it where a text becomes a window's text; code that builds a
// window text from pieces applies it to each piece. Texts sent to peers or written to
// files never pass through it.
#include <string>
#include <string_view>

// The text shown for source: its translation, or source itself without one. A text of
// the program's own (a literal: a piece or a format, whose translation keeps the
// conversions) is answered from a table that lives until the program ends; a text built
// at run time gets a copy.
const char *UiText(const char *source) __attribute__((format_arg(1)));
std::string UiText(std::string_view source);

// Installed by the window layer once it knows the language; none keeps the source texts.
using UiTextLookup = std::string (*)(std::string_view source);
void SetUiTextLookup(UiTextLookup lookup);

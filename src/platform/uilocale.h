#pragma once
// The language of the windows: Chinese (the source texts) or English.

enum class UiLanguage { Chinese, English };

// The UILanguage setting: follow the desktop, or one language whatever it says.
enum : int { UILANG_DESKTOP = 0, UILANG_CHINESE = 1, UILANG_ENGLISH = 2 };

// Chinese for a zh* locale in the first of LC_ALL, LC_MESSAGES and LANG that is set and
// not empty, English for every other locale and for none.
UiLanguage DesktopUiLanguage();

// The language for a UILanguage setting; out-of-range values follow the desktop.
UiLanguage ChosenUiLanguage(int setting);

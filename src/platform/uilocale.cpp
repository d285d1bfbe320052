/*
 * Turns the language setting into the window language; a setting that names no language falls
 * through to the environment, read afresh on each call.
 */
#include "platform/uilocale.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

UiLanguage DesktopUiLanguage() {
    // The order in which the C library itself picks the message language.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *value = std::getenv(name);
        // A non-empty value ends the search even when not Chinese: LC_ALL=C with LANG=zh_CN gives
        // English.
        if (value && *value)
            return std::strncmp(value, "zh", 2) == 0 ? UiLanguage::Chinese : UiLanguage::English;
    }
    return UiLanguage::English;
}

UiLanguage ChosenUiLanguage(int setting) {
    switch (setting) {
    case UILANG_CHINESE:
        return UiLanguage::Chinese;
    case UILANG_ENGLISH:
        return UiLanguage::English;
    default:
        return DesktopUiLanguage();
    }
}

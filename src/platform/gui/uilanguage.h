#pragma once
// The windows' language: the program's own texts from quill_<lang>.qm (none for Chinese,
// the source language) and Qt's texts (standard buttons, the edit fields' context menu,
// the file and font dialogs) from the system's qtbase_<lang>.qm.
#include "platform/uilocale.h"

// Makes language the windows' language from now on, replacing an earlier choice, and
// installs the text lookup (platform/uitext.h). False when the program's translation is
// missing: its texts then stay Chinese.
bool LoadUiLanguage(UiLanguage language);

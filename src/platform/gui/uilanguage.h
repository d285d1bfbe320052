#pragma once
// Qt's own texts (standard buttons, the edit fields' context menu, the file and font
// dialogs) in the language of the program's windows, from the system's Qt translations.

// Loads Qt's translation for the windows' language, Simplified Chinese; false when the
// system has none installed (Qt then speaks English).
bool LoadQtTranslations();

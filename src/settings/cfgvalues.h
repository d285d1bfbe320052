#pragma once
// The value tables of the settings store and the reads and writes they share. Load and
// Save walk the same tables, so a value's name, type and group live in one place.
#include <span>
#include <vector>

#include "base/tregist.h"
#include "platform/logfont.h"

class Cfg;

// The maker's key under which every application key of the program lives.
constexpr const char *REG_COMPANY = "Brennick";

// One int or string value of a key. A string value holds text of at most size - 1 bytes.
struct CfgValue {
    const char *name;
    int *num = nullptr;
    char *text = nullptr;
    int size = 0;
    unsigned group;
    bool loaded = true; // false: written, never read
};

// The values of the settings key, each table in the order Load reads it.
std::vector<CfgValue> MainHeadValues(Cfg &cfg);    // NoBeep .. OpenCheck
std::vector<CfgValue> MainTailValues(Cfg &cfg);    // AllowSendList, FileTransOpt
std::vector<CfgValue> MainMidValues(Cfg &cfg);     // PasswordStr .. QuoteStr
std::vector<CfgValue> HotKeyValues(Cfg &cfg);      // the HotKey subkey
std::vector<CfgValue> FileValues(Cfg &cfg);        // LogCheck .. WebUrl
std::vector<CfgValue> WindowWidthValues(Cfg &cfg); // WindowSize: column widths
std::vector<CfgValue> WindowPosValues(Cfg &cfg);   // WindowSize: offsets and positions
std::vector<CfgValue> PriorityValues(Cfg &cfg);    // the Priority subkey

// Font subkeys below Fonts, each with the font record it keeps.
struct FontKey {
    const char *name;
    LOGFONT *font;
};
std::vector<FontKey> FontKeys(Cfg &cfg);

void ReadValues(TRegist &reg, std::span<const CfgValue> values);
// Writes the values of the table that belong to group.
void WriteValues(TRegist &reg, std::span<const CfgValue> values, unsigned group);

// Pushes key (opening it to read, creating it to write), reads or writes its table, pops.
void ReadTable(TRegist &reg, const char *key, std::span<const CfgValue> values);
void WriteTable(TRegist &reg, const char *key, std::span<const CfgValue> values, unsigned group);

void ReadLogFont(TRegist &reg, LOGFONT *lf);
void WriteLogFont(TRegist &reg, const LOGFONT &lf);

// Reads a string value into buf only when it fits with its terminator; a value that is
// missing, too long or not a string leaves buf as it was. exists (optional) tells a
// missing value from one that did not fit.
bool ReadStrFit(TRegist &reg, const char *name, char *buf, int size, bool *exists = nullptr);
// The name of a numbered value: "%d", or "%s%d" with a prefix ("AbsenceStr0").
struct IndexName {
    char text[32];
    explicit IndexName(int i, const char *prefix = "");
    operator const char *() const { return text; }
};

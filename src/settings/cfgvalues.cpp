/*
 * Ties the names of stored values to fields of a live Cfg and moves the values between those
 * fields and the store. Each table holds pointers into the Cfg it was built from, so it must not
 * outlive that object, and reading through it changes the settings at once. ReadValues and
 * WriteValues work on the key that is already open, while ReadTable and WriteTable push and pop a
 * subkey around them. Fonts go through a table of LOGFONT members instead.
 */
#include "settings/cfgvalues.h"

#include <cstdio>
#include <cstring>

#include "settings/cfg.h"

namespace {

// A non-null num is what marks an entry as an int; the read and write loops treat an entry without
// it as a string.
CfgValue Int(const char *name, int *num, unsigned group = SAVE_MAIN) {
    return CfgValue{.name = name, .num = num, .group = group};
}

// N is deduced from the array, so the limit follows the field's declaration: NickNameStr gives 50,
// room for 49 bytes and the terminator.
template <size_t N> CfgValue Str(const char *name, char (&text)[N]) {
    return CfgValue{.name = name, .text = text, .size = static_cast<int>(N), .group = SAVE_MAIN};
}

} // namespace

// The longest prefix in use, "AbsenceHead", with the longest int of 11 characters takes 23 bytes
// with the terminator, well inside text. The pointer handed out by the conversion dies with the
// object, so use a temporary within one call.
IndexName::IndexName(int i, const char *prefix) {
    std::snprintf(text, sizeof text, "%s%d", prefix, i);
}

std::vector<CfgValue> MainHeadValues(Cfg &c) {
    return {Int("NoBeep", &c.NoBeep),           Int("ListGet", &c.ListGet),
            Int("ListGetMSec", &c.ListGetMSec), Int("RetryMSec2", &c.RetryMSec2),
            Int("RetryMax", &c.RetryMax),       Int("RecvMaxNT", &c.RecvMax),
            Int("NoErase", &c.NoErase),         Int("Debug", &c.Debug),
            Int("NoPopup", &c.NoPopup),         Int("OpenCheck", &c.OpenCheck)};
}

// AbsenceSave, AbsenceCheck and AbsenceMax are read by Load itself between the head table and this
// one, because AbsenceCheck is taken from the store only when AbsenceSave is 1.
std::vector<CfgValue> MainTailValues(Cfg &c) {
    return {Int("AllowSendList", &c.AllowSendList), Int("FileTransOpt", &c.FileTransOpt),
            Int("UILanguage", &c.UILanguage), Int("HistoryOn", &c.HistoryOn),
            Int("NotifyMode", &c.NotifyMode)};
}

// DefaultUrl and ShellExec belong to SAVE_URLS though they sit among SAVE_MAIN values: reading
// ignores the group, but writing this table with SAVE_MAIN leaves those two out.
std::vector<CfgValue> MainMidValues(Cfg &c) {
    CfgValue updateTime = Int("UpdateTime", &c.UpdateTime);
    updateTime.loaded = false; // always 10 at start
    return {Str("PasswordStr", c.PasswordStr),
            Int("PasswdLogCheck", &c.PasswdLogCheck),
            Int("DelayTime", &c.DelayTime),
            Int("QuoteCheck", &c.QuoteCheck),
            Int("SecretCheck", &c.SecretCheck),
            Int("IPAddrCheck", &c.IPAddrCheck),
            Int("OneClickPopup", &c.OneClickPopup),
            Int("AbnormalButton", &c.AbnormalButton),
            Int("DialUpCheck", &c.DialUpCheck),
            Int("NickNameCheck", &c.NickNameCheck),
            Int("AbsenceNonPopup", &c.AbsenceNonPopup),
            Str("NickNameStr", c.NickNameStr),
            Str("GroupNameStr", c.GroupNameStr),
            Str("Lang", c.Lang),
            Int("Sort", &c.Sort),
            updateTime,
            Int("KeepHostTime", &c.KeepHostTime),
            Int("MsgMinimize", &c.MsgMinimize),
            Int("DefaultUrl", &c.DefaultUrl, SAVE_URLS),
            Int("ShellExec", &c.ShellExec, SAVE_URLS),
            Int("ExtendEntry", &c.ExtendEntry),
            Int("ControlIME", &c.ControlIME),
            Int("GlidLine", &c.GlidLine),
            Int("ColumnItems", &c.ColumnItems),
            Str("QuoteStr", c.QuoteStr)};
}

// These carry the SAVE_MAIN group although they live in a subkey, so a write of this table has to
// ask for SAVE_MAIN.
std::vector<CfgValue> HotKeyValues(Cfg &c) {
    return {Int("HotKeyCheck", &c.HotKeyCheck), Int("HotKeyModify", &c.HotKeyModify),
            Int("HotKeySend", &c.HotKeySend), Int("HotKeyRecv", &c.HotKeyRecv),
            Int("HotKeyMisc", &c.HotKeyMisc)};
}

// Load makes LogFile absolute after reading this table, and only when LogCheck is set.
std::vector<CfgValue> FileValues(Cfg &c) {
    return {Int("LogCheck", &c.LogCheck), Str("LogFile", c.LogFile), Str("SoundFile", c.SoundFile),
            Str("Icon", c.Icon),          Str("RevIcon", c.RevIcon), Str("lastOpen", c.lastOpen),
            Str("lastSave", c.lastSave),  Str("WebUrl", c.WebUrl)};
}

std::vector<CfgValue> WindowWidthValues(Cfg &c) {
    // The order must match the SW_ constants, as the index also picks the width: entry 4,
    // SendIPAddr, goes with SW_IPADDR and its default of 110.
    static const char *const names[MAX_SENDWIDTH] = {"SendNickName", "SendAbsence", "SendGroupName",
                                                     "SendHostName", "SendIPAddr",  "SendUserName",
                                                     "SendPriority"};
    std::vector<CfgValue> values;
    for (int i = 0; i < MAX_SENDWIDTH; i++)
        values.push_back(Int(names[i], &c.SendWidth[i], SAVE_LAYOUT));
    return values;
}

// Separate from the widths because Load reads and checks the SendOrder subkey between the two
// tables.
std::vector<CfgValue> WindowPosValues(Cfg &c) {
    return {Int("SendXdiff", &c.SendXdiff, SAVE_LAYOUT),
            Int("SendYdiff", &c.SendYdiff, SAVE_LAYOUT),
            Int("SendMidYdiff", &c.SendMidYdiff, SAVE_LAYOUT),
            Int("SendSavePos", &c.SendSavePos, SAVE_LAYOUT),
            Int("SendXpos", &c.SendXpos, SAVE_LAYOUT),
            Int("SendYpos", &c.SendYpos, SAVE_LAYOUT),
            Int("RecvXdiff", &c.RecvXdiff, SAVE_LAYOUT),
            Int("RecvYdiff", &c.RecvYdiff, SAVE_LAYOUT),
            Int("RecvSavePos", &c.RecvSavePos, SAVE_LAYOUT),
            Int("RecvXpos", &c.RecvXpos, SAVE_LAYOUT),
            Int("RecvYpos", &c.RecvYpos, SAVE_LAYOUT)};
}

std::vector<CfgValue> PriorityValues(Cfg &c) {
    return {Int("PriorityMax", &c.PriorityMax, SAVE_PRIORITY),
            Int("PriorityReject", &c.PriorityReject, SAVE_PRIORITY)};
}

std::vector<FontKey> FontKeys(Cfg &c) {
    return {{"SendEdit", &c.SendEditFont},
            {"SendListView", &c.SendListFont},
            {"RecvHead", &c.RecvHeadFont},
            {"RecvEdit", &c.RecvEditFont}};
}

bool ReadStrFit(TRegist &reg, const char *name, char *buf, int size, bool *exists) {
    // One byte more than the buffer shows a value that would not fit.
    std::vector<char> probe(static_cast<size_t>(size) + 1, 0);
    bool found = reg.ReadStr(name, probe.data(), size + 1);
    // Set before the length check, so LoadBroadCast can skip an overlong target instead of taking
    // it for the end of the numbering.
    if (exists)
        *exists = found;
    // The terminator must lie within the first size bytes: with size 50, a text of 49 bytes passes
    // and one of 50 is refused whole rather than cut.
    if (!found || std::memchr(probe.data(), 0, static_cast<size_t>(size)) == nullptr)
        return false;
    // Copies all size bytes, not just the text, so buf must really be that large.
    std::memcpy(buf, probe.data(), static_cast<size_t>(size));
    return true;
}

void ReadValues(TRegist &reg, std::span<const CfgValue> values) {
    for (const CfgValue &v : values) {
        if (!v.loaded)
            continue;
        if (v.num)
            reg.ReadInt(v.name, v.num);
        else
            ReadStrFit(reg, v.name, v.text, v.size);
    }
}

void WriteValues(TRegist &reg, std::span<const CfgValue> values, unsigned group) {
    for (const CfgValue &v : values) {
        // An exact comparison, not a bit test: pass one group at a time, since SAVE_MAIN |
        // SAVE_URLS (0x21) would match no entry.
        if (v.group != group)
            continue;
        if (v.num)
            reg.WriteInt(v.name, *v.num);
        else
            reg.WriteStr(v.name, v.text);
    }
}

void ReadTable(TRegist &reg, const char *key, std::span<const CfgValue> values) {
    // Without the subkey the fields keep what they held, and there is no push to undo.
    if (!reg.PushKey(key, false))
        return;
    ReadValues(reg, values);
    reg.PopKey();
}

void WriteTable(TRegist &reg, const char *key, std::span<const CfgValue> values, unsigned group) {
    // The key is created before the group is looked at, so it comes into being even if no entry
    // matches.
    if (!reg.PushKey(key, true))
        return;
    WriteValues(reg, values, group);
    reg.PopKey();
}

namespace {

// The stored order of a font's values; the byte fields are kept as whole double-words.
struct FontField {
    const char *name;
    // Exactly one of num and byte is set in each row; the loops test num and otherwise go through
    // byte, so a row with neither would dereference a null member pointer.
    int32_t LOGFONT::*num;
    uint8_t LOGFONT::*byte;
};
constexpr FontField FONT_FIELDS[] = {
    {"Height", &LOGFONT::lfHeight, nullptr},
    {"Width", &LOGFONT::lfWidth, nullptr},
    {"Escapement", &LOGFONT::lfEscapement, nullptr},
    {"Orientation", &LOGFONT::lfOrientation, nullptr},
    {"Weight", &LOGFONT::lfWeight, nullptr},
    {"Italic", nullptr, &LOGFONT::lfItalic},
    {"UnderLine", nullptr, &LOGFONT::lfUnderline},
    {"StrikeOut", nullptr, &LOGFONT::lfStrikeOut},
    {"CharSet", nullptr, &LOGFONT::lfCharSet},
    {"OutPrecision", nullptr, &LOGFONT::lfOutPrecision},
    {"ClipPrecision", nullptr, &LOGFONT::lfClipPrecision},
    {"Quality", nullptr, &LOGFONT::lfQuality},
    {"PitchAndFamily", nullptr, &LOGFONT::lfPitchAndFamily},
};

} // namespace

void ReadLogFont(TRegist &reg, LOGFONT *lf) {
    for (const FontField &f : FONT_FIELDS) {
        int value = 0;
        // A missing value leaves that member as it was, so a partly stored font keeps the rest of
        // its former settings.
        if (!reg.ReadInt(f.name, &value))
            continue;
        // Byte members keep the low eight bits only: a stored 257 becomes 1.
        if (f.num)
            lf->*f.num = value;
        else
            lf->*f.byte = static_cast<uint8_t>(value);
    }
    ReadStrFit(reg, "FaceName", lf->lfFaceName, LF_FACESIZE);
}

void WriteLogFont(TRegist &reg, const LOGFONT &lf) {
    for (const FontField &f : FONT_FIELDS)
        reg.WriteInt(f.name, f.num ? lf.*f.num : lf.*f.byte);
    reg.WriteStr("FaceName", lf.lfFaceName);
}

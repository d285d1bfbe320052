#pragma once
// Dialog templates: plain tables (src/res/) that the window layer turns into widgets.
// Places and sizes are dialog units, converted from the dialog font's metrics.
#include <cstdint>
#include <span>

enum class CtlKind : std::uint8_t {
    PushButton,    // BS_PUSHBUTTON
    DefPushButton, // the dialog's default button (Enter)
    CheckBox,      // two-state; BS_PUSHLIKE makes it a toggle button
    CheckBox3,     // three-state
    RadioButton,   // WS_GROUP starts a new group
    Static,        // SS_CENTER / SS_RIGHT align it
    GroupBox,
    Edit,       // ES_ styles below
    ListBox,    // LBS_ styles below
    ComboBox,   // drop-down with an edit field (history lists)
    ReportList, // the report-style list control
};

// Style bits shared by every control.
enum : std::uint32_t {
    WS_TABSTOP = 0x00010000,
    WS_GROUP = 0x00020000,
    WS_HSCROLL = 0x00100000,
    WS_VSCROLL = 0x00200000,
    WS_DISABLED = 0x08000000,
    WS_HIDDEN = 0x40000000, // created hidden (templates show controls by default)
};

// Per-kind style bits (only the low 16 bits are per kind).
enum : std::uint32_t {
    SS_LEFT = 0x0000,
    SS_CENTER = 0x0001,
    SS_RIGHT = 0x0002,
    SS_ICON = 0x0003,       // the built-in icon whose resource number is the text
    SS_NOTIFY = 0x0100,     // clicks and double clicks reach the dialog (a link)
    SS_ETCHEDHORZ = 0x0010, // a thin sunken bar (splitters)

    BS_PUSHLIKE = 0x1000,
    BS_MULTILINE = 0x2000,

    ES_MULTILINE = 0x0004,
    ES_LOWERCASE = 0x0010,
    ES_PASSWORD = 0x0020,
    ES_AUTOVSCROLL = 0x0040,
    ES_NOHIDESEL = 0x0100,
    ES_READONLY = 0x0800,
    ES_WANTRETURN = 0x1000,

    LBS_SORT = 0x0002,
    LBS_EXTENDEDSEL = 0x0800,

    CBS_SORT = 0x0100,

    LVS_SINGLESEL = 0x0004,
    LVS_SHOWSELALWAYS = 0x0008,
    LVS_NOSORTHEADER = 0x8000,
};

// Dialog-level style bits.
enum : std::uint32_t {
    DS_ACCEPTFILES = 0x0001, // files may be dropped on the dialog
    DS_RESIZABLE = 0x0002,   // a sizing frame
    // A window of its own for the task bar: its owner (the hidden main window) stays the
    // owner for the program, but the desktop sees no transient owner and a normal window.
    DS_APPWINDOW = 0x0004,
};

struct DlgItem {
    int id;
    CtlKind kind;
    const char *text; // UTF-8; nullptr for none
    short x, y, cx, cy;
    std::uint32_t style;
};

struct DlgTemplate {
    int id; // resource number
    const char *caption;
    short x, y, cx, cy; // client area
    std::uint32_t style;
    std::span<const DlgItem> items;
};

#pragma once
// The program's own window messages.

enum : unsigned {
    UM_TRAY_NOTIFY = 1125,       // tray icon -> main window: icon id / mouse message
    UM_ICONS_CHANGED = 1126,     // detail settings -> main window (sent)
    UM_SHOW_RECEIVED = 1134,     // hotkey -> main window
    UM_RECV_DONE = 1135,         // receive window -> main window: - / the window
    UM_DOWNLOAD_PROGRESS = 1136, // download -> receive window
    UM_OPEN_SEND = 1145,         // hotkey, tray, Reply -> main window: target / packet
    UM_SEND_DONE = 1147,         // send window -> main window: - / the window
    UM_SEND_SENT = 1148,         // send window -> main window (sent): - / the window
    UM_SPLIT_DRAG = 1149,        // splitter -> send window
    UM_UDP_EVENT = 1154,         // socket readiness: socket / event | error << 16
    UM_TCP_EVENT = 1155,         // socket readiness: socket / event | error << 16
    UM_NET_EVENT = 1156,         // network change reports waiting: socket / event
    UM_REFRESH = 1164,           // refresh button -> main window: 1 with Ctrl / -
    UM_NOTICE_DONE = 1174,       // notice box -> main window: - / the box
    UM_CLOSE_NOTICES = 1175,     // hotkey -> main window
    UM_TOGGLE_HIDE = 1184,       // Ctrl+D, absence dialog -> main window
    UM_OPEN_URL = 1194,          // URL edit control to itself
    UM_INSERT_QUOTE = 1204,      // send window, absence dialog to themselves
    UM_SEND_TEXT = 1205,         // send window to itself: the text given to send, after the quote
    UM_HISTORY_PROBLEM = 1214,   // core -> main window: a fault of the history to show
    UM_HISTORY_MORE = 1215,      // history window to itself: the next page is wanted
};

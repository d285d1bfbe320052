#pragma once
// UTF-8 <-> QString at the window edge, and bounded copies into callers' buffers.
#include <QString>
#include <string>
#include <string_view>

#include "platform/uitext.h"
#include "platform/winmsg.h"

inline QString Qs(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}
// A text of the program (a label, a caption, a menu item) in the windows' language.
inline QString UiQs(std::string_view source) {
    return Qs(UiText(source));
}
inline QString UiQs(const char *source) {
    return UiQs(std::string_view(source ? source : ""));
}
inline std::string U8(const QString &s) {
    return s.toStdString();
}

// Copies text into buf of size bytes, always terminated and never cutting a UTF-8
// sequence; gives the number of bytes copied.
LRESULT CopyOut(const QString &text, char *buf, std::size_t size);

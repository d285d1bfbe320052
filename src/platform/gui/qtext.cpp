#include "platform/gui/qtext.h"

#include <cstring>

LRESULT CopyOut(const QString &text, char *buf, std::size_t size) {
    if (!buf || size == 0)
        return 0;
    QByteArray bytes = text.toUtf8();
    std::size_t n = std::min<std::size_t>(std::size_t(bytes.size()), size - 1);
    // Step back over continuation bytes so the cut falls between characters.
    if (n < std::size_t(bytes.size()))
        while (n > 0 && (static_cast<unsigned char>(bytes[qsizetype(n)]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buf, bytes.constData(), n);
    buf[n] = '\0';
    return LRESULT(n);
}

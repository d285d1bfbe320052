#include "platform/codepage.h"

#include <cerrno>
#include <iconv.h>

namespace {

// One converter per direction and thread: iconv descriptors carry state and must not be
// shared, and opening one per call is needlessly slow for the transfer threads.
class Converter {
public:
    Converter(const char *to, const char *from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (Ok())
            iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    void Run(std::string_view in, const CodepageText &text, const CodepageInvalid &invalid) {
        if (!Ok()) { // no converter at all: nothing can be trusted to decode
            for (unsigned char c : in)
                invalid(c);
            return;
        }
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char buf[4096];
        char *src = const_cast<char *>(in.data());
        size_t left = in.size();
        while (left > 0) {
            char *dst = buf;
            size_t room = sizeof(buf);
            size_t rc = iconv(cd_, &src, &left, &dst, &room);
            int err = errno;
            if (dst != buf)
                text(std::string_view(buf, size_t(dst - buf)));
            if (rc != size_t(-1) || err == E2BIG)
                continue;
            // EILSEQ or EINVAL (a sequence cut off at the end): give up one byte and
            // resynchronise on the next.
            iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            invalid(static_cast<unsigned char>(*src));
            ++src;
            --left;
        }
    }

private:
    iconv_t cd_;
};

// The iconv tables follow the 2022 edition of GB18030 for 24 two-byte codes, which now
// carry standard characters, but give the private-use characters those codes carried
// before no code at all. The edition assigns them these four-byte codes instead; without
// them the private-use characters would be lost and six of these codes would decode to
// characters that already have a two-byte code.
struct MovedChar {
    char utf8[4]; // 3 bytes and a terminator
    char wire[5]; // 4 bytes and a terminator
};
constexpr MovedChar MOVED_CHARS[] = {
    {"\xEE\x9E\x8D", "\x84\x31\x82\x36"}, // U+E78D
    {"\xEE\x9E\x8E", "\x84\x31\x82\x38"}, // U+E78E
    {"\xEE\x9E\x8F", "\x84\x31\x82\x37"}, // U+E78F
    {"\xEE\x9E\x90", "\x84\x31\x82\x39"}, // U+E790
    {"\xEE\x9E\x91", "\x84\x31\x83\x30"}, // U+E791
    {"\xEE\x9E\x92", "\x84\x31\x83\x31"}, // U+E792
    {"\xEE\x9E\x93", "\x84\x31\x83\x32"}, // U+E793
    {"\xEE\x9E\x94", "\x84\x31\x83\x33"}, // U+E794
    {"\xEE\x9E\x95", "\x84\x31\x83\x34"}, // U+E795
    {"\xEE\x9E\x96", "\x84\x31\x83\x35"}, // U+E796
    {"\xEE\xA0\x96", "\x95\x32\x90\x31"}, // U+E816
    {"\xEE\xA0\x97", "\x95\x32\x90\x33"}, // U+E817
    {"\xEE\xA0\x98", "\x95\x32\x97\x30"}, // U+E818
    {"\xEE\xA0\x9E", "\x82\x35\x90\x37"}, // U+E81E
    {"\xEE\xA0\xA6", "\x82\x35\x90\x38"}, // U+E826
    {"\xEE\xA0\xAB", "\x82\x35\x90\x39"}, // U+E82B
    {"\xEE\xA0\xAC", "\x82\x35\x91\x30"}, // U+E82C
    {"\xEE\xA0\xB1", "\x95\x36\xB9\x37"}, // U+E831
    {"\xEE\xA0\xB2", "\x82\x35\x91\x31"}, // U+E832
    {"\xEE\xA0\xBB", "\x96\x30\xBA\x35"}, // U+E83B
    {"\xEE\xA1\x83", "\x82\x35\x91\x32"}, // U+E843
    {"\xEE\xA1\x94", "\x82\x35\x91\x33"}, // U+E854
    {"\xEE\xA1\x95", "\x96\x35\xB6\x30"}, // U+E855
    {"\xEE\xA1\xA4", "\x82\x35\x91\x34"}, // U+E864
};

const MovedChar *FindMoved(std::string_view s, bool byWire) {
    for (const MovedChar &m : MOVED_CHARS)
        if (s == std::string_view(byWire ? m.wire : m.utf8))
            return &m;
    return nullptr;
}

// Length of the wire character at wire[i], 1 for a byte that starts none. It must step
// exactly as iconv does (which drops one byte of an invalid sequence), so that a moved
// four-byte code is found where iconv would have read it.
size_t WireCharLen(std::string_view wire, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(wire[i + k]); };
    size_t left = wire.size() - i;
    if (byte(0) < 0x81 || byte(0) == 0xFF || left < 2)
        return 1;
    if ((byte(1) >= 0x40 && byte(1) <= 0x7E) || (byte(1) >= 0x80 && byte(1) <= 0xFE))
        return 2;
    if (byte(1) < 0x30 || byte(1) > 0x39 || left < 4 || byte(2) < 0x81 || byte(2) == 0xFF ||
        byte(3) < 0x30 || byte(3) > 0x39)
        return 1;
    // Four-byte codes exist for the rest of the BMP and for the supplementary planes.
    long index = (((byte(0) - 0x81) * 10L + (byte(1) - 0x30)) * 126 + (byte(2) - 0x81)) * 10 +
                 (byte(3) - 0x30);
    return index <= 39419 || (index >= 189000 && index <= 1237575) ? 4 : 1;
}

Converter &Decoder() {
    thread_local Converter conv("UTF-8", "GB18030");
    return conv;
}

Converter &Encoder() {
    thread_local Converter conv("GB18030", "UTF-8");
    return conv;
}

} // namespace

void DecodeWire(std::string_view wire, const CodepageText &text, const CodepageInvalid &invalid) {
    size_t start = 0;
    for (size_t i = 0; i < wire.size();) {
        size_t len = WireCharLen(wire, i);
        const MovedChar *moved = len == 4 ? FindMoved(wire.substr(i, 4), true) : nullptr;
        i += len;
        if (moved) {
            Decoder().Run(wire.substr(start, i - 4 - start), text, invalid);
            text(moved->utf8);
            start = i;
        }
    }
    Decoder().Run(wire.substr(start), text, invalid);
}

void EncodeUtf8(std::string_view utf8, const CodepageText &text, const CodepageInvalid &invalid) {
    size_t start = 0;
    // Every moved character is U+E78D..U+E864: three bytes starting with 0xEE.
    for (size_t i = utf8.find('\xEE'); i != std::string_view::npos; i = utf8.find('\xEE', i)) {
        const MovedChar *moved =
            i + 3 <= utf8.size() ? FindMoved(utf8.substr(i, 3), false) : nullptr;
        if (!moved) {
            i++;
            continue;
        }
        Encoder().Run(utf8.substr(start, i - start), text, invalid);
        text(moved->wire);
        i += 3;
        start = i;
    }
    Encoder().Run(utf8.substr(start), text, invalid);
}

std::string WireToUtf8(std::string_view wire) {
    std::string out;
    out.reserve(wire.size() * 3 / 2);
    DecodeWire(
        wire, [&](std::string_view s) { out += s; }, [&](unsigned char) { out += "\xEF\xBF\xBD"; });
    return out;
}

std::string Utf8ToWire(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    EncodeUtf8(
        utf8, [&](std::string_view s) { out += s; }, [&](unsigned char) { out += '?'; });
    return out;
}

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
    Decoder().Run(wire, text, invalid);
}

void EncodeUtf8(std::string_view utf8, const CodepageText &text, const CodepageInvalid &invalid) {
    Encoder().Run(utf8, text, invalid);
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

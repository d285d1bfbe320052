/*
 * Prepares text for the full-text index and typed words for a query against it. SearchForm and
 * MatchQuery both walk the bytes with Decode, and MatchQuery passes each word through SearchForm,
 * so query and index split the text alike; changing one side alone would lose matches.
 */
#include "history/histsearch.h"

namespace {
// Length of the UTF-8 sequence at p (1 for a byte that starts none) and its code point.
std::size_t Decode(std::string_view s, std::size_t p, char32_t *cp) {
    // Bytes go through unsigned char because a signed char above 0x7F would be negative and spoil
    // the shifts and comparisons.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned c = b(p);
    std::size_t n = c < 0x80           ? 1
                    : (c >> 5) == 0x6  ? 2
                    : (c >> 4) == 0xE  ? 3
                    : (c >> 3) == 0x1E ? 4
                                       : 0;
    if (n == 0 || p + n > s.size()) {
        *cp = 0xFFFD;
        return 1;
    }
    // The mask keeps the payload bits of the lead byte. E4 B8 AD has n = 3 and mask 0x0F: v is 4,
    // then 0x138, then 0x4E2D.
    char32_t v = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t i = 1; i < n; i++) {
        if ((b(p + i) & 0xC0) != 0x80) {
            *cp = 0xFFFD;
            // Only one byte is skipped, so decoding resumes at the next one, which may start a
            // valid sequence.
            return 1;
        }
        v = (v << 6) | (b(p + i) & 0x3F);
    }
    *cp = v;
    return n;
}

// Scripts written without spaces between words.
bool StandsAlone(char32_t c) {
    return (c >= 0x3040 && c <= 0x30FF) || // hiragana, katakana
           (c >= 0x3400 && c <= 0x4DBF) || // CJK extension A
           (c >= 0x4E00 && c <= 0x9FFF) || // CJK unified ideographs
           (c >= 0xF900 && c <= 0xFAFF) || // CJK compatibility ideographs
           (c >= 0x20000 && c <= 0x3FFFF); // CJK extensions B and later
}

bool IsSpace(char32_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' ||
           c == 0x3000; // ideographic space
}
} // namespace

std::string SearchForm(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    for (std::size_t p = 0; p < text.size();) {
        char32_t c;
        std::size_t n = Decode(text, p, &c);
        bool alone = StandsAlone(c);
        if (alone)
            out += ' ';
        // The original bytes are copied, even where Decode reported 0xFFFD.
        out.append(text.substr(p, n));
        if (alone)
            out += ' ';
        p += n;
    }
    return out;
}

std::string NamesForm(const std::vector<HistPeer> &peers, const std::vector<HistFile> &files) {
    std::string names;
    for (const HistPeer &peer : peers)
        for (const std::string *name : {&peer.user, &peer.host, &peer.nick, &peer.group})
            names += SearchForm(*name) + '\n';
    for (const HistFile &file : files)
        names += SearchForm(file.name) + '\n';
    return names;
}

std::string MatchQuery(std::string_view typed) {
    std::string query;
    std::size_t start = 0;
    auto word = [&](std::size_t end) {
        if (end == start)
            return;
        if (!query.empty())
            query += ' ';
        query += '"';
        // The word a"b becomes "a""b"*, and 中文 becomes " 中  文 "*, a phrase of two adjacent tokens.
        for (char c : SearchForm(typed.substr(start, end - start))) {
            if (c == '"')
                query += '"';
            query += c;
        }
        query += "\"*";
    };
    for (std::size_t p = 0; p < typed.size();) {
        char32_t c;
        std::size_t n = Decode(typed, p, &c);
        if (IsSpace(c)) {
            word(p);
            start = p + n;
        }
        p += n;
    }
    // The last word has no space after it to end it.
    word(typed.size());
    return query;
}

#include "util/timetext.h"

#include <cstdio>

#include "util/textutil.h"

namespace {
constexpr int TIMETEXT_SIZE = 25;
}

const char *MakeTimeText(const std::tm *t) {
    thread_local char buf[TIMETEXT_SIZE];
    std::tm now;
    if (!t) {
        std::time_t secs = std::time(nullptr);
        localtime_r(&secs, &now);
        t = &now;
    }
    static const char days[] = "SunMonTueWedThuFriSat";
    static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
    // Fields outside their range (a hand-made tm) show as ??? instead of reading past the
    // name tables.
    const char *day = t->tm_wday >= 0 && t->tm_wday < 7 ? days + 3 * t->tm_wday : "???";
    const char *month = t->tm_mon >= 0 && t->tm_mon < 12 ? months + 3 * t->tm_mon : "???";
    // Out-of-range numbers make a longer text, which is cut to the buffer.
    char full[80];
    snprintf(full, sizeof(full), "%.3s %.3s %02d %02d:%02d:%02d %04ld", day, month, t->tm_mday,
             t->tm_hour, t->tm_min, t->tm_sec, long(t->tm_year) + 1900);
    return CopyBounded(buf, full, TIMETEXT_SIZE);
}

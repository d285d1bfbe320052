// What the settings dialogs share: wire texts cut at whole characters and places kept
// on the screen's work area.
#include "setup/dlgutil.h"

#include <cstring>

#include "guitest.h"
#include "platform/codepage.h"
#include "platform/gui/window.h"
#include "util/textutil.h"

TEST(CopyWireBounded, CutsBeforeACharacterThatDoesNotFit) {
    const std::string two = Utf8ToWire("组"), four = Utf8ToWire("😀");
    ASSERT_EQ(two.size(), 2u);
    ASSERT_EQ(four.size(), 4u);
    const struct {
        std::string wire;
        int size;
        std::string expect;
    } cases[] = {
        {"abc", 4, "abc"},
        {"abcd", 4, "abc"},
        {"a" + two, 3, "a"}, // 'a' + 2 bytes need 4 with the terminator
        {"a" + two, 4, "a" + two},
        {"ab" + four, 6, "ab"},
        {"ab" + four, 7, "ab" + four},
        {two + two, 4, two},
        {std::string(1, '\x81'), 4, std::string(1, '\x81')}, // a lone lead byte at the end
        {"", 1, ""},
        {"abc", 1, ""},
    };
    for (const auto &c : cases) {
        char buf[16];
        std::memset(buf, 'X', sizeof(buf));
        CopyWireBounded(buf, c.wire, c.size);
        EXPECT_EQ(std::string(buf), c.expect) << c.size;
    }
    char untouched[2] = {'X', 'Y'};
    CopyWireBounded(untouched, "abc", 0);
    EXPECT_EQ(untouched[0], 'X');
}

TEST(KeepInWorkArea, MovesLeftAndUpButNeverBeforeTheCorner) {
    RECT a = GetWorkArea();
    int w = a.right - a.left, h = a.bottom - a.top;
    const struct {
        POINT at;
        WinExtent size;
        POINT expect;
    } cases[] = {
        {{a.left + 10, a.top + 20}, {100, 50}, {a.left + 10, a.top + 20}},
        {{a.right - 10, a.bottom - 10}, {100, 50}, {a.right - 100, a.bottom - 50}},
        {{a.left - 30, a.top - 40}, {100, 50}, {a.left, a.top}},
        {{a.left + 5, a.top + 5}, {w + 100, h + 100}, {a.left, a.top}}, // larger than the screen
    };
    for (const auto &c : cases) {
        POINT p = KeepInWorkArea(c.at, c.size);
        EXPECT_EQ(p.x, c.expect.x);
        EXPECT_EQ(p.y, c.expect.y);
    }
}

// The error box: text, caption and button, through the one message-box function.
#include <cerrno>
#include <string>

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/msgbox.h"
#include "util/showerror.h"

namespace {

// Keeps what the last box was given. The texts are copied into owned strings because the views
// need not outlive the call, and type starts at ~0u so that a handler that never ran cannot pass
// for MB_OK, which is 0.
struct Shown {
    std::string text, caption;
    unsigned type = ~0u;
    HWND owner = nullptr;
};

TEST(ShowLastError, ShowsTitleAndErrnoInHex) {
    Shown shown;
    SetMessageBoxTestHandler(
        [&](HWND owner, std::string_view text, std::string_view caption, unsigned type) {
            shown = {std::string(text), std::string(caption), type, owner};
            return IDOK;
        });
    struct Case {
        const char *title;
        int err;
        const char *expected;
    } cases[] = {
        {"CryptAcquireContext", ENOENT, "CryptAcquireContext error = 2"},
        {"x", ENOSPC, "x error = 1c"},
        {nullptr, EACCES, " error = d"},
        {"\xC3\xDC\xD4\xBF", 0, "密钥 error = 0"}, // wire text shown as UTF-8
    };
    auto *owner = reinterpret_cast<HWND>(0x1234);
    for (const Case &c : cases) {
        // errno is set right before the call, since library calls in between could change it.
        // ENOSPC is 28, so the text ends in 1c.
        errno = c.err;
        ShowLastError(c.title, owner);
        EXPECT_EQ(shown.text, c.expected);
        EXPECT_EQ(shown.caption, "提示");
        EXPECT_EQ(shown.type, unsigned(MB_OK));
        EXPECT_EQ(shown.owner, owner);
    }
    // The handler refers to a local variable, so it is taken out before that variable goes away.
    SetMessageBoxTestHandler({});
}

TEST(ShowLastError, OverlongTitleIsCut) {
    std::string text;
    SetMessageBoxTestHandler([&](HWND, std::string_view t, std::string_view, unsigned) {
        text = t;
        return IDOK;
    });
    std::string title(5000, 'a');
    errno = 1;
    ShowLastError(title.c_str());
    // The title alone uses up the 1023 characters, so the error number is cut off with the rest.
    EXPECT_EQ(text, std::string(1023, 'a'));
    SetMessageBoxTestHandler({});
}

} // namespace

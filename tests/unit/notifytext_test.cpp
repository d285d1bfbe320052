/*
 * Pins the rules for desktop notifications as tables of input and expected result. One pair of
 * functions decides from the mode, and from whether something is already on screen, if a
 * notification is wanted. The others build its body, which must hide the text of envelopes, stay
 * short and escape markup characters.
 */
#include "notify/notifytext.h"

#include <gtest/gtest.h>

#include <string>

#include "net/packet.h"

TEST(NotifyText, WantedByModeAndPopup) {
    struct {
        int mode;
        bool popsUp;
        bool wanted;
    } cases[] = {{NOTIFY_NEVER, false, false}, {NOTIFY_NEVER, true, false},
                 {NOTIFY_HIDDEN, false, true}, {NOTIFY_HIDDEN, true, false},
                 {NOTIFY_ALWAYS, false, true}, {NOTIFY_ALWAYS, true, true}};
    for (const auto &c : cases)
        EXPECT_EQ(NotifyWanted(c.mode, c.popsUp), c.wanted) << c.mode << " " << c.popsUp;
}

// An undecryptable message outranks the sealed mark, and the lock only changes the envelope's
// wording. The secret is passed in each case, so a body that leaked it would not match.
TEST(NotifyText, EnvelopesNeverShowTheirText) {
    const std::string secret = "the secret";
    struct {
        std::uint32_t command;
        bool undecryptable;
        const char *body;
    } cases[] = {{CMD_MESSAGE | OPT_SEALED, false, "信封"},
                 {CMD_MESSAGE | OPT_SEALED | OPT_LOCKED, false, "信封（带锁）"},
                 {CMD_MESSAGE | OPT_ENCRYPTED, true, "无法解密的消息"},
                 {CMD_MESSAGE | OPT_SEALED | OPT_ENCRYPTED, true, "无法解密的消息"}};
    for (const auto &c : cases)
        EXPECT_EQ(MessageBody(c.command, c.undecryptable, secret), c.body) << c.command;
}

// The limit counts characters, not bytes: 250 characters of 3 bytes are cut to 200, which is 600
// bytes.
TEST(NotifyText, PlainTextEscapedAndCutAtWholeCharacters) {
    EXPECT_EQ(MessageBody(CMD_MESSAGE, false, "a<b>&c"), "a&lt;b&gt;&amp;c");
    std::string han; // 3 bytes a character
    for (int i = 0; i < 250; i++)
        han += "汉";
    std::string cut = MessageBody(CMD_MESSAGE, false, han);
    EXPECT_EQ(cut.size(), 200u * 3);
    // Exactly 200 characters is still within the limit and stays unchanged.
    EXPECT_EQ(MessageBody(CMD_MESSAGE, false, std::string(200, 'x')), std::string(200, 'x'));
    // The cut comes before the escape: an escaped character is never split.
    std::string amps(201, '&');
    // 201 ampersands are cut to 200, then each grows to the 5 bytes of its escape, 1000 in all.
    EXPECT_EQ(MessageBody(CMD_MESSAGE, false, amps).size(), 200u * 5);
}

TEST(NotifyText, CountedBodySaysHowMany) {
    EXPECT_EQ(CountedBody(1, "hi"), "hi");
    EXPECT_EQ(CountedBody(3, "hi"), "3 条新消息\nhi");
}

// Unlike a message, a transfer already shown stays quiet even under NOTIFY_ALWAYS.
TEST(NotifyText, TransferEndsAnnouncedOnlyOutOfSight) {
    struct {
        int mode;
        bool shown;
        bool wanted;
    } cases[] = {{NOTIFY_NEVER, false, false},
                 {NOTIFY_HIDDEN, false, true},
                 {NOTIFY_HIDDEN, true, false},
                 {NOTIFY_ALWAYS, false, true},
                 {NOTIFY_ALWAYS, true, false}};
    for (const auto &c : cases)
        EXPECT_EQ(TransferNotifyWanted(c.mode, c.shown), c.wanted) << c.mode << " " << c.shown;
}

// Line ends become a bare newline, and a sealed message loses the whole result, since that holds
// the file name.
TEST(NotifyText, TransferBodySaysTheResultAndNamesOnlyOfAPlainMessage) {
    const std::string result = "\r\n统计: 2.3MB (1.1MB/s)\r\n2.10 秒   <a&b>.pdf";
    struct {
        bool ok, sealed;
        const char *body;
    } cases[] = {
        {true, false, "文件传送成功\n统计: 2.3MB (1.1MB/s)\n2.10 秒   &lt;a&amp;b&gt;.pdf"},
        {false, false, "文件传送失败\n统计: 2.3MB (1.1MB/s)\n2.10 秒   &lt;a&amp;b&gt;.pdf"},
        {true, true, "文件传送成功"},
        {false, true, "文件传送失败"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TransferBody(c.ok, c.sealed, result), c.body) << c.ok << " " << c.sealed;
    // With no result there is no trailing newline either.
    EXPECT_EQ(TransferBody(true, false, ""), "文件传送成功");
}

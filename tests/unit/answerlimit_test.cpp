// The bound on answers to unchecked senders: per sender and key within the repeat window,
// and per second in all.
#include "presence/answerlimit.h"

#include <gtest/gtest.h>

TEST(AnswerLimit, OncePerSenderAndKeyAndSoManyPerSecond) {
    AnswerLimit limit(3, 2);
    struct Case {
        std::uint32_t addr, port;
        std::int32_t key, now;
        bool allowed;
    } cases[] = {
        {1, 10, 0, 100, true},  {1, 10, 0, 100, false}, // repeat
        {1, 11, 0, 100, true},                          // another port is another sender
        {2, 10, 0, 100, false},                         // the second's two are gone
        {2, 10, 0, 101, true},  {1, 10, 5, 101, true},  // another key
        {1, 10, 0, 102, false},                         // still within 3 s of 100
        {1, 10, 0, 103, true},  {1, 10, 0, 50, true},   // the clock stepped back
    };
    for (const Case &c : cases)
        EXPECT_EQ(limit.Allow(c.addr, c.port, c.key, c.now), c.allowed)
            << c.addr << ":" << c.port << " key " << c.key << " at " << c.now;
}

TEST(AnswerLimit, AFloodOfForgedSendersIsHeldByTheCap) {
    AnswerLimit limit(30, 4);
    int allowed = 0;
    for (std::uint32_t i = 0; i < 10000; i++)
        allowed += limit.Allow(i, 2425, 0, 1000 + std::int32_t(i / 1000));
    EXPECT_EQ(allowed, 40); // 4 in each of the 10 seconds
}

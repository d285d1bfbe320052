// Intrusive lists and the pooled list.
#include "base/tlist.h"

#include <gtest/gtest.h>

namespace {
// The links sit in the TListObj base, so the list is handed the address of an Item and gives back
// that same address.
struct Item : TListObj {
    int value = 0;
};
} // namespace

TEST(TListTest, EmptyListAndLastElementGiveNone) {
    TList list;
    EXPECT_EQ(list.First(), nullptr);
    Item a, b;
    list.Append(&a);
    list.Append(&b);
    EXPECT_EQ(list.First(), &a);
    EXPECT_EQ(list.Next(&a), &b);
    EXPECT_EQ(list.Next(&b), nullptr);
}

TEST(TListTest, UnlinkTwiceIsHarmlessAndKeepsTheRestLinked) {
    TList list;
    Item a, b, c;
    list.Append(&a);
    list.Append(&b);
    list.Append(&c);
    Unlink(&b);
    EXPECT_EQ(b.prior, nullptr);
    EXPECT_EQ(b.next, nullptr);
    // The first call left both of b's links null, and the second must cope with that without
    // disturbing a and c.
    Unlink(&b);
    EXPECT_EQ(list.Next(&a), &c);
    Unlink(&a);
    Unlink(&c);
    EXPECT_EQ(list.First(), nullptr);
}

TEST(TPoolListTest, TakeSucceedsCountTimesThenOnlyAfterPut) {
    TPoolList pool(100, 16);
    std::vector<TListObj *> taken;
    for (int i = 0; i < 100; ++i) {
        TListObj *obj = pool.Take(0);
        ASSERT_NE(obj, nullptr) << i;
        taken.push_back(obj);
    }
    // Put files an element under the index it is given and Take looks only there: taken[5], put
    // under 1, stays out of reach of Take(0).
    EXPECT_EQ(pool.Take(0), nullptr);
    EXPECT_EQ(pool.Take(1), nullptr);
    pool.Put(1, taken[5]);
    EXPECT_EQ(pool.Take(0), nullptr);
    EXPECT_EQ(pool.Take(1), taken[5]);
    pool.Put(0, taken[7]);
    EXPECT_EQ(pool.Take(0), taken[7]);
}

TEST(TPoolListTest, ElementsAreZeroedAndDistinct) {
    TPoolList pool(3, sizeof(Item));
    auto *a = static_cast<Item *>(pool.Take(0));
    auto *b = static_cast<Item *>(pool.Take(0));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->value, 0);
    a->value = 5;
    EXPECT_EQ(b->value, 0);
    // The difference is signed, so b must also lie above a, by at least one whole Item.
    EXPECT_GE(reinterpret_cast<char *>(b) - reinterpret_cast<char *>(a), long(sizeof(Item)));
}

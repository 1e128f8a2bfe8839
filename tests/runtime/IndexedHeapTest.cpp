// The indexed heap: the tie rules that orders built from it depend on, in
// both forms.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/IndexedHeap.h"

TEST(IndexedHeap, TiesKeepTheIncumbentAndKeysOrderBothForms)
{
    IndexedHeap<float, true> max;
    ASSERT_TRUE(max.reset(4));
    max.insert(0, 5.0f);
    max.insert(1, 5.0f);  // equal key: moves up only past a strictly smaller one
    EXPECT_EQ(max.top(), 0u);
    max.update(0, 5.0f);  // an equal new key keeps the top
    EXPECT_EQ(max.top(), 0u);
    max.insert(2, 7.0f);
    EXPECT_EQ(max.top(), 2u);
    // Worse: sifts down; of the tied children the left one (mesh 1, in slot
    // 1 since mesh 2 pushed mesh 0 into slot 2) moves up.
    max.update(2, 1.0f);
    EXPECT_EQ(max.top(), 1u);
    max.insert(3, -2.0f);
    std::vector<std::uint32_t> order;
    while (!max.empty()) {
        order.push_back(max.top());
        max.pop();
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{1, 0, 2, 3}));
    EXPECT_FALSE(max.contains(2));

    IndexedHeap<std::uint32_t, false> min;
    ASSERT_TRUE(min.reset(5));
    const std::uint32_t keys[5] = {40, 10, 30, 20, 0};
    for (std::uint32_t m = 0; m < 5; ++m)
        min.insert(m, keys[m]);
    min.update(4, 50);  // worse for a min-queue: sifts down
    min.update(0, 5);   // better: moves up
    order.clear();
    while (!min.empty()) {
        order.push_back(min.top());
        min.pop();
    }
    EXPECT_EQ(order, (std::vector<std::uint32_t>{0, 1, 3, 2, 4}));
}

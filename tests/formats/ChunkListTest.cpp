/*
 * Tests two containers: lists that store items in linked chunks of 41 taken from a pool, and a
 * list of reference-counted strings together with the functions that split text into it. Items are
 * appended to the newest chunk and read from the oldest, and chunks can be dropped from either end
 * or from between. The tests compare the pool's count of live chunks with a baseline to prove that
 * each one is returned. The string tests read a list back through words() and compare it with the
 * expected words.
 */
#include "formats/ChunkList.h"
#include "formats/StringList.h"
#include "formats/TextUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ChunkList, FirstAppendStartsOneChunkAndTheFortySecondASecond)
{
    IntChunkList list;
    EXPECT_EQ(list.usedInNewest, IntChunkList::kCapacity) << "an empty list looks full";
    EXPECT_EQ(list.newest, nullptr);

    std::int32_t* first = list.append(100);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(list.newest, nullptr);
    EXPECT_EQ(list.newest, list.oldest);
    EXPECT_EQ(first, &list.newest->items[0]);
    EXPECT_EQ(list.usedInNewest, 1);

    // The first append filled slot 0, so these 40 fill slots 1 to 40 and the chunk reaches its
    // capacity of 41 without a second one being started.
    for (int i = 1; i < 41; ++i)
        ASSERT_NE(list.append(100 + i), nullptr);
    EXPECT_EQ(list.newest, list.oldest);
    IntChunkList::Chunk* firstChunk = list.newest;
    ASSERT_NE(list.append(141), nullptr);  // the 42nd
    EXPECT_NE(list.newest, firstChunk);
    EXPECT_EQ(list.oldest, firstChunk);
    EXPECT_EQ(firstChunk->newer, list.newest);
    EXPECT_EQ(list.newest->older, firstChunk);
    EXPECT_EQ(list.newest->newer, nullptr);
    EXPECT_EQ(firstChunk->older, nullptr);
    EXPECT_EQ(list.usedInNewest, 1);
    EXPECT_EQ(*first, 100) << "appending never moves stored items";
    EXPECT_EQ(list.size(), 42u);
}

TEST(ChunkList, ConsumingOldestFirstReturnsEveryChunkToThePool)
{
    FixedBlockPool& pool = Float3ChunkList::pool();
    // The pool is shared by the lists of this type, so chunks are counted relative to what was
    // live before the list existed.
    const std::int32_t baseline = pool.live();
    {
        Float3ChunkList list;
        for (int i = 0; i < 100; ++i)
            ASSERT_NE(list.append({float(i), 0, 0}), nullptr);
        EXPECT_EQ(pool.live(), baseline + 3);  // 41 + 41 + 18

        // Read in order, dropping each chunk once done, as mesh building does.
        std::vector<float> seen;
        while (list.oldest != nullptr) {
            Float3ChunkList::Chunk* c = list.oldest;
            for (int i = 0; i < list.itemsIn(c); ++i)
                seen.push_back(c->items[i][0]);
            // Must be worked out before the drop, which gives the chunk back and changes the
            // list's ends. After the last drop there is no oldest chunk whose link could be
            // checked.
            const bool wasLast = (c == list.newest);
            list.dropOldest();
            if (!wasLast) {
                EXPECT_EQ(list.oldest->older, nullptr);
            }
        }
        ASSERT_EQ(seen.size(), 100u);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(seen[i], float(i));
        // A drained list has to look like a new one, with no chunk and a full count, so that the
        // next append starts a chunk.
        EXPECT_EQ(list.newest, nullptr);
        EXPECT_EQ(list.usedInNewest, Float3ChunkList::kCapacity);
        EXPECT_EQ(pool.live(), baseline);

        ASSERT_NE(list.append({1, 2, 3}), nullptr) << "a drained list starts again";
        EXPECT_EQ(list.newest, list.oldest);
    }
    EXPECT_EQ(pool.live(), baseline) << "the destructor frees the rest";
}

TEST(ChunkList, DropOldestOfThreeLeavesTheTwoNewer)
{
    Index3ChunkList list;
    // 87 items make chunks of 41, 41 and 5, so item 41 becomes the first once the oldest chunk is
    // gone.
    for (int i = 0; i < 41 * 2 + 5; ++i)
        ASSERT_NE(list.append({i, i, i}), nullptr);
    Index3ChunkList::Chunk* middle = list.oldest->newer;
    list.dropOldest();
    EXPECT_EQ(list.oldest, middle);
    EXPECT_EQ(middle->older, nullptr);
    EXPECT_EQ(list.size(), 41u + 5u);
    EXPECT_EQ(list.oldest->items[0][0], 41);

    // Dropping or clearing without any chunk must leave the empty state unchanged.
    Double3ChunkList empty;
    empty.dropOldest();
    empty.clear();
    EXPECT_EQ(empty.newest, nullptr);
    EXPECT_EQ(empty.usedInNewest, Double3ChunkList::kCapacity);
}

// Chunks consumed out of order (the OBJ mesh builder takes each face set's
// triangles in turn) go back one by one: the middle, the newest, the oldest.
TEST(ChunkList, DropInAnyOrderKeepsTheOthersLinkedAndFreesEveryChunk)
{
    FixedBlockPool& pool = Index3ChunkList::pool();
    const std::int32_t baseline = pool.live();
    {
        Index3ChunkList list;
        // 130 items make chunks of 41, 41, 41 and 7; the third starts at item 82.
        for (int i = 0; i < 41 * 3 + 7; ++i)
            ASSERT_NE(list.append({i, i, i}), nullptr);
        Index3ChunkList::Chunk* first = list.oldest;
        Index3ChunkList::Chunk* second = first->newer;
        Index3ChunkList::Chunk* third = second->newer;
        Index3ChunkList::Chunk* fourth = list.newest;
        EXPECT_EQ(pool.live(), baseline + 4);

        list.drop(second);
        EXPECT_EQ(first->newer, third);
        EXPECT_EQ(third->older, first);
        EXPECT_EQ(list.size(), 41u * 2 + 7);
        list.drop(fourth);
        EXPECT_EQ(list.newest, third);
        EXPECT_EQ(third->newer, nullptr);
        // The fill count describes the newest chunk alone. When the chunk of 7 goes, it must
        // return to 41, or the third chunk would seem to hold only 7 items.
        EXPECT_EQ(list.itemsIn(third), 41) << "the chunks left are full";
        EXPECT_EQ(third->items[0][0], 82);
        list.drop(first);
        EXPECT_EQ(list.oldest, third);
        EXPECT_EQ(third->older, nullptr);
        EXPECT_EQ(pool.live(), baseline + 1);
        list.drop(third);
        EXPECT_TRUE(list.isEmpty());
        EXPECT_EQ(list.oldest, nullptr);
        EXPECT_EQ(pool.live(), baseline);
    }
    EXPECT_EQ(pool.live(), baseline);
}
std::vector<std::string> words(const StringList& list)
{
    std::vector<std::string> out;
    for (const StringListEntry* e = list.first(); e != nullptr; e = list.next(e))
        out.emplace_back(e->text.c_str(), e->text.length());
    return out;
}

TEST(WordSplit, SpacesOnlyOrSpacesAndTabs)
{
    // Leading, doubled and trailing separators must not produce empty words. A tab is an ordinary
    // character to the first splitter, hence "a\tb".
    const std::string text = "  a\tb  c ";
    StringList list;
    ASSERT_TRUE(list.append(RefString("stale")));
    splitAtSpaces(text.data(), text.data() + text.size(), list);
    EXPECT_EQ(words(list), (std::vector<std::string>{"a\tb", "c"})) << "the list is emptied first";
    splitAtBlanks(text.data(), text.data() + text.size(), list);
    EXPECT_EQ(words(list), (std::vector<std::string>{"a", "b", "c"}));

    const std::string blanks = " \t \t";
    splitAtBlanks(blanks.data(), blanks.data() + blanks.size(), list);
    EXPECT_TRUE(list.isEmpty());

    // The end bound is respected: nothing past it is read.
    const std::string bounded = "lib1.mtl lib2.mtl";
    // Ten characters cover "lib1.mtl", the space and one "l", so the bound cuts the second word
    // short.
    splitAtBlanks(bounded.data(), bounded.data() + 10, list);
    EXPECT_EQ(words(list), (std::vector<std::string>{"lib1.mtl", "l"}));
}

TEST(StringList, EntriesHoldOneOwnerOfTheirText)
{
    // The count excludes the first owner, so a text held once reports 0. Each entry made from it
    // adds one, while "other" has a text of its own.
    RefString shared("group");
    ASSERT_EQ(shared.extraOwners(), 0);
    StringList list;
    ASSERT_TRUE(list.append(shared));
    ASSERT_TRUE(list.append(shared));
    ASSERT_TRUE(list.append(RefString("other")));
    EXPECT_EQ(shared.extraOwners(), 2);
    EXPECT_EQ(list.size(), 3u);

    list.popFront();
    EXPECT_EQ(shared.extraOwners(), 1);
    EXPECT_EQ(words(list), (std::vector<std::string>{"group", "other"}));
    list.clear();
    EXPECT_EQ(shared.extraOwners(), 0) << "clearing only lowers the shared text's count";
    EXPECT_TRUE(list.isEmpty());
    EXPECT_STREQ(shared.c_str(), "group");
}

}  // namespace

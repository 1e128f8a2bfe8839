// Reference-counted strings: block sizes and capacities, sharing, the shared
// empty instance, embedded NULs, growth and failure without overrun.
#include "runtime/AddressSpace.h"
#include "runtime/ArrayAllocator.h"
#include "runtime/FixedBlockPool.h"
#include "runtime/RefString.h"

#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The size of the whole block as the allocator knows it, not the room for characters, which is
// capacity().
std::size_t roomOf(const RefString& s) { return ArrayAllocator::blockRoom(s.block()); }
std::size_t roomOf(const WideRefString& s) { return ArrayAllocator::blockRoom(s.block()); }

TEST(RefString, BlockSizesAndCapacitiesFollowTheText)
{
    struct Case {
        const char* text;
        std::size_t block;
        std::uint32_t capacity;
    };
    // A narrow string needs 13 bytes besides its characters, and blocks double from 16. So 3 + 13
    // fills 16 bytes, 4 + 13 = 17 needs 32, 19 + 13 fills 32, and 20 + 13 = 33 needs 64, where 64
    // - 13 leaves a capacity of 51.
    const Case cases[] = {{"", 16, 3},
                          {"abc", 16, 3},
                          {"abcd", 32, 19},
                          {"0123456789abcdefghi", 32, 19},
                          {"0123456789abcdefghij", 64, 51}};
    for (const Case& c : cases) {
        RefString s(c.text);
        EXPECT_FALSE(s.isSharedEmpty()) << "a built string has its own block, even when empty";
        EXPECT_EQ(roomOf(s), c.block) << c.text;
        EXPECT_EQ(s.capacity(), c.capacity) << c.text;
        EXPECT_EQ(s.length(), std::strlen(c.text));
        EXPECT_STREQ(s.c_str(), c.text);
        EXPECT_EQ(s.extraOwners(), 0);
    }
}

TEST(RefString, AppendingPastCapacityMovesToTheNextBlock)
{
    RefString s("abc");
    const void* first = s.block();
    ASSERT_TRUE(s.append('d'));
    EXPECT_NE(s.block(), first);
    EXPECT_EQ(roomOf(s), 32u);
    EXPECT_EQ(s.capacity(), 19u);
    EXPECT_STREQ(s.c_str(), "abcd");
    RefString tail("-tail");
    ASSERT_TRUE(s.append(tail));
    EXPECT_STREQ(s.c_str(), "abcd-tail");
    // Source and target are the same block here, and 9 + 9 = 18 characters fit the capacity of 19,
    // so nothing moves. The append has to work with the length from before the call, or it would
    // chase its own growing end.
    ASSERT_TRUE(s.append(s));  // appending to itself
    EXPECT_STREQ(s.c_str(), "abcd-tailabcd-tail");
    EXPECT_EQ(s.length(), 18u);
}

TEST(RefString, LongStringsGrowInPlaceOnePageAtATime)
{
    RefString s;
    std::string mirror;
    int moves = 0;
    const void* last = nullptr;
    for (int i = 0; i < 20000; ++i) {
        const char c = char('a' + i % 26);
        // Adding one character at a time crosses every block size on the way up.
        ASSERT_TRUE(s.append(c));
        mirror.push_back(c);
        // A changed address means that the text was copied to a new block; growth inside a block
        // does not count. As last starts out null, the first block counts as a move too.
        if (s.block() != last)
            ++moves;
        last = s.block();
    }
    EXPECT_EQ(std::string(s.c_str(), s.length()), mirror);
    EXPECT_EQ(s.c_str()[s.length()], 0);
    // 16, 32, ..., 4096 byte blocks (9), then the 8, 16 and 32 KB blocks.
    EXPECT_EQ(moves, 12);
    // 20000 + 13 bytes are more than 16384, so the text ends in the 32 KB block.
    EXPECT_EQ(roomOf(s), 32768u);
}

TEST(RefString, BytesWithNulsAreKept)
{
    const char bytes[] = {'a', 0, 'b', 0, 0};
    // The explicit length is what keeps the NULs; measuring the text as a C string would stop
    // after 'a'.
    RefString s(bytes, 5);
    EXPECT_EQ(s.length(), 5u);
    EXPECT_EQ(std::memcmp(s.c_str(), bytes, 5), 0);
    EXPECT_EQ(s.c_str()[5], 0);
    RefString t(bytes, 5);
    // The two strings have separate blocks, so equality rests on length and bytes, not on sharing.
    // Against "a" a C string comparison would stop at the first NUL and call them equal; the
    // lengths 5 and 1 tell them apart.
    EXPECT_TRUE(s == t);
    RefString u("a");
    EXPECT_FALSE(s == u);
    EXPECT_TRUE(u.equals("a"));
}

TEST(RefString, SharingCountsExtraOwnersAndTheLastOneFrees)
{
    RefString s("shared text");
    FixedBlockPool* owner = FixedBlockPool::ownerOf(s.block());
    // Taken while s already holds its block, so copies must leave this number alone and freeing
    // the block must lower it by one.
    const std::int32_t live = owner->live();
    {
        RefString a = s;
        RefString b;
        b = a;
        // The count leaves out the first owner: s, a and b share the block, which makes 2.
        EXPECT_EQ(s.extraOwners(), 2);
        EXPECT_EQ(a.block(), s.block());
        // A move hands over the ownership without changing the count. The source falls back to the
        // shared empty instance, so its destructor has nothing to release.
        RefString moved(std::move(b));
        EXPECT_TRUE(b.isSharedEmpty());
        EXPECT_EQ(s.extraOwners(), 2);
    }
    EXPECT_EQ(s.extraOwners(), 0);
    EXPECT_EQ(owner->live(), live);
    s.setEmpty();
    EXPECT_TRUE(s.isSharedEmpty());
    EXPECT_EQ(owner->live(), live - 1) << "the last owner freed the block";
}

TEST(RefString, TheSharedEmptyInstanceIsNeverCountedOrFreed)
{
    RefString e;
    EXPECT_TRUE(e.isSharedEmpty());
    EXPECT_EQ(e.length(), 0u);
    EXPECT_STREQ(e.c_str(), "");
    {
        RefString copies[10];
        for (RefString& c : copies)
            c = e;
        // Eleven handles refer to the instance, yet the count stays 0. Its lifetime does not
        // depend on owners, so there is nothing to count.
        EXPECT_EQ(e.extraOwners(), 0);
    }
    EXPECT_TRUE(e.reserve(0));
    EXPECT_TRUE(e.isSharedEmpty()) << "reserve(0) stays on the shared instance";
    RefString other;
    // Room for writing needs a block of its own, since writing into the shared instance would
    // change every other empty string. 1 + 13 = 14 bytes fit a 16-byte block, which gives a
    // capacity of 3.
    ASSERT_TRUE(other.reserve(1));
    EXPECT_FALSE(other.isSharedEmpty());
    EXPECT_EQ(roomOf(other), 16u);
    EXPECT_EQ(other.capacity(), 3u);
    EXPECT_EQ(other.length(), 0u);
    EXPECT_TRUE(e.isSharedEmpty()) << "the shared instance itself is untouched";
    EXPECT_STREQ(e.c_str(), "");
}

// The GUI and the worker both copy and drop empty strings; with the shared
// instance never counted there is nothing to race on.
void copyEmpties(void*)
{
    // The rounds cover construction, copying, assignment and destruction of empties, so an
    // unsynchronised count would have many chances to go wrong and show up as a non-zero value
    // after the joins.
    for (int i = 0; i < 200000; ++i) {
        RefString a;
        RefString b = a;
        WideRefString w;
        WideRefString x = w;
        b = a;
    }
}

TEST(RefString, EmptyStringsAreSafeOnTwoThreads)
{
    plat::Thread t1, t2;
    ASSERT_TRUE(t1.createSuspended(copyEmpties, nullptr));
    ASSERT_TRUE(t2.createSuspended(copyEmpties, nullptr));
    t1.resume();
    t2.resume();
    t1.join();
    t2.join();
    RefString e;
    EXPECT_EQ(e.extraOwners(), 0);
    EXPECT_EQ(e.length(), 0u);
    EXPECT_EQ(e.capacity(), 0u);
}

TEST(RefString, ExhaustedMemoryLeavesTheStringAsItWas)
{
    RefString s;
    std::string mirror(4083, 'x');  // 4083 + 13 = 4096: a full small block
    ASSERT_TRUE(s.fromBytes(mirror.data(), std::uint32_t(mirror.size())));
    ASSERT_EQ(s.capacity(), 4083u);
    const void* block = s.block();
    // The block is full, so one more character needs 4084 + 13 = 4097 bytes and hence new memory.
    // Commits and reservations are both made to fail, whichever of the two the larger block asks
    // for.
    failNextCommits(1);
    failNextReservations(1);
    EXPECT_FALSE(s.append('y'));
    EXPECT_FALSE(s.append("more", 4));
    // Setting the counts to 0 drops any failure not used up, so the append further down meets
    // normal memory.
    failNextCommits(0);
    failNextReservations(0);
    // A failed append must leave block, length and terminator as they were. The old block can
    // therefore be given up only after the new one has been obtained.
    EXPECT_EQ(s.block(), block);
    EXPECT_EQ(s.length(), 4083u);
    EXPECT_EQ(s.c_str()[4083], 0);
    ASSERT_TRUE(s.append('y'));
    EXPECT_EQ(s.length(), 4084u);
    EXPECT_EQ(roomOf(s), 8192u);

    // A build that fails leaves the handle on the shared empty instance.
    std::string big(9000, 'q');
    failNextCommits(1);
    failNextReservations(1);
    // 9000 + 13 bytes do not fit the current 8 KB block, so this needs new memory. Unlike a failed
    // append, a failed build does not keep the old text.
    EXPECT_FALSE(s.fromBytes(big.data(), std::uint32_t(big.size())));
    failNextCommits(0);
    failNextReservations(0);
    EXPECT_TRUE(s.isSharedEmpty());
    // In 32 bits, 0xFFFFFFFF + 13 would wrap to 12 and look like a tiny request, so the size must
    // be checked before it is used.
    EXPECT_FALSE(s.reserve(0xFFFFFFFFu)) << "no capacity beyond 32 bits";
}

TEST(WideRefString, SmallAndMediumBlocks)
{
    std::u16string text(2041, u'w');  // 2 * 2041 + 14 = 4096 bytes
    WideRefString s;
    ASSERT_TRUE(s.fromUtf16(text.c_str()));
    EXPECT_EQ(s.length(), 2041u);
    EXPECT_EQ(roomOf(s), 4096u);
    EXPECT_EQ(s.capacity(), 2041u);
    text.push_back(u'x');
    // 2 * 2042 + 14 = 4098 bytes, two more than the largest small block holds.
    ASSERT_TRUE(s.fromUtf16(text.c_str()));
    EXPECT_EQ(roomOf(s), 8192u) << "2042 characters come from the 8 KB medium pool";
    EXPECT_EQ(s.c_str()[2041], u'x');
    EXPECT_EQ(s.c_str()[2042], 0);

    WideRefString e;
    ASSERT_TRUE(e.reserve(1));
    EXPECT_EQ(roomOf(e), 16u);
    EXPECT_EQ(e.capacity(), 1u);
    ASSERT_TRUE(e.append(u'a'));
    // 2 * 2 + 14 = 18 bytes no longer fit 16. The 32-byte block has room for (32 - 14) / 2 = 9
    // characters, so appending the string to itself afterwards stays in place.
    ASSERT_TRUE(e.append(u'b'));
    EXPECT_EQ(roomOf(e), 32u);
    EXPECT_EQ(e.capacity(), 9u);
    ASSERT_TRUE(e.append(e));
    EXPECT_EQ(std::u16string(e.c_str()), u"abab");
}

TEST(WideRefString, StopsAtTheFirstZeroUnit)
{
    const char16_t text[] = {u'a', u'b', 0, u'c', 0};
    WideRefString s;
    ASSERT_TRUE(s.fromUtf16(text));
    EXPECT_EQ(s.length(), 2u);
    ASSERT_TRUE(s.fromUtf16(text, 4));
    EXPECT_EQ(s.length(), 4u) << "an explicit length keeps the zero unit";
}

TEST(WideRefString, Utf8RoundTrip)
{
    struct Case {
        const char* utf8;
        std::u16string utf16;
        const char* back;
    };
    // Malformed input does not come back as its own bytes, hence the separate third column. The
    // overlong pair C0 AF yields two replacements, one for each byte, while the truncated C3
    // yields one.
    const Case cases[] = {
        {"model.obj", u"model.obj", "model.obj"},
        {"caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"},
        {"\xE2\x82\xAC", u"\u20AC", "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"a\xFFz", u"a\uFFFDz", "a\xEF\xBF\xBDz"},                  // invalid byte
        {"\xC3", u"\uFFFD", "\xEF\xBF\xBD"},                        // truncated sequence
        {"\xC0\xAF", u"\uFFFD\uFFFD", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong
        {"", u"", ""},
    };
    for (const Case& c : cases) {
        WideRefString w;
        ASSERT_TRUE(w.fromUtf8(c.utf8));
        EXPECT_EQ(std::u16string(w.c_str(), w.length()), c.utf16) << c.utf8;
        RefString back;
        ASSERT_TRUE(w.toUtf8(back));
        EXPECT_STREQ(back.c_str(), c.back);
    }
    // The unit after the high surrogate is an ordinary 'y'. It must survive, so the decoder may
    // consume just the unpaired unit.
    const char16_t lone[] = {u'x', 0xD800, u'y', 0};
    WideRefString w;
    ASSERT_TRUE(w.fromUtf16(lone));
    RefString back;
    ASSERT_TRUE(w.toUtf8(back));
    EXPECT_STREQ(back.c_str(), "x\xEF\xBF\xBDy") << "a lone surrogate becomes U+FFFD";
}

}  // namespace

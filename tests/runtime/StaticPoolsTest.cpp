// Pooled object types: one static pool per type, construction in a block of
// it, destruction back to it, null on exhausted memory.
#include "runtime/AddressSpace.h"
#include "runtime/PooledArray.h"
#include "runtime/StaticPools.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Goes up in constructors and down in destructors, so it holds the number of living objects and
// returns to 0 when a test has cleaned up.
int g_constructed = 0;

class Shape {
    QV_POOLED_OBJECT(Shape)
public:
    Shape() { ++g_constructed; }
    // Being virtual, it makes deletion through a Shape pointer run the Square destructor and pick
    // Square's operator delete. Without it, a Square block would be handed to the wrong pool.
    virtual ~Shape() { --g_constructed; }
    virtual int corners() const { return 0; }
    double origin[2] = {0, 0};
};

class Square : public Shape {
    // Repeated in the derived class because operator new and delete are inherited: without it, a
    // Square would ask for memory through Shape's operators, whose blocks are too small for it.
    QV_POOLED_OBJECT(Square)
public:
    int corners() const override { return 4; }
    double side[8] = {};
};

// Has no pool macro and goes through poolNew and poolDelete instead, which serve plain types. Its
// 4 bytes also test the minimum block size.
struct Tiny {
    std::uint32_t value = 1;
};

// No object of this type ever comes to life, so its pool stays without a page. The check for an
// unused pool and the last failure test both depend on that.
struct NeverMade {
    char bytes[100];
};

// Like the format registries' arrays: a static array with a 16-bit count
// that still owns its block when the process exits; its destructor frees the
// block through the (never destroyed) allocator.
PooledArray<std::uint64_t, std::uint16_t> g_staticArray;

TEST(StaticPools, AStaticArrayOwnsItsBlockUntilExit)
{
    // 600 items of 8 bytes take 4800 bytes, more than a 4096-byte block, so the array ends in an 8
    // KB one. It is left filled on purpose, so that its destructor has a block to free at exit.
    for (std::uint64_t i = 0; i < 600; ++i)
        ASSERT_TRUE(g_staticArray.pushBack(i));
    EXPECT_EQ(ArrayAllocator::blockRoom(g_staticArray.items), 8192u);
}

TEST(StaticPools, EachTypeHasItsOwnPool)
{
    EXPECT_NE(&staticPoolOf<Shape>(), &staticPoolOf<Square>());
    EXPECT_EQ(&staticPoolOf<Shape>(), &staticPoolOf<Shape>());
    EXPECT_EQ(staticPoolOf<Shape>().blockSize(), sizeof(Shape));
    EXPECT_EQ(staticPoolOf<Square>().blockSize(), sizeof(Square));
    EXPECT_EQ(staticPoolOf<Tiny>().blockSize(), 16) << "types below 16 bytes still get 16-byte blocks";
    EXPECT_EQ(staticPoolOf<NeverMade>().live(), 0);
    EXPECT_EQ(staticPoolOf<NeverMade>().freeBlocks(), 0) << "an unused pool commits nothing";
    // Both types have 4 bytes, yet they get different allocators: the type selects the allocator,
    // not the size.
    EXPECT_NE(&arrayAllocatorOf<float>(), &arrayAllocatorOf<std::uint32_t>());
    EXPECT_EQ(arrayAllocatorOf<double>().alignment(), alignof(double));
    EXPECT_EQ(arrayAllocatorOf<double>().smallPool(4), nullptr) << "no small pool before the first array";
}

TEST(StaticPools, NewAndDeleteGoThroughTheTypesPool)
{
    // Later checks compare with these starting counts, so they do not depend on what other tests
    // left in the pools.
    const std::int32_t shapes = staticPoolOf<Shape>().live();
    const std::int32_t squares = staticPoolOf<Square>().live();
    Shape* s = new Shape();
    Shape* q = new Square();
    ASSERT_TRUE(s && q);
    EXPECT_EQ(FixedBlockPool::ownerOf(s), &staticPoolOf<Shape>());
    EXPECT_EQ(FixedBlockPool::ownerOf(q), &staticPoolOf<Square>());
    EXPECT_EQ(staticPoolOf<Shape>().live(), shapes + 1);
    EXPECT_EQ(staticPoolOf<Square>().live(), squares + 1);
    EXPECT_EQ(q->corners(), 4);
    delete q;  // through the base: back to the Square pool
    delete s;
    EXPECT_EQ(staticPoolOf<Shape>().live(), shapes);
    EXPECT_EQ(staticPoolOf<Square>().live(), squares);
    EXPECT_EQ(g_constructed, 0);

    Tiny* t = poolNew<Tiny>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value, 1u);
    EXPECT_EQ(staticPoolOf<Tiny>().live(), 1);
    poolDelete(t);
    // Deleting null must be accepted and leave the live count alone, as with the delete operator.
    poolDelete<Tiny>(nullptr);
    EXPECT_EQ(staticPoolOf<Tiny>().live(), 0);
}

TEST(StaticPools, ExhaustedMemoryGivesNullWithoutConstructing)
{
    // A type local to this test, so no other test can have given its pool a page before the first
    // failure is set up.
    struct Fresh {
        QV_POOLED_OBJECT(Fresh)
        Fresh() { ++g_constructed; }
        ~Fresh() { --g_constructed; }
        double payload[20];
    };
    // The type's pool has no page yet, so the first new needs a commit.
    failNextCommits(1);
    // A plain new may yield null only if the class's operator new is declared non-throwing; the
    // new expression then skips the constructor. With a throwing declaration, the constructor
    // would run on a null pointer.
    Fresh* f = new Fresh();
    failNextCommits(0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(g_constructed, 0) << "no constructor ran";
    f = new Fresh();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(g_constructed, 1);
    delete f;
    EXPECT_EQ(g_constructed, 0);

    // Deleting the only object emptied the pool, which gave up its page, so this allocation
    // depends on a commit again.
    failNextCommits(1);
    EXPECT_EQ(new (std::nothrow) Fresh(), nullptr) << "a fresh page is needed again";
    failNextCommits(0);
    EXPECT_EQ(g_constructed, 0);

    failNextCommits(1);
    EXPECT_EQ(poolNew<NeverMade>(), nullptr);
    failNextCommits(0);
}

int g_registered = 0;
bool registerBundle()
{
    ++g_registered;
    return true;
}
bool unregisterBundle()
{
    --g_registered;
    return true;
}

TEST(StaticPools, TheResourceBundleHookRegistersOnce)
{
    // The refused null call must not use up the single registration, since the next call still has
    // to succeed.
    EXPECT_FALSE(installResourceBundle(nullptr, nullptr));
    EXPECT_TRUE(installResourceBundle(registerBundle, unregisterBundle));
    EXPECT_EQ(g_registered, 1);
    // The second call is refused before its function runs, which the unchanged count of 1 shows.
    EXPECT_FALSE(installResourceBundle(registerBundle, unregisterBundle));
    EXPECT_EQ(g_registered, 1);
}

}  // namespace

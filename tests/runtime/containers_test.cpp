/*
 * Compares the containers and the random numbers with something known to be right: the hash table
 * with a std::map, the generator with the drand48 family of the C library. The pool and the tree
 * are checked by the properties their callers rely on, such as alignment, zeroed memory and
 * balance. Growth of the table and the pool is also run with failing allocations.
 */
#include "kelvo/containers.h"

#include "helpers/fixture.h"
#include "kelvo/random.h"

#include <map>
#include <random>

namespace kx::test {
namespace {

using ContainersTest = ContextTest;

// Makes distinct values for the tables out of numbers; they are compared but not dereferenced.
void *value_of(uintptr_t number)
{
    return reinterpret_cast<void *>(number);
}

TEST_F(ContainersTest, HashTableAgreesWithAMapThroughInsertionsAndRemovals)
{
    using Key = std::array<int, 32>;
    // Starting with room for one entry makes the table grow while it is in use.
    const auto table = own(kx_new_hash_table(ctx, 1, sizeof(Key), -1, nullptr));
    std::map<Key, void *> model;
    std::mt19937 random{1};
    // Starts at 1 because value_of(0) would be null, which is also the answer for an absent key.
    for (uintptr_t step = 1; step < 20000; ++step) {
        Key key{};
        // Keys differ in their last element alone, so a hash that skips the end of the key would
        // make them all collide. With 150 possible keys over 19999 steps, each is inserted and
        // removed many times.
        key.back() = static_cast<int>(random() % 150);
        ASSERT_EQ(kx_hash_find(ctx, table.get(), &key), model.contains(key) ? model[key] : nullptr);
        // Each step toggles its key: erase tells whether it was present, and the table then
        // follows the model.
        if (model.erase(key))
            kx_hash_remove(ctx, table.get(), &key);
        else
            kx_hash_insert(ctx, table.get(), &key, model[key] = value_of(step));
    }

    decltype(model) visited;
    kx_hash_for_each(ctx, table.get(), &visited, [](kx_context *, void *state, void *key, int, void *value) {
        (*static_cast<decltype(model) *>(state))[*static_cast<Key *>(key)] = value;
    });
    EXPECT_EQ(visited, model);
}

TEST_F(ContainersTest, HashTableKeepsTheFirstValueAndWarnsOfMisuse)
{
    const auto table = own(kx_new_hash_table(ctx, 8, 1, -1, nullptr));
    kx_hash_insert(ctx, table.get(), "a", value_of(1));
    // The second insertion returns the value already stored and leaves it in place.
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(kx_hash_insert(ctx, table.get(), "a", value_of(2)), value_of(1)); }),
                HasSubstr("different value"));
    EXPECT_THAT(messages_of([&] { kx_hash_remove(ctx, table.get(), "b"); }), HasSubstr("non-existent"));
}

TEST_F(ContainersTest, HashTableGrowsUnderTheMemoryLock)
{
    fail_each_allocation([&] {
        const auto table = own(kx_new_hash_table(ctx, 6, sizeof(int), KX_LOCK_MEMORY, nullptr));
        // The table is told which lock guards it, and the caller holds that lock while inserting.
        // Allocation takes the same lock, so the table has to let go of it while it grows, and
        // hold it again even when growth fails, since this object's destructor releases it.
        const Lock lock{ctx, KX_LOCK_MEMORY};
        for (int key = 0; key < 50; ++key)
            kx_hash_insert(ctx, table.get(), &key, value_of(1));
    });
}

TEST_F(ContainersTest, PoolHandsOutZeroedAlignedBlocks)
{
    fail_each_allocation([&] {
        const auto pool = own(kx_new_pool(ctx));
        for (const size_t size : {1, 3, 1023, 1024, 1000, 1000, 1000, 9000, 5, 1000}) {
            auto *block = static_cast<char *>(kx_pool_alloc(ctx, pool.get(), size));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
            EXPECT_EQ(std::count(block, block + size, 0), static_cast<ptrdiff_t>(size));
            // Filling the block with ones exposes an overlap: a later block that shared any of
            // these bytes would not count as all zero.
            std::fill_n(block, size, 1);
        }
        EXPECT_STREQ(kx_pool_strdup(ctx, pool.get(), "text"), "text");
    });
    // Rounding SIZE_MAX up to the alignment would wrap to a tiny size.
    EXPECT_NE(error_of([&] { kx_pool_alloc(ctx, own(kx_new_pool(ctx)).get(), SIZE_MAX); }), "");
}

TEST_F(ContainersTest, TreeStaysBalancedForSortedKeysAndDropsItsValues)
{
    // Without balancing, this many keys would overflow the stack.
    constexpr int first = 1'000'000, count = 100'000;
    // Null is the empty tree. Insertion returns the root, which balancing may change, so the
    // result must be kept each time.
    kx_tree *tree = nullptr;
    // The keys run from 1000000 to 1099999. All have seven digits, so their order as strings is
    // their order as numbers, the worst case for a tree without balancing.
    for (int i = first; i < first + count; ++i) {
        const std::string key = std::to_string(i);
        tree = kx_tree_insert(ctx, tree, key.c_str(), kx_strdup(ctx, key.c_str()));
    }
    for (const char *key : {"1000000", "1054321", "1099999"})
        EXPECT_STREQ(static_cast<char *>(kx_tree_lookup(ctx, tree, key)), key);
    EXPECT_EQ(kx_tree_lookup(ctx, tree, "1"), nullptr);
    // The values are copies made by kx_strdup, so the tree is given kx_free to release them.
    kx_drop_tree(ctx, tree, kx_free);
}

TEST_F(ContainersTest, RandomNumbersAreThoseOfPosix)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no drand48 family to compare with";
#else
    kx_srand48(ctx, -12345);
    srand48(-12345);
    // Both generators advance with each call, so the calls must stay paired. A random byte uses up
    // one step, as lrand48 does, and is its low 8 bits.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(kx_lrand48(ctx), lrand48());
        EXPECT_EQ(kx_mrand48(ctx), mrand48());
        EXPECT_EQ(kx_drand48(ctx), drand48());
        unsigned char byte;
        kx_memrnd(ctx, &byte, 1);
        EXPECT_EQ(byte, lrand48() & 0xFF);
    }

    const uint16_t other[3] = {1, 2, 3};
    // The inner call installs another state and returns the old one, which the outer call puts
    // back; the sequence then goes on as if nothing had happened.
    kx_seed48(ctx, kx_seed48(ctx, other));
    EXPECT_EQ(kx_lrand48(ctx), lrand48());
#endif
}

} // namespace
} // namespace kx::test

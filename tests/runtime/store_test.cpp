/*
 * Exercises the store of shared values: which values it evicts and when, how it deals with keys
 * that are values themselves, which spare blocks the context keeps, and whether all of it holds
 * with several threads. Values carry a reference count, and offer leaves the store as the only
 * holder, so that a value can be evicted; find adds a reference that the caller has to drop. The
 * fixture's store has room for exactly four values of 25 bytes, and the tests read its contents
 * through stored, whose lookups count as uses.
 */
#include "runtime/store.h"

#include "helpers/fixture.h"
#include "helpers/threads.h"
#include "kelvo/format.h"
#include "runtime/memory.h"

#include <cstring>

namespace kx::test {
namespace {

// Its address also tells the kind of value: lookups and removals pass it along with the key.
void drop_value(kx_context *ctx, kx_storable *value)
{
    kx_free(ctx, value);
}

// The value starts with one reference, which belongs to the caller.
kx_key_storable *new_value(kx_context *ctx)
{
    return make<kx_key_storable>(ctx, kx_storable{1, drop_value}, 0);
}

/// Keys are small numbers. Even ones are hashed and odd ones searched for.
const kx_store_type numbered{
    .make_hash_key = [](kx_context *, kx_store_hash *hash,
                        void *key) { return reinterpret_cast<uintptr_t>(key) % 2 ? 0 : fill_store_hash(hash, key); },
    .keep_key = [](kx_context *, void *key) { return key; },
    .drop_key = [](kx_context *, void *) {},
    .cmp_key = [](kx_context *, void *a, void *b) -> int { return a != b; },
    .format_key =
        [](kx_context *, char *text, size_t size, void *key) {
            // Records whether the calling thread holds a lock while the key is formatted, so a
            // listing shows if it was made under one.
            const char *locked = Locks::any_held_by_this_thread() ? "locked" : "unlocked";
            kx_snprintf(text, size, "#%d %s", static_cast<int>(reinterpret_cast<uintptr_t>(key)), locked);
        },
};

/// Keys are other values.
const kx_store_type derived{
    .make_hash_key = [](kx_context *, kx_store_hash *hash, void *key) { return fill_store_hash(hash, key); },
    .keep_key = [](kx_context *ctx,
                   void *key) { return kx_keep_key_storable_key(ctx, static_cast<kx_key_storable *>(key)); },
    .drop_key = [](kx_context *ctx, void *key) { kx_drop_key_storable_key(ctx, static_cast<kx_key_storable *>(key)); },
    .needs_reap = [](kx_context *, void *key) -> int {
        // Asks for the item to go once the value serving as its key is held by nothing but keys.
        return held_only_by_keys(*static_cast<kx_key_storable *>(key));
    },
};

void *key_for(uintptr_t number)
{
    return reinterpret_cast<void *>(number);
}

// kx_store_item answers the value already stored under the key, with a reference to drop, or null
// when this one went in. The second drop gives up the maker's own reference.
void offer(kx_context *ctx, void *key, size_t size, const kx_store_type &type = numbered)
{
    kx_key_storable *value = new_value(ctx);
    kx_drop_storable(ctx, static_cast<kx_storable *>(kx_store_item(ctx, key, value, size, &type)));
    kx_drop_storable(ctx, &value->storable);
}

kx_storable *find(kx_context *ctx, uintptr_t number)
{
    return static_cast<kx_storable *>(kx_find_item(ctx, drop_value, key_for(number), &numbered));
}

class StoreTest : public ContextTest {
protected:
    /// Room for four values of 25 bytes, each with the store's record of it.
    StoreTest() : ContextTest{100 + 4 * store_record_size()} {}

    void fill(std::initializer_list<uintptr_t> numbers, size_t size)
    {
        for (const uintptr_t number : numbers)
            offer(ctx, key_for(number), size);
    }

    // Looks the numbers up in rising order, so afterwards the highest one present is the most
    // recently used.
    std::string stored()
    {
        std::string numbers;
        for (int number = 1; number <= 9; ++number) {
            kx_storable *value = find(ctx, number);
            numbers += value ? std::to_string(number) : "";
            kx_drop_storable(ctx, value);
        }
        return numbers;
    }
};

TEST_F(StoreTest, EvictsTheLeastRecentlyUsedValueThatNothingHolds)
{
    fill({1, 2, 3, 4}, 25);
    kx_storable *held = find(ctx, 1);
    // Uses 3 first, so it becomes the oldest value that nothing holds; 1 is older but held. Adding
    // 5 therefore evicts 3.
    for (const int number : {3, 2, 4})
        kx_drop_storable(ctx, find(ctx, number));
    fill({5}, 25);

    EXPECT_EQ(stored(), "1245");
    kx_drop_storable(ctx, held);
}

TEST_F(StoreTest, AValueOfferedUnderAHashedKeyThatHasOneGivesWayToItQuietly)
{
    kx_key_storable *first = new_value(ctx);
    kx_key_storable *second = new_value(ctx);
    kx_storable *answered = nullptr;
    const std::string messages = messages_of([&] {
        EXPECT_EQ(kx_store_item(ctx, key_for(2), first, 10, &numbered), nullptr);
        answered = static_cast<kx_storable *>(kx_store_item(ctx, key_for(2), second, 10, &numbered));
    });
    // The first value stays and comes back with a reference of its own, hence the three drops
    // below.
    EXPECT_EQ(answered, &first->storable);
    EXPECT_EQ(messages, ""); // Threads that each made the value offer it in turn.
    kx_drop_storable(ctx, answered);
    kx_drop_storable(ctx, &second->storable);
    kx_drop_storable(ctx, &first->storable);
}

TEST_F(StoreTest, EvictsNothingWhenThatCannotMakeEnoughRoom)
{
    fill({1, 2}, 25);
    // Evicting 1 and 2 would not make enough room for 3, so they stay, and 3 is stored over the
    // limit all the same.
    fill({3}, 500);
    EXPECT_EQ(stored(), "123");

    kx_remove_item(ctx, drop_value, key_for(3), &numbered);
    fill({4, 5}, 25);
    EXPECT_EQ(stored(), "1245");
    // Half the limit is room for two values. The lookups in stored left 1 and 2 the oldest, so
    // they go.
    EXPECT_TRUE(kx_shrink_store(ctx, 50));
    EXPECT_EQ(stored(), "45");
}

TEST_F(StoreTest, GivesUpValuesWhenAnAllocationFails)
{
    fill({1, 2}, 10);
    allocator.limit_block_size(10);

    // Eleven bytes are over the allocator's limit, so each attempt fails. The store gives up its
    // values along the way until none are left, and only then is the answer null.
    EXPECT_EQ(kx_malloc_no_throw(ctx, 11), nullptr);
    EXPECT_EQ(stored(), "");
}

TEST_F(StoreTest, ReapsItemsWhoseKeysAreAllThatIsLeft)
{
    // Counted before the source is made, so the last check covers the source, the stored value and
    // the store's record.
    const size_t blocks = allocator.live_blocks();
    kx_key_storable *source = new_value(ctx);
    offer(ctx, source, 1, derived);
    {
        // While this lives, dropping the source only leaves the item due for removal. The end of
        // the scope does the reaping.
        const DeferReaping later{ctx};
        kx_drop_key_storable(ctx, source);
        EXPECT_GT(allocator.live_blocks(), blocks);
    }
    EXPECT_EQ(allocator.live_blocks(), blocks);
}

TEST_F(StoreTest, ListingTheContentsHoldsNothingAndKeepsOtherThreadsOut)
{
    const size_t blocks = allocator.live_blocks();
    fill({2, 3}, 10);
    testing::internal::CaptureStdout();
    kx_debug_store(ctx);
    const std::string listing = testing::internal::GetCapturedStdout();
    // The listed size is what the store charges: the 10 bytes offered and the store's record.
    const std::string size = "[size=" + std::to_string(10 + store_record_size()) + "]";
    // One reference, the store's own, shows that the listing takes none. Keys 3 and 2 cover the
    // searched and the hashed items.
    EXPECT_THAT(listing, HasSubstr("[refs=1]" + size + " key=#3 locked"));
    EXPECT_THAT(listing, HasSubstr("[refs=1]" + size + " key=#2 locked"));
    EXPECT_THAT(listing, Not(HasSubstr("unlocked")));

    kx_empty_store(ctx);
    EXPECT_EQ(allocator.live_blocks(), blocks);
}

TEST_F(StoreTest, ShrinkingAndScavengingGiveBackTheBlocksTheContextKeeps)
{
    constexpr size_t large = 1 << 20;
    const size_t blocks = allocator.live_blocks();
    // The context keeps the returned block for later use, so the allocator still counts it as
    // live.
    give_block(ctx, kx_malloc(ctx, large), large);
    EXPECT_EQ(allocator.live_blocks(), blocks + 1);
    EXPECT_TRUE(kx_shrink_store(ctx, 50));
    EXPECT_EQ(allocator.live_blocks(), blocks);

    give_block(ctx, kx_malloc(ctx, large), large);
    int phase = 0;
    EXPECT_TRUE(kx_store_scavenge_external(ctx, large, &phase));
    EXPECT_EQ(allocator.live_blocks(), blocks);
    // The phase has not moved on: the spare block was enough, without turning to the stored
    // values.
    EXPECT_EQ(phase, 0);

    size_t size = large;
    give_scratch_block(ctx, take_scratch_block(ctx, size), size);
    EXPECT_EQ(allocator.live_blocks(), blocks + 1);
    EXPECT_TRUE(kx_shrink_store(ctx, 50));
    EXPECT_EQ(allocator.live_blocks(), blocks);
}

// take_scratch_block changes size to that of the block it hands out, which may be larger than
// asked for, and that size has to be given back with the block.
TEST_F(StoreTest, TheScratchBlockServesWorkOfEverySizeAndKeepsOnlyTheLargest)
{
    const size_t blocks = allocator.live_blocks();
    size_t size = 1 << 20;
    void *first = take_scratch_block(ctx, size);
    EXPECT_EQ(size, size_t{1} << 20);
    give_scratch_block(ctx, first, size);

    // Smaller work takes the same block whole; larger work grows it; either way one block stays.
    size = 1000;
    void *again = take_scratch_block(ctx, size);
    EXPECT_EQ(again, first);
    EXPECT_EQ(size, size_t{1} << 20);
    give_scratch_block(ctx, again, size);
    size = 3 << 20;
    void *grown = take_scratch_block(ctx, size);
    EXPECT_EQ(size, size_t{3} << 20);
    // Writes to all of the block, so one that is smaller than its stated size would not go
    // unnoticed by a memory checker.
    std::memset(grown, 1, size);
    give_scratch_block(ctx, grown, size);
    EXPECT_EQ(allocator.live_blocks(), blocks + 1);

    // Two pieces of work at once: the second gets a block of its own, and the smaller one goes when both are back.
    size_t outer_size = 2 << 20, inner_size = 4 << 20;
    void *outer = take_scratch_block(ctx, outer_size);
    void *inner = take_scratch_block(ctx, inner_size);
    EXPECT_NE(inner, outer);
    EXPECT_EQ(outer_size, size_t{3} << 20);
    give_scratch_block(ctx, inner, inner_size);
    give_scratch_block(ctx, outer, outer_size);
    EXPECT_EQ(allocator.live_blocks(), blocks + 1);
    size = 1;
    void *kept = take_scratch_block(ctx, size);
    EXPECT_EQ(kept, inner);
    EXPECT_EQ(size, size_t{4} << 20);
    give_scratch_block(ctx, kept, size);

    // Past its bound a block is not kept between uses.
    size = (size_t{64} << 20) + 1;
    give_scratch_block(ctx, take_scratch_block(ctx, size), size);
    EXPECT_EQ(allocator.live_blocks(), blocks);
    // False means that there was no spare block left to free.
    EXPECT_FALSE(free_spare_blocks(ctx));
}

TEST_F(StoreTest, IsSharedByThreads)
{
    testing::internal::CaptureStderr();
    std::vector<Thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        // The clone is made here, before the thread starts, and each thread drops its own.
        threads.emplace_back([thread, clone = kx_clone_context(ctx)] {
            for (uintptr_t i = 1; i < 3000; ++i) {
                // The key is 1 + (i * 7) % 23, so the threads keep meeting on the keys 1 to 23,
                // hashed and searched ones alike.
                offer(clone, key_for(1 + i * 7 % 23), 20);
                kx_drop_storable(clone, find(clone, 1 + i % 23));
                kx_remove_item(clone, drop_value, key_for(1 + (i + thread) % 23), &numbered);
            }
            kx_drop_context(clone);
        });
    }
    threads.clear();
    testing::internal::GetCapturedStderr();

    // Once the store is empty, exactly four values have to fit again. If the charge had crept up
    // by one byte, the fourth would evict another.
    EXPECT_TRUE(kx_shrink_store(ctx, 0));
    fill({1, 2, 3, 4}, 25);
    EXPECT_EQ(stored(), "1234") << "the size charged went wrong";
}

TEST_F(StoreTest, ValuesHeldAndLetGoByManyThreadsAreFreedOnceAndOnlyWhenUnused)
{
    // Counts change without the store's lock, while one thread evicts whatever it judges unused under it.
    const size_t blocks = allocator.live_blocks();
    testing::internal::CaptureStderr();
    std::vector<Thread> threads;
    for (int thread = 0; thread < 4; ++thread) {
        threads.emplace_back([thread, clone = kx_clone_context(ctx)] {
            for (int i = 0; i < 2000; ++i) {
                kx_storable *value = find(clone, 2);
                if (!value) {
                    offer(clone, key_for(2), 20);
                    continue;
                }
                // Many changes to the count in a row give the evicting thread a chance to look at
                // it in between.
                for (int j = 0; j < 20; ++j)
                    kx_keep_storable(clone, value);
                // The value is held, so its memory must still be intact, whatever the first thread
                // evicts meanwhile.
                EXPECT_EQ(value->drop, drop_value);
                for (int j = 0; j < 20; ++j)
                    kx_drop_storable(clone, value);
                kx_drop_storable(clone, value);
                if (thread == 0)
                    kx_shrink_store(clone, 0);
            }
            kx_drop_context(clone);
        });
    }
    threads.clear();
    testing::internal::GetCapturedStderr();

    kx_empty_store(ctx);
    // A value never freed would leave a block too many here.
    EXPECT_EQ(allocator.live_blocks(), blocks);
}

} // namespace
} // namespace kx::test

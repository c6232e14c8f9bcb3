/*
 * Runs the bodies of the Vector and Map tests under fail_each_allocation, so their contents and
 * ownership must hold up wherever memory runs out, and settles at compile time which types
 * make_for_overwrite accepts.
 */
#include "helpers/fixture.h"
#include "runtime/buffer.h"
#include "runtime/map.h"

namespace kx::test {
namespace {

using OwnersTest = ContextTest;

template <class T>
concept MadeForOverwrite = requires(kx_context *ctx)
{
    make_for_overwrite<T>(ctx);
};

struct PlainRecord {
    int count;
    unsigned char bytes[64];
};

// Its constructor makes it no aggregate, unlike PlainRecord, though the members are the same.
struct BuiltRecord {
    explicit BuiltRecord(int first = 0) : count{first} {}

    int count;
    unsigned char bytes[64];
};

// An aggregate built from arguments would have the members they leave out zeroed.
static_assert(!MadeForOverwrite<PlainRecord>);
static_assert(MadeForOverwrite<BuiltRecord>);

TEST_F(OwnersTest, VectorReleasesTheOwnersInItWhateverFails)
{
    fail_each_allocation([&] {
        Vector<Ref<kx_buffer>> buffers{ctx};
        for (const char *text : {"a", "b", "c", "d", "e", "f"})
            buffers.insert(buffers.size() / 2, buffer_of(text));
        // Inserting at the middle gives b d f e c a; erasing two from index 1 leaves b e c a.
        buffers.erase(1, 2);

        std::string order;
        for (const auto &buffer : Vector{std::move(buffers)})
            order += text_of(buffer.get());
        EXPECT_EQ(order, "beca");
    });
}

TEST_F(OwnersTest, MapKeepsTheFirstValueOfEachKeyWhileItGrows)
{
    fail_each_allocation([&] {
        Map<int, int> map{ctx};
        // From 100 on the keys repeat: 150 gives 50 * 4096 again, so insert answers false and 50
        // stays.
        for (int i = 0; i < 200; ++i)
            EXPECT_EQ(map.insert(i % 100 * 4096, i), i < 100);
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(*map.find(i * 4096), i);
        EXPECT_FALSE(map.contains(1));
    });
}

} // namespace
} // namespace kx::test

/*
 * Tests how contexts are created, cloned and dropped, and how memory is allocated through them.
 * The creation tests make contexts by hand, with allocators and locks of their own, while the
 * others use the one from the fixture. A clone shares settings with its origin, and neither
 * depends on the other being dropped first.
 */
#include "helpers/fixture.h"
#include "kelvo/geometry.h"
#include "kelvo/random.h"
#include "runtime/settings.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace kx::test {
namespace {

TEST(ContextCreation, NeedsTheExactVersionAndRealLocksForCloning)
{
    // The version has to match as a whole: a shorter string, a longer one and null are refused as
    // well as a different number.
    const char *const wrong_versions[] = {"1.13", "1.13.1", "1.13.0x", nullptr};
    for (const char *version : wrong_versions)
        EXPECT_EQ(kx_new_context_imp(nullptr, nullptr, 0, version), nullptr);

    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_DEFAULT);
    ASSERT_NE(ctx, nullptr);
    // Without locks a clone is refused with null, and the original context remains valid and must
    // still be dropped.
    EXPECT_EQ(kx_clone_context(ctx), nullptr);
    kx_drop_context(ctx);
}

TEST(ContextCreation, SurvivesTheFailureOfEachAllocation)
{
    Allocator allocator;
    Locks locks;
    testing::internal::CaptureStderr();
    // Each round lets one more allocation succeed, until a round finishes without a failure. If
    // creation fails, the null context still goes through the clone and drop calls, so these must
    // accept null.
    for (size_t granted = 0, done = false; !done; ++granted) {
        allocator.fail_after(granted);
        kx_context *ctx = kx_new_context(allocator.record(), locks.record(), 0);
        kx_context *clone = kx_clone_context(ctx);
        // The origin goes first, so what the two share must live until the clone is dropped as
        // well.
        kx_drop_context(ctx);
        kx_drop_context(clone);
        done = !allocator.stop_failing();
        // In the last round nothing fails, and the clone has to exist.
        EXPECT_TRUE(clone || !done);
        EXPECT_EQ(allocator.live_blocks(), 0u) << "after " << granted << " allocations";
    }
    testing::internal::GetCapturedStderr();
}

TEST(ContextCreation, CallsOnlyAHostsAllocatorUnderTheMemoryLock)
{
    struct Counts {
        int taken[KX_LOCK_COUNT];
    } counts{};
    // The callbacks count and lock nothing, which is enough for a single thread.
    const kx_locks_context locks{&counts, [](void *user, int lock) { ++static_cast<Counts *>(user)->taken[lock]; },
                                 [](void *, int) {}};
    Allocator host;
    for (const kx_alloc_context *alloc : {static_cast<const kx_alloc_context *>(nullptr), host.record()}) {
        kx_context *ctx = kx_new_context(alloc, &locks, KX_STORE_DEFAULT);
        ASSERT_NE(ctx, nullptr);
        // Creating the context may take locks too, and those are not to be counted.
        counts = {};
        // Allocating, resizing and freeing take the lock once each, which makes 3 with the host's
        // allocator. The C library's own needs no lock, hence 0.
        kx_free(ctx, kx_resize_array(ctx, kx_malloc(ctx, 100), 2, 100));
        EXPECT_EQ(counts.taken[KX_LOCK_MEMORY], alloc ? 3 : 0);
        kx_drop_context(ctx);
    }
}

TEST_F(ContextTest, ACloneSharesSettingsAndOutlivesItsOrigin)
{
    kx_context *clone = kx_clone_context(ctx);
    // Set after cloning, so the clone can show it at the end only if the settings are shared and
    // not copied.
    kx_set_user_css(ctx, "p {}");
    // The new value is the stored string itself, so it must not be freed before it has been
    // copied.
    kx_set_user_css(ctx, kx_user_css(ctx));
    // Each context has a generator of its own; both start from the same state and give the same
    // first number.
    EXPECT_EQ(kx_lrand48(clone), kx_lrand48(ctx));

    // Drops the original and leaves the clone in ctx, for the last check and for the fixture.
    kx_drop_context(std::exchange(ctx, clone));
    EXPECT_STREQ(kx_user_css(ctx), "p {}");
}

TEST_F(ContextTest, AllocationRefusesOverflowAndGivesNullForNothing)
{
    // An unchanged count at the end proves that empty and overflowing requests are settled before
    // the allocator is asked.
    const size_t requests = allocator.requests();
    EXPECT_EQ(kx_malloc(ctx, 0), nullptr);
    EXPECT_EQ(kx_calloc(ctx, 8, 0), nullptr);
    EXPECT_EQ(kx_resize_array_no_throw(ctx, nullptr, SIZE_MAX / 2, 3), nullptr);
    EXPECT_THAT(error_of([&] { kx_calloc(ctx, SIZE_MAX / 2, 3); }), HasSubstr("x 3 bytes) failed (size_t overflow)"));
    EXPECT_EQ(allocator.requests(), requests);

    // Resizing to nothing frees the block and gives null, and that is not a failure.
    EXPECT_EQ(kx_resize_array(ctx, kx_malloc(ctx, 4), 0, 4), nullptr);
    allocator.limit_block_size(99);
    EXPECT_EQ(error_of([&] { kx_malloc(ctx, 100); }), "malloc of 100 bytes failed");
}

#if defined(__linux__)
/// The flags of the mapping that holds `address`, from the process's own map.
std::string mapping_flags(const void *address)
{
    std::ifstream maps{"/proc/self/smaps"};
    const auto wanted = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(maps, line);) {
        uintptr_t start = 0, end = 0;
        // A mapping begins with a line holding its address range in hexadecimal, and lines about
        // it follow. Those don't parse as two numbers: "AnonHugePages:" yields just the A. The end
        // address is exclusive.
        if (std::sscanf(line.c_str(), "%" SCNxPTR "-%" SCNxPTR, &start, &end) == 2)
            inside = start <= wanted && wanted < end;
        else if (inside && line.starts_with("VmFlags:"))
            return line;
    }
    return {};
}

TEST(ContextAllocation, LargeBlocksOfTheCLibraryAskForLargePages)
{
    if (!std::filesystem::exists("/sys/kernel/mm/transparent_hugepage/enabled"))
        GTEST_SKIP() << "this system has no large pages for ordinary memory";
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_DEFAULT);
    ASSERT_NE(ctx, nullptr);
    constexpr size_t size = size_t{8} << 20;
    auto *block = static_cast<unsigned char *>(kx_malloc(ctx, size));
    // The flag "hg" marks a mapping advised to use large pages. The middle is looked up because
    // the advice may cover just the whole large pages within the block.
    EXPECT_NE(mapping_flags(block + size / 2).find(" hg"), std::string::npos);
    block[0] = 1;
    block[size - 1] = 7;
    block = static_cast<unsigned char *>(kx_resize_array(ctx, block, 2 * size, 1));
    // The block now has 16 MiB, so its middle is at the old size.
    EXPECT_NE(mapping_flags(block + size).find(" hg"), std::string::npos);
    // Growing the block kept what it held.
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[size - 1], 7);
    kx_free(ctx, block);
    kx_drop_context(ctx);
}
#endif

TEST(DefaultDecodeHook, SnapsToTheBordersOfHugeImages)
{
    // The left and right edges lie 500 pixels from the borders and move out to 0 and 100000. The
    // top, 5000 away, and the bottom, in the middle, stay where they are.
    kx_irect area{500, 5000, 99'500, 50'000};
    kx_default_tune_image_decode(nullptr, 100'000, 100'000, 0, &area);

    EXPECT_THAT((std::array{area.x0, area.y0, area.x1, area.y1}), ElementsAre(0, 5000, 100'000, 50'000));
}

} // namespace
} // namespace kx::test

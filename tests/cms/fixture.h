// An engine context that finds leaks, keeps messages and fails allocations, and a writer of ICC bytes.
#pragma once

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <gmock/gmock.h>
#include <random>

#include "cms/transform/transform.h"
#include "profiles.h"

namespace kx::cms::test {

using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

using Transform = Owner<cmsTransformHandle>;
using Data = std::vector<uint8_t>;

inline auto is_near(const Values &expected, double tolerance)
{
    // Pointwise compares the lengths as well, so a result with a channel too many or too few
    // fails.
    return testing::Pointwise(testing::DoubleNear(tolerance), expected);
}

inline Data noise(size_t size)
{
    Data bytes(size);
    // The generator has its default seed, so every call gives the same bytes, and a longer run
    // begins with the shorter one.
    std::generate(bytes.begin(), bytes.end(), std::mt19937{});
    return bytes;
}

/// Doubles from 0 to 1 whatever the space.
inline PixelFormat unit_doubles(size_t channels)
{
    return {.channels = static_cast<uint32_t>(channels), .floating = true};
}

/// Big-endian bytes, put together without the engine.
struct Icc : Data {
    Icc &number(int size, std::initializer_list<uint32_t> values)
    {
        // The highest byte goes first: with size 2, 0x1234 is shifted by 8 and then by 0, giving
        // 12 34. Bits above the size are dropped.
        for (const uint32_t value : values)
            for (int shift = 8 * size - 8; shift >= 0; shift -= 8)
                push_back(static_cast<uint8_t>(value >> shift));
        return *this;
    }
    Icc &u8(std::initializer_list<uint32_t> values) { return number(1, values); }
    Icc &u16(std::initializer_list<uint32_t> values) { return number(2, values); }
    Icc &u32(std::initializer_list<uint32_t> values) { return number(4, values); }
    Icc &type(cmsSignature signature) { return u32({signature, 0}); }
    Icc &zeros(size_t count) { return add(Data(count)); }
    Icc &fixed(std::initializer_list<double> values)
    {
        // Signed 16.16 fixed point: 0.9642 becomes 63190, or 0xF6D6, and -1 wraps to 0xFFFF0000.
        for (const double value : values)
            u32({static_cast<uint32_t>(std::lround(value * 65536))});
        return *this;
    }
    Icc &floats(std::initializer_list<float> values)
    {
        for (const float value : values)
            u32({std::bit_cast<uint32_t>(value)});
        return *this;
    }
    Icc &add(const Data &bytes)
    {
        insert(end(), bytes.begin(), bytes.end());
        return *this;
    }
};

struct RawTag {
    cmsSignature name;
    Data bytes;
};

inline Data raw_profile(const std::vector<RawTag> &tags, cmsSignature device_class = "scnr"_sig,
                        cmsSpaceSignature space = "RGB "_sig, cmsSpaceSignature pcs = "Lab "_sig)
{
    const auto count = static_cast<uint32_t>(tags.size());
    Icc bytes, bodies;
    // Ten words make 40 bytes, the zeros fill up the 128 of an ICC header, and the count ends at
    // 132, where the table of 12-byte entries starts. The bodies gather apart, as they follow the
    // whole table.
    bytes.u32({0xFFFFFFFF, 0, 0x02100000, device_class, space, pcs, 0, 0, 0, "acsp"_sig}).zeros(88).u32({count});
    for (const RawTag &tag : tags) {
        // The bodies so far end where this tag begins: with two tags, the first lies at 132 + 24 =
        // 156. The size is given without the padding.
        bytes.u32({tag.name, static_cast<uint32_t>(132 + 12 * count + bodies.size()),
                   static_cast<uint32_t>(tag.bytes.size())});
        // The negation wraps around a multiple of 4, which leaves the padding up to the next one:
        // 3 bytes for a size of 5, none for 8.
        bodies.add(tag.bytes).zeros(-tag.bytes.size() % 4);
    }
    return bytes.add(bodies);
}

class EngineTest : public testing::Test {
protected:
    EngineTest() : ctx(new_context()) {}

    ~EngineTest() override
    {
        // Blocks of every context made by new_context() are counted together, so a test must have
        // destroyed its own contexts by now.
        cmsDestroyContext(ctx);
        EXPECT_EQ(live_blocks_, 0);
    }

    cmsEngineContext *new_context(const cmsPluginHeader *plugins = nullptr)
    {
        // The memory plug-in leads the chain, and the fixture goes in as user data, because the
        // callbacks find the counters through it, even during creation. The plug-in is a local, so
        // the engine must have taken what it needs from it on return.
        cmsMemoryPlugin memory{{.type = CMS_PLUGIN_MEMORY, .next = plugins}};
        memory.malloc_fn = [](cmsEngineContext *c, uint32_t size) { return of(c).reallocate(nullptr, size); };
        memory.realloc_fn = [](cmsEngineContext *c, void *block, uint32_t size) {
            return of(c).reallocate(block, size);
        };
        memory.free_fn = [](cmsEngineContext *c, void *block) {
            --of(c).live_blocks_;
            std::free(block);
        };
        cmsEngineContext *context = cmsCreateContext(&memory, this);
        if (context)
            cmsSetErrorLogger(
                context, [](cmsEngineContext *c, cmsErrorCode, const char *text) { of(c).messages_.push_back(text); });
        return context;
    }

    /// The messages since the last call.
    std::vector<std::string> messages() { return std::exchange(messages_, {}); }

    /// Runs an operation with its first allocation failing, then its second, and so on until none fails.
    void fail_each_allocation(const std::function<bool()> &operation)
    {
        // An operation with three allocations runs four times: rounds 0 to 2 each lose one, and
        // round 3 leaves the countdown at 0 with nothing failed, which ends the loop. The
        // operation must free what it makes, as it is repeated.
        for (long failing = 0;; ++failing) {
            until_failure_ = failing;
            const bool succeeded = operation();
            if (until_failure_.exchange(-1) >= 0) {
                EXPECT_TRUE(succeeded);
                return;
            }
        }
    }

    Transform link(const Profile &from, const PixelFormat &input, const Profile &to, const PixelFormat &output,
                   cmsIntent intent = CMS_INTENT_RELATIVE_COLORIMETRIC, cmsTransformFlags flags = 0)
    {
        return {ctx, cmsCreateTransform(ctx, from.get(), input.word(), to.get(), output.word(), intent, flags)};
    }

    /// One pixel of doubles.
    Values run(const Transform &transform, const Values &in)
    {
        Values out(transform->output.channels);
        cmsRunTransform(ctx, transform.get(), in.data(), out.data(), 1);
        return out;
    }

    /// Whole pixels of any format; samples that the transform does not write stay 0xEE.
    Data run_bytes(const Transform &transform, const Data &in)
    {
        const size_t pixels = in.size() / transform->input.pixel_size();
        Data out(pixels * transform->output.pixel_size(), 0xEE);
        cmsRunTransform(ctx, transform.get(), in.data(), out.data(), pixels);
        return out;
    }

    Values evaluate(const cmsPipelineRecord &pipeline, const Values &in)
    {
        const std::vector<float> floats(in.begin(), in.end());
        std::vector<float> out(pipeline.outputs());
        pipeline.evaluate(ctx, floats.data(), out.data());
        return {out.begin(), out.end()};
    }

    size_t largest_block() const { return largest_block_; }

private:
    static EngineTest &of(cmsEngineContext *context) { return *static_cast<EngineTest *>(cmsContextUserData(context)); }

    void *reallocate(void *block, size_t size)
    {
        // One request fails, as the countdown passes from 0 to -1; below zero nothing does. A
        // failed request leaves the old block and the other counters as they were.
        if (until_failure_-- == 0)
            return nullptr;
        live_blocks_ += block == nullptr;
        largest_block_ = std::max<size_t>(largest_block_, size);
        return std::realloc(block, size);
    }

    std::atomic<long> live_blocks_ = 0;
    std::atomic<long> until_failure_ = -1;
    std::atomic<size_t> largest_block_ = 0;
    std::vector<std::string> messages_;

protected:
    // Has to stay the last member: members are initialised in the order of their declaration, and
    // making the context already calls the allocator, which uses the counters above.
    cmsEngineContext *ctx;
};

} // namespace kx::cms::test

/*
 * Decodes small hand-built JBIG2 streams through the runtime's filter and compares the bytes or
 * the error text. Both tests go through read_filtered, which layers the filter on a memory stream.
 * The globals are loaded apart from the page, so that one set can serve several threads.
 */
#include "helpers/fixture.h"
#include "helpers/threads.h"
#include "jbig2/encoder.h"
#include "runtime/buffer.h"

namespace kx::test {
namespace {

using Jbig2FilterTest = ContextTest;

// The filter gets a reference of its own to the globals, so the caller's stays valid. The text is
// copied before the buffer that holds it is dropped.
std::string read_filtered(kx_context *ctx, const std::string &data, kx_jbig2_globals *globals)
{
    const Ref source{ctx, kx_open_memory(ctx, as_bytes(data).data(), data.size())};
    const Ref filter{ctx, kx_open_jbig2d(ctx, source.get(), kx_keep_jbig2_globals(ctx, globals))};
    return std::string{text_of(Ref{ctx, kx_read_all(ctx, filter.get(), 0)}.get())};
}

TEST_F(Jbig2FilterTest, ThreadsShareGlobalsThatOutliveTheContextThatLoadedThem)
{
    Encoder patterns, cells;
    patterns.generic(Picture::of(4, 1, [](int x, int) { return x != 1; }), 2, {{-4, 0}});
    cells.generic(Picture{1, 1}, 0, nominal_offsets);
    const std::string grid = be(1) + be(1) + be(0) + be(0) + be(0);
    const std::string page =
        page_segment(10, 2) + segment(2, 22, region_info(4, 1) + '\0' + grid + cells.finish(), "\1");
    const auto shared = buffer_of(segment(1, 16, "\4\4\1" + be(0) + patterns.finish()));

    fail_each_allocation([&] { read_filtered(ctx, page, own(kx_load_jbig2_globals(ctx, shared.get())).get()); });

    kx_context *loader = kx_clone_context(ctx);
    const auto globals = own(kx_load_jbig2_globals(loader, shared.get()));
    kx_drop_context(loader);
    std::vector<Thread> threads;
    for (int i = 0; i < 4; ++i) {
        // The capture clones the context on the main thread, before the new thread starts. The
        // pattern 1011 comes out inverted as 0100, hence 4F; the rest of the 10 by 2 page is ones.
        threads.emplace_back([&, clone = kx_clone_context(ctx)] {
            EXPECT_EQ(read_filtered(clone, page, globals.get()), "\x4F\xFF\xFF\xFF");
            kx_drop_context(clone);
        });
    }
}

TEST_F(Jbig2FilterTest, ReportsAStreamWithoutAPage)
{
    EXPECT_THAT(messages_of([&] { read_filtered(ctx, "", nullptr); }),
                HasSubstr("morvelin error: page has no image, cannot be completed (segment -1)\n"
                          "error: cannot decode jbig2 image"));
}

} // namespace
} // namespace kx::test

/*
 * Runs the body of a fuzz target in a context whose memory is capped and counted, and supplies the
 * steps that targets apply to what they open. with_context puts a Memory under the context and
 * absorbs errors that the body throws; once the context is dropped, the Memory aborts the program
 * if a byte is still out. So whatever a body makes must be released by the time it returns or
 * throws. tolerate does the same catching for a single step.
 */
#include "harness.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace kx::fuzz {
namespace {

size_t usable_size(void *block)
{
#ifdef _WIN32
    // _msize does not accept a null pointer, while malloc_usable_size answers 0 for one.
    return block ? _msize(block) : 0;
#else
    return malloc_usable_size(block);
#endif
}

constexpr size_t store_size = Memory::ceiling / 4;
constexpr size_t most_drained = 2 << 20;
constexpr float thumbnail_size = 96;

kx_matrix fit_thumbnail(kx_rect bounds)
{
    // The longer side becomes 96 pixels: a page of 612 by 792 is scaled by 96 / 792 to about 74 by
    // 96. The floor of 1 keeps an empty box from dividing by zero.
    const float scale = thumbnail_size / std::max({1.0f, bounds.x1 - bounds.x0, bounds.y1 - bounds.y0});
    return kx_scale(scale, scale);
}

} // namespace

void require(bool promise, const char *what)
{
    if (promise)
        return;
    std::printf("broken promise: %s\n", what);
    // abort need not flush stdout, so the message could be lost without this.
    std::fflush(stdout);
    std::abort();
}

Memory::~Memory()
{
    require(used_ == 0, "every block is freed");
}

void *Memory::resize(void *self, void *block, size_t size)
{
    size_t &used = static_cast<Memory *>(self)->used_;
    const size_t others = used - usable_size(block);
    if (size == 0) {
        std::free(block);
        used = others;
        return nullptr;
    }
    // Testing size alone first keeps the sum from wrapping. A refusal leaves the old block and the
    // count as they were, just as a failed realloc does.
    if (size > ceiling || others + size > ceiling)
        return nullptr;
    void *resized = std::realloc(block, size);
    if (resized)
        used = others + usable_size(resized);
    return resized;
}

void with_context(FunctionRef<void(kx_context *)> body)
{
    Memory memory;
    const kx_alloc_context allocator = {
        .user = &memory,
        .malloc = [](void *self, size_t size) { return Memory::resize(self, nullptr, size); },
        .realloc = Memory::resize,
        .free = [](void *self, void *block) { Memory::resize(self, block, 0); },
    };
    kx_context *ctx = kx_new_context(&allocator, nullptr, store_size);
    require(ctx, "a context can be made");
    tolerate(ctx, [&] { body(ctx); });
    kx_drop_context(ctx);
}

void tolerate(kx_context *ctx, FunctionRef<void()> step)
{
    if (const auto error = attempt(ctx, step))
        require(error.code() != KX_ERROR_NONE, "an error has a code");
}

int Choices::below(size_t count)
{
    // Peels one digit off the length, so count must not be 0. In draw, a length of 29 gives 2 of
    // 3, 1 of 2 and 0 of 4: CMYK, with alpha, at level 8.
    const size_t choice = rest_ % count;
    rest_ /= count;
    return static_cast<int>(choice);
}

Ref<kx_buffer> as_buffer(kx_context *ctx, Bytes input)
{
    return {ctx, kx_new_buffer_from_shared_data(ctx, input.data(), input.size())};
}

Ref<kx_stream> as_stream(kx_context *ctx, Bytes input)
{
    return {ctx, kx_open_memory(ctx, input.data(), input.size())};
}

void drain(kx_context *ctx, kx_stream *stream)
{
    std::array<unsigned char, 4096> block;
    for (size_t total = 0; total < most_drained; total += block.size()) {
        if (kx_read(ctx, stream, block.data(), block.size()) < block.size())
            break;
    }
}

void draw(kx_context *ctx, kx_display_list *list, Choices &choices)
{
    const std::array spaces{kx_device_rgb(ctx), kx_device_gray(ctx), kx_device_cmyk(ctx)};
    constexpr std::array<int, 4> levels{8, 0, KX_AA_CENTER_OF_PIXEL, KX_AA_ANY_PART_OF_PIXEL};
    kx_colorspace *space = spaces[choices.below(spaces.size())];
    const bool alpha = choices.flag();
    kx_set_aa_level(ctx, levels[choices.below(levels.size())]);

    const kx_matrix ctm = fit_thumbnail(kx_bound_display_list(ctx, list));
    kx_drop_pixmap(ctx, kx_new_pixmap_from_display_list(ctx, list, ctm, space, alpha));
}

void extract_text(kx_context *ctx, kx_display_list *list)
{
    const Ref text{ctx, kx_new_stext_page_from_display_list(ctx, list, nullptr)};
    std::array<kx_quad, 8> quads;
    kx_search_stext_page(ctx, text.get(), "e t", quads.data(), quads.size());

    const kx_rect box = text->mediabox;
    kx_free(ctx, kx_copy_selection(ctx, text.get(), {box.x0, box.y0}, {box.x1, box.y1}, false));

    const Ref printed{ctx, kx_new_buffer(ctx, 0)};
    // Declared after the buffer that it writes to, so it is released first.
    const Ref out{ctx, kx_new_output_with_buffer(ctx, printed.get())};
    kx_print_stext_page_as_html(ctx, out.get(), text.get());
    kx_close_output(ctx, out.get());
}

void view_page(kx_context *ctx, kx_page *page, Choices &choices)
{
    const Ref list{ctx, kx_new_display_list_from_page(ctx, page)};
    // Text is still extracted when drawing fails; an error from recording or extracting goes on to
    // the caller.
    tolerate(ctx, [&] { draw(ctx, list.get(), choices); });
    extract_text(ctx, list.get());
}

} // namespace kx::fuzz

/*
 * Times work on whole documents and pages: recording and replaying display lists, extracting and
 * searching text, writing PNG, and opening and drawing files that hold one very long stroke. Small
 * helpers build the input, mostly ahead of the timed loop, and a `Context` at the top of each
 * benchmark owns the library context that they all share. Each benchmark reports items, bytes or a
 * complexity fit, so that runs of different sizes can be compared.
 */
#include "document/refs.h"
#include "helpers/pdf_file.h"
#include "kelvo/convenience.h"
#include "kelvo/pdf/document.h"
#include "kelvo/raster_formats.h"
#include "kelvo/svg.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>

namespace {

constexpr kx_rect page_box{0, 0, 600, 800};

// Declared first in each benchmark and so destroyed last, after the references that still need the
// context to release what they hold. The conversion lets it be passed straight to the C functions.
struct Context {
    ~Context() { kx_drop_context(ctx); }
    operator kx_context *() const { return ctx; }

    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
};

kx::Ref<kx_display_list> record_squares(kx_context *ctx, int64_t count)
{
    kx::Ref list{ctx, kx_new_display_list(ctx, page_box)};
    const kx::Ref dev{ctx, kx_new_list_device(ctx, list.get())};
    const kx::Ref square{ctx, kx_new_path(ctx)};
    kx_rectto(ctx, square.get(), 0, 0, 5, 5);
    for (int64_t i = 0; i < count; ++i) {
        // The colour flips after every 16 squares: 0 to 15 are black, 16 to 31 red, and so on, so
        // most fills repeat the colour of the one before.
        const float color[] = {static_cast<float>(i / 16 % 2), 0, 0};
        // Squares move down the diagonal and wrap at each edge of the page box on their own:
        // number 700 lies at (100, 700). The places repeat after 2400 squares, the least common
        // multiple of 600 and 800, so 100,000 squares cover each place 41 or 42 times.
        const kx_matrix place = kx_translate(static_cast<float>(i % 600), static_cast<float>(i % 800));
        kx_fill_path(ctx, dev.get(), square.get(), 0, place, kx_device_rgb(ctx), color, 1, nullptr);
    }
    return list;
}

kx::Ref<kx_text> line_of(kx_context *ctx, const std::string &characters)
{
    const kx::Ref font{ctx, kx_new_base14_font(ctx, "Times-Roman")};
    kx::Ref text{ctx, kx_new_text(ctx)};
    kx_show_string(ctx, text.get(), font.get(), kx_scale(1, -1), characters.c_str(), 0, 0, KX_BIDI_LTR, KX_LANG_UNSET);
    return text;
}

kx::Ref<kx_stext_page> extract(kx_context *ctx, const kx_text *text)
{
    kx::Ref page{ctx, kx_new_stext_page(ctx, page_box)};
    const kx::Ref dev{ctx, kx_new_stext_device(ctx, page.get(), nullptr)};
    kx_ignore_text(ctx, dev.get(), text, kx_identity);
    kx_close_device(ctx, dev.get());
    return page;
}

// The list lives until the end of the statement, so each iteration times releasing it as well as
// recording it.
void record_list(benchmark::State &state)
{
    const Context ctx;
    for (auto _ : state)
        benchmark::DoNotOptimize(record_squares(ctx, state.range(0)).get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(record_list)->Arg(100'000);

void play_list(benchmark::State &state)
{
    const Context ctx;
    const auto list = record_squares(ctx, state.range(0));
    // The device holds a pointer to this rectangle, so it is declared before the device and
    // outlives it.
    kx_rect inked;
    const kx::Ref dev{ctx.ctx, kx_new_bbox_device(ctx, &inked)};
    for (auto _ : state)
        kx_run_display_list(ctx, list.get(), dev.get(), kx_identity, page_box, nullptr);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(play_list)->Arg(100'000);

void extract_text(benchmark::State &state)
{
    const Context ctx;
    const auto text = line_of(ctx, std::string(state.range(0), 'a'));
    for (auto _ : state)
        benchmark::DoNotOptimize(extract(ctx, text.get()).get());
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(extract_text)->Arg(10'000);

// The page holds nothing but spaces and the needle ends in an x, so there is never a hit and the
// search has to go through the whole run. Were the rest of the run scanned again from each space,
// 1,000 spaces would take about 500,000 steps and 10,000 about 50 million; the complexity fit
// tells that from linear growth.
void search_white_space(benchmark::State &state)
{
    const Context ctx;
    const auto page = extract(ctx, line_of(ctx, std::string(state.range(0), ' ')).get());
    kx_quad hit;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx_search_stext_page(ctx, page.get(), " x", &hit, 1));
    state.SetComplexityN(state.range(0));
}
BENCHMARK(search_white_space)->RangeMultiplier(10)->Range(1'000, 100'000)->Complexity();

void write_png(benchmark::State &state)
{
    const Context ctx;
    const kx::Ref pixmap{ctx.ctx, kx_new_pixmap(ctx, kx_device_rgb(ctx), 1200, 1600, nullptr, 1)};
    kx_clear_pixmap_with_value(ctx, pixmap.get(), 200);
    // Writing to the null device keeps the speed of a disk out of the result.
    const kx::Ref out{ctx.ctx, kx_new_output_with_path(ctx, "/dev/null", 0)};
    for (auto _ : state)
        kx_write_pixmap_as_png(ctx, out.get(), pixmap.get());
    // Counts the bytes of the samples that go in, not of the PNG that comes out, so the rate does
    // not depend on how well the picture compresses.
    state.SetBytesProcessed(state.iterations() * pixmap->h * pixmap->stride);
}
BENCHMARK(write_png);

/// A stroke of many short steps to and fro near the top left, drawn whole at 72 dpi: as SVG lines or arcs, or as
/// the same lines or the arcs' curves in a PDF content stream.
enum class Steps { svg_lines, pdf_lines, svg_arcs, pdf_curves };

constexpr bool is_svg(Steps steps)
{
    return steps == Steps::svg_lines || steps == Steps::svg_arcs;
}

/// The path data of the steps, or the content stream that strokes them.
std::string path_of(Steps steps, int64_t count)
{
    // The handles that make a cubic follow a quarter circle of radius 1.
    constexpr float quarter_circle_handle = 0.5523f;
    // PDF's y axis points up, so the matrix flips it over the 792 high page: y 10 lands at 782,
    // ten below the top, where the SVG path starts too.
    std::string data = is_svg(steps) ? "M 10 10" : "1 0 0 -1 0 792 cm 10 10 m\n";
    char step[160];
    // The SVG steps are relative, but PDF operators take absolute points, so the current x is
    // carried along. Steps of 0.5 are exact in a float, so it does not drift.
    float x = 10;
    for (int64_t i = 0; i < count; ++i) {
        // The direction turns after every 1000 steps, so x runs from 10 to 510 and back and stays
        // within the 612 wide page however many steps there are.
        const float dx = i / 1000 % 2 ? -0.5f : 0.5f;
        // Lines zigzag between y 10 and 10.5. SVG adds 0.5 on even steps and takes it away on odd
        // ones; PDF names the y that results.
        if (steps == Steps::svg_lines)
            std::snprintf(step, sizeof step, " l %g %g", dx, i % 2 ? -0.5 : 0.5);
        else if (steps == Steps::svg_arcs)
            std::snprintf(step, sizeof step, " a 0.25 0.25 0 0 1 %g 0", dx);
        else if (steps == Steps::pdf_lines)
            std::snprintf(step, sizeof step, "%g %g l\n", x + dx, i % 2 ? 10 : 10.5);
        else {
            // The two quarter turns of the arc above: a half circle of radius 0.25 from x to x + dx.
            const float middle = x + dx / 2, handle = quarter_circle_handle * 0.25f, side = dx > 0 ? handle : -handle;
            // For x 10 and dx 0.5, `middle` is 10.25 and `handle` 0.138: the first curve goes by
            // (10, 9.862) and (10.112, 9.75) to (10.25, 9.75), the second by (10.388, 9.75) and
            // (10.5, 9.862) to (10.5, 10). When the steps run left, `side` turns negative, which
            // keeps the handles between the two ends.
            std::snprintf(step, sizeof step, "%g %g %g 9.75 %g 9.75 c\n%g 9.75 %g %g %g 10 c\n", x, 10 - handle,
                          middle - side, middle, middle + side, x + dx, 10 - handle, x + dx);
        }
        data += step;
        x += dx;
    }
    return data;
}

std::string drawing_of(Steps steps, int64_t count)
{
    const std::string path = path_of(steps, count);
    if (is_svg(steps))
        return "<svg width='612' height='792'><path fill='none' stroke='black' d='" + path + "'/></svg>";
    kx::test::PdfBuilder file;
    file.media_box = "[0 0 612 792]";
    // The path data only builds the path; the S strokes it.
    file.add_page(path + "S\n");
    return file.build();
}

// The file is built once, but opened anew in each iteration, so the time covers parsing the path
// as well as stroking it.
void stroke_short_steps(benchmark::State &state, Steps steps)
{
    const Context ctx;
    const std::string file = drawing_of(steps, state.range(0));
    kx_register_document_handler(ctx, is_svg(steps) ? &svg_document_handler : &pdf_document_handler);
    for (auto _ : state) {
        // The stream is opened over the bytes of `file`, which stays alive and unchanged through
        // the whole loop.
        const kx::Ref stream{ctx.ctx,
                             kx_open_memory(ctx, reinterpret_cast<const unsigned char *>(file.data()), file.size())};
        const kx::Ref doc{ctx.ctx, kx_open_document_with_stream(
                                       ctx, is_svg(steps) ? "image/svg+xml" : "application/pdf", stream.get())};
        benchmark::DoNotOptimize(
            kx::Ref{ctx.ctx, kx_new_pixmap_from_page_number(ctx, doc.get(), 0, kx_identity, kx_device_rgb(ctx), 0)}
                .get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK_CAPTURE(stroke_short_steps, svg_lines, Steps::svg_lines)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stroke_short_steps, pdf_lines, Steps::pdf_lines)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stroke_short_steps, svg_arcs, Steps::svg_arcs)->Arg(200'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(stroke_short_steps, pdf_curves, Steps::pdf_curves)->Arg(200'000)->Unit(benchmark::kMillisecond);

} // namespace

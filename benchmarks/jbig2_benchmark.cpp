/*
 * Times the JBIG2 decoder on a synthetic A4 page at 300 dpi, once coded directly and once refined
 * from a shifted copy. The page is drawn and encoded before the loop; each iteration then makes a
 * context, feeds it the whole stream in one call and destroys it.
 */
#include "../tests/jbig2/encoder.h"
#include "jbig2/jbig2.h"
#include "support/hash.h"

#include <benchmark/benchmark.h>

namespace {

using namespace kx::test;

/// Lines of letter-sized cells, each with a few strokes of its own.
bool is_ink(int x, int y)
{
    // Lines repeat every 50 rows with ink in the first 30, cells every 22 columns with ink in the
    // first 18.
    const bool in_line = x > 200 && x < 2280 && y > 250 && y < 3250 && y % 50 < 30 && x % 22 < 18;
    // The hash is taken per block of 4 by 8 pixels, so strokes have some width, and inks about two
    // blocks in five.
    return in_line && kx::mix_bits(uint64_t(y / 50 * 4 + y % 50 / 8) << 16 | x / 4) % 5 < 2;
}

void decode_a4_page(benchmark::State &state)
{
    const Picture page = Picture::of(2480, 3508, is_ink);
    const std::string stream = page_segment(page.width, page.height) + generic_segment(1, page);
    for (auto _ : state) {
        Jbig2Context *context = jbig2_context_create(nullptr, JBIG2_EMBEDDED_STREAM, nullptr, nullptr, nullptr);
        if (jbig2_feed_data(context, kx::as_bytes(stream).data(), stream.size()) != 0)
            state.SkipWithError("decoding failed");
        jbig2_context_destroy(context);
    }
    state.counters["bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(decode_a4_page)->Unit(benchmark::kMillisecond);

/// The same page refined from a copy whose ink lies one pixel to the left.
void refine_a4_page(benchmark::State &state)
{
    const Picture page = Picture::of(2480, 3508, is_ink);
    const Picture reference = Picture::of(page.width, page.height, [](int x, int y) { return is_ink(x + 1, y); });
    Encoder encoder;
    encoder.refinement(page, reference);
    // The order matters: segment 1 puts the reference on the page, and segment 2 refines what it
    // finds there.
    const std::string stream =
        page_segment(page.width, page.height) + generic_segment(1, reference) +
        segment(2, 42, region_info(page.width, page.height, {}, 4) + '\0' + "\xFF\xFF\xFF\xFF" + encoder.finish());
    for (auto _ : state) {
        Jbig2Context *context = jbig2_context_create(nullptr, JBIG2_EMBEDDED_STREAM, nullptr, nullptr, nullptr);
        if (jbig2_feed_data(context, kx::as_bytes(stream).data(), stream.size()) != 0)
            state.SkipWithError("decoding failed");
        jbig2_context_destroy(context);
    }
}
BENCHMARK(refine_a4_page)->Unit(benchmark::kMillisecond);

} // namespace

#include "runtime/refs.h"

#include <benchmark/benchmark.h>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

/// Text like that of a content stream, and its compressed form.
struct Sample {
    std::string text;
    std::vector<uint8_t> packed;

    Sample()
    {
        std::mt19937 random{1};
        while (text.size() < 8 << 20)
            text += std::to_string(random() % 600) + " " + std::to_string(random() % 800) + " l\n";
        uLongf size = compressBound(text.size());
        packed.resize(size);
        compress(packed.data(), &size, reinterpret_cast<const Bytef *>(text.data()), text.size());
        packed.resize(size);
    }
};

const Sample &sample()
{
    static const Sample instance;
    return instance;
}

void inflate_with_zlib_alone(benchmark::State &state)
{
    std::vector<uint8_t> text(sample().text.size());
    for (auto _ : state) {
        uLongf size = text.size();
        uncompress(text.data(), &size, sample().packed.data(), sample().packed.size());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(inflate_with_zlib_alone)->Unit(benchmark::kMillisecond);

void read_flate_stream(benchmark::State &state, auto read_to_end)
{
    const auto &[text, packed] = sample();
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    for (auto _ : state) {
        const kx::Ref source{ctx, kx_open_memory(ctx, packed.data(), packed.size())};
        const kx::Ref stream{ctx, kx_open_flated(ctx, source.get(), MAX_WBITS)};
        read_to_end(ctx, stream.get());
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    kx_drop_context(ctx);
}

void read_flate_stream_in_blocks(benchmark::State &state)
{
    read_flate_stream(state, [](kx_context *ctx, kx_stream *stream) {
        uint8_t block[4096];
        while (kx_read(ctx, stream, block, sizeof block) != 0)
            benchmark::DoNotOptimize(block);
    });
}
BENCHMARK(read_flate_stream_in_blocks)->Unit(benchmark::kMillisecond);

void read_flate_stream_by_bytes(benchmark::State &state)
{
    read_flate_stream(state, [](kx_context *ctx, kx_stream *stream) {
        for (int byte; (byte = kx_stream_read_byte(ctx, stream)) != EOF;)
            benchmark::DoNotOptimize(byte);
    });
}
BENCHMARK(read_flate_stream_by_bytes)->Unit(benchmark::kMillisecond);

} // namespace

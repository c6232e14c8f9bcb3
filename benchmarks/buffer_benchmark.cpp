/*
 * Times growing a buffer, made anew with no initial capacity in every iteration, by a thousand to
 * a million short appends, and fits how the time grows with their number.
 */
#include "runtime/refs.h"

#include <benchmark/benchmark.h>

namespace {

void append_to_buffer(benchmark::State &state)
{
    kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_UNLIMITED);
    for (auto _ : state) {
        kx::Ref buffer{ctx, kx_new_buffer(ctx, 0)};
        for (int64_t i = 0; i < state.range(0); ++i)
            kx_append_string(ctx, buffer.get(), "0 0 m 10 10 l S\n");
    }
    state.SetComplexityN(state.range(0));
    kx_drop_context(ctx);
}
BENCHMARK(append_to_buffer)->RangeMultiplier(10)->Range(1'000, 1'000'000)->Complexity();

} // namespace

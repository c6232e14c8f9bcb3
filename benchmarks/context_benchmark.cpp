// The cost of a host's first and last call: making a context and dropping it again.

#include "kelvo/context.h"

#include <benchmark/benchmark.h>

namespace {

void create_and_drop_context(benchmark::State &state)
{
    for (auto _ : state) {
        kx_context *ctx = kx_new_context(nullptr, nullptr, KX_STORE_DEFAULT);
        benchmark::DoNotOptimize(ctx);
        kx_drop_context(ctx);
    }
}
BENCHMARK(create_and_drop_context)->Unit(benchmark::kMicrosecond);

} // namespace

#include "script/script.h"

#include <benchmark/benchmark.h>

namespace {

// Times the script `work` after `preparation` has run once. Both see the size as the global n.
void script(benchmark::State &timer, const char *preparation, const char *work)
{
    scr_state *state = scr_create(nullptr, nullptr, 0);
    scr_push_number(state, static_cast<double>(timer.range(0)));
    scr_set_global(state, "n");
    bool failed = scr_run_text(state, preparation);
    for (auto _ : timer)
        failed |= scr_run_text(state, work);
    if (failed)
        timer.SkipWithError("the script failed");
    scr_destroy(state);
}

void sizes(benchmark::internal::Benchmark *benchmark)
{
    benchmark->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
}

constexpr const char *shuffled = "for (var a = [], i = 0; i < n; i++) a[i] = i * 7919 % 100003";
constexpr const char *char_at_loop = "for (var i = 0, count = 0; i < s.length; i++) if (s.charAt(i) == 'a') count++";

BENCHMARK_CAPTURE(script, fill_array, "", shuffled)->Apply(sizes);
BENCHMARK_CAPTURE(script, sort_as_texts, shuffled, "a.slice().sort()")->Apply(sizes);
BENCHMARK_CAPTURE(script, sort_by_function, shuffled, "a.slice().sort(function (x, y) { return x - y })")->Apply(sizes);
BENCHMARK_CAPTURE(script, join_array, shuffled, "a.join()")->Apply(sizes);
BENCHMARK_CAPTURE(script, append_text, "", "for (var s = ''; s.length < n;) s += 'x'; s.charAt(0)")->Apply(sizes);
BENCHMARK_CAPTURE(script, char_at_ascii, "var s = Array(n / 2 + 1).join('ab')", char_at_loop)->Apply(sizes);
BENCHMARK_CAPTURE(script, char_at_accented, "var s = Array(n / 2 + 1).join('a\\u00e9')", char_at_loop)->Apply(sizes);
BENCHMARK_CAPTURE(script, call_methods,
                  "function P(x) { this.x = x } P.prototype.twice = function () { return 2 * this.x }",
                  "for (var i = 0; i < n; i++) new P(i).twice()")
    ->Apply(sizes);
BENCHMARK_CAPTURE(script, match_literal, "",
                  "for (var i = 0; i < n; i++) m = /^\\d{1,3}(,\\d{3})*$/.test('12,345,678')")
    ->Apply(sizes);

void create_state(benchmark::State &timer)
{
    for (auto _ : timer)
        scr_destroy(scr_create(nullptr, nullptr, 0));
}
BENCHMARK(create_state);

} // namespace

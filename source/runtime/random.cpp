/*
 * Steps a 48-bit linear congruential generator and takes each result from the top bits of its new
 * state. A state is three 16-bit words, lowest first, either the caller's array or the start of
 * the context's seed48. The multiplier and addend come from the context in both cases, so
 * kx_lcong48 also changes what callers with their own array get.
 */
#include "kelvo/random.h"

#include "runtime/context.h"

#include <algorithm>
#include <iterator>

namespace {

// Where the generator's numbers lie among the context's seven words.
constexpr int state_words = 3;
constexpr int multiplier_index = 3;
constexpr int addend_index = 6;

uint64_t load_48(const uint16_t *words)
{
    return words[0] | uint64_t{words[1]} << 16 | uint64_t{words[2]} << 32;
}

void store_48(uint16_t *words, uint64_t value)
{
    for (int i = 0; i < state_words; ++i)
        words[i] = static_cast<uint16_t>(value >> 16 * i);
}

uint64_t step(kx_context *ctx, uint16_t *x)
{
    // The product may wrap at 64 bits without harm, since store_48 keeps just the low 48.
    store_48(x, load_48(ctx->seed48 + multiplier_index) * load_48(x) + ctx->seed48[addend_index]);
    return load_48(x);
}

} // namespace

double kx_erand48(kx_context *ctx, uint16_t x[3])
{
    // A double holds 48 bits exactly, so the result is at least 0 and stays below 1.
    return static_cast<double>(step(ctx, x)) * 0x1p-48;
}

int32_t kx_nrand48(kx_context *ctx, uint16_t x[3])
{
    // 48 - 17 leaves 31 bits, so the result is never negative; kx_jrand48 keeps 32 and can be.
    return static_cast<int32_t>(step(ctx, x) >> 17);
}

int32_t kx_jrand48(kx_context *ctx, uint16_t x[3])
{
    return static_cast<int32_t>(step(ctx, x) >> 16);
}

double kx_drand48(kx_context *ctx)
{
    return kx_erand48(ctx, ctx->seed48);
}

int32_t kx_lrand48(kx_context *ctx)
{
    return kx_nrand48(ctx, ctx->seed48);
}

int32_t kx_mrand48(kx_context *ctx)
{
    return kx_jrand48(ctx, ctx->seed48);
}

void kx_srand48(kx_context *ctx, int32_t seed)
{
    constexpr uint64_t low_word = 0x330E;
    // Seed 1 gives the words 0x330E, 1, 0. A negative seed is sign-extended, and store_48 drops
    // what lies above bit 47.
    store_48(ctx->seed48, static_cast<uint64_t>(seed) << 16 | low_word);
}

uint16_t *kx_seed48(kx_context *ctx, const uint16_t x[3])
{
    static uint16_t previous[state_words];
    const kx::Lock lock{ctx, KX_LOCK_MEMORY};
    // x may be the array that an earlier call returned.
    const uint64_t state = load_48(x);
    std::copy_n(ctx->seed48, state_words, previous);
    store_48(ctx->seed48, state);
    return previous;
}

void kx_lcong48(kx_context *ctx, const uint16_t words[7])
{
    std::copy_n(words, std::size(ctx->seed48), ctx->seed48);
}

void kx_memrnd(kx_context *ctx, unsigned char *bytes, size_t n)
{
    std::generate_n(bytes, n, [&] { return static_cast<unsigned char>(kx_lrand48(ctx)); });
}

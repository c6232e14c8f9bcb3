// Typed allocation from the context's allocator.
#pragma once

#include "runtime/context.h"
#include "support/checked.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string_view>
#include <type_traits>

namespace kx {

[[noreturn]] void throw_size_overflow(kx_context *ctx);

/// Whether the context allocates with the C library, which is safe on any thread and so needs no lock.
bool allocates_with_c_library(const kx_context *ctx);

/// For engines that report running out of memory as they report any other failure: tells whether the context's
/// allocator refused a request while the watch lived.
class RefusalWatch {
public:
    explicit RefusalWatch(const kx_context *ctx) : ctx_{ctx}, start_{ctx->refusals} {}

    bool saw_refusal() const { return ctx_->refusals != start_; }
    /// The code to throw for the engine's failure.
    int error_code() const { return saw_refusal() ? KX_ERROR_MEMORY : KX_ERROR_GENERIC; }

private:
    const kx_context *ctx_;
    unsigned start_;
};

/// The product or sum of sizes that came from input. Throws KX_ERROR_MEMORY if it is negative or overflows.
size_t size_product(kx_context *ctx, std::integral auto... factors)
{
    if (const auto product = checked_mul(factors...))
        return *product;
    throw_size_overflow(ctx);
}

size_t size_sum(kx_context *ctx, std::integral auto... terms)
{
    if (const auto sum = checked_add(terms...))
        return *sum;
    throw_size_overflow(ctx);
}

/// A new record with every member zero or at its default. Undo with kx::destroy.
template <class T>
[[nodiscard]] T *make(kx_context *ctx)
{
    return new (kx_calloc(ctx, 1, sizeof(T))) T();
}

/// A new record made from `arguments`. Its constructor must not throw.
template <class T, class... Arguments>
[[nodiscard]] T *make(kx_context *ctx, Arguments &&...arguments)
{
    return new (kx_calloc(ctx, 1, sizeof(T))) T{std::forward<Arguments>(arguments)...};
}

/// The same without zeroing the memory first, for a record with a large buffer that it writes before reading: members
/// that its constructor leaves alone hold whatever the allocator left there. Aggregates are refused, since building
/// one from arguments zeroes the members that they do not cover.
template <class T, class... Arguments>
requires(!std::is_aggregate_v<T>) [[nodiscard]] T *make_for_overwrite(kx_context *ctx, Arguments &&...arguments)
{
    void *block = kx_malloc(ctx, sizeof(T));
    if constexpr (sizeof...(Arguments) == 0)
        return new (block) T; // T() would zero a record whose constructor is implicit.
    else
        return new (block) T(std::forward<Arguments>(arguments)...);
}

template <class T>
void destroy(kx_context *ctx, T *record)
{
    if (record)
        std::destroy_at(record);
    kx_free(ctx, record);
}

/// Arrays of plain values, to free with kx_free.
template <class T>
[[nodiscard]] T *allocate(kx_context *ctx, size_t count)
{
    return static_cast<T *>(kx_malloc_array(ctx, count, sizeof(T)));
}

template <class T>
[[nodiscard]] T *allocate_zeroed(kx_context *ctx, size_t count)
{
    return static_cast<T *>(kx_calloc(ctx, count, sizeof(T)));
}

/// `size` zeroed bytes that begin with a Base, for a record that extends it, as hosts do. Never fewer than a Base.
template <class Base>
[[nodiscard]] Base *new_record_of_size(kx_context *ctx, size_t size)
{
    return static_cast<Base *>(kx_calloc(ctx, 1, std::max(size, sizeof(Base))));
}

/// A block of `size` bytes for pixels, to give back with give_block: one of about that size that the context was given
/// back (grown a little where it falls short), or else a new one. Throws when memory runs out.
[[nodiscard]] void *take_block(kx_context *ctx, size_t size);

/// Gives back a block from take_block, or from kx_malloc, of at least `size` bytes. A large one is kept for the
/// context's next take_block of about its size, in place of the oldest one kept.
void give_block(kx_context *ctx, void *block, size_t size);

/// A block of at least `size` bytes for work that needs them only for a moment, such as data decoded whole and read
/// once, to give back with give_scratch_block; `size` becomes the size of the block. The context keeps one such block
/// and grows it in place where it can, so that work of many sizes reuses the same pages. Throws when memory runs out.
[[nodiscard]] void *take_scratch_block(kx_context *ctx, size_t &size);

/// Gives back a block from take_scratch_block of `size` bytes, to keep in place of a smaller one.
void give_scratch_block(kx_context *ctx, void *block, size_t size);

/// Frees the blocks that the context keeps. Answers whether there were any.
bool free_spare_blocks(kx_context *ctx);
/// The same, for a caller that holds KX_LOCK_MEMORY (or allocates with the C library).
bool free_spare_blocks_held(kx_context *ctx);

/// A NUL-terminated copy, to free with kx_free.
[[nodiscard]] char *copy_string(kx_context *ctx, std::string_view text);

struct Destroyer {
    kx_context *ctx = nullptr;

    template <class T>
    void operator()(T *record) const
    {
        destroy(ctx, record);
    }
};

/// The local owner of an uncounted record or block; `Owned<T[]>` for an array of plain values.
template <class T>
using Owned = std::unique_ptr<T, Destroyer>;

template <class T>
Owned<T> own(kx_context *ctx, T *block)
{
    return {block, Destroyer{ctx}};
}

template <class T, class... Arguments>
Owned<T> make_owned(kx_context *ctx, Arguments &&...arguments)
{
    return own(ctx, make<T>(ctx, std::forward<Arguments>(arguments)...));
}

} // namespace kx

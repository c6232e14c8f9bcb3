// What the decode filters have in common: a class that yields bytes, and the stream that owns it.
#pragma once

#include "kelvo/filter.h"
#include "runtime/io/stream.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

#include <array>

namespace kx {

/// The state of a filter's stream. It holds no context and has no destructor: `release` gives back what it holds.
class Filter : Pinned {
public:
    /// The part of construction that may throw. `release` runs even if it does.
    virtual void open(kx_context *) {}

    /// The next bytes, which must stay valid until the next call; none at the end. `max` is the reader's wish.
    virtual Bytes next(kx_context *ctx, size_t max) = 0;

    virtual void release(kx_context *) {}

    kx_stream *stream = nullptr; // The filter's own.
    kx_stream *chain = nullptr;  // Kept. Null for a filter with several sources.
};

/// A new stream that owns `filter`, even if this throws.
kx_stream *adopt_filter(kx_context *ctx, Filter *filter, kx_stream *chain);

/// A new stream over `chain` whose filter is made from `arguments`.
template <class T, class... Arguments>
kx_stream *open_filter(kx_context *ctx, kx_stream *chain, Arguments... arguments)
{
    static_assert(std::is_trivially_destructible_v<T>);
    return adopt_filter(ctx, make<T>(ctx, arguments...), chain);
}

/// Records that `stream` reads from `source`. Refilling and dropping recurse along a chain, so this throws if it would
/// become too long.
void stack_on(kx_context *ctx, kx_stream *stream, const kx_stream *source);

/// Reads into `target` from `filled` on and answers whether it is full. `filled` stays right if the read throws, so
/// that a filter can go on when more data has arrived.
bool read_until_full(kx_context *ctx, kx_stream *stream, MutableBytes target, size_t &filled);

/// Where a BufferedFilter puts its bytes.
class FilterOutput {
public:
    FilterOutput(MutableBytes buffer, size_t wanted) : buffer_{buffer}, wanted_{wanted} {}

    bool satisfied() const { return size_ >= wanted_; }
    Bytes bytes() const { return buffer_.first(size_); }
    void put(uint8_t byte) { buffer_[size_++] = byte; }

    /// The rest of the buffer, for a decoder that writes first and then calls `advance`.
    MutableBytes room() const { return buffer_.subspan(size_); }
    void advance(size_t count) { size_ += count; }

private:
    MutableBytes buffer_;
    size_t wanted_;
    size_t size_ = 0;
};

/// A filter that decodes a batch at a time. The bytes decoded before an error are delivered before it takes effect.
class BufferedFilter : public Filter {
public:
    Bytes next(kx_context *ctx, size_t max) final;

protected:
    /// While the output is not satisfied, it has room for at least this many bytes.
    static constexpr size_t largest_step = 4096;

    /// Decodes until `out` is satisfied or the data ends.
    virtual void decode(kx_context *ctx, FilterOutput &out) = 0;

    /// Set by `decode` at an end marker, so that nothing after it is read.
    bool finished_ = false;

private:
    static constexpr size_t batch_size = 28 << 10;

    bool failed_ = false;
    std::array<uint8_t, batch_size + largest_step> buffer_;
};

} // namespace kx

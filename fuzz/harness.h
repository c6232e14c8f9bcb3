// What the fuzz targets share: a host that is short of memory, and the things that hosts do with a page.
#pragma once

#include "document/refs.h"
#include "kelvo/kelvo.h"
#include "runtime/error.h"
#include "support/cursor.h"

namespace kx::fuzz {

/// Ends the program unless `promise` holds, which the fuzzer takes for a crash.
void require(bool promise, const char *what);

/// An allocator that refuses to have more than `ceiling` bytes out, and requires that all of them come back.
class Memory {
public:
    /// Low, because the time that an input can take grows with the memory that it can fill.
    static constexpr size_t ceiling = 32 << 20;

    Memory() = default;
    Memory(const Memory &) = delete;
    ~Memory();

    /// As realloc, for the Memory that `self` points to. A size of 0 frees the block.
    static void *resize(void *self, void *block, size_t size);

private:
    size_t used_ = 0;
};

/// Runs `body` with a new context that lives in a Memory. The body may throw.
void with_context(FunctionRef<void(kx_context *)> body);

/// Runs a step whose failure should not keep the input from the steps after it.
void tolerate(kx_context *ctx, FunctionRef<void()> step);

/// Choices for a target whose input is a whole file and has no room for them. They follow from the length, so most
/// mutations leave them as they are.
class Choices {
public:
    explicit Choices(Bytes input) : rest_{input.size()} {}

    /// A number from 0 to count - 1.
    int below(size_t count);
    bool flag() { return below(2); }

private:
    size_t rest_;
};

Ref<kx_buffer> as_buffer(kx_context *ctx, Bytes input);
Ref<kx_stream> as_stream(kx_context *ctx, Bytes input);

/// Reads a stream and forgets the data. It stops after a few megabytes, since filters may rightly expand without end.
void drain(kx_context *ctx, kx_stream *stream);

/// Draws a thumbnail, in a colour space and with an anti-aliasing level from `choices`.
void draw(kx_context *ctx, kx_display_list *list, Choices &choices);

/// Extracts, searches, selects and prints the text.
void extract_text(kx_context *ctx, kx_display_list *list);

/// Records a page, draws it and extracts its text.
void view_page(kx_context *ctx, kx_page *page, Choices &choices);

} // namespace kx::fuzz

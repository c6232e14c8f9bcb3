/*
 * Joins filters to the streams that own them and runs the batch decoders. A read on a filter's
 * stream enters through next_in_filter, which passes on what the filter's next yields, and a
 * filter over another stream pulls its input from chain in turn. BufferedFilter::next keeps an
 * error back while there are decoded bytes to deliver first.
 */
#include "runtime/filters/filter.h"

#include "runtime/error.h"

namespace kx {
namespace {

constexpr int max_chain_depth = 256;

int next_in_filter(kx_context *ctx, kx_stream *stream, size_t max)
{
    return deliver(stream, static_cast<Filter *>(stream->state)->next(ctx, max));
}

void drop_filter(kx_context *ctx, void *state)
{
    auto *filter = static_cast<Filter *>(state);
    filter->release(ctx);
    kx_drop_stream(ctx, filter->chain);
    kx_free(ctx, filter);
}

} // namespace

kx_stream *adopt_filter(kx_context *ctx, Filter *filter, kx_stream *chain)
{
    filter->chain = kx_keep_stream(ctx, chain);
    Ref stream{ctx, kx_new_stream(ctx, filter, next_in_filter, drop_filter)};
    filter->stream = stream.get();
    if (chain)
        stack_on(ctx, stream.get(), chain);
    // Runs once the Ref owns the stream, so a throw here still ends in drop_filter.
    filter->open(ctx);
    return stream.release();
}

void stack_on(kx_context *ctx, kx_stream *stream, const kx_stream *source)
{
    // A source of depth 255 gives a stream of depth 256, the deepest allowed.
    if (source->depth >= max_chain_depth)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many chained filters");
    // With several sources, the deepest one counts.
    stream->depth = std::max(stream->depth, source->depth + 1);
}

bool read_until_full(kx_context *ctx, kx_stream *stream, MutableBytes target, size_t &filled)
{
    while (filled < target.size()) {
        const Bytes bytes = take_bytes(ctx, stream, target.size() - filled);
        if (bytes.empty())
            return false;
        std::memcpy(target.data() + filled, bytes.data(), bytes.size());
        filled += bytes.size();
    }
    return true;
}

Bytes BufferedFilter::next(kx_context *ctx, size_t max)
{
    if (failed_)
        note_read_error(ctx, stream);
    if (failed_ || finished_)
        return {};

    // Whoever asks for one byte will ask again. Whoever asks for more may mean to stop there, as at the end of an
    // inline image whose end marker is missing.
    FilterOutput out{buffer_, max == 1 ? batch_size : std::min(max, batch_size)};
    if (const auto error = attempt(ctx, [&] { decode(ctx, out); })) {
        if (out.bytes().empty() || error.concerns_host())
            error.rethrow();
        // After KX_ERROR_NOT_YET the flag stays false, so the next call decodes again.
        failed_ = error.code() != KX_ERROR_NOT_YET;
    }
    return out.bytes();
}

} // namespace kx

// RunLengthDecode (ISO 32000-1, 7.4.5), which also reads TIFF's PackBits.
#include "runtime/filters/filter.h"

namespace {

constexpr int end_marker = 128;

class RunLengthFilter final : public kx::BufferedFilter {
    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        // A run may outlast one call: `left_` and `repeating_` carry it over, and a new code is
        // read only when nothing is left.
        while (!out.satisfied() && (left_ != 0 || start_run(ctx))) {
            // A repeat takes its single byte and is written out whole, while a literal may arrive
            // in several pieces.
            const kx::Bytes source = kx::take_bytes(ctx, chain, repeating_ ? 1 : left_);
            if (source.empty())
                kx_throw(ctx, KX_ERROR_GENERIC, "premature end of data in run length decode");
            const size_t count = repeating_ ? left_ : source.size();
            if (repeating_)
                std::memset(out.room().data(), source[0], count);
            else
                std::memcpy(out.room().data(), source.data(), count);
            out.advance(count);
            left_ -= count;
        }
    }

    bool start_run(kx_context *ctx)
    {
        const int length = kx_stream_read_byte(ctx, chain);
        // Data that ends where a code is due counts as a normal end, unlike data that ends inside
        // a run.
        finished_ = length == EOF || length == end_marker;
        if (finished_)
            return false;
        repeating_ = length > end_marker;
        // Code 254 repeats the next byte 3 times; code 2 copies the next 3 bytes.
        left_ = repeating_ ? 257 - length : length + 1;
        return true;
    }

    size_t left_ = 0;
    bool repeating_ = false;
};

} // namespace

kx_stream *kx_open_rld(kx_context *ctx, kx_stream *chain)
{
    return kx::open_filter<RunLengthFilter>(ctx, chain);
}

#include "runtime/buffer.h"
#include "runtime/filters/filter.h"

namespace {

class Leecher final : public kx::Filter {
public:
    explicit Leecher(kx_buffer *given) : given_{given} {}

    void open(kx_context *ctx) override { copy_ = kx_keep_buffer(ctx, given_); }
    void release(kx_context *ctx) override { kx_drop_buffer(ctx, copy_); }

    // Takes no more than is asked for: what follows an inline image's data is not part of it.
    kx::Bytes next(kx_context *ctx, size_t max) override
    {
        const size_t count = std::min(kx_stream_available(ctx, chain, max), max);
        if (count == 0)
            return {};
        const kx::MutableBytes added = kx::extend(ctx, copy_, count);
        kx_read(ctx, chain, added.data(), count);
        return added;
    }

private:
    kx_buffer *given_;
    kx_buffer *copy_ = nullptr;
};

} // namespace

kx_stream *kx_open_leecher(kx_context *ctx, kx_stream *chain, kx_buffer *buffer)
{
    return kx::open_filter<Leecher>(ctx, chain, buffer);
}

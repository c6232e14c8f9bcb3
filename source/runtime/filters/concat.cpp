/*
 * Joins several streams into one that reads them in the order they were pushed. The sources come
 * after opening and belong to the filter from then on. Reading lends out the current source's own
 * window instead of copying it, and drops each source once it runs dry; release drops the rest.
 */
#include "runtime/filters/filter.h"
#include "runtime/vector.h"

namespace {

constexpr uint8_t space[] = {' '};

class ConcatFilter final : public kx::Filter {
public:
    ConcatFilter(size_t max_count, bool pad) : max_count_{max_count}, pad_{pad} {}

    void open(kx_context *ctx) override { sources_.reserve(ctx, max_count_); }

    void release(kx_context *ctx) override
    {
        for (kx_stream *source : sources_)
            kx_drop_stream(ctx, source);
        sources_.release(ctx);
    }

    void push(kx_context *ctx, kx::Ref<kx_stream> source)
    {
        if (sources_.size() == max_count_)
            kx_throw(ctx, KX_ERROR_GENERIC, "Concat filter size exceeded");
        kx::stack_on(ctx, stream, source.get());
        // open reserved max_count_ places and the check above keeps within them, so the array need
        // not grow once the reference is let go.
        sources_.push(ctx, source.release());
    }

    kx::Bytes next(kx_context *ctx, size_t max) override
    {
        while (current_ < sources_.size()) {
            kx_stream *source = sources_[current_];
            // The bytes lent by the last call count as read only now, since the reader was still
            // using them until this call.
            if (std::exchange(lent_window_, false))
                source->rp = source->wp;
            if (const kx::Bytes bytes = kx::available_bytes(ctx, source, max); !bytes.empty()) {
                lent_window_ = true;
                return bytes;
            }
            // A source cut short by an error costs only its own rest: the sources after it still follow.
            if (source->error)
                stream->error = 1;
            kx_drop_stream(ctx, std::exchange(sources_[current_++], nullptr));
            // The space follows the last source too: q and Q come out as q, space, Q, space.
            if (pad_)
                return space;
        }
        return {};
    }

private:
    kx::Array<kx_stream *> sources_; // Null once used up.
    size_t max_count_;
    size_t current_ = 0;
    bool pad_;
    bool lent_window_ = false; // Our window is the current source's.
};

} // namespace

kx_stream *kx_open_concat(kx_context *ctx, int max_count, int pad)
{
    return kx::open_filter<ConcatFilter>(ctx, nullptr, kx::saturate<size_t>(max_count), pad != 0);
}

void kx_concat_push_drop(kx_context *ctx, kx_stream *concat, kx_stream *source)
{
    // The state is taken as a kx::Filter pointer first, then as the class itself, so `concat` must
    // come from kx_open_concat.
    static_cast<ConcatFilter *>(static_cast<kx::Filter *>(concat->state))->push(ctx, {ctx, source});
}

// The JBIG2Decode filter: decodes the whole page at the first read, then delivers it with 0 for black.

#include "jbig2/jbig2.h"

#include "runtime/filters/filter.h"
#include "runtime/filters/jbig2.h"
#include "runtime/memory.h"
#include "support/function_ref.h"

namespace {

/// Lends a library context to the decoder. Whoever calls the decoder puts their own context here first.
struct DecoderHost : Jbig2MemoryHooks {
    kx_context *ctx = nullptr;

    DecoderHost()
    {
        // The hooks get only the base pointer, and context_of casts it back to reach ctx, so each
        // call uses the context set last.
        alloc = [](const Jbig2MemoryHooks *self, size_t size) { return kx_malloc_no_throw(context_of(self), size); };
        free = [](const Jbig2MemoryHooks *self, void *block) { kx_free(context_of(self), block); };
        stop_requested = [](const Jbig2MemoryHooks *self) { return kx::abort_requested(context_of(self)); };
    }

    /// The decoder goes on after a refusal or an abort with what it has, which would be a wrong picture.
    void decode(kx_context *caller, kx::FunctionRef<void()> calls)
    {
        ctx = caller;
        // Must exist before the calls run, since it is asked afterwards whether any allocation was
        // refused meanwhile.
        const kx::RefusalWatch refusals{ctx};
        calls();
        if (refusals.saw_refusal())
            kx_throw(ctx, KX_ERROR_MEMORY, "out of memory while decoding jbig2 image");
        if (kx::abort_requested(ctx))
            kx_throw(ctx, KX_ERROR_ABORT, "jbig2 decoding stopped");
    }

    Jbig2Context *create_decoder(kx_context *caller, const Jbig2GlobalsContext *globals)
    {
        ctx = caller;
        // The first this serves as the memory hooks, the second comes back as self in
        // forward_message. The decoder keeps using this address, so the host must stay in place as
        // long as the decoder lives.
        Jbig2Context *decoder =
            jbig2_context_create(this, JBIG2_EMBEDDED_STREAM, globals, forward_message, this, JBIG2_MSG_WARNING);
        if (!decoder)
            kx_throw(ctx, KX_ERROR_MEMORY, "cannot create jbig2 decoder");
        return decoder;
    }

private:
    static kx_context *context_of(const Jbig2MemoryHooks *self) { return static_cast<const DecoderHost *>(self)->ctx; }

    static void forward_message(void *self, const char *text, Jbig2MessageLevel level, int32_t segment)
    {
        kx_warn(static_cast<DecoderHost *>(self)->ctx, "morvelin %s: %s (segment %d)",
                level == JBIG2_MSG_FATAL ? "error" : "warning", text, segment);
    }
};

} // namespace

struct kx_jbig2_globals : kx_storable {
    DecoderHost host;
    Jbig2GlobalsContext *segments;
};

void kx_drop_jbig2_globals_imp(kx_context *ctx, kx_storable *storable)
{
    auto *globals = static_cast<kx_jbig2_globals *>(storable);
    // Destroying the segments frees memory through the host's hooks, and loading left ctx null.
    // The host lies inside globals, so globals itself goes last.
    globals->host.ctx = ctx;
    jbig2_globals_destroy(globals->segments);
    kx::destroy(ctx, globals);
}

namespace {

class Jbig2Filter final : public kx::Filter {
public:
    // The defaults are the largest values, for callers that have no size to clip to.
    struct Clip {
        uint32_t width = UINT32_MAX, height = UINT32_MAX;
    };

    // The globals are only noted here. The filter's own reference is taken in open, so release
    // drops globals_ and never offered_globals_.
    Jbig2Filter(kx_jbig2_globals *globals, Clip clip) : offered_globals_{globals}, clip_{clip} {}

    void open(kx_context *ctx) override
    {
        globals_ = kx_keep_jbig2_globals(ctx, offered_globals_);
        decoder_ = host_.create_decoder(ctx, globals_ ? globals_->segments : nullptr);
        jbig2_clip_pages(decoder_, clip_.width, clip_.height);
    }

    void release(kx_context *ctx) override
    {
        // May follow an open that threw, or come with another context than the last read. The page
        // goes back while its decoder still exists, and the globals are dropped last because the
        // decoder was created over their segments.
        host_.ctx = ctx;
        jbig2_hand_back_page(decoder_, page_);
        jbig2_context_destroy(decoder_);
        kx_drop_jbig2_globals(ctx, globals_);
    }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        // A null page_ means that nothing is decoded yet.
        if (!page_)
            decode_page(ctx);
        // Once the bitmap's bytes are out, the tail follows: a run of one colour that is counted,
        // not stored. A tail of 10000 bytes leaves as 4096, 4096 and 1808.
        if (undelivered_.empty() && tail_.bytes > 0) {
            const size_t count = std::min<uint64_t>(tail_.bytes, inverted_.size());
            tail_.bytes -= count;
            std::fill_n(inverted_.begin(), count, tail_.black ? 0 : 0xFF);
            return {inverted_.data(), count};
        }
        // With bitmap and tail both used up, this batch is empty, which tells the reader that the
        // data has ended.
        const kx::Bytes batch = undelivered_.first(std::min(undelivered_.size(), inverted_.size()));
        undelivered_ = undelivered_.subspan(batch.size());
        // The decoder has 1 for black, so 0x80, one black pixel and seven white, goes out as 0x7F.
        // The result goes to inverted_ as the page is const, and stays valid until the next call.
        std::ranges::transform(batch, inverted_.begin(), [](uint8_t byte) { return static_cast<uint8_t>(~byte); });
        return {inverted_.data(), batch.size()};
    }

private:
    void decode_page(kx_context *ctx)
    {
        host_.ctx = ctx;
        // Reads from chain happen outside host_.decode, so their errors pass straight to the
        // reader. As page_ is then still null, a later call goes on feeding from where the chain
        // stands.
        for (kx::Bytes piece; !(piece = kx::take_bytes(ctx, chain, SIZE_MAX)).empty();)
            host_.decode(ctx, [&] { jbig2_feed_data(decoder_, piece.data(), piece.size()); });
        host_.decode(ctx, [&] {
            jbig2_finish_page(decoder_);
            page_ = jbig2_take_page(decoder_);
        });
        if (!page_)
            kx_throw(ctx, KX_ERROR_GENERIC, "cannot decode jbig2 image");
        // A view into the page, not a copy, so page_ is held until release.
        undelivered_ = jbig2_bitmap_bytes(page_);
        tail_ = jbig2_page_tail(decoder_, page_);
    }

    DecoderHost host_;
    kx_jbig2_globals *offered_globals_;
    Clip clip_;
    kx_jbig2_globals *globals_ = nullptr;
    Jbig2Context *decoder_ = nullptr;
    const Jbig2Bitmap *page_ = nullptr;
    kx::Bytes undelivered_;
    Jbig2PageTail tail_{};
    std::array<uint8_t, 4096> inverted_;
};

} // namespace

kx_jbig2_globals *kx_load_jbig2_globals(kx_context *ctx, kx_buffer *buffer)
{
    kx::Ref globals{ctx, kx::make<kx_jbig2_globals>(ctx, kx_storable{1, kx_drop_jbig2_globals_imp})};
    Jbig2Context *decoder = globals->host.create_decoder(ctx, nullptr);
    // Set before the feeding, which may throw: the Ref then drops globals, and the drop function
    // finds the segments to destroy.
    globals->segments = jbig2_globals_from_context(decoder);
    if (buffer)
        globals->host.decode(ctx, [&] { jbig2_feed_data(decoder, buffer->data, buffer->len); });
    // The globals can outlive this call and be dropped with another context, so the caller's is
    // not kept.
    globals->host.ctx = nullptr;
    return globals.release();
}

kx_jbig2_globals *kx_keep_jbig2_globals(kx_context *ctx, kx_jbig2_globals *globals)
{
    return kx::keep_counted(ctx, globals);
}

void kx_drop_jbig2_globals(kx_context *ctx, kx_jbig2_globals *globals)
{
    kx_drop_storable(ctx, globals);
}

kx_stream *kx_open_jbig2d(kx_context *ctx, kx_stream *chain, kx_jbig2_globals *globals)
{
    // Takes over the caller's reference and drops it on return or throw. The filter has taken its
    // own by then if it opened.
    const kx::Ref callers_reference{ctx, globals};
    return kx::open_filter<Jbig2Filter>(ctx, chain, globals, Jbig2Filter::Clip{});
}

kx_stream *kx::open_jbig2_image(kx_context *ctx, kx_stream *chain, kx_jbig2_globals *globals, int width, int height)
{
    const kx::Ref callers_reference{ctx, globals};
    // A negative width or height becomes 0 before the conversion to unsigned, where -1 would
    // otherwise turn into a huge limit.
    const Jbig2Filter::Clip clip{kx::saturate<uint32_t>(std::max(width, 0)),
                                 kx::saturate<uint32_t>(std::max(height, 0))};
    return kx::open_filter<Jbig2Filter>(ctx, chain, globals, clip);
}

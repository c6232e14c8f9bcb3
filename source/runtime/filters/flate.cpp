// FlateDecode, over zlib.
#include "runtime/filters/filter.h"
#include "runtime/zlib_stream.h"

namespace {

class FlateFilter final : public kx::BufferedFilter {
public:
    explicit FlateFilter(int window_bits) : window_bits_{window_bits} {}

    void open(kx_context *ctx) override
    {
        if (const int status = inflateInit2(zlib_.use(ctx), window_bits_); status != Z_OK)
            kx_throw(ctx, kx::zlib_error_code(status), "zlib error: inflateInit2 failed");
    }

    void release(kx_context *ctx) override
    {
        if (!zlib_.state)
            return;
        if (const int status = inflateEnd(zlib_.use(ctx)); status != Z_OK)
            kx_warn(ctx, "zlib error: inflateEnd: %s", zlib_.message(status));
    }

private:
    // The data marks its own end, so the whole buffer is filled however little the reader wants.
    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        zlib_.use(ctx);
        while (!out.room().empty() && !finished_) {
            kx::Bytes input = kx::available_bytes(ctx, chain, 1);
            kx::MutableBytes room = out.room();
            const int status = zlib_.step(inflate, input, room, Z_SYNC_FLUSH);
            chain->rp = input.data();
            out.advance(out.room().size() - room.size());
            if (status != Z_OK)
                stop(ctx, status, !input.empty());
        }
    }

    /// Many files have a wrong checksum or lack their last bytes, and are fine otherwise.
    void stop(kx_context *ctx, int status, bool has_input)
    {
        const char *message = zlib_.message(status);
        if (status == Z_BUF_ERROR) {
            kx_warn(ctx, "premature end of data in flate filter");
        } else if (status == Z_DATA_ERROR && (!has_input || std::string_view{message} == "incorrect data check")) {
            kx_warn(ctx, "ignoring zlib error: %s", message);
            chain->rp = chain->wp;
        } else if (status != Z_STREAM_END) {
            kx_throw(ctx, kx::zlib_error_code(status), "zlib error: %s", message);
        }
        finished_ = true;
    }

    kx::ZlibStream zlib_;
    int window_bits_;
};

} // namespace

kx_stream *kx_open_flated(kx_context *ctx, kx_stream *chain, int window_bits)
{
    // Streams are many and often short, so the batch buffer is not cleared first; only what inflate wrote is read.
    static_assert(std::is_trivially_destructible_v<FlateFilter>);
    return kx::adopt_filter(ctx, kx::make_for_overwrite<FlateFilter>(ctx, window_bits), chain);
}

// FlateDecode, over zlib, and over libdeflate for data that is all in memory.
#include "runtime/filters/flate.h"

#include "runtime/filters/filter.h"
#include "runtime/zlib_stream.h"
#include "support/adler32.h"
#include "support/bytes.h"

#if KELVO_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

namespace {

class FlateFilter final : public kx::BufferedFilter {
public:
    explicit FlateFilter(int window_bits) : window_bits_{window_bits} {}

    void open(kx_context *ctx) override
    {
        if (const int status = inflateInit2(zlib_.use(ctx), window_bits_); status != Z_OK)
            kx_throw(ctx, kx::zlib_error_code(status), "zlib error: inflateInit2 failed");
#if ZLIB_VERNUM >= 0x1290
        // zlib's own checksum takes bytes one at a time; the one here takes sixteen and says the same.
        if (checks_itself() && inflateValidate(&zlib_, 0) != Z_OK)
            kx_throw(ctx, KX_ERROR_GENERIC, "zlib error: inflateValidate failed");
#endif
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
            const kx::Bytes given = input;
            int status = zlib_.step(inflate, input, room, Z_SYNC_FLUSH);
            chain->rp = input.data();
            const size_t made = out.room().size() - room.size();
            if (checks_itself()) {
                keep_last_read(given.first(given.size() - input.size()));
                adler_ = kx::update_adler32(adler_, out.room().first(made));
            }
            out.advance(made);
            const char *message = zlib_.message(status);
            if (status == Z_STREAM_END && checks_itself() && !checksum_matches()) {
                status = Z_DATA_ERROR;
                message = "incorrect data check";
            }
            if (status != Z_OK)
                stop(ctx, status, message, !input.empty());
        }
    }

    /// Whether the stream has zlib's header and checksum, rather than none or those of gzip.
    bool checks_itself() const
    {
#if ZLIB_VERNUM >= 0x1290
        return window_bits_ >= 0 && window_bits_ <= MAX_WBITS;
#else
        return false; // Such a zlib always checks.
#endif
    }

    /// The stream ends with the checksum, the last four bytes that inflate took.
    void keep_last_read(kx::Bytes read)
    {
        for (const uint8_t byte : read.last(std::min(read.size(), last_read_.size())))
            last_read_ = {last_read_[1], last_read_[2], last_read_[3], byte};
    }

    bool checksum_matches() const
    {
        return kx::load_be<uint32_t>(last_read_.data()) == adler_;
    }

    /// Many files have a wrong checksum or lack their last bytes, and are fine otherwise.
    void stop(kx_context *ctx, int status, const char *message, bool has_input)
    {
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
    uint32_t adler_ = kx::adler32_start;
    std::array<uint8_t, 4> last_read_{};
};

#if KELVO_HAVE_LIBDEFLATE
/// The whole of some zlib data, inflated as the stream opens. Its block is the context's scratch block, since each
/// image wants one about as large as its samples, read once: images of all sizes then reuse the same pages.
class WholeFlateFilter final : public kx::Filter {
public:
    WholeFlateFilter(kx::Bytes data, size_t most) : data_{data}, most_{most} {}

    bool inflated() const { return inflated_; }

    /// The decompressor is a record of fixed size from libdeflate's own allocator, as this version takes no other.
    void open(kx_context *ctx) override
    {
        room_ = most_;
        block_ = static_cast<uint8_t *>(kx::take_scratch_block(ctx, room_));
        libdeflate_decompressor *decompressor = libdeflate_alloc_decompressor();
        if (!decompressor)
            kx_throw(ctx, KX_ERROR_MEMORY, "libdeflate: cannot make a decompressor");
        inflated_ = libdeflate_zlib_decompress(decompressor, data_.data(), data_.size(), block_, most_, &size_) ==
                    LIBDEFLATE_SUCCESS;
        libdeflate_free_decompressor(decompressor);
        data_ = {};
    }

    kx::Bytes next(kx_context *, size_t) override
    {
        const kx::Bytes rest{block_ + read_, inflated_ ? size_ - read_ : 0};
        read_ = size_;
        return rest;
    }

    void release(kx_context *ctx) override { kx::give_scratch_block(ctx, block_, room_); }

private:
    kx::Bytes data_;
    size_t most_;
    size_t room_ = 0; ///< The size of the block, at least most_.
    uint8_t *block_ = nullptr;
    size_t size_ = 0;
    size_t read_ = 0;
    bool inflated_ = false;
};
#endif

} // namespace

kx_stream *kx_open_flated(kx_context *ctx, kx_stream *chain, int window_bits)
{
    // Streams are many and often short, so the batch buffer is not cleared first; only what inflate wrote is read.
    static_assert(std::is_trivially_destructible_v<FlateFilter>);
    return kx::adopt_filter(ctx, kx::make_for_overwrite<FlateFilter>(ctx, window_bits), chain);
}

kx_stream *kx::open_inflated_whole([[maybe_unused]] kx_context *ctx, [[maybe_unused]] Bytes data,
                                   [[maybe_unused]] size_t most)
{
#if KELVO_HAVE_LIBDEFLATE
    // One call cannot be stopped halfway, and its output is held whole where the stream would pass it on row by row,
    // so larger images go through the stream.
    constexpr size_t most_at_once = size_t{64} << 20;
    most = std::min(most, most_inflated_from(data.size()));
    if (data.empty() || most == 0 || most > most_at_once)
        return nullptr;
    static_assert(std::is_trivially_destructible_v<WholeFlateFilter>);
    Ref stream{ctx, adopt_filter(ctx, make<WholeFlateFilter>(ctx, data, most), nullptr)};
    const auto &filter = static_cast<const WholeFlateFilter &>(*static_cast<Filter *>(stream->state));
    return filter.inflated() ? stream.release() : nullptr;
#else
    return nullptr;
#endif
}

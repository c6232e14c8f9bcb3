// Outputs that encode what they are given and write it to another output.
#include "kelvo/crypt.h"
#include "runtime/io/output.h"
#include "runtime/memory.h"
#include "runtime/refs.h"
#include "runtime/zlib_stream.h"
#include "support/ascii.h"
#include "support/packbits.h"

#include <algorithm>
#include <array>

namespace {

/// Makes an output whose slots call the encoder's `write` and, where it has them, `close` and `release`.
template <class Encoder, class... Arguments>
kx::Ref<kx_output> new_encoder(kx_context *ctx, Arguments... arguments)
{
    // Captures nothing, so that it converts to the plain function pointer a slot holds; the
    // encoder comes back out of `state`.
    const auto write = [](kx_context *ctx, void *state, const void *data, size_t n) {
        static_cast<Encoder *>(state)->write(ctx, kx::as_bytes(data, n));
    };
    // Takes ownership of the encoder before `release` runs, so the object itself goes when the
    // lambda ends.
    const auto drop = [](kx_context *ctx, void *state) {
        const auto encoder = kx::own(ctx, static_cast<Encoder *>(state));
        if constexpr (requires { &Encoder::release; })
            encoder->release(ctx);
    };
    // Stays null for an encoder without a `close`, such as Arc4Encoder; closing that output then
    // only flushes it.
    kx_output_close_fn *close = nullptr;
    if constexpr (requires { &Encoder::close; })
        close = [](kx_context *ctx, void *state) { static_cast<Encoder *>(state)->close(ctx); };
    // If this fails, `kx_new_output` passes the encoder to `drop`, so nothing leaks. The encoders
    // neither close nor drop `chain`: it must outlive the last write and the close, and its owner
    // still has to close it.
    return {ctx, kx_new_output(ctx, Encoder::buffer_size, kx::make<Encoder>(ctx, arguments...), write, close, drop)};
}

class HexEncoder {
public:
    static constexpr size_t buffer_size = 512;

    explicit HexEncoder(kx_output *chain) : chain_{chain} {}

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        for (const uint8_t byte : bytes) {
            // One digit for each half of the byte: 0xAF splits into 10 and 15 and becomes "AF".
            // The newline is sent only when the line is full.
            const char text[] = {kx::upper_hex_digits[byte >> 4], kx::upper_hex_digits[byte & 15], '\n'};
            // Kept between calls, so line breaks don't depend on how the data was cut up. After
            // the 32nd byte the column goes from 62 to 64, wraps to 0, and the newline goes out
            // too.
            column_ = (column_ + 2) % line_length;
            kx_write_data(ctx, chain_, text, column_ == 0 ? 3 : 2);
        }
    }

    // The end mark is written even when there was no data. `kx_close_output` flushes first, so
    // every digit is ahead of it.
    void close(kx_context *ctx) { kx_write_byte(ctx, chain_, '>'); }

private:
    static constexpr int line_length = 64;
    kx_output *chain_;
    int column_ = 0;
};

class Ascii85Encoder {
public:
    static constexpr size_t buffer_size = 512;

    explicit Ascii85Encoder(kx_output *chain) : chain_{chain} {}

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        for (const uint8_t byte : bytes) {
            // A full group waits here until another byte comes or the output is closed, so
            // `write_group` is only called with `count_` from 1 to 4.
            if (count_ == group_.size())
                write_group(ctx);
            group_[count_++] = byte;
        }
    }

    void close(kx_context *ctx)
    {
        // What is left may be a partial group or a full one. With no data at all, only the end
        // mark is written.
        if (count_ != 0)
            write_group(ctx);
        kx::write(ctx, chain_, "~>");
    }

private:
    void write_group(kx_context *ctx)
    {
        // Checked only between groups, so a line may run past the limit: at column 69 a group of
        // five characters still goes on it and makes it 74.
        if (column_ >= line_length) {
            kx_write_byte(ctx, chain_, '\n');
            column_ = 0;
        }
        // A short group is padded with the zeros that the last reset left, and n bytes are written
        // as n + 1 digits. The single byte 0x41 gives the word 0x41000000, whose first two digits
        // are 20 and 75: "5l".
        const auto word = kx::load_be<uint32_t>(group_.data());
        const auto digits = base_85_digits(word);
        // The short form stands for four zero bytes, so a partial group can't use it: one zero
        // byte is written as "!!", which keeps its length.
        const bool all_zero = word == 0 && count_ == group_.size();
        const std::string_view text = all_zero ? "z" : std::string_view{digits.data(), count_ + 1};
        kx::write(ctx, chain_, text);
        column_ += text.size();
        // The zeros are needed, not just the count: they are the padding of a short last group.
        group_ = {};
        count_ = 0;
    }

    static std::array<char, 5> base_85_digits(uint32_t word)
    {
        std::array<char, 5> digits;
        // Filled from the back, since each remainder is the lowest digit left. Five digits hold
        // any 32-bit word, as 85 to the fifth power is more than 2 to the 32nd.
        for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, word /= 85)
            *digit = static_cast<char>('!' + word % 85);
        return digits;
    }

    static constexpr size_t line_length = 70;
    kx_output *chain_;
    std::array<uint8_t, 4> group_{};
    size_t count_ = 0;
    size_t column_ = 0;
};

class RunLengthEncoder {
public:
    static constexpr size_t buffer_size = 4096;

    explicit RunLengthEncoder(kx_output *chain) : chain_{chain} {}

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        // `runs_` carries its state from one call to the next, so a run may go on across writes.
        for (const uint8_t byte : bytes)
            runs_.put(byte, [&](kx::Bytes run) { kx::write(ctx, chain_, run); });
    }

    void close(kx_context *ctx)
    {
        constexpr uint8_t end_marker = 128;
        // Must come before the end marker, or the last bytes would land behind it, where a decoder
        // has stopped reading.
        runs_.flush([&](kx::Bytes run) { kx::write(ctx, chain_, run); });
        kx_write_byte(ctx, chain_, end_marker);
    }

private:
    kx_output *chain_;
    kx::PackBitsEncoder runs_;
};

class Arc4Encoder {
public:
    static constexpr size_t buffer_size = 256;

    // The cipher is keyed once, and its state moves on with each byte, so the data must pass
    // through once and in order.
    Arc4Encoder(kx_output *chain, kx::Bytes key) : chain_{chain} { kx_arc4_init(&cipher_, key.data(), key.size()); }

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        // A write of at least `buffer_size` bytes skips the output's buffer and arrives whole, so
        // it is cut up here: 600 bytes go out as 256, 256 and 88. The caller's data is left as it
        // was.
        while (!bytes.empty()) {
            uint8_t piece[buffer_size];
            const size_t count = std::min(bytes.size(), sizeof piece);
            kx_arc4_encrypt(&cipher_, piece, bytes.data(), count);
            kx_write_data(ctx, chain_, piece, count);
            bytes = bytes.subspan(count);
        }
    }

private:
    kx_output *chain_;
    kx_arc4 cipher_;
};

class DeflateEncoder {
public:
    static constexpr size_t buffer_size = 8192;

    explicit DeflateEncoder(kx_output *chain) : chain_{chain} {}

    // Apart from the constructor because it can throw: by then the output owns the encoder and
    // drops it.
    void start(kx_context *ctx, int level, bool raw)
    {
        constexpr int memory_level = 8;
        // A negative number tells zlib to leave out its header and checksum and write bare deflate
        // data.
        const int window_bits = raw ? -MAX_WBITS : MAX_WBITS;
        const int status =
            deflateInit2(zlib_.use(ctx), level, Z_DEFLATED, window_bits, memory_level, Z_DEFAULT_STRATEGY);
        if (status != Z_OK)
            kx_throw(ctx, kx::zlib_error_code(status), "zlib deflateInit2 failed: %d", status);
    }

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        // `compress` moves `bytes` past what zlib has taken. Zlib may hold output back until the
        // close.
        while (!bytes.empty())
            compress(ctx, bytes, Z_NO_FLUSH);
    }

    void close(kx_context *ctx)
    {
        kx::Bytes nothing;
        // The tail may be larger than `work_`, so zlib is asked to finish again and again until it
        // reports the end of the stream.
        for (int status = Z_OK; status != Z_STREAM_END;)
            status = compress(ctx, nothing, Z_FINISH);
    }

    // Also runs for an output dropped before its close. The status is ignored, as zlib reports an
    // error for a stream freed midway.
    void release(kx_context *ctx) { deflateEnd(zlib_.use(ctx)); }

private:
    int compress(kx_context *ctx, kx::Bytes &input, int flush)
    {
        zlib_.use(ctx);
        kx::MutableBytes room{work_};
        const int status = zlib_.step(deflate, input, room, flush);
        // The end of the stream is expected only while finishing; any other status, even a mere
        // lack of progress, is an error.
        if (status != Z_OK && !(status == Z_STREAM_END && flush == Z_FINISH))
            kx_throw(ctx, KX_ERROR_GENERIC, "zlib compression failed: %d", status);
        // `step` shrinks `room` by what it filled, so the difference is what there is to pass on.
        kx_write_data(ctx, chain_, work_.data(), work_.size() - room.size());
        return status;
    }

    kx_output *chain_;
    kx::ZlibStream zlib_;
    std::array<uint8_t, 32768> work_;
};

} // namespace

kx_output *kx_new_asciihex_output(kx_context *ctx, kx_output *chain)
{
    return new_encoder<HexEncoder>(ctx, chain).release();
}

kx_output *kx_new_ascii85_output(kx_context *ctx, kx_output *chain)
{
    return new_encoder<Ascii85Encoder>(ctx, chain).release();
}

kx_output *kx_new_rle_output(kx_context *ctx, kx_output *chain)
{
    return new_encoder<RunLengthEncoder>(ctx, chain).release();
}

kx_output *kx_new_arc4_output(kx_context *ctx, kx_output *chain, const unsigned char *key, size_t key_length)
{
    return new_encoder<Arc4Encoder>(ctx, chain, kx::Bytes{key, key_length}).release();
}

kx_output *kx_new_deflate_output(kx_context *ctx, kx_output *chain, int level, int raw)
{
    auto out = new_encoder<DeflateEncoder>(ctx, chain);
    // An encoder that fails to start has nothing to close, and is dropped without a warning.
    kx_output_close_fn *close = std::exchange(out->close, nullptr);
    static_cast<DeflateEncoder *>(out->state)->start(ctx, level, raw != 0);
    // Put back only now that zlib is ready, since closing runs the compressor.
    out->close = close;
    return out.release();
}

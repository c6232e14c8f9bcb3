// The two ciphers of PDF's standard security handler (ISO 32000-1, 7.6.2).
#include "kelvo/crypt.h"
#include "runtime/filters/filter.h"

namespace {

class Arc4Filter final : public kx::Filter {
public:
    explicit Arc4Filter(kx::Bytes key) { kx_arc4_init(&cipher_, key.data(), key.size()); }

    kx::Bytes next(kx_context *ctx, size_t max) override
    {
        const size_t count = std::min(kx_stream_available(ctx, chain, max), buffer_.size());
        // RC4 is its own inverse, so encrypting decrypts. The cipher's state moves on with each
        // byte, so the bytes must pass through it once and in order, and no more of them than are
        // taken from the chain.
        kx_arc4_encrypt(&cipher_, buffer_.data(), chain->rp, count);
        chain->rp += count;
        return {buffer_.data(), count};
    }

private:
    kx_arc4 cipher_;
    std::array<uint8_t, 4096> buffer_;
};

class AesFilter final : public kx::BufferedFilter {
public:
    // Initialising has_key_ also sets up the cipher, so cipher_ and key_bits_ must be declared
    // before it. A failure waits there for open, which has a context to throw with.
    explicit AesFilter(kx::Bytes key)
        : key_bits_{kx::saturate<int>(uint64_t{key.size()} * 8)}, has_key_{kx_aes_setkey_dec(&cipher_, key.data(),
                                                                                             key_bits_) == 0}
    {
    }

    void open(kx_context *ctx) override
    {
        if (!has_key_)
            kx_throw(ctx, KX_ERROR_GENERIC, "AES key init failed (keylen=%d)", key_bits_);
    }

private:
    static constexpr size_t block_size = 16;

    void decode(kx_context *ctx, kx::FilterOutput &out) override
    {
        // The data starts with the IV, which is not output. Decrypting then leaves the last
        // ciphertext block in iv_, which chains the blocks across calls.
        if (!kx::read_until_full(ctx, chain, iv_, iv_filled_))
            kx_throw(ctx, KX_ERROR_GENERIC, "premature end in aes filter");
        while (!out.satisfied() && kx::read_until_full(ctx, chain, block_, block_filled_)) {
            // Padding is taken off the last block alone, so the end has to be known before this
            // block's bytes are counted.
            const bool is_last = kx_stream_at_end(ctx, chain);
            uint8_t *plain = out.room().data();
            kx_aes_crypt_cbc(&cipher_, KX_AES_DECRYPT, block_size, iv_.data(), block_.data(), plain);
            block_filled_ = 0;
            out.advance(block_size - (is_last ? padding_of(ctx, plain) : 0));
        }
        // Bytes are left here when the chain ends inside a block: 20 bytes after the IV make one
        // block and leave 4.
        if (block_filled_ != 0)
            kx_throw(ctx, KX_ERROR_GENERIC, "partial block in aes filter");
    }

    static size_t padding_of(kx_context *ctx, const uint8_t *last_block)
    {
        // The last byte tells the padding's length: 3 leaves 13 bytes of the block, 16 leaves
        // none. The range check keeps the subtraction in decode from wrapping.
        const uint8_t padding = last_block[block_size - 1];
        if (padding < 1 || padding > block_size)
            kx_throw(ctx, KX_ERROR_GENERIC, "aes padding out of range: %d", padding);
        return padding;
    }

    kx_aes cipher_;
    int key_bits_;
    bool has_key_;
    std::array<uint8_t, block_size> iv_, block_;
    size_t iv_filled_ = 0, block_filled_ = 0;
};

} // namespace

kx_stream *kx_open_arc4(kx_context *ctx, kx_stream *chain, const unsigned char *key, size_t key_length)
{
    return kx::open_filter<Arc4Filter>(ctx, chain, kx::Bytes{key, key_length});
}

kx_stream *kx_open_aesd(kx_context *ctx, kx_stream *chain, const unsigned char *key, size_t key_length)
{
    return kx::open_filter<AesFilter>(ctx, chain, kx::Bytes{key, key_length});
}

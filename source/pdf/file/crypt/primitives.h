// The digests and ciphers in the shapes that the security handler uses them.
#pragma once

#include "kelvo/crypt.h"
#include "kelvo/error.h"
#include "support/bytes.h"

#include <array>

namespace pdf {

inline constexpr size_t aes_block_size = 16;

using AesBlock = std::array<uint8_t, aes_block_size>;
using Md5Digest = std::array<uint8_t, 16>;

inline Md5Digest md5_of(std::initializer_list<kx::Bytes> pieces)
{
    kx_md5 md5;
    kx_md5_init(&md5);
    for (const kx::Bytes piece : pieces)
        kx_md5_update(&md5, piece.data(), piece.size());
    Md5Digest digest;
    kx_md5_final(&md5, digest.data());
    return digest;
}

/// Encrypts or decrypts in place.
inline void apply_rc4(kx::Bytes key, kx::MutableBytes data)
{
    kx_arc4 rc4;
    kx_arc4_init(&rc4, key.data(), key.size());
    kx_arc4_encrypt(&rc4, data.data(), data.data(), data.size());
}

/// AES in CBC mode, in one direction.
class AesCbc {
public:
    AesCbc(kx_context *ctx, int mode, kx::Bytes key, const AesBlock &iv) : mode_{mode}, iv_{iv}
    {
        const auto set_key = mode == KX_AES_ENCRYPT ? kx_aes_setkey_enc : kx_aes_setkey_dec;
        const int bits = static_cast<int>(key.size()) * 8;
        if (set_key(&aes_, key.data(), bits) != 0)
            kx_throw(ctx, KX_ERROR_GENERIC, "AES key init failed (keylen=%d)", bits);
    }

    /// Converts whole blocks in place, going on from those before.
    void apply(kx::MutableBytes data)
    {
        kx_aes_crypt_cbc(&aes_, mode_, data.size(), iv_.data(), data.data(), data.data());
    }

private:
    kx_aes aes_;
    int mode_;
    AesBlock iv_;
};

/// The first N bytes as an array.
template <size_t N>
std::array<uint8_t, N> prefix_of(kx::Bytes bytes)
{
    std::array<uint8_t, N> prefix{};
    kx::copy_bytes(prefix.data(), bytes.data(), std::min(N, bytes.size()));
    return prefix;
}

} // namespace pdf

// Decrypting and encrypting the strings and streams of objects (ISO 32000-2, 7.6.3).
#include "kelvo/filter.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/crypt/primitives.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"
#include "runtime/os/entropy.h"

using kx::Bytes, pdf::aes_block_size;

namespace {

constexpr size_t piece_size = 256;

struct ObjectKey {
    pdf_file_key bytes;
    size_t size;

    Bytes view() const { return Bytes{bytes}.first(size); }
};

/// Algorithms 1 and 1.A.
ObjectKey pdf_crypt_object_key(const pdf_crypt &crypt, pdf_crypt_filter filter, int num, int gen)
{
    ObjectKey file_key{crypt.key, std::min<size_t>(crypt.length / 8, crypt.key.size())};
    if (filter.method == PDF_CRYPT_METHOD_AESV3)
        return file_key;
    // Files of version 4 with a key shorter than 128 bits are written with that key padded with zeros to 128 bits,
    // although their passwords are checked with the short key.
    if (crypt.v == 4 && file_key.size < sizeof(pdf::Md5Digest)) {
        file_key = {pdf::prefix_of<sizeof(pdf_file_key)>(file_key.view()), sizeof(pdf::Md5Digest)};
    }

    const uint8_t object_id[] = {uint8_t(num), uint8_t(num >> 8), uint8_t(num >> 16), uint8_t(gen), uint8_t(gen >> 8)};
    const Bytes salt = kx::as_bytes(filter.method == PDF_CRYPT_METHOD_AESV2 ? "sAlT" : "");
    const pdf::Md5Digest digest = pdf::md5_of({file_key.view(), object_id, salt});
    return {pdf::prefix_of<sizeof(pdf_file_key)>(digest), std::min(file_key.size + sizeof object_id, digest.size())};
}

/// Returns the length of the plain text, which it moves to the front.
size_t decrypt_aes_string(kx_context *ctx, Bytes key, kx::MutableBytes string)
{
    if (string.size() % aes_block_size != 0 || string.size() < 2 * aes_block_size) {
        if (!string.empty())
            kx_warn(ctx, "invalid string length for aes encryption");
        return string.size();
    }
    const kx::MutableBytes text = string.subspan(aes_block_size);
    pdf::AesCbc{ctx, KX_AES_DECRYPT, key, pdf::prefix_of<aes_block_size>(string)}.apply(text);
    const size_t padding = text.back();
    std::ranges::copy(text, string.begin());
    if (padding >= 1 && padding <= aes_block_size)
        return text.size() - padding;
    kx_warn(ctx, "aes padding out of range");
    return string.size();
}

/// Derives the key only when it meets a string: most objects have none.
class StringDecryptor {
public:
    StringDecryptor(kx_context *ctx, const pdf_crypt &crypt, int num, int gen)
        : ctx_{ctx}, crypt_{crypt}, num_{num}, gen_{gen}
    {
    }

    void decrypt(pdf_obj *obj)
    {
        auto *string = pdf::as<pdf_obj_string>(obj);
        if (!string)
            return pdf::for_each_child(obj, [this](pdf_obj *child) { decrypt(child); });

        if (key_.size == 0)
            key_ = pdf_crypt_object_key(crypt_, crypt_.strf, num_, gen_);
        kx::MutableBytes bytes{reinterpret_cast<uint8_t *>(string->bytes()), string->length};
        if (crypt_.strf.is_aes())
            bytes = bytes.first(decrypt_aes_string(ctx_, key_.view(), bytes));
        else
            pdf::apply_rc4(key_.view(), bytes);
        pdf_set_str_len(ctx_, obj, bytes.size());
    }

private:
    kx_context *ctx_;
    const pdf_crypt &crypt_;
    int num_;
    int gen_;
    ObjectKey key_{};
};

kx_stream *open_decrypting(kx_context *ctx, kx_stream *source, const pdf_crypt &crypt, pdf_crypt_filter filter, int num,
                           int gen)
{
    if (filter.method == PDF_CRYPT_METHOD_NONE)
        return kx_keep_stream(ctx, source);
    const ObjectKey key = pdf_crypt_object_key(crypt, filter, num, gen);
    return (filter.is_aes() ? kx_open_aesd : kx_open_arc4)(ctx, source, key.bytes.data(), key.size);
}

/// The host's write callback.
struct Receiver {
    pdf_crypt_write_fn *write;
    void *arg;

    void receive(kx_context *ctx, Bytes bytes) const
    {
        kx::call_slot(ctx, write, ctx, arg, bytes.data(), bytes.size());
    }
};

void encrypt_rc4(kx_context *ctx, Bytes key, Bytes data, Receiver receiver)
{
    kx_arc4 rc4;
    kx_arc4_init(&rc4, key.data(), key.size());
    while (!data.empty()) {
        uint8_t piece[piece_size];
        const size_t size = std::min(data.size(), piece_size);
        kx_arc4_encrypt(&rc4, piece, data.data(), size);
        receiver.receive(ctx, {piece, size});
        data = data.subspan(size);
    }
}

void encrypt_aes(kx_context *ctx, Bytes key, Bytes data, Receiver receiver)
{
    // ISO 32000-2, 7.6.3.2: the initialisation vector is a random one for each string and stream.
    pdf::AesBlock iv;
    kx::os::fill_random(ctx, iv.data(), iv.size());
    pdf::AesCbc aes{ctx, KX_AES_ENCRYPT, key, iv};
    receiver.receive(ctx, iv);

    for (; data.size() >= piece_size; data = data.subspan(piece_size)) {
        auto piece = pdf::prefix_of<piece_size>(data);
        aes.apply(piece);
        receiver.receive(ctx, piece);
    }
    auto piece = pdf::prefix_of<piece_size>(data);
    const size_t padding = aes_block_size - data.size() % aes_block_size;
    const auto padded = std::span{piece}.first(data.size() + padding);
    std::ranges::fill(padded.last(padding), static_cast<uint8_t>(padding));
    aes.apply(padded);
    receiver.receive(ctx, padded);
}

/// Picks the filter for strings or the one for streams.
using Which = pdf_crypt_filter pdf_crypt::*;

void encrypt(kx_context *ctx, const pdf_crypt *crypt, Which which, int num, int gen, Bytes data, Receiver receiver)
{
    if (!crypt || (crypt->*which).method == PDF_CRYPT_METHOD_NONE)
        return receiver.receive(ctx, data);
    const ObjectKey key = pdf_crypt_object_key(*crypt, crypt->*which, num, gen);
    if ((crypt->*which).is_aes())
        encrypt_aes(ctx, key.view(), data, receiver);
    else
        encrypt_rc4(ctx, key.view(), data, receiver);
}

size_t encrypted_length(const pdf_crypt *crypt, Which which, size_t length)
{
    // AES adds the initialisation vector and at least one byte of padding.
    return crypt && (crypt->*which).is_aes() ? (length / aes_block_size + 2) * aes_block_size : length;
}

} // namespace

void pdf_crypt_obj(kx_context *ctx, pdf_crypt *crypt, pdf_obj *obj, int num, int gen)
{
    if (crypt->strf.method != PDF_CRYPT_METHOD_NONE)
        StringDecryptor{ctx, *crypt, num, gen}.decrypt(obj);
}

kx_stream *pdf_open_crypt(kx_context *ctx, kx_stream *source, pdf_crypt *crypt, int num, int gen)
{
    return open_decrypting(ctx, source, *crypt, crypt->stmf, num, gen);
}

kx_stream *pdf_open_crypt_with_filter(kx_context *ctx, kx_stream *source, pdf_crypt *crypt, pdf_obj *name, int num,
                                      int gen)
{
    if (pdf_name_eq(ctx, name, PDF_NAME(Identity)))
        return kx_keep_stream(ctx, source);
    return open_decrypting(ctx, source, *crypt, pdf_read_crypt_filter(ctx, *crypt, name), num, gen);
}

void pdf_encrypt_data(kx_context *ctx, pdf_crypt *crypt, int num, int gen, pdf_crypt_write_fn *write, void *arg,
                      const unsigned char *data, size_t length)
{
    encrypt(ctx, crypt, &pdf_crypt::strf, num, gen, {data, length}, {write, arg});
}

void pdf_encrypt_stream_data(kx_context *ctx, pdf_crypt *crypt, int num, int gen, pdf_crypt_write_fn *write, void *arg,
                             const unsigned char *data, size_t length)
{
    encrypt(ctx, crypt, &pdf_crypt::stmf, num, gen, {data, length}, {write, arg});
}

size_t pdf_encrypted_len(kx_context *, pdf_crypt *crypt, int, int, size_t length)
{
    return encrypted_length(crypt, &pdf_crypt::strf, length);
}

size_t pdf_encrypted_stream_len(const pdf_crypt *crypt, size_t length)
{
    return encrypted_length(crypt, &pdf_crypt::stmf, length);
}

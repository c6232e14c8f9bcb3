// Checking passwords and finding the file key. The algorithms are numbered as in ISO 32000-2, 7.6.4.3 and 7.6.4.4.
#include "kelvo/pdf/resources.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/crypt/primitives.h"
#include "pdf/file/object/text_string.h"
#include "pdf/file/xref/cache.h"
#include "support/utf8.h"

#include <numeric>

using kx::Bytes;

namespace {

// Derives the file key from a password and proves it against the U and O entries.
// pdf_authenticate_password encodes the text for the revision, then tries it as the user's and as
// the owner's. Each check goes to MD5 and RC4 for revisions 2 to 4, or to SHA-2 and AES from 5 on,
// and returns the key or nothing. The checks only read the pdf_crypt. The document changes in
// unlock alone, which stores the key and clears what was cached without it.
constexpr int user_match = 2;
// These are bits, so a password that fits both ways gives 2 | 4 = 6. The value 1 is kept apart for
// documents without encryption.
constexpr int owner_match = 4;
constexpr size_t longest_password = 127;
constexpr size_t hash_size = 32;
constexpr size_t salt_size = 8;
constexpr int rc4_passes = 20;

using Hash = std::array<uint8_t, hash_size>;
using MaybeKey = std::optional<pdf_file_key>;

constexpr Hash padding = {0x28, 0xBF, 0x4E, 0x5E, 0x4E, 0x75, 0x8A, 0x41, 0x64, 0x00, 0x4E,
                          0x56, 0xFF, 0xFA, 0x01, 0x08, 0x2E, 0x2E, 0x00, 0xB6, 0xD0, 0x68,
                          0x3E, 0x80, 0x2F, 0x0C, 0xA9, 0xFE, 0x64, 0x53, 0x69, 0x7A};

// Revisions 2 to 4

Hash pad_password(Bytes password)
{
    // The result is 32 bytes whatever the input: a password of 5 bytes is followed by the first 27
    // of `padding`, an empty one gives `padding` itself, and anything past 32 bytes is ignored.
    Hash padded = pdf::prefix_of<hash_size>(password);
    const size_t length = std::min(password.size(), hash_size);
    std::copy_n(padding.begin(), hash_size - length, padded.begin() + length);
    return padded;
}

size_t md5_key_size(const pdf_crypt &crypt)
{
    // The length is in bits and the key is cut from an MD5 digest, so 40 gives 5 bytes, and
    // anything above 128 stays at 16.
    return std::min<size_t>(crypt.length / 8, sizeof(pdf::Md5Digest));
}

pdf::Md5Digest stretch(const pdf_crypt &crypt, pdf::Md5Digest digest)
{
    constexpr int rounds = 50;
    // Revision 2 skips the loop. Each round hashes only the key-sized start of the digest but
    // yields 16 bytes again, so callers still have to cut the result.
    for (int round = 0; crypt.r >= 3 && round < rounds; ++round)
        digest = pdf::md5_of({Bytes{digest}.first(md5_key_size(crypt))});
    return digest;
}

/// RC4 once for revision 2, and later 20 times with variants of the key. As each pass only adds a key stream, their
/// order does not matter and this is its own inverse.
void apply_rc4_passes(const pdf_crypt &crypt, const pdf::Md5Digest &key, kx::MutableBytes data)
{
    for (int pass = 0; pass < (crypt.r == 2 ? 1 : rc4_passes); ++pass) {
        // Every pass starts from the original key, so the XORs do not accumulate. Pass 0 leaves
        // the key unchanged, which is why it alone serves revision 2.
        pdf::Md5Digest variant = key;
        for (uint8_t &byte : variant)
            byte ^= pass;
        pdf::apply_rc4(Bytes{variant}.first(md5_key_size(crypt)), data);
    }
}

/// Algorithm 2.
pdf::Md5Digest pdf_crypt_file_key(const pdf_crypt &crypt, Bytes password, Bytes id)
{
    uint8_t permissions[4];
    // The byte order is fixed, whatever the host's: a `p` of -4 is hashed as FC FF FF FF.
    kx::store_le<int32_t>(permissions, crypt.p);
    const Bytes metadata_flag = kx::as_bytes(crypt.r >= 4 && !crypt.encrypt_metadata ? "\xFF\xFF\xFF\xFF" : "");
    // The array has room for the 48 bytes of later revisions, but here O is just its first 32.
    // Hashing more would give another key.
    const Bytes owner_hash = Bytes{crypt.o}.first(hash_size);
    return stretch(crypt, pdf::md5_of({pad_password(password), owner_hash, permissions, id, metadata_flag}));
}

// From revision 3 on only the first 16 bytes of U are defined, so the rest must be neither
// encrypted nor compared.
size_t user_value_size(const pdf_crypt &crypt)
{
    return crypt.r == 2 ? hash_size : sizeof(pdf::Md5Digest);
}

/// Algorithms 4 and 5: what U begins with when this is the key.
Hash pdf_crypt_user_value(const pdf_crypt &crypt, const pdf::Md5Digest &key, Bytes id)
{
    Hash value = crypt.r == 2 ? padding : pdf::prefix_of<hash_size>(pdf::md5_of({padding, id}));
    apply_rc4_passes(crypt, key, std::span{value}.first(user_value_size(crypt)));
    return value;
}

/// Algorithm 6.
MaybeKey check_old_user(kx_context *ctx, const pdf_crypt &crypt, Bytes password)
{
    const Bytes id = kx::as_bytes(pdf::string_of(ctx, crypt.id));
    const pdf::Md5Digest key = pdf_crypt_file_key(crypt, password, id);
    // Nothing stored is compared with the password itself. It fits if the key made from it
    // reproduces U.
    if (std::memcmp(pdf_crypt_user_value(crypt, key, id).data(), crypt.u.data(), user_value_size(crypt)) != 0)
        return std::nullopt;
    // The unused end of the 32-byte array is zero: a 40-bit key fills 5 bytes and leaves 27.
    return pdf::prefix_of<sizeof(pdf_file_key)>(Bytes{key}.first(md5_key_size(crypt)));
}

/// Algorithm 7: O is the user password, encrypted with the owner's.
MaybeKey check_old_owner(kx_context *ctx, const pdf_crypt &crypt, Bytes password)
{
    // The RC4 key comes from the owner's password alone, without the ID or the permissions. What
    // it decrypts is already padded to 32 bytes, so pad_password passes it on unchanged, and a
    // wrong owner password shows up as a user password that does not fit.
    Hash user_password = pdf::prefix_of<hash_size>(crypt.o);
    apply_rc4_passes(crypt, stretch(crypt, pdf::md5_of({pad_password(password)})), user_password);
    return check_old_user(ctx, crypt, user_password);
}

// Revisions 5 and 6

/// A digest of the SHA-2 family.
struct Sha2 {
    std::array<uint8_t, 64> bytes;
    size_t size;

    Bytes view() const { return Bytes{bytes}.first(size); }
};

template <class State>
Sha2 sha2_of(std::initializer_list<Bytes> pieces, size_t size, void init(State *),
             void update(State *, const unsigned char *, size_t), void finish(State *, unsigned char *))
{
    State state;
    init(&state);
    for (const Bytes piece : pieces)
        update(&state, piece.data(), piece.size());
    Sha2 digest{{}, size};
    finish(&state, digest.bytes.data());
    return digest;
}

Sha2 sha256_of(std::initializer_list<Bytes> pieces)
{
    return sha2_of(pieces, 32, kx_sha256_init, kx_sha256_update, kx_sha256_final);
}

Sha2 chosen_sha2_of(Bytes data)
{
    // Adding the bytes gives the same remainder as reading them as one 128-bit number, because 256
    // % 3 is 1. Sixteen bytes of 255 add up to 4080, which leaves 0 and picks SHA-256.
    switch (std::accumulate(data.begin(), data.begin() + pdf::aes_block_size, 0) % 3) {
    case 0:
        return sha256_of({data});
    case 1:
        return sha2_of({data}, 48, kx_sha384_init, kx_sha384_update, kx_sha384_final);
    default:
        return sha2_of({data}, 64, kx_sha512_init, kx_sha512_update, kx_sha512_final);
    }
}

/// Algorithm 2.B, from its first digest on.
Sha2 pdf_crypt_hash_r6(kx_context *ctx, Sha2 digest, Bytes password, Bytes user_hash)
{
    constexpr int least_rounds = 64;
    constexpr int repetitions = 64;
    kx::Vector<uint8_t> data{ctx};
    // `data` is empty before the first round, and the test of 64 rounds first keeps back() from
    // being reached then. After 64 rounds a last byte of 32 ends the loop, as 64 > 64 is false,
    // while 40 goes on. A byte is at most 255, so there are never more than 287 rounds.
    for (int round = 0; round < least_rounds || data.back() + 32 > round; ++round) {
        data.clear();
        // With 64 copies the length is a multiple of 16 whatever the pieces measure, so CBC needs
        // no padding.
        for (int i = 0; i < repetitions; ++i) {
            for (const Bytes piece : {password, digest.view(), user_hash})
                data.append(piece);
        }
        // Key and IV are bytes 0 to 15 and 16 to 31 of the previous digest, which even the
        // shortest one has.
        const Bytes key = digest.view().first(pdf::aes_block_size);
        const auto iv = pdf::prefix_of<pdf::aes_block_size>(digest.view().subspan(key.size()));
        pdf::AesCbc{ctx, KX_AES_ENCRYPT, key, iv}.apply(data);
        digest = chosen_sha2_of(data);
    }
    return digest;
}

/// Algorithm 2.A. `entry` is U or O: a hash and two salts. `user_hash` is U for the owner, and else empty.
MaybeKey check_salted(kx_context *ctx, const pdf_crypt &crypt, Bytes password, Bytes entry, Bytes user_hash,
                      pdf_file_key wrapped_key)
{
    // The salt at offset 32 is for checking the password and the one at 40 for unwrapping the key.
    // Of a longer final digest only the first 32 bytes count.
    const auto hash_with_salt = [&](size_t salt_offset) {
        const Sha2 digest = sha256_of({password, entry.subspan(salt_offset, salt_size), user_hash});
        return pdf::prefix_of<hash_size>(crypt.r == 5 ? digest.bytes
                                                      : pdf_crypt_hash_r6(ctx, digest, password, user_hash).bytes);
    };
    if (hash_with_salt(hash_size) != pdf::prefix_of<hash_size>(entry))
        return std::nullopt;
    const Hash wrapping_key = hash_with_salt(hash_size + salt_size);
    const size_t key_size = crypt.r == 5 ? crypt.length / 8 : hash_size;
    // `wrapped_key` is a copy, so decrypting it in place leaves UE or OE intact for the next
    // attempt.
    pdf::AesCbc{ctx, KX_AES_DECRYPT, Bytes{wrapping_key}.first(key_size), {}}.apply(wrapped_key);
    return wrapped_key;
}

// All revisions

MaybeKey pdf_crypt_check_user(kx_context *ctx, const pdf_crypt &crypt, Bytes password)
{
    if (crypt.has_salted_hashes())
        return check_salted(ctx, crypt, password, crypt.u, {}, crypt.ue);
    return crypt.r >= 2 ? check_old_user(ctx, crypt, password) : std::nullopt;
}

MaybeKey pdf_crypt_check_owner(kx_context *ctx, const pdf_crypt &crypt, Bytes password)
{
    // The owner's hashes also cover U, so O and OE have to be made again whenever U changes.
    if (crypt.has_salted_hashes())
        return check_salted(ctx, crypt, password, crypt.o, crypt.u, crypt.oe);
    return crypt.r >= 2 ? check_old_owner(ctx, crypt, password) : std::nullopt;
}

/// Characters that the encoding lacks are left out.
Bytes pdf_password_to_doc_encoding(std::string_view utf8, kx::MutableBytes room)
{
    size_t size = 0;
    // Stopping when `room` is full loses nothing, since pad_password uses no more than those 32
    // bytes.
    while (!utf8.empty() && size < room.size()) {
        const auto [rune, length] = kx::decode_utf8(utf8);
        if (const int code = pdf::doc_encoding_from_unicode(rune); code >= 0)
            room[size++] = static_cast<uint8_t>(code);
        utf8.remove_prefix(length);
    }
    return room.first(size);
}

void unlock(kx_context *ctx, pdf_document *doc, const pdf_file_key &key)
{
    // The key has to be in place before the catalog is read, as its strings may need decrypting.
    // Caches are cleared on the first success only.
    doc->crypt->key = key;
    if (!doc->crypt->authenticated) {
        pdf::forget_encrypted_objects(ctx, doc);
        pdf_drop_portfolio_schema_list(ctx, doc);
        pdf_empty_store(ctx, doc);
        doc->crypt->authenticated = true;
    }
    if (!doc->catalog_read)
        pdf_read_catalog(ctx, doc);
}

} // namespace

int pdf_authenticate_password(kx_context *ctx, pdf_document *doc, const char *utf8)
{
    if (!doc->crypt)
        return 1;
    const pdf_crypt &crypt = *doc->crypt;
    const std::string_view text = utf8 ? utf8 : "";
    Hash encoded;
    // `password` may be a view of `encoded`, which therefore has to live as long. The limit of 127
    // counts bytes, not characters.
    const Bytes password = crypt.has_salted_hashes() ? kx::as_bytes(text.substr(0, longest_password))
                                                     : pdf_password_to_doc_encoding(text, encoded);

    const MaybeKey user_key = pdf_crypt_check_user(ctx, crypt, password);
    // An owner who set no password does not mean the file to open without the user's.
    if (!user_key && password.empty())
        return 0;
    // This runs even after the user's check succeeded, so that the result can report both.
    const MaybeKey owner_key = pdf_crypt_check_owner(ctx, crypt, password);
    if (owner_key || user_key)
        unlock(ctx, doc, owner_key ? *owner_key : *user_key);
    return (user_key ? user_match : 0) | (owner_key ? owner_match : 0);
}

int pdf_needs_password(kx_context *ctx, pdf_document *doc)
{
    // This looks only at whether the empty user password fits, so the answer stays the same after
    // a successful pdf_authenticate_password.
    return doc->crypt && !pdf_crypt_check_user(ctx, *doc->crypt, {});
}

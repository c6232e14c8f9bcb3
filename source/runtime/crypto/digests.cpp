// MD5 (RFC 1321) and SHA-2 (FIPS 180-4). They share how input is cut into blocks and padded.

#include "generated/digest_constants.h"
#include "kelvo/crypt.h"
#include "support/bytes.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

void compress(kx_md5 &md5, const uint8_t *block)
{
    constexpr int rotations[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
    constexpr int first_word[4] = {0, 1, 5, 0};
    constexpr int word_step[4] = {1, 5, 3, 7};

    // Works on copies, because the old state is added back at the end.
    auto [a, b, c, d] = md5.state;
#pragma GCC unroll 64
    for (int step = 0; step < 64; ++step) {
        const int round = step / 16;
        const uint32_t mixes[4] = {d ^ (b & (c ^ d)), c ^ (d & (b ^ c)), b ^ c ^ d, c ^ (b | ~d)};
        // Each round reads the 16 words in its own order: steps 16 and 17 take words (1 + 5 * 16)
        // % 16 = 1 and (1 + 5 * 17) % 16 = 6.
        const uint32_t word = kx::load_le<uint32_t>(block + (first_word[round] + word_step[round] * step) % 16 * 4);
        const uint32_t sum = a + word + kx::md5_sines[step] + mixes[round];
        a = d;
        d = c;
        c = b;
        b += std::rotl(sum, rotations[round][step % 4]);
    }
    md5.state[0] += a;
    md5.state[1] += b;
    md5.state[2] += c;
    md5.state[3] += d;
}

/// What sets SHA-256 and SHA-512 apart: the rounds, and the rotations of the four sigma functions.
struct ShaShape {
    int rounds;
    // The third number of each lower set is a plain shift, not a rotation; see lower_sigma.
    std::array<int, 3> upper0, upper1, lower0, lower1;
};

template <class Word>
constexpr ShaShape sha_shape = sizeof(Word) == 4 ? ShaShape{64, {2, 13, 22}, {6, 11, 25}, {7, 18, 3}, {17, 19, 10}}
                                                 : ShaShape{80, {28, 34, 39}, {14, 18, 41}, {1, 8, 7}, {19, 61, 6}};

template <class Word>
Word upper_sigma(Word x, std::array<int, 3> by)
{
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ std::rotr(x, by[2]);
}

template <class Word>
Word lower_sigma(Word x, std::array<int, 3> by)
{
    return std::rotr(x, by[0]) ^ std::rotr(x, by[1]) ^ x >> by[2];
}

template <class Word>
Word leading_bits(uint64_t fraction)
{
    // One table of 64-bit fractions serves both word sizes: 0x0123456789ABCDEF gives 0x01234567 as
    // a 32-bit word and is unchanged as a 64-bit one.
    return static_cast<Word>(fraction >> (64 - 8 * sizeof(Word)));
}

template <class Word>
void compress_sha(Word (&state)[8], const uint8_t *block)
{
    constexpr ShaShape shape = sha_shape<Word>;
    Word w[shape.rounds];
    for (int t = 0; t < 16; ++t)
        w[t] = kx::load_be<Word>(block + t * sizeof(Word));
    // Stretches the 16 words of the block to one per round, each from four earlier ones.
    for (int t = 16; t < shape.rounds; ++t)
        w[t] = lower_sigma(w[t - 2], shape.lower1) + w[t - 7] + lower_sigma(w[t - 15], shape.lower0) + w[t - 16];

    auto [a, b, c, d, e, f, g, h] = state;
#pragma GCC unroll 8
    for (int t = 0; t < shape.rounds; ++t) {
        // Takes the bit of f where e has a 1, and that of g where it has a 0.
        const Word choice = g ^ (e & (f ^ g));
        const Word majority = (a & b) | (c & (a | b));
        const Word sum = h + upper_sigma(e, shape.upper1) + choice + leading_bits<Word>(kx::prime_cube_roots[t]) + w[t];
        // The order matters: each variable is read by its neighbour before it is overwritten, and
        // e needs d before d takes c.
        h = g, g = f, f = e, e = d + sum;
        d = c, c = b, b = a, a = sum + upper_sigma(a, shape.upper0) + majority;
    }
    const Word results[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i)
        state[i] += results[i];
}

// The non-template overload is preferred for kx_md5, so this one serves the SHA records, whose
// state type selects the word size.
void compress(auto &sha, const uint8_t *block)
{
    compress_sha(sha.state, block);
}

template <class Word>
void start_sha(Word (&state)[8], int first_prime)
{
    std::transform(kx::prime_square_roots + first_prime, kx::prime_square_roots + first_prime + 8, state,
                   leading_bits<Word>);
}

// Input may arrive in pieces of any size. With 64-byte blocks and 10 bytes waiting, 150 more are
// taken as 54 to complete the block, 64 compressed straight from the input, and 32 kept for later.
void update(auto &digest, kx::Bytes data)
{
    constexpr size_t block_size = sizeof digest.block;
    while (!data.empty()) {
        // The length counts all bytes so far, so its remainder is what waits in the block buffer.
        const size_t filled = digest.length % block_size;
        const size_t count = std::min(data.size(), block_size - filled);
        if (count < block_size)
            std::memcpy(digest.block + filled, data.data(), count);
        if (filled + count == block_size)
            compress(digest, filled == 0 ? data.data() : digest.block);
        digest.length += count;
        data = data.subspan(count);
    }
}

template <std::endian order, class Word>
void store(uint8_t *bytes, Word word)
{
    (order == std::endian::big ? kx::store_be<Word> : kx::store_le<Word>)(bytes, word);
}

template <std::endian order>
void finish(auto &digest, uint8_t *result)
{
    constexpr size_t block_size = sizeof digest.block;
    constexpr size_t length_field_size = block_size / 8;
    size_t padding_size = block_size - digest.length % block_size;
    // The padding must hold the 0x80 byte as well as the length field. With 64-byte blocks, 55
    // bytes of input leave 9, which is just enough; 56 leave 8, so the padding grows to 72.
    if (padding_size <= length_field_size)
        padding_size += block_size;

    uint8_t padding[2 * block_size] = {0x80};
    // The length in bits is worked out before update adds the padding to it. SHA-512 has a 16-byte
    // field, whose upper half stays zero.
    store<order, uint64_t>(padding + padding_size - 8, digest.length * 8);
    // Ends exactly on a block boundary, so nothing is left uncompressed.
    update(digest, {padding, padding_size});

    for (const auto word : digest.state) {
        store<order>(result, word);
        result += sizeof word;
    }
    // Wipes the record, which must be initialised again before another message.
    digest = {};
}

} // namespace

void kx_md5_init(kx_md5 *md5)
{
    *md5 = {.state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}};
}

void kx_md5_update(kx_md5 *md5, const unsigned char *data, size_t size)
{
    update(*md5, {data, size});
}

void kx_md5_final(kx_md5 *md5, unsigned char digest[16])
{
    finish<std::endian::little>(*md5, digest);
}

void kx_sha256_init(kx_sha256 *sha)
{
    *sha = {};
    start_sha(sha->state, 0);
}

void kx_sha256_update(kx_sha256 *sha, const unsigned char *data, size_t size)
{
    update(*sha, {data, size});
}

void kx_sha256_final(kx_sha256 *sha, unsigned char digest[32])
{
    finish<std::endian::big>(*sha, digest);
}

void kx_sha512_init(kx_sha512 *sha)
{
    *sha = {};
    start_sha(sha->state, 0);
}

void kx_sha512_update(kx_sha512 *sha, const unsigned char *data, size_t size)
{
    update(*sha, {data, size});
}

void kx_sha512_final(kx_sha512 *sha, unsigned char digest[64])
{
    finish<std::endian::big>(*sha, digest);
}

void kx_sha384_init(kx_sha512 *sha)
{
    *sha = {};
    // SHA-384 is SHA-512 from another starting state, taken from the ninth to the sixteenth
    // primes.
    start_sha(sha->state, 8);
}

void kx_sha384_update(kx_sha512 *sha, const unsigned char *data, size_t size)
{
    kx_sha512_update(sha, data, size);
}

// Writes all 64 bytes, so the result needs that much room, although the SHA-384 digest is just the
// first 48.
void kx_sha384_final(kx_sha512 *sha, unsigned char digest[64])
{
    kx_sha512_final(sha, digest);
}

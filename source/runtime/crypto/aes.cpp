// AES (FIPS 197) in CBC mode. A word is a column of the state, with row 0 in its top byte.

#include "kelvo/crypt.h"
#include "support/bytes.h"

#include <algorithm>
#include <array>
#include <bit>

namespace {

constexpr size_t block_size = 16;

using Block = std::array<uint32_t, 4>;
using SBox = std::array<uint8_t, 256>;

/// The product in GF(2^8) modulo x^8 + x^4 + x^3 + x + 1.
constexpr uint8_t multiply(unsigned a, unsigned b)
{
    unsigned product = 0;
    // Adds, by XOR, a shifted copy of a for each set bit of b. Each doubling that overflows a byte
    // is reduced at once: 0x80 becomes 0x100 ^ 0x11B = 0x1B.
    for (; b != 0; b >>= 1) {
        product ^= b & 1 ? a : 0;
        a = a << 1 ^ (a & 0x80 ? 0x11B : 0);
    }
    return static_cast<uint8_t>(product);
}

constexpr SBox make_sbox()
{
    constexpr uint8_t generator = 3, generator_inverse = 0xF6, offset = 0x63;
    // Sets entry 0 alone, as zero has no inverse; the loop fills the rest.
    SBox box{offset};
    uint8_t value = 1, inverse = 1;
    // Powers of 3 run through all 255 nonzero bytes before returning to 1, and the second product
    // keeps pace as the inverse of the first. For value 1 the entry is 0x63 ^ 0x1F = 0x7C.
    do {
        box[value] = offset;
        for (int shift = 0; shift <= 4; ++shift)
            box[value] ^= std::rotl(inverse, shift);
        value = multiply(value, generator);
        inverse = multiply(inverse, generator_inverse);
    } while (value != 1);
    return box;
}

constexpr SBox invert(const SBox &box)
{
    SBox inverse{};
    for (size_t i = 0; i < box.size(); ++i)
        inverse[box[i]] = static_cast<uint8_t>(i);
    return inverse;
}

/// The tables of one direction.
struct Cipher {
    SBox sbox;
    std::array<uint32_t, 256> mixed{}; // The mixed column for a substituted byte in row 0; other rows rotate it.
    int row_shift;

    constexpr Cipher(const SBox &box, std::array<uint8_t, 4> coefficients, int shift) : sbox{box}, row_shift{shift}
    {
        // Packs substitution and column mixing into one lookup. In the forward table, byte 0
        // substitutes to 0x63, and the coefficients 2, 1, 1, 3 make it 0xC66363A5.
        for (size_t i = 0; i < sbox.size(); ++i) {
            for (const uint8_t coefficient : coefficients)
                mixed[i] = mixed[i] << 8 | multiply(sbox[i], coefficient);
        }
    }
};

constexpr Cipher forward{make_sbox(), {2, 1, 1, 3}, 1};
// Shifting rows by 3 undoes a shift by 1, modulo 4 columns.
constexpr Cipher inverse{invert(forward.sbox), {14, 9, 13, 11}, 3};

uint8_t byte_in_row(uint32_t column, int row)
{
    return static_cast<uint8_t>(column >> (24 - 8 * row));
}

template <const Cipher &cipher, bool mix>
Block run_round(const Block &state, const uint32_t *key)
{
    Block next{key[0], key[1], key[2], key[3]};
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
        const int column = i / 4, row = i % 4;
        // Fetches the byte that the row shift brings here: for column 3, row 1, the forward cipher
        // reads column 0 and the inverse reads column 2.
        const uint8_t byte = byte_in_row(state[(column + row * cipher.row_shift) % 4], row);
        // Both forms are built for row 0, and the rotation moves them to the byte's own row.
        next[column] ^= std::rotr(mix ? cipher.mixed[byte] : uint32_t{cipher.sbox[byte]} << 24, 8 * row);
    }
    return next;
}

Block operator^(const Block &a, const Block &b)
{
    return {a[0] ^ b[0], a[1] ^ b[1], a[2] ^ b[2], a[3] ^ b[3]};
}

template <const Cipher &cipher>
Block run_cipher(const kx_aes &aes, Block state)
{
    const uint32_t *keys = aes.round_keys;
    state = state ^ Block { keys[0], keys[1], keys[2], keys[3] };
    for (int round = 1; round < aes.rounds; ++round)
        state = run_round<cipher, true>(state, keys + 4 * round);
    // The last round leaves out column mixing.
    return run_round<cipher, false>(state, keys + 4 * aes.rounds);
}

uint32_t substitute(uint32_t column)
{
    uint32_t result = 0;
    for (int row = 0; row < 4; ++row)
        result = result << 8 | forward.sbox[byte_in_row(column, row)];
    return result;
}

uint32_t inverse_mix_column(uint32_t column)
{
    uint32_t result = 0;
    // The forward box cancels the inverse substitution built into the table, which leaves just the
    // mixing.
    for (int row = 0; row < 4; ++row)
        result ^= std::rotr(inverse.mixed[forward.sbox[byte_in_row(column, row)]], 8 * row);
    return result;
}

Block load_block(const uint8_t *bytes)
{
    Block block;
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = kx::load_be<uint32_t>(bytes + 4 * i);
    return block;
}

void store_block(uint8_t *bytes, const Block &block)
{
    for (size_t i = 0; i < block.size(); ++i)
        kx::store_be<uint32_t>(bytes + 4 * i, block[i]);
}

} // namespace

int kx_aes_setkey_enc(kx_aes *aes, const unsigned char *key, int bits)
{
    // Other key sizes are refused before the record is touched.
    if (bits != 128 && bits != 192 && bits != 256)
        return 1;
    const int key_words = bits / 32;
    // Gives 10, 12 or 14 rounds, hence 44, 52 or 60 key words, counting the key added before the
    // first round.
    aes->rounds = key_words + 6;

    uint32_t *words = aes->round_keys;
    for (int i = 0; i < key_words; ++i)
        words[i] = kx::load_be<uint32_t>(key + 4 * i);
    uint8_t round_constant = 1;
    for (int i = key_words; i < 4 * (aes->rounds + 1); ++i) {
        uint32_t word = words[i - 1];
        if (i % key_words == 0) {
            word = substitute(std::rotl(word, 8)) ^ uint32_t { round_constant } << 24;
            round_constant = multiply(round_constant, 2);
        } else if (key_words > 6 && i % key_words == 4) {
            // Reached just for 256-bit keys, whose 8 words get this extra substitution halfway,
            // first at word 12.
            word = substitute(word);
        }
        words[i] = words[i - key_words] ^ word;
    }
    return 0;
}

// The equivalent inverse cipher of FIPS 197, 5.3.5.
int kx_aes_setkey_dec(kx_aes *aes, const unsigned char *key, int bits)
{
    if (kx_aes_setkey_enc(aes, key, bits) != 0)
        return 1;
    uint32_t *first = aes->round_keys, *last = first + 4 * aes->rounds;
    // Decryption mixes columns before it adds the round key, so the inner keys must be mixed to
    // match. The first and last keys are used without mixing and stay as they are.
    std::transform(first + 4, last, first + 4, inverse_mix_column);
    // Reverses the order of the round keys but not the words within each. With 10 rounds, 5 pairs
    // trade places and the middle key stays.
    for (; first < last; first += 4, last -= 4)
        std::swap_ranges(first, first + 4, last);
    return 0;
}

// The length must be a multiple of 16, as whole blocks are read and written. The key schedule must
// suit the mode: kx_aes_setkey_dec for KX_AES_DECRYPT, kx_aes_setkey_enc otherwise.
void kx_aes_crypt_cbc(kx_aes *aes, int mode, size_t length, unsigned char iv[16], const unsigned char *input,
                      unsigned char *output)
{
    Block chain = load_block(iv);
    for (size_t offset = 0; offset < length; offset += block_size) {
        const Block block = load_block(input + offset);
        if (mode == KX_AES_DECRYPT) {
            store_block(output + offset, run_cipher<inverse>(*aes, block) ^ chain);
            // The ciphertext was copied into block before the output was stored, so decrypting in
            // place still chains correctly.
            chain = block;
        } else {
            chain = run_cipher<forward>(*aes, block ^ chain);
            store_block(output + offset, chain);
        }
    }
    // Hands back the last ciphertext block, so that another call can continue the chain.
    store_block(iv, chain);
}

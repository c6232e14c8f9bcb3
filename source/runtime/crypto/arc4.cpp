/*
 * Runs the RC4 stream cipher: kx_arc4_init shuffles the state by the key, and kx_arc4_encrypt XORs
 * data with the keystream, so it also decrypts, and successive calls continue one stream.
 */
#include "kelvo/crypt.h"

#include <iterator>
#include <numeric>
#include <utility>

void kx_arc4_init(kx_arc4 *arc4, const unsigned char *key, size_t size)
{
    auto &state = arc4->state;
    std::iota(std::begin(state), std::end(state), 0);
    uint8_t j = 0;
    for (size_t i = 0; i < std::size(state); ++i) {
        // The byte j wraps modulo 256; an empty key adds 0, which avoids a remainder by zero.
        j += state[i] + (size != 0 ? key[i % size] : 0);
        std::swap(state[i], state[j]);
    }
    arc4->i = arc4->j = 0;
}

void kx_arc4_encrypt(kx_arc4 *arc4, unsigned char *destination, const unsigned char *source, size_t size)
{
    auto &state = arc4->state;
    uint8_t i = arc4->i, j = arc4->j;
    for (size_t n = 0; n < size; ++n) {
        j += state[++i];
        std::swap(state[i], state[j]);
        destination[n] = source[n] ^ state[static_cast<uint8_t>(state[i] + state[j])];
    }
    arc4->i = i;
    arc4->j = j;
}

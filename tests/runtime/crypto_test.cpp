/*
 * Checks the digests, AES in CBC mode and the ARC4 stream against published vectors, and the
 * digests against Python's hashlib too. No context is involved: the caller holds each state and
 * passes it to the functions for setting up and processing. Data is also fed in several calls,
 * because a state has to carry on correctly from one to the next.
 */
#include "helpers/files.h"
#include "kelvo/crypt.h"
#include "support/bytes.h"

#include <gtest/gtest.h>
#include <sstream>

namespace kx::test {
namespace {

uint8_t *bytes(std::string &text)
{
    return reinterpret_cast<uint8_t *>(text.data());
}

// Hashes the message in pieces of the given size, which must not be 0 or the loop would not end.
// The last piece may be shorter, and an empty message gets no update call at all. The result has
// room for 64 bytes, the longest digest, and is then cut to its proper size.
template <class State, auto init, auto update, auto finish, size_t size>
std::string digest(std::string_view message, size_t piece)
{
    State state;
    init(&state);
    for (size_t done = 0; done < message.size(); done += piece)
        update(&state, as_bytes(message).data() + done, std::min(piece, message.size() - done));
    std::string result(64, '\0');
    finish(&state, bytes(result));
    return to_hex(result.substr(0, size));
}

// The order matters: the tests pick digests by index, and the Python script prints its values in
// the same sequence.
constexpr std::string (*digests[])(std::string_view, size_t) = {
    digest<kx_md5, kx_md5_init, kx_md5_update, kx_md5_final, 16>,
    digest<kx_sha256, kx_sha256_init, kx_sha256_update, kx_sha256_final, 32>,
    digest<kx_sha512, kx_sha384_init, kx_sha384_update, kx_sha384_final, 48>,
    digest<kx_sha512, kx_sha512_init, kx_sha512_update, kx_sha512_final, 64>,
};

TEST(Digests, GiveThePublishedValuesForAbc)
{
    EXPECT_EQ(digests[0]("abc", 3), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(digests[1]("abc", 3), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digests[2]("abc", 3), "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed"
                                    "8086072ba1e7cc2358baeca134c825a7");
    EXPECT_EQ(digests[3]("abc", 3), "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                    "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f");
}

TEST(Digests, AgreeWithPythonForEveryPaddingAndInAnyPieces)
{
    // The output is copied into the stream before the temporary folder goes away at the end of the
    // statement.
    std::istringstream expected{
        TempFolder{}
            .run_python("import hashlib\n"
                        "for n in range(270):\n"
                        "  for name in 'md5', 'sha256', 'sha384', 'sha512':\n"
                        "    print(hashlib.new(name, bytes(i % 251 for i in range(n))).hexdigest())")
            .output};
    // Byte i is i % 251 here as in the script. Lengths up to 269 cover every remainder of the
    // 64-byte and 128-byte blocks, and so every amount of padding.
    for (std::string message; message.size() < 270; message += static_cast<char>(message.size() % 251)) {
        for (const auto digest : digests) {
            std::string value;
            expected >> value;
            // Pieces of 67 bytes straddle the block borders at shifting places, while 1000 passes
            // any of these messages in one call.
            for (const size_t piece : {1, 67, 1000})
                ASSERT_EQ(digest(message, piece), value) << message.size() << " bytes in pieces of " << piece;
        }
    }
}

// NIST SP 800-38A, F.2.
TEST(Aes, RunsThePublishedCbcVectorsBothWaysInPlace)
{
    const std::string plain = from_hex("6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51");
    const std::pair<const char *, const char *> cases[] = {
        {"2b7e151628aed2a6abf7158809cf4f3c", "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"},
        {"8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b",
         "4f021db243bc633d7178183a9fa071e8b4d9ada9ad7dedf4e5e738763f69145a"},
        {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4",
         "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d"},
    };
    for (const auto &[key_digits, cipher] : cases) {
        std::string key = from_hex(key_digits), data = plain;
        // Each run starts from a fresh initialisation vector. The two calls share it, because each
        // leaves in it what the next block is chained to. Source and target are the same, so
        // decryption has to save a block of cipher text before overwriting it. A failed ASSERT
        // leaves just this lambda.
        const auto run = [&](auto set_key, int mode) {
            kx_aes aes;
            std::string iv = from_hex("000102030405060708090a0b0c0d0e0f");
            ASSERT_EQ(set_key(&aes, bytes(key), static_cast<int>(key.size() * 8)), 0);
            for (const size_t offset : {0, 16})
                kx_aes_crypt_cbc(&aes, mode, 16, bytes(iv), bytes(data) + offset, bytes(data) + offset);
        };
        run(kx_aes_setkey_enc, KX_AES_ENCRYPT);
        EXPECT_EQ(to_hex(data), cipher);
        // Decryption starts from the cipher text that the first run left in data.
        run(kx_aes_setkey_dec, KX_AES_DECRYPT);
        EXPECT_EQ(data, plain);
    }
    kx_aes aes;
    // 64 bits is no AES key size; the call must report that without reading the null key.
    EXPECT_EQ(kx_aes_setkey_dec(&aes, nullptr, 64), 1);
}

// Encrypting zeros gives the keystream itself. The split into 5 and 11 bytes shows that the second
// call continues where the first stopped.
std::string arc4_keystream(const uint8_t *key, size_t size)
{
    kx_arc4 arc4;
    std::string stream(16, '\0');
    kx_arc4_init(&arc4, key, size);
    kx_arc4_encrypt(&arc4, bytes(stream), bytes(stream), 5);
    kx_arc4_encrypt(&arc4, bytes(stream) + 5, bytes(stream) + 5, 11);
    return to_hex(stream);
}

TEST(Arc4, GivesTheKeystreamOfRfc6229AndReadsNoEmptyKey)
{
    const uint8_t key[] = {1, 2, 3, 4, 5}, zero[] = {0};
    EXPECT_EQ(arc4_keystream(key, 5), "b2396305f03dc027ccc3524a0a1118a8");
    // An empty key acts as a single zero byte, and its pointer, null here, must not be read.
    EXPECT_EQ(arc4_keystream(nullptr, 0), arc4_keystream(zero, 1));
}

} // namespace
} // namespace kx::test

/* The digests and ciphers that PDF needs. The caller owns the state records; nothing here allocates or throws. */
#ifndef KELVO_CRYPT_H
#define KELVO_CRYPT_H

#include "kelvo/system.h"

KX_BEGIN_C

typedef struct kx_md5 {
    uint32_t state[4];
    uint64_t length;
    unsigned char block[64];
} kx_md5;

typedef struct kx_sha256 {
    uint32_t state[8];
    uint64_t length;
    unsigned char block[64];
} kx_sha256;

typedef struct kx_sha512 {
    uint64_t state[8];
    uint64_t length;
    unsigned char block[128];
} kx_sha512;

/* MD5 (RFC 1321): start, add any number of pieces, finish. Finishing wipes the state, here and below. */
KX_API void kx_md5_init(kx_md5 *md5);
KX_API void kx_md5_update(kx_md5 *md5, const unsigned char *data, size_t size);
KX_API void kx_md5_final(kx_md5 *md5, unsigned char digest[16]);

/* SHA-256 (FIPS 180-4). */
KX_API void kx_sha256_init(kx_sha256 *sha);
KX_API void kx_sha256_update(kx_sha256 *sha, const unsigned char *data, size_t size);
KX_API void kx_sha256_final(kx_sha256 *sha, unsigned char digest[32]);

/* SHA-512. */
KX_API void kx_sha512_init(kx_sha512 *sha);
KX_API void kx_sha512_update(kx_sha512 *sha, const unsigned char *data, size_t size);
KX_API void kx_sha512_final(kx_sha512 *sha, unsigned char digest[64]);

/* SHA-384. Finishing writes 64 bytes, of which the first 48 are the digest. */
KX_API void kx_sha384_init(kx_sha512 *sha);
KX_API void kx_sha384_update(kx_sha512 *sha, const unsigned char *data, size_t size);
KX_API void kx_sha384_final(kx_sha512 *sha, unsigned char digest[64]);

typedef struct kx_aes {
    int rounds;
    uint32_t round_keys[60];
} kx_aes;

enum { KX_AES_DECRYPT = 0, KX_AES_ENCRYPT = 1 };

/* Set an AES key (FIPS 197) for one direction. They answer 0, or 1 when `bits` is not 128, 192 or 256. */
KX_API int kx_aes_setkey_enc(kx_aes *aes, const unsigned char *key, int bits);
KX_API int kx_aes_setkey_dec(kx_aes *aes, const unsigned char *key, int bits);

/* Runs whole 16-byte blocks through CBC mode, in place if wanted. `iv` is updated so that the next call carries on. */
KX_API void kx_aes_crypt_cbc(kx_aes *aes, int mode, size_t length, unsigned char iv[16], const unsigned char *input,
                             unsigned char *output);

typedef struct kx_arc4 {
    unsigned i, j;
    unsigned char state[256];
} kx_arc4;

/* Sets an RC4 key. An empty key acts as a single zero byte. */
KX_API void kx_arc4_init(kx_arc4 *arc4, const unsigned char *key, size_t size);

/* Encrypts or, which is the same, decrypts; in place if wanted. */
KX_API void kx_arc4_encrypt(kx_arc4 *arc4, unsigned char *destination, const unsigned char *source, size_t size);

KX_END_C

#endif

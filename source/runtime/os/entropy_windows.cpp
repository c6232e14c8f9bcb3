/*
 * Asks the system's preferred generator for the bytes in pieces, because its length parameter is a
 * 32-bit ULONG while the size may be wider.
 */
#include "runtime/os/entropy.h"

#include <cerrno>
#include <climits>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <bcrypt.h>

bool kx::os::fill_random(void *buffer, size_t size)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        const ULONG piece = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
            // BCryptGenRandom reports through its status and not errno, so errno is set here.
            errno = EIO;
            return false;
        }
        bytes += piece;
        size -= piece;
    }
    return true;
}

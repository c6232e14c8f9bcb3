/*
 * Loops until the whole buffer is filled, since one call may deliver fewer bytes than asked. Where
 * getrandom is compiled in, it comes first, and the device serves only when the running kernel
 * answers that it lacks the call.
 */
#include "runtime/os/entropy.h"

#include "support/scope.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#if __has_include(<sys/random.h>)
#include <sys/random.h>
#define KX_HAS_GETRANDOM 1
#endif

namespace {

/// Kernels without getrandom have the device.
bool read_device(unsigned char *bytes, size_t size)
{
    const int descriptor = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    // Closing may overwrite errno, which the caller reads to explain a failed open or read.
    const kx::Defer close_device{[&] {
        const int error = errno;
        close(descriptor);
        errno = error;
    }};
    while (size > 0) {
        const ssize_t got = read(descriptor, bytes, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got == 0)
            errno = EIO; // A device that ends is no random source.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

} // namespace

bool kx::os::fill_random(void *buffer, size_t size)
{
    auto *bytes = static_cast<unsigned char *>(buffer);
#ifdef KX_HAS_GETRANDOM
    while (size > 0) {
        const ssize_t got = getrandom(bytes, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // ENOSYS hands the device just what is left, as both variables have moved on by then.
        if (got < 0)
            return errno == ENOSYS && read_device(bytes, size);
        bytes += got;
        size -= static_cast<size_t>(got);
    }
    return true;
#else
    return read_device(bytes, size);
#endif
}

"""usage: digest_constants.py OUTPUT.h

The constants of MD5 (RFC 1321, 3.4) and SHA-2 (FIPS 180-4, 4.2 and 5.3), from their definitions.
"""
import math
import sys

from codegen import initializer, write_source

PRIMES = [n for n in range(2, 410) if all(n % d for d in range(2, n))]


def root_fraction(number, degree):
    """The first 64 bits after the point of a root."""
    scaled, root = number << 64 * degree, 0
    for bit in reversed(range(70)):
        if (root | 1 << bit) ** degree <= scaled:
            root |= 1 << bit
    return root % 2 ** 64


def table(kind, name, values):
    return f"inline constexpr {kind} {name}[] = {initializer(map(hex, values))};"


write_source(sys.argv[1], "#pragma once", "#include <cstdint>", "namespace kx {",
             table("uint32_t", "md5_sines", (int(abs(math.sin(i + 1)) * 2 ** 32) for i in range(64))),
             table("uint64_t", "prime_square_roots", (root_fraction(p, 2) for p in PRIMES[:16])),
             table("uint64_t", "prime_cube_roots", (root_fraction(p, 3) for p in PRIMES[:80])),
             "} // namespace kx")

// Paths as text, for tests to compare.
#pragma once

#include "kelvo/path.h"

#include <sstream>
#include <string>

namespace kx::test {

template <char letter, class... Coordinates>
void print_call(kx_context *, void *arg, Coordinates... coordinates)
{
    auto &out = *static_cast<std::ostringstream *>(arg);
    out << (out.tellp() > 0 ? " " : "") << letter;
    ((out << ' ' << coordinates), ...);
}

/// The calls that walking a path makes, as "M 0 0 L 1 1 Z". A `basic` walker has only the first four slots.
inline std::string walked(kx_context *ctx, const kx_path *path, bool basic = false)
{
    const kx_path_walker full{print_call<'M'>, print_call<'L'>, print_call<'C'>, print_call<'Z'>,
                              print_call<'Q'>, print_call<'V'>, print_call<'Y'>, print_call<'R'>};
    const kx_path_walker reduced{full.moveto, full.lineto, full.curveto, full.closepath};
    std::ostringstream out;
    kx_walk_path(ctx, path, basic ? &reduced : &full, &out);
    return out.str();
}

} // namespace kx::test

// Building long test inputs out of short pieces.
#pragma once

#include <string>
#include <string_view>

namespace kx::test {

/// `text` `count` times over; empty when `count` is not positive.
inline std::string repeated(std::string_view text, int count)
{
    std::string result;
    while (count-- > 0)
        result += text;
    return result;
}

} // namespace kx::test

#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace kx::cms {

/// A terminated text of fixed room, into which longer ones are cut.
template <size_t max_length>
class FixedText {
public:
    constexpr FixedText(std::string_view text = {})
    {
        std::copy_n(text.begin(), std::min(text.size(), max_length), characters_.begin());
    }

    constexpr std::string_view view() const { return characters_.data(); }

private:
    std::array<char, max_length + 1> characters_{};
};

} // namespace kx::cms

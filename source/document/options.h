// Option strings: "key=value" items separated by commas.
#pragma once

#include "kelvo/writer.h"

#include <optional>
#include <string_view>

namespace kx {

/// The value of the first item with this key, cut at its comma; "yes" for a bare key. `options` may be null.
std::optional<std::string_view> find_option(const char *options, std::string_view key);

inline bool is_option_on(const char *options, std::string_view key)
{
    return find_option(options, key) == "yes";
}

} // namespace kx

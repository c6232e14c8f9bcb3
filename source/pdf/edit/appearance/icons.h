// The pictures on notes, attachments and sounds.
#pragma once

#include <string_view>

namespace pdf {

/// Operators that fill the icon of this name, or a star, in a square of 8 units with y pointing down.
std::string_view icon_operators(std::string_view name);

} // namespace pdf

// The formatting engine, for code that can take its text in runs.
#pragma once

#include "kelvo/format.h"
#include "support/function_ref.h"

#include <string_view>

namespace kx {

using TextSink = FunctionRef<void(std::string_view)>;

/// Passes the text to `sink` in pieces that are not empty. The conversions are listed in kelvo/format.h.
void format_text(TextSink sink, const char *format, va_list arguments);

} // namespace kx

// Option strings: "key=value" items separated by commas.
#pragma once

#include "kelvo/draw.h"
#include "kelvo/writer.h"
#include "runtime/error.h"

#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>

namespace kx {

/// The value of the first item with this key, cut at its comma; "yes" for a bare key. `options` may be null.
std::optional<std::string_view> find_option(const char *options, std::string_view key);

inline bool is_option_on(const char *options, std::string_view key)
{
    return find_option(options, key) == "yes";
}

/// An option's value as a string, for parsing numbers and for messages.
class OptionText {
public:
    explicit OptionText(std::string_view value) { value.copy(text_, sizeof text_ - 1); }
    const char *c_str() const { return text_; }

private:
    char text_[message_size] = {};
};

/// The values that a key takes, and how a warning names them.
struct OptionValues {
    const char *name; // Null when any value will do.
    bool (*takes)(std::string_view value);
};

bool is_yes_or_no(std::string_view value);
bool is_whole_number(std::string_view value);

inline constexpr OptionValues any_value{nullptr, nullptr};
inline constexpr OptionValues yes_or_no{"yes or no", is_yes_or_no};
inline constexpr OptionValues whole_number{"a whole number", is_whole_number};

struct OptionKey {
    std::string_view key;
    OptionValues values;
};

using OptionKeys = std::span<const OptionKey>;

/// Warns of each item whose key is in none of the lists, or whose value its key does not take, and answers how many
/// there were. What the items set is left to the readers.
int warn_of_strange_options(kx_context *ctx, const char *options, std::initializer_list<OptionKeys> known);

/// The keys of kx_parse_draw_options, which every writer that renders its pages takes.
extern const OptionKeys draw_option_keys;
/// The keys of pdf_parse_write_options, which the PDF writer takes.
extern const OptionKeys write_option_keys;
/// The keys of kx_parse_stext_options, which the text writers take.
extern const OptionKeys stext_option_keys;

/// The keys that the PCL, PCLm and SVG writers take of their own.
extern const OptionKeys pcl_option_keys;
extern const OptionKeys pclm_option_keys;
extern const OptionKeys svg_option_keys;

/// Reads draw options as kx_parse_draw_options does, without a word on items that are not draw options: the writers
/// take keys of their own beside them.
kx_draw_options *read_draw_options(kx_context *ctx, kx_draw_options *options, const char *string);

} // namespace kx

/*
 * Splits comma-separated option strings into keys and values, checks them against tables of known
 * keys, and fills a kx_draw_options from them. Checking and reading are separate passes that share
 * take_item: warn_of_strange_options only warns and counts, while find_option stops at the first
 * match. Values are views into the caller's string, or a literal yes, so one handed out as a bare
 * pointer by kx_has_option can run on past its comma. kx_option_eq therefore accepts a comma as an
 * end.
 */
#include "document/options.h"

#include "kelvo/colorspace.h"
#include "kelvo/error.h"
#include "kelvo/strings.h"
#include "support/ascii.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace kx {
namespace {

constexpr int default_resolution = 96;
constexpr int finest_aa_level = 8;
constexpr int highest_garbage_level = 4;

/// One item of an option string. A key alone stands for key=yes.
struct OptionItem {
    std::string_view text;
    std::string_view key;
    std::string_view value;
};

/// The item that `options` begins with, past the comma before it; `options` then stands at the comma after it.
OptionItem take_item(const char *&options)
{
    // Given width=300,alpha the first call takes width=300 and the second, past the comma, takes
    // alpha with the value yes. Each call on a non-empty string consumes at least one character,
    // which ends the callers' loops.
    if (*options == ',')
        ++options;
    const std::string_view text{options, std::strcspn(options, ",")};
    options += text.size();
    const size_t equals = text.find('=');
    return {text, text.substr(0, equals), equals == text.npos ? "yes" : text.substr(equals + 1)};
}

/// The value "garbage" takes: a level by its name or its number.
bool is_garbage_level(std::string_view value)
{
    constexpr std::string_view names[] = {"no", "yes", "compact", "deduplicate"};
    int level = -1;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), level);
    // The end check turns down 3x, and the range turns down -1 and 5, which from_chars reads
    // without error.
    return std::ranges::find(names, value) != std::end(names) ||
           (error == std::errc{} && end == value.data() + value.size() && level >= 0 && level <= highest_garbage_level);
}

// read_draw_options does not consult this table, so a new key has to be added in both places.
constexpr OptionKey draw_keys[] = {
    {"rotate", whole_number},       {"resolution", whole_number}, {"x-resolution", whole_number},
    {"y-resolution", whole_number}, {"width", whole_number},      {"height", whole_number},
    {"colorspace", any_value}, // A colour space that is not known is an error of its own.
    {"alpha", yes_or_no},           {"graphics", any_value},      {"text", any_value},
};

constexpr OptionKey write_keys[] = {
    {"decompress", yes_or_no},
    {"compress", yes_or_no},
    {"compress-fonts", yes_or_no},
    {"compress-images", yes_or_no},
    {"ascii", yes_or_no},
    {"pretty", yes_or_no},
    {"linearize", yes_or_no},
    {"clean", yes_or_no},
    {"sanitize", yes_or_no},
    {"incremental", yes_or_no},
    {"continue-on-error", yes_or_no},
    {"garbage", {"yes, compact, deduplicate or a level from 0 to 4", is_garbage_level}},
};

constexpr OptionKey stext_keys[] = {
    {"preserve-ligatures", yes_or_no},
    {"preserve-whitespace", yes_or_no},
    {"preserve-images", yes_or_no},
};

const OptionKey *find_key(std::initializer_list<OptionKeys> known, std::string_view key)
{
    for (const OptionKeys keys : known) {
        const auto found = std::ranges::find(keys, key, &OptionKey::key);
        // The address is that of the table's element, not of the copied span, so it stays valid
        // after the loop.
        if (found != keys.end())
            return &*found;
    }
    return nullptr;
}

/// Warns of an item whose key is in none of the lists, or whose value its key does not take, and answers whether it
/// did.
bool warn_if_strange(kx_context *ctx, const OptionItem &item, std::initializer_list<OptionKeys> known)
{
    const OptionKey *found = find_key(known, item.key);
    if (!found) {
        kx_warn(ctx, "unknown option '%s'", OptionText{item.key}.c_str());
        return true;
    }
    if (found->values.takes && !found->values.takes(item.value)) {
        kx_warn(ctx, "option '%s' takes %s, not '%s'", OptionText{item.key}.c_str(), found->values.name,
                OptionText{item.value}.c_str());
        return true;
    }
    return false;
}

int kx_parse_aa_level(const char *value)
{
    if (kx_option_eq(value, "cop"))
        return KX_AA_CENTER_OF_PIXEL;
    if (kx_option_eq(value, "app"))
        return KX_AA_ANY_PART_OF_PIXEL;
    // Each test keeps the next from reading past the terminator. aa4 gives 4, aa12 is cut to 8,
    // and other words, such as the yes of a bare key, get the finest level below.
    if (value[0] == 'a' && value[1] == 'a' && is_digit(value[2]))
        return std::clamp(kx_atoi(value + 2), 0, finest_aa_level);
    return finest_aa_level;
}

kx_colorspace *parse_colorspace(kx_context *ctx, std::string_view name)
{
    if (name == "gray" || name == "grey" || name == "mono")
        return kx_device_gray(ctx);
    if (name == "rgb")
        return kx_device_rgb(ctx);
    if (name == "cmyk")
        return kx_device_cmyk(ctx);
    // An empty value and the yes of a bare key end here as well; only a missing key becomes rgb,
    // in read_draw_options.
    kx_throw(ctx, KX_ERROR_GENERIC, "unknown colorspace in options");
}

} // namespace

constinit const OptionKeys draw_option_keys{draw_keys};
constinit const OptionKeys write_option_keys{write_keys};
constinit const OptionKeys stext_option_keys{stext_keys};

std::optional<std::string_view> find_option(const char *options, std::string_view key)
{
    while (options && *options) {
        if (const OptionItem item = take_item(options); item.key == key)
            return item.value;
    }
    return std::nullopt;
}

bool is_yes_or_no(std::string_view value)
{
    return value == "yes" || value == "no";
}

/// As kx_atoi reads it in full: a sign and digits.
bool is_whole_number(std::string_view value)
{
    // A lone sign is rejected because nothing is left after it. -5 passes, so a negative width
    // draws no warning and is raised to 0 by read_draw_options.
    if (value.starts_with('-') || value.starts_with('+'))
        value.remove_prefix(1);
    return !value.empty() && std::ranges::all_of(value, [](char c) { return is_digit(c); });
}

int warn_of_strange_options(kx_context *ctx, const char *options, std::initializer_list<OptionKeys> known)
{
    int strange = 0;
    while (options && *options) {
        // Empty items, as in a,,b, are passed over, but =5 has an empty key and counts as unknown.
        // A repeated key is checked each time, though find_option reads only the first.
        if (const OptionItem item = take_item(options); !item.text.empty() && warn_if_strange(ctx, item, known))
            ++strange;
    }
    return strange;
}

// The record is assigned only after its values are read, so an unknown colorspace throws with
// *options untouched. Text antialiasing falls back to the graphics option before the context's own
// level.
kx_draw_options *read_draw_options(kx_context *ctx, kx_draw_options *options, const char *string)
{
    const auto read = [&](const char *key, int (*parse)(const char *), int fallback) {
        const char *value;
        return kx_has_option(ctx, string, key, &value) ? parse(value) : fallback;
    };
    const auto read_resolution = [&](const char *key) {
        // The key for one axis beats resolution, which beats 96. With
        // resolution=150,x-resolution=0 the y value is 150 but x becomes 96, not 150.
        const int resolution = read(key, kx_atoi, read("resolution", kx_atoi, default_resolution));
        return resolution < 1 ? default_resolution : resolution;
    };

    *options = {
        .rotate = read("rotate", kx_atoi, 0),
        .x_resolution = read_resolution("x-resolution"),
        .y_resolution = read_resolution("y-resolution"),
        .width = std::max(read("width", kx_atoi, 0), 0),
        .height = std::max(read("height", kx_atoi, 0), 0),
        .colorspace = parse_colorspace(ctx, find_option(string, "colorspace").value_or("rgb")),
        .alpha = is_option_on(string, "alpha"),
        .graphics = read("graphics", kx_parse_aa_level, kx_aa_level(ctx)),
        .text_graphics = read("text", kx_parse_aa_level, read("graphics", kx_parse_aa_level, kx_text_aa_level(ctx))),
    };
    return options;
}

} // namespace kx

int kx_has_option(kx_context *, const char *options, const char *key, const char **value)
{
    const auto found = kx::find_option(options, key);
    if (found)
        *value = found->data();
    return found.has_value();
}

int kx_option_eq(const char *value, const char *word)
{
    const size_t length = std::strlen(word);
    // The prefix has matched by the time value[length] is read, so the index is within the string.
    // yes,alpha equals yes, but yesterday does not.
    return std::strncmp(value, word, length) == 0 && (value[length] == ',' || value[length] == '\0');
}

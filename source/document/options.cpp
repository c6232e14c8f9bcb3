#include "document/options.h"

#include <cstring>

namespace kx {
namespace {

std::string_view up_to_comma(const char *text)
{
    return {text, std::strcspn(text, ",")};
}

} // namespace

std::optional<std::string_view> find_option(const char *options, std::string_view key)
{
    while (options && *options) {
        if (*options == ',')
            ++options;
        const std::string_view item = up_to_comma(options);
        const size_t equals = item.find('=');
        if (item.substr(0, equals) == key)
            return equals == item.npos ? "yes" : item.substr(equals + 1);
        options += item.size();
    }
    return std::nullopt;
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
    return std::strncmp(value, word, length) == 0 && (value[length] == ',' || value[length] == '\0');
}

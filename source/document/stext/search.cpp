// Finding a string in structured text.

#include "document/stext/highlight.h"
#include "document/stext/page.h"
#include "kelvo/strings.h"
#include "runtime/vector.h"
#include "support/ascii.h"
#include "support/utf8.h"

#include <optional>

namespace kx::stext {
namespace {

constexpr float hit_fuzz = 0.1f;

/// A character of the page in its folded form, or the end of a line, which reads as a space and has no `ch`.
struct Letter {
    int folded;
    const kx_stext_line *line;
    const kx_stext_char *ch;
};

constexpr int fold(int c)
{
    if (c == 0xA0 || c == 0x2028 || c == 0x2029 || c == '\r' || c == '\n' || c == '\t')
        return ' ';
    return static_cast<char32_t>(c) > max_rune ? int{replacement_rune} : to_lower(c);
}

Vector<Letter> letters_of(kx_context *ctx, const kx_stext_page &page)
{
    Vector<Letter> letters{ctx};
    for (const kx_stext_block &block : blocks_of(page)) {
        for (const kx_stext_line &line : lines_of(block)) {
            for (const kx_stext_char &ch : chars_of(line))
                letters.push({fold(ch.c), &line, &ch});
            letters.push({' ', &line, nullptr});
        }
    }
    return letters;
}

/// The folded characters of the needle, with one space for each run of white space.
Vector<int> pattern_of(kx_context *ctx, const char *needle)
{
    Vector<int> pattern{ctx};
    while (*needle) {
        int c;
        needle += kx_chartorune(&c, needle);
        if (fold(c) != ' ' || pattern.empty() || pattern.back() != ' ')
            pattern.push(fold(c));
    }
    return pattern;
}

/// The position after the letter at `at`, or after the whole run if that is a space.
size_t step_over(std::span<const Letter> text, size_t at)
{
    const bool is_space = text[at++].folded == ' ';
    while (is_space && at < text.size() && text[at].folded == ' ')
        ++at;
    return at;
}

/// The end of the match that begins at `at`, if there is one. A final space of the pattern takes only one letter.
std::optional<size_t> kx_stext_match_string(std::span<const Letter> text, size_t at, std::span<const int> pattern)
{
    for (size_t i = 0; at < text.size() && text[at].folded == pattern[i]; at = step_over(text, at)) {
        if (++i == pattern.size())
            return at + 1;
    }
    return std::nullopt;
}

} // namespace
} // namespace kx::stext

int kx_search_stext_page(kx_context *ctx, const kx_stext_page *page, const char *needle, kx_quad *quads, int max_quads)
{
    using namespace kx::stext;

    if (!*needle)
        return 0;
    const auto pattern = pattern_of(ctx, needle);
    const auto text = letters_of(ctx, *page);

    kx_stext_highlight hits{quads, max_quads, hit_fuzz, hit_fuzz};
    for (size_t at = 0; at < text.size();) {
        const auto end = kx_stext_match_string(text, at, pattern);
        if (!end) {
            at = step_over(text, at);
            continue;
        }
        // The next search starts at the next real character.
        for (; at < *end || (at < text.size() && !text[at].ch); ++at) {
            if (text[at].ch)
                kx_stext_highlight_char(hits, *text[at].line, *text[at].ch);
        }
    }
    return hits.len;
}

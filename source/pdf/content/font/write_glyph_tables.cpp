/*
 * Turns numbers that are indexed by glyph or CID into two compact PDF structures: the W array of a
 * CID font and the text of a ToUnicode CMap. Both are built by cutting the input into runs. Widths
 * go straight into the array in one of its two forms, a list or a range with one width. For the
 * CMap the runs are first sorted into ranges and single mappings, then written in blocks, followed
 * by the glyphs that stand for several characters.
 */
#include "kelvo/pdf/object.h"
#include "pdf/content/font/write.h"
#include "runtime/vector.h"
#include "support/utf8.h"

namespace {

// A run takes in no further character above this, so characters that need a surrogate pair are
// mapped one by one.
constexpr char32_t last_basic_character = 0xFFFF;

/// Consecutive glyphs for consecutive characters.
struct GlyphRun {
    int first;
    int last;
    char32_t character;
};

/// Within a range only the last byte of the code may change (Adobe Technical Note 5411).
int pdf_unicode_run_length(std::span<const char32_t> characters, size_t first)
{
    size_t end = first + 1;
    // Codes 250 to 260 with consecutive characters give two runs, 250 to 255 and 256 to 260.
    while (end < characters.size() && end % 256 != 0 && characters[end] == characters[end - 1] + 1 &&
           characters[end] <= last_basic_character)
        ++end;
    return static_cast<int>(end - first);
}

void append_entry(kx_context *ctx, kx_buffer *text, const GlyphRun &run)
{
    kx_append_printf(ctx, text, "<%04x> ", run.first);
    if (run.last != run.first)
        kx_append_printf(ctx, text, "<%04x> ", run.last);
    int units[2]{};
    const bool is_pair = kx::encode_utf16(run.character, units) == 2;
    // U+1F600 comes out as <d83dde00>; for a character of one unit the second argument goes
    // unused.
    kx_append_printf(ctx, text, is_pair ? "<%04x%04x>\n" : "<%04x>\n", units[0], units[1]);
}

void append_entry(kx_context *ctx, kx_buffer *text, const pdf::GlyphCharacters &glyph)
{
    kx_append_printf(ctx, text, "<%04x> <", glyph.glyph);
    for (const char32_t character : glyph.characters) {
        int units[2]{};
        for (int i = 0, count = kx::encode_utf16(character, units); i < count; ++i)
            kx_append_printf(ctx, text, "%04x", units[i]);
    }
    kx_append_string(ctx, text, ">\n");
}

template <class Entry>
void append_blocks(kx_context *ctx, kx_buffer *text, const char *kind, std::span<const Entry> entries)
{
    constexpr size_t max_block_entries = 100;
    while (!entries.empty()) {
        // 250 entries make blocks of 100, 100 and 50, and an empty span writes no block at all.
        const auto block = entries.first(std::min(entries.size(), max_block_entries));
        kx_append_printf(ctx, text, "%d begin%s\n", static_cast<int>(block.size()), kind);
        for (const Entry &entry : block)
            append_entry(ctx, text, entry);
        kx_append_printf(ctx, text, "end%s\n", kind);
        entries = entries.subspan(block.size());
    }
}

} // namespace

void pdf::push_cid_widths(kx_context *ctx, pdf_obj *array, std::span<const int> widths)
{
    for (auto next = widths.begin(); next != widths.end();) {
        pdf_array_push_int(ctx, array, next - widths.begin());
        // Widths 500 500 500 600 700 give 0 2 500 and then 3 [600 700]. A list ends before the
        // next pair of equal widths, which the following pass writes as a range.
        if (const auto repeated = std::adjacent_find(next, widths.end()); repeated != next) {
            pdf_obj *list = pdf_array_push_array(ctx, array, static_cast<int>(repeated - next));
            for (; next != repeated; ++next)
                pdf_array_push_int(ctx, list, *next);
        } else {
            const int width = *next;
            next = std::find_if(next, widths.end(), [&](int other) { return other != width; });
            pdf_array_push_int(ctx, array, next - widths.begin() - 1);
            pdf_array_push_int(ctx, array, width);
        }
    }
}

bool pdf::append_to_unicode_cmap(kx_context *ctx, kx_buffer *text, std::span<const char32_t> characters,
                                 std::span<const GlyphCharacters> several)
{
    kx::Vector<GlyphRun> ranges{ctx};
    kx::Vector<GlyphRun> singles{ctx};
    for (int glyph = 0, length = 0; glyph < std::ssize(characters); glyph += length) {
        length = pdf_unicode_run_length(characters, glyph);
        // A lone glyph whose character is 0 gets no entry here; it may still have one in
        // `several`.
        if (length > 1 || characters[glyph] != 0)
            (length > 1 ? ranges : singles).push({glyph, glyph + length - 1, characters[glyph]});
    }
    // Tested before anything is appended, so that a false answer leaves the buffer as it was.
    if (ranges.empty() && singles.empty() && several.empty())
        return false;

    kx_append_string(ctx, text,
                     "/CIDInit /ProcSet findresource begin\n"
                     "12 dict begin\n"
                     "begincmap\n"
                     "/CIDSystemInfo <</Registry(Adobe)/Ordering(UCS)/Supplement 0>> def\n"
                     "/CMapName /Adobe-Identity-UCS def\n"
                     "/CMapType 2 def\n"
                     "1 begincodespacerange\n"
                     "<0000> <FFFF>\n"
                     "endcodespacerange\n");
    append_blocks<GlyphRun>(ctx, text, "bfrange", ranges);
    append_blocks<GlyphRun>(ctx, text, "bfchar", singles);
    append_blocks(ctx, text, "bfchar", several);
    kx_append_string(ctx, text,
                     "endcmap\n"
                     "CMapName currentdict /CMap defineresource pop\n"
                     "end\n"
                     "end\n");
    return true;
}

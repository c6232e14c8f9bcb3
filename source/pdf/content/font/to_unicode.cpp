// The Unicode values of a font's CIDs, for extracting and searching text.
#include "kelvo/pdf/stream.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/font/collections.h"
#include "pdf/content/font/encodings.h"
#include "pdf/content/font/loaders.h"
#include "runtime/error.h"
#include "support/utf8.h"

#include <charconv>

namespace {

/// The character of the glyph name of a code. Some producers name each glyph for its code, as a65 for code 65, and
/// the dingbats' names of that form never spell their own codes; so a name that spells its own code stands for that
/// code, unless that is a control character.
int unicode_of_name(const char *name, int code)
{
    if (name[0] == 'a') {
        const std::string_view digits{name + 1};
        int number = -1;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (error == std::errc{} && end == digits.data() + digits.size() && number == code)
            return pdf::character_spelled(code);
    }
    return pdf_lookup_agl(name);
}

/// Carries what a ToUnicode CMap says of one range of codes over to the CIDs that those codes stand for.
class RangeRemapper {
public:
    RangeRemapper(kx_context *ctx, pdf_cmap *result, pdf::CodeRange<uint32_t> codes)
        : ctx_{ctx}, result_{result}, codes_{codes}
    {
    }

    void remap(const pdf_cmap &to_unicode) const
    {
        const pdf::CMapTables tables = pdf::tables_of(to_unicode);
        if (tables.usecmap)
            remap(*tables.usecmap); // First, so that its user overrides it.
        remap_ranges(tables.ranges);
        remap_ranges(tables.wide_ranges);

        auto sequence = std::ranges::lower_bound(tables.sequences, codes_.low, {}, &pdf::CodeSequence::code);
        for (; sequence != tables.sequences.end() && sequence->code <= codes_.high; ++sequence)
            pdf::map_range_to_many(ctx_, result_, cid_of(sequence->code), cid_of(sequence->code),
                                   tables.values_of(*sequence));
    }

private:
    template <class Range>
    void remap_ranges(std::span<const Range> ranges) const
    {
        auto range = std::ranges::partition_point(ranges, [&](const Range &other) { return other.high < codes_.low; });
        for (; range != ranges.end() && range->low <= codes_.high; ++range) {
            const uint32_t low = std::max<uint32_t>(range->low, codes_.low);
            const uint32_t high = std::min<uint32_t>(range->high, codes_.high);
            const auto unicode = static_cast<int>(range->out + (low - range->low));
            pdf_map_range_to_range(ctx_, result_, cid_of(low), cid_of(high), unicode);
        }
    }

    uint32_t cid_of(uint32_t code) const { return codes_.out + (code - codes_.low); }

    kx_context *ctx_;
    pdf_cmap *result_;
    pdf::CodeRange<uint32_t> codes_;
};

/// From CIDs to Unicode, given two CMaps that both start from codes. What the result lacks, `fallback` gives; it may be
/// null.
kx::Ref<pdf_cmap> pdf_cid_unicode_cmap(kx_context *ctx, const pdf_cmap &encoding, const pdf_cmap &to_unicode,
                                       pdf_cmap *fallback)
{
    const pdf::CMapTables tables = pdf::tables_of(encoding);
    kx::Ref result{ctx, pdf_new_cmap(ctx)};
    if (tables.usecmap)
        pdf_set_usecmap(ctx, result.get(), pdf_cid_unicode_cmap(ctx, *tables.usecmap, to_unicode, fallback).get());
    else if (fallback)
        pdf_set_usecmap(ctx, result.get(), fallback);
    for (const auto [low, high, cid] : tables.ranges)
        RangeRemapper{ctx, result.get(), {low, high, cid}}.remap(to_unicode);
    for (const pdf::CodeRange<uint32_t> &codes : tables.wide_ranges)
        RangeRemapper{ctx, result.get(), codes}.remap(to_unicode);
    pdf_sort_cmap(ctx, result.get());
    return result;
}

/// A ToUnicode entry, as a CMap from codes; null for none. The names Identity-H and Identity-V say that each code of
/// two bytes is its own UTF-16 value.
kx::Ref<pdf_cmap> load_given_to_unicode(kx_context *ctx, pdf_document *doc, pdf_obj *to_unicode)
{
    if (pdf_is_stream(ctx, to_unicode))
        return {ctx, pdf_load_embedded_cmap(ctx, doc, to_unicode)};
    if (pdf_name_eq(ctx, to_unicode, PDF_NAME(Identity_H)) || pdf_name_eq(ctx, to_unicode, PDF_NAME(Identity_V)))
        return {ctx, pdf_new_identity_cmap(ctx, 0, 2)};
    return {};
}

/// Throws when the entry cannot be loaded, with the rest in place.
void load_to_unicode(kx_context *ctx, pdf_document *doc, pdf_font_desc &desc, const pdf::GlyphNames *names,
                     const char *collection, pdf_obj *to_unicode)
{
    // What the encoding and the glyph names say stands behind the file's own mapping, code by code, since that may
    // leave codes out. It comes first, so that it stays when the file's mapping is broken.
    if (names) {
        desc.cid_to_ucs.reserve(ctx, names->size());
        for (int code = 0; code < static_cast<int>(names->size()); ++code) {
            const char *name = (*names)[code];
            desc.cid_to_ucs.push(ctx, name ? unicode_of_name(name, code) : int{kx::replacement_rune});
        }
        desc.size += names->size() * sizeof(int);
    }
    const pdf::CjkCollection *cjk = collection ? pdf::find_cjk_collection(collection) : nullptr;
    if (cjk)
        desc.to_unicode = pdf_load_system_cmap(ctx, cjk->unicode_cmap);

    if (const auto from_codes = load_given_to_unicode(ctx, doc, to_unicode)) {
        kx::Ref mapped = pdf_cid_unicode_cmap(ctx, *desc.encoding, *from_codes, desc.to_unicode);
        desc.size += pdf_cmap_size(ctx, mapped.get());
        kx::replace_ref(ctx, desc.to_unicode, mapped.release());
    }
}

/// A ToUnicode CMap gives UTF-16 units, and text wants characters: each surrogate pair becomes one, and a surrogate
/// without its other half becomes the replacement rune.
std::span<const int> characters_of_units(std::span<int> units)
{
    size_t count = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const auto unit = static_cast<char32_t>(units[i]);
        if (kx::is_high_surrogate(unit) && i + 1 < units.size() &&
            kx::is_low_surrogate(static_cast<char32_t>(units[i + 1])))
            units[count++] = static_cast<int>(kx::combine_surrogates(unit, static_cast<char32_t>(units[++i])));
        else
            units[count++] = kx::is_surrogate(unit) ? int{kx::replacement_rune} : units[i];
    }
    return units.first(count);
}

} // namespace

void pdf_load_to_unicode(kx_context *ctx, pdf_document *doc, pdf_font_desc &desc, const pdf::GlyphNames *names,
                         const char *collection, pdf_obj *to_unicode)
{
    kx::contain_damage(
        ctx, [&] { load_to_unicode(ctx, doc, desc, names, collection, to_unicode); }, "cannot load ToUnicode CMap");
}

std::span<const int> pdf::look_up_unicode(const pdf_font_desc &font, int cid,
                                          std::span<int, PDF_CMAP_MAX_VALUES> values)
{
    if (cid >= 0 && cid < static_cast<int>(font.one_byte_unicode.size()) && font.has_one_byte_unicode[cid]) {
        values[0] = font.one_byte_unicode[cid];
        return values.first(1);
    }
    const int count = font.to_unicode ? pdf_lookup_cmap_full(font.to_unicode, cid, values.data()) : 0;
    if (count > 1)
        return characters_of_units(values.first(count));
    if (count == 0)
        values[0] = cid < font.cid_to_ucs.count() ? font.cid_to_ucs[cid] : 0;
    if (values[0] == 0)
        values[0] = kx::replacement_rune;
    return characters_of_units(values.first(1));
}

void pdf::find_one_byte_unicode(pdf_font_desc &font)
{
    font.has_one_byte_unicode.fill(false);
    for (int cid = 0; cid < static_cast<int>(font.one_byte_unicode.size()); ++cid) {
        int values[PDF_CMAP_MAX_VALUES];
        const std::span found = look_up_unicode(font, cid, values);
        font.one_byte_unicode[cid] = found[0];
        font.has_one_byte_unicode[cid] = found.size() == 1;
    }
}

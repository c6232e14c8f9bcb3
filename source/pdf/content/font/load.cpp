// From a font dictionary to a descriptor in the store.
#include "kelvo/strings.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/cmap/overlaps.h"
#include "pdf/content/font/loaders.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/objects.h"

namespace {

enum class FontFamily { simple, composite, type3 };

FontFamily guess_family(kx_context *ctx, pdf_obj *dict)
{
    if (pdf_dict_get(ctx, dict, PDF_NAME(CharProcs))) {
        kx_warn(ctx, "unknown font format, guessing type3.");
        return FontFamily::type3;
    }
    if (pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts))) {
        kx_warn(ctx, "unknown font format, guessing type0.");
        return FontFamily::composite;
    }
    kx_warn(ctx, "unknown font format, guessing type1 or truetype.");
    return FontFamily::simple;
}

FontFamily family_of(kx_context *ctx, pdf_obj *dict)
{
    switch (pdf::name_index(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)))) {
    case PDF_NAME_Type0:
        return FontFamily::composite;
    case PDF_NAME_Type1:
    case PDF_NAME_MMType1:
    case PDF_NAME_TrueType:
        return FontFamily::simple;
    case PDF_NAME_Type3:
        return FontFamily::type3;
    default:
        return guess_family(ctx, dict);
    }
}

pdf::FontDesc load_by_family(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict)
{
    const FontFamily family = family_of(ctx, dict);
    if (family == FontFamily::composite)
        return pdf_load_type0_font_desc(ctx, doc, dict);
    if (family == FontFamily::type3)
        return pdf_load_type3_font(ctx, doc, resources, dict);
    return pdf_load_simple_font_desc(ctx, doc, dict, pdf_dict_get_name(ctx, dict, PDF_NAME(BaseFont)));
}

/// The widest that the document makes each glyph, or `unknown`.
kx::Vector<int16_t> widths_by_glyph(kx_context *ctx, pdf_font_desc &desc, int16_t unknown)
{
    struct Run {
        uint32_t low;
        uint32_t high;
        int16_t width;
    };
    kx::Vector<Run> runs{ctx};
    runs.reserve(desc.hmtx.size());
    for (const pdf_hmtx &run : desc.hmtx)
        runs.push({run.lo, run.hi, kx::saturate<int16_t>(run.w)});

    kx::Vector<int16_t> widths{ctx};
    widths.push(unknown);
    const auto widen_glyphs = [&](const Run &run, uint32_t low, uint32_t high) {
        for (uint32_t cid = low; cid <= high; ++cid) {
            const int glyph = pdf_font_cid_to_gid(ctx, &desc, static_cast<int>(cid));
            while (glyph >= widths.count())
                widths.push(unknown);
            widths[glyph] = std::max(widths[glyph], run.width);
        }
    };
    pdf::for_each_uppermost<Run>(
        ctx, runs, [](const Run &run) { return run.width; }, widen_glyphs);
    return widths;
}

/// Hands the document's widths to the font, which has to know them by glyph in order to stretch a substitute.
void pdf_fill_font_width_table(kx_context *ctx, pdf_font_desc &desc)
{
    constexpr int16_t unknown = -1;
    kx::Vector<int16_t> widths = widths_by_glyph(ctx, desc, unknown);
    std::ranges::replace(widths, unknown, kx::saturate<int16_t>(desc.dhmx.w));
    desc.size += widths.capacity() * sizeof(int16_t);

    // A font from the host may be in use elsewhere, with the table of another descriptor.
    kx::Owned<int16_t> earlier_table;
    const kx::FaceLock lock{*desc.font};
    desc.font->width_count = widths.count();
    desc.font->default_width = desc.dhmx.w;
    earlier_table = kx::own(ctx, desc.font->width_table.exchange(widths.detach().data()));
}

/// Simple fonts have only codes and CIDs of one byte, which are worth decoding once for every character to come.
void decode_one_byte_cids(pdf_font_desc &desc)
{
    pdf::find_one_byte_unicode(desc);
    if (!desc.encoding)
        return;
    pdf::find_one_byte_codes(*desc.encoding, desc.one_byte_cids);
    desc.one_byte_cids_of = desc.encoding;
}

/// There is only one such font, so its key is null and says nothing.
constexpr kx_store_type pdf_hail_mary_store_type{
    .make_hash_key = [](kx_context *, kx_store_hash *, void *) { return 1; },
    .keep_key = [](kx_context *, void *key) { return key; },
    .drop_key = [](kx_context *, void *) {},
    .cmp_key = [](kx_context *, void *a, void *b) { return static_cast<int>(a != b); },
    .format_key = [](kx_context *, char *text, size_t size, void *) { kx_strlcpy(text, "(hail mary font)", size); },
    .needs_reap = nullptr,
};

/// A Type 3 font without resources of its own draws its glyphs with those of the page or form that selects it, so one
/// loaded for other resources would draw other glyphs, and what a page shows would hang on what the store holds.
bool serves(kx_context *ctx, const pdf_font_desc &desc, pdf_obj *resources, pdf_obj *dict)
{
    const kx::Type3Glyphs *glyphs = desc.font->type3;
    return !glyphs || glyphs->resources == resources || pdf_dict_get(ctx, dict, PDF_NAME(Resources));
}

} // namespace

pdf_font_desc *pdf_load_font(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict, int nesting)
{
    if (auto stored = pdf::find_stored<pdf_font_desc>(ctx, pdf_free_font_desc, dict)) {
        if (serves(ctx, *stored, resources, dict))
            return stored.release();
        pdf_remove_item(ctx, pdf_free_font_desc, dict);
    }

    pdf::FontDesc desc = load_by_family(ctx, doc, resources, dict);
    pdf_fill_font_width_table(ctx, *desc);
    decode_one_byte_cids(*desc);
    pdf::store(ctx, dict, desc.get(), desc->size);

    // Only now, because a glyph may select the very font that it belongs to.
    if (desc->font->type3) {
        kx::Defer forget{[&] { pdf_remove_item(ctx, pdf_free_font_desc, dict); }};
        pdf_load_type3_glyphs(ctx, *desc, nesting);
        forget.dismiss();
    }
    return desc.release();
}

pdf_font_desc *pdf_load_hail_mary_font(kx_context *ctx, pdf_document *doc)
{
    if (void *stored = kx_find_item(ctx, pdf_free_font_desc, nullptr, &pdf_hail_mary_store_type))
        return static_cast<pdf_font_desc *>(stored);

    pdf::FontDesc desc = pdf_load_simple_font_desc(ctx, doc, nullptr, "Helvetica");
    decode_one_byte_cids(*desc);
    void *earlier = kx_store_item(ctx, nullptr, desc.get(), desc->size, &pdf_hail_mary_store_type);
    return earlier ? static_cast<pdf_font_desc *>(earlier) : desc.release();
}

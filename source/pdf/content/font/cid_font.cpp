// Composite fonts (ISO 32000-1, 9.7): a CMap turns codes into CIDs, and a descendant font has the glyph for each CID.
#include "kelvo/format.h"
#include "kelvo/pdf/stream.h"
#include "kelvo/strings.h"
#include "pdf/content/cmap/cmap.h"
#include "pdf/content/font/collections.h"
#include "pdf/content/font/encodings.h"
#include "pdf/content/font/face.h"
#include "pdf/content/font/loaders.h"
#include "pdf/content/font/program.h"
#include "pdf/file/objects.h"
#include "runtime/buffer.h"

namespace {

/// A Registry and an Ordering, as in "Adobe-Japan1".
using CollectionName = std::array<char, 256>;

CollectionName read_collection(kx_context *ctx, pdf_obj *descendant)
{
    pdf_obj *info = pdf_dict_get(ctx, descendant, PDF_NAME(CIDSystemInfo));
    CollectionName name;
    if (!info) {
        kx_warn(ctx, "cid font is missing info");
        kx_strlcpy(name.data(), "Adobe-Identity", name.size());
        return name;
    }
    const auto text = [&](pdf_obj *key) { return pdf_to_str_buf(ctx, pdf_dict_get(ctx, info, key)); };
    kx_snprintf(name.data(), name.size(), "%s-%s", text(PDF_NAME(Registry)), text(PDF_NAME(Ordering)));
    return name;
}

pdf_cmap *load_encoding(kx_context *ctx, pdf_document *doc, pdf_obj *encoding)
{
    if (pdf_is_name(ctx, encoding))
        return pdf_load_system_cmap(ctx, pdf_to_name(ctx, encoding));
    if (!pdf_is_indirect(ctx, encoding))
        kx_throw(ctx, KX_ERROR_SYNTAX, "font missing encoding");
    return pdf_load_embedded_cmap(ctx, doc, encoding);
}

void read_glyph_map(kx_context *ctx, pdf_font_desc &desc, pdf_obj *stream)
{
    const kx::Ref data{ctx, pdf_load_stream(ctx, stream)};
    desc.cid_to_gid.resize_for_overwrite(ctx, data->len / sizeof(uint16_t));
    for (size_t cid = 0; cid < desc.cid_to_gid.size(); ++cid)
        desc.cid_to_gid[cid] = kx::load_be<uint16_t>(data->data + cid * sizeof(uint16_t));
    desc.size += desc.cid_to_gid.size() * sizeof(uint16_t);
}

/// A substitute knows nothing of the CIDs, so its glyphs have to be found by character.
void find_glyphs_by_unicode(kx_context *ctx, pdf_font_desc &desc, std::string_view collection)
{
    const kx::FaceLock lock{*desc.font};
    if (const FT_Error error = FT_Select_Charmap(desc.font->face, FT_ENCODING_UNICODE))
        kx_throw(ctx, KX_ERROR_GENERIC, "no unicode cmap when emulating CID font: %s", ft_error_string(error));
    if (const pdf::CjkCollection *cjk = pdf::find_cjk_collection(collection))
        desc.to_ttf_cmap = pdf_load_system_cmap(ctx, cjk->unicode_cmap);
    else if (collection == "Adobe-Japan2")
        desc.to_ttf_cmap = pdf_load_system_cmap(ctx, "Adobe-Japan2-UCS2");
}

/// A map to the glyphs of a font that is not there says nothing of a substitute's glyphs; so the map is read only for
/// the font's own program.
void load_glyph_map(kx_context *ctx, pdf_font_desc &desc, pdf_obj *map, const char *collection)
{
    if (desc.is_substitute())
        find_glyphs_by_unicode(ctx, desc, collection);
    else if (pdf_is_stream(ctx, map))
        read_glyph_map(ctx, desc, map);
    else if (map && !pdf_name_eq(ctx, map, PDF_NAME(Identity)))
        kx_warn(ctx, "ignoring unknown CIDToGIDMap entry");
}

bool has_identity_encoding(const pdf_font_desc &desc)
{
    return std::strstr(desc.encoding->cmap_name, "Identity-");
}

/// Under an identity encoding, or a map to glyph ids, the CIDs stand for glyphs of a font that is not there; only their
/// text says what they show.
void repair_identity_encoding(kx_context *ctx, pdf_font_desc &desc, const char *name, pdf_obj *map)
{
    if (!desc.is_substitute() || (!has_identity_encoding(desc) && !pdf_is_stream(ctx, map)))
        return;
    kx_warn(ctx, "non-embedded font using identity encoding: %s", name);
    if (!desc.to_ttf_cmap)
        desc.to_ttf_cmap = pdf_keep_cmap(ctx, desc.to_unicode);
}

/// The TrueType fonts that files leave out are mostly the system's own, such as Arial and Times New Roman, which have
/// their first glyphs in the standard Macintosh order. So when nothing else tells what the glyph ids of such a font
/// show, those of that order name a glyph of the substitute and a character; the other ids stay glyph ids.
void read_glyph_ids_in_macintosh_order(kx_context *ctx, pdf_font_desc &desc, bool is_cff_font, pdf_obj *map)
{
    if (is_cff_font || !desc.is_substitute() || !has_identity_encoding(desc) || desc.to_ttf_cmap ||
        pdf_is_stream(ctx, map))
        return;
    constexpr int count = pdf::macintosh_glyph_count;
    desc.cid_to_gid.resize(ctx, count);
    desc.cid_to_ucs.resize(ctx, count);
    desc.size += count * (sizeof(uint16_t) + sizeof(int));

    pdf::GlyphNameIndex index{ctx, desc.font->face};
    const kx::FaceLock lock{*desc.font};
    for (int glyph = 0; glyph < count; ++glyph) {
        const char *name = pdf_macintosh_glyph_names[glyph].text();
        desc.cid_to_gid[glyph] = static_cast<uint16_t>(pdf_glyph_by_name(index, name));
        desc.cid_to_ucs[glyph] = pdf_lookup_agl(name);
    }
}

int truncated_item(kx_context *ctx, pdf_obj *array, int index)
{
    return kx::saturate<int>(pdf_array_get_real(ctx, array, index));
}

template <size_t count>
std::array<int, count> truncated_items(kx_context *ctx, pdf_obj *array, int start)
{
    std::array<int, count> numbers;
    for (int &number : numbers)
        number = truncated_item(ctx, array, start++);
    return numbers;
}

/// Walks a W or W2 array, which has `count` numbers for a glyph, and calls `add(first, last, numbers)` for each run.
template <int count>
void read_metrics(kx_context *ctx, pdf_obj *array, auto add)
{
    array = pdf::resolve(ctx, array);
    for (int i = 0; i < pdf_array_len(ctx, array); i += 2) {
        const int first = truncated_item(ctx, array, i);
        pdf_obj *list = pdf::resolve(ctx, pdf_array_get(ctx, array, i + 1));
        if (!pdf_is_array(ctx, list)) {
            add(first, truncated_item(ctx, array, i + 1), truncated_items<count>(ctx, array, i + 2));
            i += count;
            continue;
        }
        for (int k = 0; k * count < pdf_array_len(ctx, list); ++k) {
            const int cid = kx::wrapping_add(first, k);
            add(cid, cid, truncated_items<count>(ctx, list, k * count));
        }
    }
}

void load_horizontal_metrics(kx_context *ctx, pdf_font_desc &desc, pdf_obj *descendant)
{
    pdf_set_default_hmtx(ctx, &desc, pdf::int_or(ctx, descendant, PDF_NAME(DW), pdf::glyph_units));
    read_metrics<1>(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(W)),
                    [&](int first, int last, auto width) { pdf_add_hmtx(ctx, &desc, first, last, width[0]); });
    pdf_end_hmtx(ctx, &desc);
}

void load_vertical_metrics(kx_context *ctx, pdf_font_desc &desc, pdf_obj *descendant)
{
    if (pdf_obj *defaults = pdf_dict_get(ctx, descendant, PDF_NAME(DW2))) {
        const auto [y, advance] = truncated_items<2>(ctx, defaults, 0);
        pdf_set_default_vmtx(ctx, &desc, y, advance);
    }
    read_metrics<3>(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(W2)), [&](int first, int last, auto numbers) {
        const auto [advance, x, y] = numbers;
        pdf_add_vmtx(ctx, &desc, first, last, x, y, advance);
    });
    pdf_end_vmtx(ctx, &desc);
}

pdf::FontDesc pdf_load_cid_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *descendant, pdf_obj *encoding,
                                     pdf_obj *to_unicode)
{
    const bool is_cff_font = pdf_name_eq(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(Subtype)), PDF_NAME(CIDFontType0));
    const char *name = pdf_dict_get_name(ctx, descendant, PDF_NAME(BaseFont));
    const CollectionName collection = read_collection(ctx, descendant);

    pdf::FontDesc desc{ctx, pdf_new_font_desc(ctx)};
    desc->encoding = load_encoding(ctx, doc, encoding);
    desc->size += pdf_cmap_size(ctx, desc->encoding);
    desc->wmode = desc->encoding->wmode;

    pdf_obj *descriptor = pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
    if (!descriptor)
        kx_warn(ctx, "missing font descriptor");
    pdf_read_font_descriptor(ctx, *desc, descriptor, collection.data(), name, true);
    pdf_obj *glyph_map = pdf_dict_get(ctx, descendant, PDF_NAME(CIDToGIDMap));
    load_glyph_map(ctx, *desc, glyph_map, collection.data());
    if (desc->is_embedded && is_cff_font && desc->cid_to_gid.empty())
        pdf::map_cids_of_open_type_cff(ctx, *desc);
    pdf_load_to_unicode(ctx, doc, *desc, nullptr, collection.data(), to_unicode);
    repair_identity_encoding(ctx, *desc, name, glyph_map);
    read_glyph_ids_in_macintosh_order(ctx, *desc, is_cff_font, glyph_map);

    load_horizontal_metrics(ctx, *desc, descendant);
    if (desc->wmode == 1)
        load_vertical_metrics(ctx, *desc, descendant);
    return desc;
}

} // namespace

pdf::FontDesc pdf_load_type0_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict)
{
    pdf_obj *descendants = pdf_dict_get(ctx, dict, PDF_NAME(DescendantFonts));
    if (!descendants)
        kx_throw(ctx, KX_ERROR_SYNTAX, "cid font is missing descendant fonts");
    pdf_obj *descendant = pdf_array_get(ctx, descendants, 0);
    const int subtype = pdf::name_index(ctx, pdf_dict_get(ctx, descendant, PDF_NAME(Subtype)));
    if (subtype != PDF_NAME_CIDFontType0 && subtype != PDF_NAME_CIDFontType2)
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown cid font type");
    return pdf_load_cid_font_desc(ctx, doc, descendant, pdf_dict_get(ctx, dict, PDF_NAME(Encoding)),
                                  pdf_dict_get(ctx, dict, PDF_NAME(ToUnicode)));
}

/*
 * Creates, shares, frees and prints the record of a loaded font, and turns its CIDs into glyph
 * numbers. A CID goes through to_ttf_cmap to a Unicode value and then the face's charmap if the
 * font has that map, and otherwise through the cid_to_gid table. Loaders fill in what
 * pdf_new_font_desc returns, and dropping the last reference leads to pdf_free_font_desc.
 */
#include "pdf/content/font/font_desc.h"

#include "pdf/content/font/face.h"

namespace {

struct VerticalForm {
    char16_t horizontal;
    char16_t vertical;
};

/// Punctuation that has a presentation form for vertical writing.
constexpr VerticalForm vertical_forms[] = {
    {0x0021, 0xFE15}, {0x0028, 0xFE35}, {0x0029, 0xFE36}, {0x002C, 0xFE10}, {0x003A, 0xFE13}, {0x003B, 0xFE14},
    {0x003F, 0xFE16}, {0x005B, 0xFE47}, {0x005D, 0xFE48}, {0x005F, 0xFE33}, {0x007B, 0xFE37}, {0x007D, 0xFE38},
    {0x2013, 0xFE32}, {0x2014, 0xFE31}, {0x2025, 0xFE30}, {0x2026, 0xFE19}, {0x3001, 0xFE11}, {0x3002, 0xFE12},
    {0x3008, 0xFE3F}, {0x3009, 0xFE40}, {0x300A, 0xFE3D}, {0x300B, 0xFE3E}, {0x300C, 0xFE41}, {0x300D, 0xFE42},
    {0x300E, 0xFE43}, {0x300F, 0xFE44}, {0x3010, 0xFE3B}, {0x3011, 0xFE3C}, {0x3014, 0xFE39}, {0x3015, 0xFE3A},
    {0x3016, 0xFE17}, {0x3017, 0xFE18}, {0x30FC, 0xFE31}, {0xFF01, 0xFE15}, {0xFF08, 0xFE35}, {0xFF09, 0xFE36},
    {0xFF0C, 0xFE10}, {0xFF0D, 0xFE31}, {0xFF1A, 0xFE13}, {0xFF1B, 0xFE14}, {0xFF1F, 0xFE16}, {0xFF3B, 0xFE47},
    {0xFF3D, 0xFE48}, {0xFF3F, 0xFE33}, {0xFF5B, 0xFE37}, {0xFF5D, 0xFE38},
};
// The binary search below needs this order: a pair out of place could make it miss characters that
// are listed.
static_assert(std::ranges::is_sorted(vertical_forms, {}, &VerticalForm::horizontal));

// Gives 0xFE11 for 0x3001. For 0x3004 the search stops at 0x3008, which differs, so 0x3004 comes
// back unchanged.
int vertical_form_of(int unicode)
{
    const auto *form = std::ranges::lower_bound(vertical_forms, unicode, {}, &VerticalForm::horizontal);
    return form != std::end(vertical_forms) && form->horizontal == unicode ? form->vertical : unicode;
}

int glyph_through_unicode(const pdf_font_desc &desc, int cid)
{
    int unicode = pdf_lookup_cmap(desc.to_ttf_cmap, cid);
    const kx::FaceLock lock{*desc.font};
    // Only a substitute is asked for presentation forms; an embedded font's characters are looked
    // up as the map gives them, even in vertical writing.
    if (desc.wmode == 1 && desc.is_substitute())
        unicode = vertical_form_of(unicode);
    return pdf::glyph_by_unicode(desc.font->face, unicode);
}

} // namespace

pdf_font_desc *pdf_new_font_desc(kx_context *ctx)
{
    auto *desc = kx::make<pdf_font_desc>(ctx);
    desc->refs = 1;
    desc->drop = pdf_free_font_desc;
    // Covers the bare record; whoever attaches tables adds their bytes, as the filling of the
    // width table does, before the store is charged.
    desc->size = sizeof *desc;
    return desc;
}

void pdf_free_font_desc(kx_context *ctx, kx_storable *storable)
{
    auto *desc = static_cast<pdf_font_desc *>(storable);
    // one_byte_cids_of is not dropped, because it borrows the pointer in encoding without a
    // reference of its own.
    kx_drop_font(ctx, desc->font);
    pdf_drop_cmap(ctx, desc->encoding);
    pdf_drop_cmap(ctx, desc->to_ttf_cmap);
    pdf_drop_cmap(ctx, desc->to_unicode);
    desc->cid_to_gid.release(ctx);
    desc->cid_to_ucs.release(ctx);
    desc->hmtx.release(ctx);
    desc->vmtx.release(ctx);
    kx::destroy(ctx, desc);
}

pdf_font_desc *pdf_keep_font(kx_context *ctx, pdf_font_desc *desc)
{
    return static_cast<pdf_font_desc *>(kx_keep_storable(ctx, desc));
}

void pdf_drop_font(kx_context *ctx, pdf_font_desc *desc)
{
    kx_drop_storable(ctx, desc);
}

int pdf_font_cid_to_gid(kx_context *, pdf_font_desc *desc, int cid)
{
    if (desc->to_ttf_cmap)
        return glyph_through_unicode(*desc, cid);
    // A CID outside the table is its own glyph number, so an empty table means identity: with
    // three entries, CID 2 is looked up and CID 3 gives glyph 3.
    return cid >= 0 && cid < desc->cid_to_gid.count() ? desc->cid_to_gid[cid] : cid;
}

void pdf_print_font(kx_context *ctx, kx_output *out, pdf_font_desc *desc)
{
    kx_write_printf(ctx, out, "fontdesc {\n");
    if (kx_font_ft_face(ctx, desc->font))
        kx_write_printf(ctx, out, "\tfreetype font\n");
    if (kx_font_is_type3(ctx, desc->font))
        kx_write_printf(ctx, out, "\ttype3 font\n");

    kx_write_printf(ctx, out, "\twmode %d\n\tDW %d\n\tW {\n", desc->wmode, desc->dhmx.w);
    for (const pdf_hmtx &run : desc->hmtx)
        kx_write_printf(ctx, out, "\t\t<%04x> <%04x> %d\n", run.lo, run.hi, run.w);
    kx_write_printf(ctx, out, "\t}\n");

    // The vertical defaults are set even in horizontal fonts, where they mean nothing. Left
    // untouched, they print as DW2 [880 -1000].
    if (desc->wmode == 1) {
        kx_write_printf(ctx, out, "\tDW2 [%d %d]\n\tW2 {\n", desc->dvmx.y, desc->dvmx.w);
        for (const pdf_vmtx &run : desc->vmtx)
            kx_write_printf(ctx, out, "\t\t<%04x> <%04x> %d %d %d\n", run.lo, run.hi, run.x, run.y, run.w);
        kx_write_printf(ctx, out, "\t}\n");
    }
}

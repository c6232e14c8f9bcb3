// Type 3 fonts (ISO 32000-1, 9.6.5), whose glyphs are content streams.
#include "kelvo/pdf/run.h"
#include "kelvo/pdf/stream.h"
#include "pdf/content/font/loaders.h"
#include "pdf/file/document.h"
#include "runtime/error.h"
#include "support/utf8.h"

namespace {

// The font calls this through glyphs.run with untyped pointers, so the casts must match what
// connect_to_document stored there: a pdf_document and a pdf_obj.
void pdf_type3_run_callback(kx_context *ctx, void *doc, void *resources, kx_buffer *procedure, kx_device *device,
                            kx_matrix ctm, void *gstate, int nesting, kx_default_colorspaces *default_cs)
{
    pdf_run_glyph(ctx, static_cast<pdf_document *>(doc), static_cast<pdf_obj *>(resources), procedure, device, ctm,
                  static_cast<const pdf_gstate *>(gstate), nesting, default_cs);
}

// Releases the reference that connect_to_document took with pdf_keep_obj.
void pdf_type3_drop_resources(kx_context *ctx, void *, void *resources)
{
    pdf_drop_obj(ctx, static_cast<pdf_obj *>(resources));
}

pdf_obj *required_entry(kx_context *ctx, pdf_obj *dict, pdf_obj *key)
{
    pdf_obj *value = pdf_dict_get(ctx, dict, key);
    if (!value)
        kx_throw(ctx, KX_ERROR_SYNTAX, "Type3 font missing %s", pdf_to_name(ctx, key));
    return value;
}

void create_font(kx_context *ctx, pdf_font_desc &desc, pdf_obj *dict)
{
    pdf_obj *name = pdf_dict_get(ctx, dict, PDF_NAME(Name));
    const kx_matrix matrix = pdf_dict_get_matrix(ctx, dict, PDF_NAME(FontMatrix));
    // FontBBox is given in glyph space, so a matrix scaling by 0.001 turns 0 0 750 750 into 0 0
    // 0.75 0.75.
    const kx_rect box = kx_transform_rect(pdf_dict_get_rect(ctx, dict, PDF_NAME(FontBBox)), matrix);
    desc.font = kx_new_type3_font(ctx, pdf_is_name(ctx, name) ? pdf_to_name(ctx, name) : "Unnamed-T3", matrix);
    desc.size += sizeof(kx_font) + sizeof(kx::Type3Glyphs);
    kx_set_font_bbox(ctx, desc.font, box.x0, box.y0, box.x1, box.y1);
}

/// Type 3 glyphs often have made-up names, while their codes are those of ASCII.
void assume_ascii_where_unknown(pdf_font_desc &desc)
{
    // pdf_load_to_unicode contains its errors, so the table may still be empty here, and indexing
    // it by code would run past its end.
    if (desc.cid_to_ucs.empty())
        return;
    for (int code = ' '; code <= '~'; ++code) {
        if (desc.cid_to_ucs[code] == kx::replacement_rune)
            desc.cid_to_ucs[code] = code;
    }
}

void load_widths(kx_context *ctx, pdf_font_desc &desc, pdf_obj *dict)
{
    kx::Type3Glyphs &glyphs = *desc.font->type3;
    const auto [first, last] = pdf::width_codes(ctx, dict);
    pdf_obj *widths = required_entry(ctx, dict, PDF_NAME(Widths));
    // Codes outside first to last keep this width of 0.
    pdf_set_default_hmtx(ctx, &desc, 0);
    for (int code = first; code <= last; ++code) {
        // Widths starts at the first code: with first 32, code 65 reads entry 33. The entries are
        // in glyph space, hence the factor matrix.a.
        const float width = pdf_array_get_real(ctx, widths, code - first) * glyphs.matrix.a * pdf::glyph_units;
        glyphs.widths[code] = width * 0.001f;
        pdf_add_hmtx(ctx, &desc, code, code, kx::saturate<int>(width));
    }
    pdf_end_hmtx(ctx, &desc);
}

void connect_to_document(kx_context *ctx, kx::Type3Glyphs &glyphs, pdf_document *doc, pdf_obj *resources)
{
    if (!resources)
        kx_warn(ctx, "no resource dictionary for type 3 font!");
    // The document is stored without a reference of its own, while the resources are kept until
    // the drop callback runs.
    glyphs.document = doc;
    glyphs.resources = pdf_keep_obj(ctx, resources);
    glyphs.run = pdf_type3_run_callback;
    glyphs.drop_resources = pdf_type3_drop_resources;
}

void load_procedures(kx_context *ctx, pdf_font_desc &desc, pdf_obj *char_procs, const pdf::GlyphNames &names)
{
    // A code without a name, or whose name leads to no stream, is left without a procedure. Codes
    // that share a name each load their own buffer.
    for (int code = 0; code < pdf::simple_code_count; ++code) {
        pdf_obj *stream = names[code] ? pdf_dict_gets(ctx, char_procs, names[code]) : nullptr;
        if (!pdf_is_stream(ctx, stream))
            continue;
        // The font holds the buffer before it is trimmed, so a throw from the trim does not lose
        // it.
        kx_buffer *procedure = desc.font->type3->procedures[code] = pdf_load_stream(ctx, stream);
        kx_trim_buffer(ctx, procedure);
        desc.size += procedure->len;
    }
}

} // namespace

pdf::FontDesc pdf_load_type3_font(kx_context *ctx, pdf_document *doc, pdf_obj *resources, pdf_obj *dict)
{
    pdf::FontDesc desc{ctx, pdf_new_font_desc(ctx)};
    create_font(ctx, *desc, dict);

    pdf::GlyphNames names{};
    // The names come first, since both the Unicode table and the glyph procedures are looked up
    // through them.
    pdf::apply_encoding(ctx, required_entry(ctx, dict, PDF_NAME(Encoding)), names);
    pdf::use_byte_codes(ctx, *desc);
    pdf_load_to_unicode(ctx, doc, *desc, &names, nullptr, pdf_dict_get(ctx, dict, PDF_NAME(ToUnicode)));
    // Must follow pdf_load_to_unicode, which fills the table that this corrects.
    assume_ascii_where_unknown(*desc);
    load_widths(ctx, *desc, dict);

    // The font's own resources win; those of the caller serve only when it has none.
    pdf_obj *own_resources = pdf_dict_get(ctx, dict, PDF_NAME(Resources));
    connect_to_document(ctx, *desc->font->type3, doc, own_resources ? own_resources : resources);
    load_procedures(ctx, *desc, required_entry(ctx, dict, PDF_NAME(CharProcs)), names);

    // The list's reference is taken after the push, so a push that throws leaves no extra count
    // behind.
    doc->type3_fonts.push(ctx, desc->font);
    kx_keep_font(ctx, desc->font);
    return desc;
}

void pdf_load_type3_glyphs(kx_context *ctx, pdf_font_desc &desc, int nesting)
{
    const auto prepare = [&] {
        // A glyph that throws ends the loop, so the codes after it stay unprepared.
        for (int code = 0; code < kx::type3_glyph_count; ++code)
            kx_prepare_t3_glyph(ctx, desc.font, code, nesting);
    };
    kx::contain_damage(ctx, prepare, "Type3 glyph load failed: %s", kx::what_failed);
}

// How the PDF-writing device writes text in a font that stands in for one the document did not embed: as the standard
// font that the stand-in is, by name, with an encoding of the glyphs that the page uses.

#include "kelvo/pdf/font.h"
#include "pdf/content/font/font_desc.h"
#include "pdf/content/font/write.h"
#include "pdf/edit/writer/writing_device.h"
#include "pdf/file/objects.h"
#include "support/checked.h"

#include <algorithm>

namespace {

using namespace pdf;

constexpr int code_count = 256;
constexpr int name_size = 64;

/// A name that a reader can look the glyph up by in its own copy of the font.
bool is_usable_name(std::string_view name)
{
    return !name.empty() && name != ".notdef" && name[0] != '.' && (name[0] < '0' || name[0] > '9');
}

StandardFont &add_resource(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, const char *name)
{
    StandardFont resource{.font = font, .name = name, .dict = nullptr, .number = pdf.next_font};
    // The first resource of a font starts from WinAnsiEncoding, which needs no differences for the usual text.
    const bool is_first =
        std::ranges::none_of(pdf.standard_fonts, [&](const StandardFont &f) { return f.font == font; });
    if (is_first)
        resource.glyphs = simple_font_glyphs(ctx, font, PDF_SIMPLE_ENCODING_LATIN);
    const Obj dict{ctx, pdf_add_new_dict(ctx, pdf.doc, 8)};
    put_resource(ctx, pdf, "Font/F", resource.number, dict.get());
    resource.dict = pdf_keep_obj(ctx, dict.get());
    pdf.standard_fonts.push(ctx, resource);
    ++pdf.next_font;
    return pdf.standard_fonts.back();
}

/// Gives the glyph a code that shows nothing yet, in a new resource when the others have none left.
GlyphCode add_glyph(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, const char *name, int gid)
{
    for (StandardFont &resource : pdf.standard_fonts) {
        if (resource.font != font)
            continue;
        // Code 0 is left alone: some readers take it for the end of a string.
        const auto free = std::find(resource.glyphs.begin() + 1, resource.glyphs.end(), 0);
        if (free != resource.glyphs.end()) {
            *free = gid;
            resource.is_own[free - resource.glyphs.begin()] = true;
            return {resource.number, static_cast<int>(free - resource.glyphs.begin())};
        }
    }
    StandardFont &resource = add_resource(ctx, pdf, font, name);
    resource.glyphs[1] = gid;
    resource.is_own[1] = true;
    return {resource.number, 1};
}

void put_encoding(kx_context *ctx, const StandardFont &resource)
{
    if (std::ranges::none_of(resource.is_own, std::identity{})) {
        pdf_dict_put(ctx, resource.dict, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        return;
    }
    pdf_obj *encoding = pdf_dict_put_dict(ctx, resource.dict, PDF_NAME(Encoding), 3);
    pdf_dict_put(ctx, encoding, PDF_NAME(Type), PDF_NAME(Encoding));
    pdf_dict_put(ctx, encoding, PDF_NAME(BaseEncoding), PDF_NAME(WinAnsiEncoding));
    pdf_obj *differences = pdf_dict_put_array(ctx, encoding, PDF_NAME(Differences), 16);
    for (int code = 0; code < code_count; ++code) {
        if (!resource.is_own[code])
            continue;
        if (code == 0 || !resource.is_own[code - 1])
            pdf_array_push_int(ctx, differences, code);
        char name[name_size];
        kx_get_glyph_name(ctx, resource.font, resource.glyphs[code], name, sizeof name);
        pdf_array_push_name(ctx, differences, name);
    }
}

/// The widths that the device placed the glyphs by, so that a reader moves on as far.
void put_widths(kx_context *ctx, const StandardFont &resource)
{
    const auto is_used = [&](int code) { return resource.glyphs[code] != 0; };
    int first = 0;
    while (first < code_count && !is_used(first))
        ++first;
    int last = code_count - 1;
    while (last > first && !is_used(last))
        --last;
    if (first == code_count)
        first = last = 0;
    pdf_dict_put_int(ctx, resource.dict, PDF_NAME(FirstChar), first);
    pdf_dict_put_int(ctx, resource.dict, PDF_NAME(LastChar), last);
    pdf_obj *widths = pdf_dict_put_array(ctx, resource.dict, PDF_NAME(Widths), last - first + 1);
    for (int code = first; code <= last; ++code) {
        const float advance = is_used(code) ? kx_advance_glyph(ctx, resource.font, resource.glyphs[code], 0) : 0;
        pdf_array_push_int(ctx, widths, kx::saturate<int>(advance * glyph_units));
    }
}

} // namespace

GlyphCode pdf::standard_font_code(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, const char *name, int gid)
{
    if (gid <= 0)
        return {-1, -1};
    for (const StandardFont &resource : pdf.standard_fonts) {
        if (resource.font != font)
            continue;
        if (const auto found = std::ranges::find(resource.glyphs, gid); found != resource.glyphs.end())
            return {resource.number, static_cast<int>(found - resource.glyphs.begin())};
    }
    if (std::ranges::none_of(pdf.standard_fonts, [&](const StandardFont &f) { return f.font == font; })) {
        add_resource(ctx, pdf, font, name);
        return standard_font_code(ctx, pdf, font, name, gid);
    }
    char glyph_name[name_size];
    kx_get_glyph_name(ctx, font, gid, glyph_name, sizeof glyph_name);
    if (!is_usable_name(glyph_name))
        return {-1, -1};
    return add_glyph(ctx, pdf, font, name, gid);
}

void pdf::finish_standard_fonts(kx_context *ctx, pdf_writing_device &pdf)
{
    for (const StandardFont &resource : pdf.standard_fonts) {
        pdf_dict_put(ctx, resource.dict, PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx, resource.dict, PDF_NAME(Subtype), PDF_NAME(Type1));
        pdf_dict_put_name(ctx, resource.dict, PDF_NAME(BaseFont), resource.name);
        put_encoding(ctx, resource);
        put_widths(ctx, resource);
    }
}

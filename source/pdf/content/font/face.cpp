#include "pdf/content/font/face.h"

#include "kelvo/format.h"
#include "pdf/content/font/encodings.h"
#include "pdf/content/font/font_desc.h"
#include "support/ascii.h"

#include FT_FONT_FORMATS_H

namespace {

int glyph_named(FT_Face face, const char *name)
{
    return static_cast<int>(FT_Get_Name_Index(face, name));
}

int glyph_by_uni_name(FT_Face face, int unicode)
{
    constexpr size_t prefix_length = 3;
    char name[16];
    kx_snprintf(name, sizeof name, "uni%04x", unicode);
    for (char *digit = name + prefix_length; *digit; ++digit)
        *digit = static_cast<char>(kx::to_upper(*digit));
    return glyph_named(face, name);
}

} // namespace

std::string_view pdf::face_format(FT_Face face)
{
    const char *format = FT_Get_Font_Format(face);
    return format ? format : "";
}

pdf::FaceKind pdf_face_kind(FT_Face face)
{
    const std::string_view format = pdf::face_format(face);
    if (format == "TrueType")
        return pdf::FaceKind::truetype;
    return format == "Type 1" || format == "CFF" || format == "CID Type 1" ? pdf::FaceKind::type1
                                                                           : pdf::FaceKind::other;
}

int pdf::face_units(FT_Face face)
{
    constexpr int usual_units = 2048;
    return face->units_per_EM != 0 ? face->units_per_EM : usual_units;
}

float pdf::to_glyph_units(FT_Face face, int length)
{
    return glyph_units * static_cast<float>(length) / static_cast<float>(face_units(face));
}

int pdf::glyph_by_code(FT_Face face, int code)
{
    constexpr uint32_t symbol_area = 0xF000;
    if (code < 0)
        return 0;
    const FT_UInt glyph = FT_Get_Char_Index(face, code);
    return static_cast<int>(glyph != 0 ? glyph : FT_Get_Char_Index(face, symbol_area + code));
}

int pdf::glyph_by_unicode(FT_Face face, int unicode)
{
    constexpr int midline_ellipsis = 0x22EF;
    constexpr int ellipsis = 0x2026;
    const int glyph = glyph_by_code(face, unicode);
    return glyph == 0 && unicode == midline_ellipsis ? static_cast<int>(FT_Get_Char_Index(face, ellipsis)) : glyph;
}

int pdf_glyph_by_name(FT_Face face, const char *name)
{
    if (const int glyph = glyph_named(face, name))
        return glyph;
    const int unicode = pdf_lookup_agl(name);
    for (const pdf::NamedCharacter &synonym : pdf_agl_names_for_unicode(unicode)) {
        if (const int glyph = glyph_named(face, synonym.name.text()))
            return glyph;
    }
    return glyph_by_uni_name(face, unicode);
}

#include "pdf/content/font/face.h"

#include "kelvo/format.h"
#include "pdf/content/font/encodings.h"
#include "pdf/content/font/font_desc.h"
#include "support/ascii.h"
#include "support/hash.h"

#include <algorithm>

#include FT_CID_H
#include FT_FONT_FORMATS_H

namespace {

int glyph_named(FT_Face face, const char *name)
{
    return static_cast<int>(FT_Get_Name_Index(face, name));
}

/// By the name itself, then by the other names of its character, then by its "uniXXXX" name.
int glyph_by_name(const char *name, auto glyph_named)
{
    if (const int glyph = glyph_named(name))
        return glyph;
    const int unicode = pdf_lookup_agl(name);
    for (const pdf::NamedCharacter &synonym : pdf_agl_names_for_unicode(unicode)) {
        if (const int glyph = glyph_named(synonym.name.text()))
            return glyph;
    }
    constexpr size_t prefix_length = 3;
    char uni_name[16];
    kx_snprintf(uni_name, sizeof uni_name, "uni%04x", unicode);
    for (char *digit = uni_name + prefix_length; *digit; ++digit)
        *digit = static_cast<char>(kx::to_upper(*digit));
    return glyph_named(uni_name);
}

/// Holds a glyph name that FT_Get_Glyph_Name reads. One that fills it may have been cut short, so the index leaves
/// names of that length to FreeType.
using NameBuffer = std::array<char, 128>;
constexpr size_t longest_indexed_name = NameBuffer{}.size() - 2;

/// Beyond what a face of any of the indexed formats can hold: a broken count is left to FreeType.
constexpr FT_Long most_indexed_glyphs = 0x10000;

constexpr int hash_shift = 32;
constexpr uint64_t glyph_bits = 0xFFFFFFFF;

uint64_t hash_of(std::string_view name)
{
    return uint64_t{static_cast<uint32_t>(kx::hash_bytes(kx::as_bytes(name)))} << hash_shift;
}

/// FreeType reads a face's glyph names when they are first asked for, and answers a name or glyph that memory ran out
/// for as none, which would give text other glyphs without a word.
void throw_if_refused(kx_context *ctx)
{
    if (kx::took_refusal())
        kx_throw(ctx, KX_ERROR_MEMORY, "freetype: out of memory reading glyph names");
}

} // namespace

pdf::GlyphNameIndex::GlyphNameIndex(kx_context *ctx, FT_Face face) : ctx_{ctx}, face_{face}, entries_{ctx}
{
    static_cast<void>(kx::took_refusal()); // What was refused before is no concern of the names.
    if (FT_HAS_GLYPH_NAMES(face) && face->num_glyphs > 0 && face->num_glyphs <= most_indexed_glyphs)
        entries_.resize_for_overwrite(static_cast<size_t>(face->num_glyphs));
}

/// Whether FT_Get_Name_Index answers with the first glyph whose FT_Get_Glyph_Name is the name. FreeType's other
/// formats may answer otherwise, and a CID-keyed CFF font's glyphs have more ids than names.
bool pdf::GlyphNameIndex::reads_the_same_names() const
{
    const std::string_view format = face_format(face_);
    FT_Bool is_cid = 0;
    if (format == "CFF")
        return FT_Get_CID_Is_Internally_CID_Keyed(face_, &is_cid) == 0 && !is_cid;
    return format == "TrueType" || format == "Type 1";
}

void pdf::GlyphNameIndex::fill()
{
    filled_ = true;
    if (entries_.empty() || !reads_the_same_names()) {
        entries_.clear();
        return;
    }
    size_t count = 0;
    NameBuffer name;
    for (FT_UInt glyph = 0; glyph < entries_.size(); ++glyph) {
        if (FT_Get_Glyph_Name(face_, glyph, name.data(), name.size()) != 0)
            continue;
        // An empty name may stand for none: FreeType passes over such glyphs in its own look-up.
        if (const std::string_view text{name.data()}; !text.empty() && text.size() <= longest_indexed_name)
            entries_[count++] = hash_of(text) | glyph;
    }
    throw_if_refused(ctx_);
    entries_.truncate(count);
    std::sort(entries_.begin(), entries_.end());
    indexed_ = true;
}

int pdf::GlyphNameIndex::find(const char *name)
{
    if (!filled_)
        fill();
    const std::string_view wanted{name};
    if (!indexed_ || wanted.empty() || wanted.size() > longest_indexed_name) {
        const int glyph = glyph_named(face_, name);
        throw_if_refused(ctx_);
        return glyph;
    }
    const uint64_t hash = hash_of(wanted);
    NameBuffer found;
    for (auto entry = std::lower_bound(entries_.begin(), entries_.end(), hash);
         entry != entries_.end() && (*entry & ~glyph_bits) == hash; ++entry) {
        const auto glyph = static_cast<FT_UInt>(*entry & glyph_bits);
        const FT_Error error = FT_Get_Glyph_Name(face_, glyph, found.data(), found.size());
        throw_if_refused(ctx_);
        if (error == 0 && wanted == found.data())
            return static_cast<int>(glyph);
    }
    return 0;
}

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
    return glyph_by_name(name, [=](const char *wanted) { return glyph_named(face, wanted); });
}

int pdf_glyph_by_name(pdf::GlyphNameIndex &index, const char *name)
{
    return glyph_by_name(name, [&](const char *wanted) { return index.find(wanted); });
}

// Simple fonts (ISO 32000-1, 9.6): each byte is a code, which leads to a glyph by a name or through a charmap.
#include "graphics/font/glyph_loading.h"
#include "pdf/content/font/face.h"
#include "pdf/content/font/loaders.h"
#include "pdf/content/font/program.h"
#include "pdf/file/objects.h"
#include "support/cursor.h"
#include "support/utf8.h"

#include FT_ADVANCES_H
#include FT_TRUETYPE_IDS_H
#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <optional>

namespace {

using pdf::FaceKind;

/// Where a glyph name that is read from the face is kept.
using NameBuffer = std::array<char, 32>;

FT_CharMap find_charmap(FT_Face face, auto suits)
{
    const std::span charmaps{face->charmaps, static_cast<size_t>(face->num_charmaps)};
    const auto found = std::ranges::find_if(charmaps, suits);
    return found != charmaps.end() ? *found : nullptr;
}

FT_CharMap first_charmap(FT_Face face)
{
    return face->num_charmaps > 0 ? face->charmaps[0] : nullptr;
}

/// FreeType makes up a Unicode charmap for a face that has glyph names.
bool is_in_font_file(FT_CharMap charmap)
{
    return charmap && FT_Get_CMap_Format(charmap) != -1;
}

FT_CharMap pdf_choose_truetype_charmap(FT_Face face, bool symbolic)
{
    const auto find = [&](int platform, int encoding, bool may_be_made_up) {
        return find_charmap(face, [&](FT_CharMap charmap) {
            return charmap->platform_id == platform && charmap->encoding_id == encoding &&
                   (may_be_made_up || is_in_font_file(charmap));
        });
    };
    if (const FT_CharMap charmap = symbolic ? find(TT_PLATFORM_MICROSOFT, TT_MS_ID_SYMBOL_CS, true) : nullptr)
        return charmap;
    if (const FT_CharMap charmap = find(TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS, false))
        return charmap;
    if (const FT_CharMap charmap = find(TT_PLATFORM_MACINTOSH, TT_MAC_ID_ROMAN, false))
        return charmap;
    return is_in_font_file(first_charmap(face)) ? first_charmap(face) : nullptr;
}

FT_CharMap choose_charmap(FT_Face face, bool symbolic)
{
    const FaceKind kind = pdf_face_kind(face);
    if (kind == FaceKind::truetype)
        return pdf_choose_truetype_charmap(face, symbolic);
    const FT_CharMap own_encoding =
        find_charmap(face, [](FT_CharMap c) { return c->platform_id == TT_PLATFORM_ADOBE; });
    return kind == FaceKind::type1 && own_encoding ? own_encoding : first_charmap(face);
}

void select_charmap(kx_context *ctx, FT_Face face, bool symbolic)
{
    const FT_CharMap charmap = choose_charmap(face, symbolic);
    if (!charmap)
        kx_warn(ctx, "freetype could not find any cmaps");
    else if (const FT_Error error = FT_Set_Charmap(face, charmap))
        kx_warn(ctx, "freetype could not set cmap: %s", ft_error_string(error));
}

/// -1 for a name that Mac OS Roman lacks.
int pdf_macroman_code_for_name(std::string_view name)
{
    // What Mac OS Roman has beyond MacRomanEncoding (ISO 32000-1, Table 115).
    static constexpr struct {
        char name[13];
        uint8_t code;
    } additions[] = {
        {"notequal", 173},    {"infinity", 176},  {"lessequal", 178}, {"greaterequal", 179},
        {"partialdiff", 182}, {"summation", 183}, {"product", 184},   {"pi", 185},
        {"integral", 186},    {"Omega", 189},     {"radical", 195},   {"approxequal", 197},
        {"Delta", 198},       {"lozenge", 215},   {"Euro", 219},      {"apple", 240},
    };
    for (const auto &addition : additions) {
        if (name == addition.name)
            return addition.code;
    }
    // The first letter rules out most names before they are measured.
    for (int code = 0; code < pdf::simple_code_count; ++code) {
        if (const char *known = pdf_macroman_glyph_names[code].text();
            known && name.starts_with(*known) && name == known)
            return code;
    }
    return -1;
}

int glyph_by_unicode_of_name(pdf::GlyphNameIndex &index, const char *name)
{
    const int unicode = pdf_lookup_agl(name);
    return unicode == kx::replacement_rune ? pdf_glyph_by_name(index, name)
                                           : pdf::glyph_by_unicode(index.face(), unicode);
}

int glyph_by_mac_code_of_name(pdf::GlyphNameIndex &index, const char *name)
{
    const int code = pdf_macroman_code_for_name(name);
    return code > 0 ? pdf::glyph_by_code(index.face(), code) : pdf_glyph_by_name(index, name);
}

using NameLookup = int (*)(pdf::GlyphNameIndex &index, const char *name);

/// How glyph names lead to glyphs (ISO 32000-1, 9.6.6); null when they play no part.
NameLookup choose_name_lookup(FT_Face face, FaceKind kind, bool symbolic)
{
    if (kind == FaceKind::other)
        return nullptr;
    constexpr NameLookup by_name = pdf_glyph_by_name;
    if (kind == FaceKind::type1 || !face->charmap)
        return by_name;
    if (!symbolic && face->charmap->platform_id == TT_PLATFORM_MICROSOFT)
        return glyph_by_unicode_of_name;
    if (!symbolic && face->charmap->platform_id == TT_PLATFORM_MACINTOSH)
        return glyph_by_mac_code_of_name;
    return face->charmap->encoding == FT_ENCODING_MS_SYMBOL ? nullptr : by_name;
}

/// What the dictionary says the font is counts for more than what the program turns out to be.
FaceKind declared_kind(kx_context *ctx, pdf_obj *dict, FT_Face face)
{
    switch (pdf::name_index(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Subtype)))) {
    case PDF_NAME_Type1:
    case PDF_NAME_MMType1:
    case PDF_NAME_CIDFontType0:
        return FaceKind::type1;
    case PDF_NAME_TrueType:
    case PDF_NAME_CIDFontType2:
        return FaceKind::truetype;
    default:
        return pdf_face_kind(face);
    }
}

bool has_charmap(FT_Face face, int platform, int encoding)
{
    return find_charmap(face, [&](FT_CharMap charmap) {
        return charmap->platform_id == platform && charmap->encoding_id == encoding && is_in_font_file(charmap);
    });
}

/// What a code of a face without glyph names most likely means: a Macintosh face's codes are Mac OS Roman ones, any
/// other's those of WinAnsiEncoding.
const char *name_by_usual_codes(FT_Face face, int code)
{
    const bool is_macintosh = has_charmap(face, TT_PLATFORM_MACINTOSH, TT_MAC_ID_ROMAN) &&
                              !has_charmap(face, TT_PLATFORM_MICROSOFT, TT_MS_ID_UNICODE_CS);
    return (is_macintosh ? pdf_macroman_glyph_names : pdf_winansi_glyph_names)[code].text();
}

/// The name of a glyph that the encoding left without one, for text extraction. Where the face has no name for it
/// either, or an empty one, the code has to say what it is.
const char *recover_name(kx_context *ctx, FT_Face face, int code, int glyph, NameBuffer &buffer)
{
    if (!FT_HAS_GLYPH_NAMES(face))
        return name_by_usual_codes(face, code);
    kx::failed(ctx, "freetype get glyph name ", glyph, FT_Get_Glyph_Name(face, glyph, buffer.data(), buffer.size()));
    return buffer[0] != '\0' ? buffer.data() : name_by_usual_codes(face, code);
}

using CodeGlyphs = std::array<uint16_t, pdf::simple_code_count>;

/// The glyphs of a format 0 subtable of a cmap table (Apple TrueType Reference, 'cmap'), read for as many codes as its
/// bytes hold, whatever its length says; a code past them, or any code without such a subtable, is taken as the glyph
/// of that number.
CodeGlyphs read_byte_cmap(kx::Bytes table, FT_Long glyph_count)
{
    CodeGlyphs glyphs{};
    for (int code = 0; code < std::min<FT_Long>(pdf::simple_code_count, glyph_count); ++code)
        glyphs[code] = static_cast<uint16_t>(code);

    kx::ByteCursor cursor{table};
    cursor.skip(2); // version
    const int subtable_count = cursor.be<uint16_t>();
    for (int i = 0; i < subtable_count && !cursor.overrun(); ++i) {
        cursor.skip(4); // platform and encoding
        kx::ByteCursor subtable{table};
        subtable.seek(cursor.be<uint32_t>());
        if (subtable.be<uint16_t>() != 0 || subtable.overrun())
            continue;
        subtable.skip(4); // length and language
        for (int code = 0; code < pdf::simple_code_count && !subtable.at_end(); ++code)
            glyphs[code] = subtable.byte();
        break;
    }
    return glyphs;
}

/// The bytes of the face's cmap table, or none where FreeType cannot give them. The table's memory is found between
/// the two locks, since nothing may allocate through the context under one.
kx::Vector<uint8_t> load_cmap_table(kx_context *ctx, kx_font &font)
{
    FT_ULong length = 0;
    kx::Vector<uint8_t> table{ctx};
    {
        const kx::FaceLock lock{font};
        if (FT_Load_Sfnt_Table(font.face, TTAG_cmap, 0, nullptr, &length) != 0)
            length = 0;
    }
    table.resize_for_overwrite(length);
    if (length > 0) {
        const kx::FaceLock lock{font};
        if (FT_Load_Sfnt_Table(font.face, TTAG_cmap, 0, table.data(), &length) != 0)
            table.clear();
    }
    return table;
}

/// For a symbolic TrueType face whose every cmap FreeType refused: its producer means the codes as glyph numbers, or
/// else as what a format 0 subtable that is only too short says.
std::optional<CodeGlyphs> glyphs_without_cmap(kx_context *ctx, kx_font &font, FaceKind kind, bool symbolic)
{
    const FT_Face face = font.face;
    if (kind != FaceKind::truetype || !symbolic || choose_charmap(face, symbolic) || !FT_IS_SFNT(face))
        return std::nullopt;
    const kx::Vector<uint8_t> table = load_cmap_table(ctx, font);
    return read_byte_cmap({table.data(), table.size()}, face->num_glyphs);
}

/// Fills `cid_to_gid`, and completes `names` with the help of `buffers`.
void find_glyphs(kx_context *ctx, pdf_font_desc &desc, pdf_obj *dict, pdf::GlyphNames &names,
                 std::span<NameBuffer> buffers)
{
    const FT_Face face = desc.font->face;
    const FaceKind kind = declared_kind(ctx, dict, face);
    const bool symbolic = desc.flags & pdf::font_flag::symbolic;
    desc.cid_to_gid.resize(ctx, pdf::simple_code_count);
    desc.size += pdf::simple_code_count * sizeof(uint16_t);
    pdf::GlyphNameIndex index{ctx, face};
    const std::optional<CodeGlyphs> direct = glyphs_without_cmap(ctx, *desc.font, kind, symbolic);

    const kx::FaceLock lock{*desc.font};
    select_charmap(ctx, face, symbolic);
    const NameLookup look_up = choose_name_lookup(face, kind, symbolic);
    for (int code = 0; code < pdf::simple_code_count; ++code) {
        int glyph = look_up && names[code] ? look_up(index, names[code]) : 0;
        if (glyph == 0)
            glyph = direct ? (*direct)[code] : pdf::glyph_by_code(face, code);
        if (glyph != 0 && !names[code])
            names[code] = recover_name(ctx, face, code, glyph, buffers[code]);
        desc.cid_to_gid[code] = static_cast<uint16_t>(glyph);
    }
}

pdf::GlyphNames read_glyph_names(kx_context *ctx, const pdf_font_desc &desc, pdf_obj *encoding)
{
    const bool has_own_encoding = desc.is_embedded || (desc.flags & pdf::font_flag::symbolic);
    const bool lacks_base = !encoding || (pdf_is_dict(ctx, encoding) &&
                                          !pdf_is_name(ctx, pdf_dict_get(ctx, encoding, PDF_NAME(BaseEncoding))));
    pdf::GlyphNames names{};
    if (lacks_base && !has_own_encoding)
        pdf_load_encoding(names.data(), "StandardEncoding");
    pdf::apply_encoding(ctx, encoding, names);
    return names;
}

void load_encoding(kx_context *ctx, pdf_document *doc, pdf_font_desc &desc, pdf_obj *dict)
{
    pdf::GlyphNames names = read_glyph_names(ctx, desc, pdf_dict_get(ctx, dict, PDF_NAME(Encoding)));
    kx::Vector<NameBuffer> name_buffers{ctx, names.size()};
    find_glyphs(ctx, desc, dict, names, name_buffers);
    pdf::use_byte_codes(ctx, desc);

    pdf_load_to_unicode(ctx, doc, desc, &names, nullptr, pdf_dict_get(ctx, dict, PDF_NAME(ToUnicode)));
}

/// One producer declares its Chinese fonts as WinAnsi, under names in GBK. Gives the real name of such a font, or null.
const char *disguised_chinese_font(kx_context *ctx, pdf_obj *dict, pdf_obj *descriptor, std::string_view name)
{
    static constexpr struct {
        char gbk_name[12];
        char real_name[16];
    } fonts[] = {
        {"\xCB\xCE\xCC\xE5", "SimSun,Regular"},        {"\xBA\xDA\xCC\xE5", "SimHei,Regular"},
        {"\xBF\xAC\xCC\xE5_GB2312", "SimKai,Regular"}, {"\xB7\xC2\xCB\xCE_GB2312", "SimFang,Regular"},
        {"\xC1\xA5\xCA\xE9", "SimLi,Regular"},
    };
    if (!pdf_is_string(ctx, pdf_dict_get(ctx, descriptor, PDF_NAME(FontName))) ||
        pdf_dict_get(ctx, dict, PDF_NAME(ToUnicode)) ||
        !pdf::has_name(ctx, dict, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding)) ||
        pdf_dict_get_int(ctx, descriptor, PDF_NAME(Flags)) != pdf::font_flag::symbolic)
        return nullptr;
    for (const auto &font : fonts) {
        if (name == font.gbk_name)
            return font.real_name;
    }
    return nullptr;
}

void load_as_chinese_font(kx_context *ctx, pdf_font_desc &desc, pdf_obj *descriptor, const char *name)
{
    kx_warn(ctx, "workaround for S22PDF lying about chinese font encodings");
    pdf_read_font_descriptor(ctx, desc, descriptor, "Adobe-GB1", name, false);
    desc.encoding = pdf_load_system_cmap(ctx, "GBK-EUC-H");
    desc.to_unicode = pdf_load_system_cmap(ctx, "Adobe-GB1-UCS2");
    desc.to_ttf_cmap = pdf_keep_cmap(ctx, desc.to_unicode);
}

int measure_width(kx_context *ctx, kx_font &font, int glyph)
{
    constexpr FT_Int32 flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP | FT_LOAD_IGNORE_TRANSFORM;
    const FT_Face face = font.face;
    const kx::FaceLock lock{font};
    FT_Fixed advance = 0;
    const kx::SpareMemory spare; // Getting the advance may load the glyph.
    const FT_Error error = FT_Get_Advance(face, glyph, flags, &advance);
    spare.throw_if_short(ctx, "freetype advance glyph");
    if (error) {
        kx_warn(ctx, "freetype advance glyph (gid %d): %s", glyph, ft_error_string(error));
        return 0;
    }
    return kx::saturate<int>(int64_t{kx::saturate<int>(advance)} * pdf::glyph_units / pdf::face_units(face));
}

void load_widths(kx_context *ctx, pdf_font_desc &desc, pdf_obj *dict)
{
    pdf_set_default_hmtx(ctx, &desc, kx::saturate<int>(desc.missing_width));
    if (pdf_obj *widths = pdf::resolve(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Widths))); pdf_is_array(ctx, widths)) {
        const auto [first, last] = pdf::width_codes(ctx, dict);
        for (int code = first; code <= last; ++code)
            pdf_add_hmtx(ctx, &desc, code, code, kx::saturate<int>(pdf_array_get_real(ctx, widths, code - first)));
    } else {
        for (int code = 0; code < pdf::simple_code_count; ++code) {
            const int glyph = pdf_font_cid_to_gid(ctx, &desc, code);
            pdf_add_hmtx(ctx, &desc, code, code, measure_width(ctx, *desc.font, glyph));
        }
    }
    pdf_end_hmtx(ctx, &desc);
}

} // namespace

void pdf::apply_encoding(kx_context *ctx, pdf_obj *encoding, GlyphNames &names)
{
    pdf_obj *base = pdf_is_name(ctx, encoding) ? encoding : pdf_dict_get(ctx, encoding, PDF_NAME(BaseEncoding));
    pdf_load_encoding(names.data(), pdf_to_name(ctx, base));

    int code = 0;
    for (pdf_obj *item : items(ctx, pdf_dict_get(ctx, encoding, PDF_NAME(Differences)))) {
        if (pdf_is_int(ctx, item))
            code = pdf_to_int(ctx, item);
        else if (pdf_is_name(ctx, item) && code >= 0 && code < simple_code_count)
            names[code++] = pdf_to_name(ctx, item);
    }
}

pdf::WidthCodes pdf::width_codes(kx_context *ctx, pdf_obj *dict)
{
    const int first = pdf_dict_get_int(ctx, dict, PDF_NAME(FirstChar));
    const int last = pdf_dict_get_int(ctx, dict, PDF_NAME(LastChar));
    return first >= 0 && first <= last && last < simple_code_count ? WidthCodes{first, last} : WidthCodes{0, 0};
}

void pdf::use_byte_codes(kx_context *ctx, pdf_font_desc &desc)
{
    desc.encoding = pdf_new_identity_cmap(ctx, 0, 1);
    desc.size += pdf_cmap_size(ctx, desc.encoding);
}

pdf::FontDesc pdf_load_simple_font_desc(kx_context *ctx, pdf_document *doc, pdf_obj *dict, const char *name)
{
    pdf::FontDesc desc{ctx, pdf_new_font_desc(ctx)};
    pdf_obj *descriptor = pdf_dict_get(ctx, dict, PDF_NAME(FontDescriptor));
    if (const char *chinese_name = disguised_chinese_font(ctx, dict, descriptor, name)) {
        load_as_chinese_font(ctx, *desc, descriptor, chinese_name);
    } else {
        if (descriptor)
            pdf_read_font_descriptor(ctx, *desc, descriptor, nullptr, name, false);
        else
            pdf_use_font_of_name(ctx, *desc, name);
        load_encoding(ctx, doc, *desc, dict);
    }
    load_widths(ctx, *desc, dict);
    return desc;
}

#include "pdf/content/font/program.h"

#include "kelvo/pdf/stream.h"
#include "pdf/content/font/collections.h"
#include "pdf/content/font/face.h"
#include "pdf/file/objects.h"
#include "runtime/error.h"

namespace {

// Names are stored in the table itself, so a pointer to one stays valid for the whole run of the
// program. Unused alias places are empty strings, which the name search has to skip.
struct StandardFont {
    char name[24];
    char aliases[7][32];
};

/// The three text families come first, each as regular, bold, italic and bold italic.
constexpr StandardFont pdf_base14_aliases[] = {
    {"Courier", {"CourierNew", "CourierNewPSMT"}},
    {"Courier-Bold", {"CourierNew,Bold", "Courier,Bold", "CourierNewPS-BoldMT", "CourierNew-Bold"}},
    {"Courier-Oblique", {"CourierNew,Italic", "Courier,Italic", "CourierNewPS-ItalicMT", "CourierNew-Italic"}},
    {"Courier-BoldOblique",
     {"CourierNew,BoldItalic", "Courier,BoldItalic", "CourierNewPS-BoldItalicMT", "CourierNew-BoldItalic"}},
    {"Helvetica", {"ArialMT", "Arial"}},
    {"Helvetica-Bold", {"Arial-BoldMT", "Arial,Bold", "Arial-Bold", "Helvetica,Bold"}},
    {"Helvetica-Oblique", {"Arial-ItalicMT", "Arial,Italic", "Arial-Italic", "Helvetica,Italic", "Helvetica-Italic"}},
    {"Helvetica-BoldOblique",
     {"Arial-BoldItalicMT", "Arial,BoldItalic", "Arial-BoldItalic", "Helvetica,BoldItalic", "Helvetica-BoldItalic"}},
    {"Times-Roman", {"TimesNewRomanPSMT", "TimesNewRoman", "TimesNewRomanPS"}},
    {"Times-Bold", {"TimesNewRomanPS-BoldMT", "TimesNewRoman,Bold", "TimesNewRomanPS-Bold", "TimesNewRoman-Bold"}},
    {"Times-Italic",
     {"TimesNewRomanPS-ItalicMT", "TimesNewRoman,Italic", "TimesNewRomanPS-Italic", "TimesNewRoman-Italic"}},
    {"Times-BoldItalic",
     {"TimesNewRomanPS-BoldItalicMT", "TimesNewRoman,BoldItalic", "TimesNewRomanPS-BoldItalic",
      "TimesNewRoman-BoldItalic"}},
    {"Symbol",
     {"Symbol,Italic", "Symbol,Bold", "Symbol,BoldItalic", "SymbolMT", "SymbolMT,Italic", "SymbolMT,Bold",
      "SymbolMT,BoldItalic"}},
    {"ZapfDingbats", {}},
};

// Spaces are passed over before each comparison, so "Times New Roman" equals "TimesNewRoman", and
// trailing spaces do not count either. The loop ends at the first difference or when both strings
// end together.
bool pdf_names_equal_ignoring_spaces(const char *a, const char *b)
{
    for (;; ++a, ++b) {
        a += std::strspn(a, " ");
        b += std::strspn(b, " ");
        if (*a != *b || *a == '\0')
            return *a == *b;
    }
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != text.npos;
}

/// These families assemble their glyphs from strokes with hinting instructions, and fall apart without them.
bool pdf_font_name_wants_native_hinting(std::string_view name)
{
    // The short marks count only at the start of the name or right after the plus sign of a subset
    // prefix, since two or three letters could turn up by chance inside other names.
    return contains(name, "HuaTian") || contains(name, "MingLi") || name.starts_with("DF") || name.starts_with("DLC") ||
           contains(name, "+DF") || contains(name, "+DLC");
}

/// Takes the lock because the host may have given the same font to another thread.
void set_flags(kx_font &font, unsigned flags, bool on = true)
{
    const kx::FaceLock lock{font};
    if (const unsigned changed = on ? font.flags | flags : font.flags & ~flags; changed != font.flags)
        font.flags = changed;
}

// The looks that a substitute should have.
struct Style {
    bool bold;
    bool italic;
    bool serif;
    bool monospaced;
};

// For bold and italic, either the name or a flag is enough. Serif and monospaced come from the
// flags alone, so a font without a descriptor needs flags_of_name to run first.
Style style_of(std::string_view name, int flags)
{
    return {
        .bold = contains(name, "Bold") || (flags & pdf::font_flag::force_bold),
        .italic = contains(name, "Italic") || contains(name, "Oblique") || (flags & pdf::font_flag::italic),
        .serif = (flags & pdf::font_flag::serif) != 0,
        .monospaced = (flags & pdf::font_flag::fixed_pitch) != 0,
    };
}

const char *pdf_pick_base14_substitute(Style style)
{
    // These are row numbers in the table of standard fonts, so its order must not change. Within a
    // family, bold adds 1 and italic adds 2: a serif bold italic gives 8 + 1 + 2 = 11, which is
    // Times-BoldItalic. Monospaced outranks serif.
    enum { courier = 0, helvetica = 4, times = 8 };
    const int family = style.monospaced ? courier : style.serif ? times : helvetica;
    return pdf_base14_aliases[family + style.bold + 2 * style.italic].name;
}

/// A standard font under another name, or null if there is no such font.
kx_font *open_standard_font(kx_context *ctx, const char *standard_name, const char *name)
{
    int size = 0;
    const unsigned char *data = kx_find_base14_font_data(ctx, standard_name, &size);
    // The data is found by the standard name, but the font is given the name that the document
    // uses.
    return data ? kx_new_font_from_memory(ctx, name, data, size, 0, true) : nullptr;
}

kx_font *open_lookalike(kx_context *ctx, const char *name, Style style)
{
    kx_font *font = open_standard_font(ctx, pdf_pick_base14_substitute(style), name);
    if (!font)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find substitute font");
    // Bold and oblique are imitated only where the face is not bold or italic itself; otherwise
    // the effect would be applied twice.
    set_flags(*font, KX_FONT_SYNTHETIC_BOLD, style.bold && !kx_font_is_bold(ctx, font));
    set_flags(*font, KX_FONT_SYNTHETIC_OBLIQUE, style.italic && !kx_font_is_italic(ctx, font));
    // These calls also clear a flag that the style does not ask for.
    set_flags(*font, KX_FONT_MONOSPACED, style.monospaced);
    set_flags(*font, KX_FONT_SERIF, style.serif);
    set_flags(*font, KX_FONT_BOLD, style.bold);
    set_flags(*font, KX_FONT_ITALIC, style.italic);
    return font;
}

kx_font *open_builtin_cjk_font(kx_context *ctx, const char *name, kx_cjk_ordering ordering, bool serif)
{
    int size = 0;
    int index = 0;
    const unsigned char *data = kx_find_cjk_font_data(ctx, ordering, serif, &size, &index);
    if (!data)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot find builtin CJK font");
    return kx_new_font_from_memory(ctx, name, data, size, index, false);
}

/// What a host's hook gave, unless it is a Type 3 font: the loaders need a face.
kx_font *outline_font_or_null(kx_context *ctx, kx_font *font)
{
    // The owner drops a font that has no face when the function returns; a usable one is released
    // to the caller.
    kx::Ref owner{ctx, font};
    return font && font->face ? owner.release() : nullptr;
}

void pdf_use_system_font(kx_context *ctx, pdf_font_desc &desc, const char *name, Style style)
{
    desc.font = outline_font_or_null(ctx, kx_load_system_font(ctx, name, style.bold, style.italic, false));
    if (!desc.font)
        desc.font = open_lookalike(ctx, name, style);
    set_flags(*desc.font, KX_FONT_SUBSTITUTE | KX_FONT_STRETCH);
}

void pdf_use_system_cjk_font(kx_context *ctx, pdf_font_desc &desc, const char *name, kx_cjk_ordering ordering,
                             bool serif)
{
    desc.font = outline_font_or_null(ctx, kx_load_system_cjk_font(ctx, name, ordering, serif));
    if (!desc.font)
        desc.font = open_builtin_cjk_font(ctx, name, ordering, serif);
    set_flags(*desc.font, KX_FONT_SUBSTITUTE);
    // Cleared explicitly, because the host may hand over a font that already carries the flag, for
    // instance from use as an ordinary substitute.
    set_flags(*desc.font, KX_FONT_STRETCH, false);
}

/// The last resort when no face of the font's kind can be had: a built-in one of the font's style, which at least
/// draws what it has of the text and keeps the document's widths.
void use_stand_in_face(kx_context *ctx, pdf_font_desc &desc, const char *name)
{
    // Nothing contains an error here: if even the built-in face cannot be opened, the error goes
    // to the caller.
    kx::replace_ref(ctx, desc.font, open_lookalike(ctx, name, style_of(name, desc.flags)));
    set_flags(*desc.font, KX_FONT_SUBSTITUTE | KX_FONT_STRETCH);
    desc.has_stand_in_face = true;
}

/// A face of the system, or a built-in one, for a font of this name and collection that the file does not hold.
void use_substitute_font(kx_context *ctx, pdf_font_desc &desc, const char *name, const char *collection)
{
    const Style style = style_of(name, desc.flags);
    // A known CJK collection matters more than the name's style: only serif is passed on, while
    // bold and italic are dropped.
    if (const auto *cjk = collection ? pdf::find_cjk_collection(collection) : nullptr) {
        pdf_use_system_cjk_font(ctx, desc, name, cjk->ordering, style.serif);
        return;
    }
    // Adobe-Identity names no particular script, so it goes to the ordinary substitutes without a
    // warning.
    if (collection && std::string_view{collection} != "Adobe-Identity")
        kx_warn(ctx, "unknown cid collection: %s", collection);
    pdf_use_system_font(ctx, desc, name, style);
}

/// A substitute for a font that the file does not hold, or else a stand-in.
void use_any_substitute_font(kx_context *ctx, pdf_font_desc &desc, const char *name, const char *collection)
{
    const auto use_substitute = [&] { use_substitute_font(ctx, desc, name, collection); };
    if (kx::contain_damage(ctx, use_substitute, "%s; drawing font '%s' with a built-in face", kx::what_failed, name))
        use_stand_in_face(ctx, desc, name);
}

/// What a font's name says of its looks, for a font without a descriptor.
int flags_of_name(std::string_view name)
{
    // The parts are matched anywhere in the name and with regard to case, so "Consol" also covers
    // "Consolas".
    static constexpr std::string_view serif_names[] = {"Times",   "Georgia", "Garamond", "Palatino",
                                                       "Bookman", "Cambria", "Century",  "Baskerville"};
    static constexpr std::string_view fixed_names[] = {"Courier", "Mono", "Monaco", "Consol", "Typewriter", "Fixed"};
    const auto names_any = [&](std::span<const std::string_view> parts) {
        return std::ranges::any_of(parts, [&](std::string_view part) { return contains(name, part); });
    };
    int flags = 0;
    // "Serif" beside "Sans" does not count, which keeps a name such as "MS Sans Serif" out of the
    // serif fonts.
    if (names_any(serif_names) || (contains(name, "Serif") && !contains(name, "Sans")))
        flags |= pdf::font_flag::serif;
    if (names_any(fixed_names))
        flags |= pdf::font_flag::fixed_pitch;
    if (contains(name, "Italic") || contains(name, "Oblique"))
        flags |= pdf::font_flag::italic;
    if (contains(name, "Bold"))
        flags |= pdf::font_flag::force_bold;
    return flags;
}

/// Leaves the descriptor without a font when the file is broken.
void pdf_use_embedded_font(kx_context *ctx, pdf_font_desc &desc, const char *name, pdf_obj *file)
{
    const auto load = [&] {
        const kx::Ref data{ctx, pdf_load_stream(ctx, file)};
        desc.font = kx_new_font_from_buffer(ctx, name, data.get(), 0, true);
        desc.size += data->len;
        // Set last, so that a failure in either step above leaves it false and the caller goes on
        // to look for a substitute.
        desc.is_embedded = true;
    };
    kx::contain_damage(ctx, load, "ignored error when loading embedded font; attempting to load system font");
}

pdf_obj *font_file_of(kx_context *ctx, pdf_obj *descriptor)
{
    // The first entry present is the only one tried; a broken FontFile does not lead on to
    // FontFile3.
    pdf_obj *file = pdf_dict_geta(ctx, descriptor, PDF_NAME(FontFile), PDF_NAME(FontFile2));
    return file ? file : pdf_dict_get(ctx, descriptor, PDF_NAME(FontFile3));
}

void complete_from_truetype_face(pdf_font_desc &desc)
{
    const FT_Face face = desc.font->face;
    if (pdf_font_name_wants_native_hinting(desc.font->name)) {
        const kx::FaceLock lock{*desc.font};
        // FreeType runs the instructions of a face marked as tricky even when a caller asks for no
        // hinting.
        face->face_flags |= FT_FACE_FLAG_TRICKY;
    }
    // Zero counts as not given, so only then does the face's own value step in. The descent is
    // treated alike.
    if (desc.ascent == 0)
        desc.ascent = pdf::to_glyph_units(face, face->ascender);
    if (desc.descent == 0)
        desc.descent = pdf::to_glyph_units(face, face->descender);
}

} // namespace

const char *pdf_base14_alias_name(const char *name)
{
    // The check for an empty string keeps unused alias places from matching an empty name.
    const auto matches = [&](const char *known) { return *known && pdf_names_equal_ignoring_spaces(known, name); };
    for (const StandardFont &font : pdf_base14_aliases) {
        if (matches(font.name) || std::ranges::any_of(font.aliases, matches))
            return font.name;
    }
    // Callers compare pointers to learn whether a name is standard, so this must be the caller's
    // own pointer. "Helvetica" itself yields the table's pointer and therefore counts as standard.
    return name;
}

const char *pdf_standard_font_of(kx_context *ctx, const kx_font &font)
{
    if (!font.buffer)
        return nullptr;
    for (const StandardFont &standard : pdf_base14_aliases) {
        int size = 0;
        // The comparison is by address, not by content: an equal program that was loaded from
        // elsewhere is not recognised.
        if (kx_find_base14_font_data(ctx, standard.name, &size) == font.buffer->data)
            return standard.name;
    }
    return nullptr;
}

void pdf_use_builtin_font(kx_context *ctx, pdf_font_desc &desc, const char *name, bool has_descriptor)
{
    const std::string_view standard_name = pdf_base14_alias_name(name);
    desc.font = outline_font_or_null(ctx, kx_load_system_font(ctx, name, false, false, !has_descriptor));
    if (!desc.font) {
        // The view spans a whole C string, so its data is properly terminated.
        desc.font = open_standard_font(ctx, standard_name.data(), name);
        if (!desc.font)
            kx_throw(ctx, KX_ERROR_GENERIC, "cannot find builtin font: '%s'", name);
        // Applies to the built-in program only; a font from the host keeps the flag as it came.
        set_flags(*desc.font, KX_FONT_SERIF, contains(standard_name, "Times"));
    }
    // The flag is added to those of the descriptor. For a simple font, it also keeps
    // StandardEncoding from being laid under the font's own encoding.
    if (standard_name == "Symbol" || standard_name == "ZapfDingbats")
        desc.flags |= pdf::font_flag::symbolic;

    const FT_Face face = desc.font->face;
    // Replaces even what a descriptor gave, since these values belong to the face that will really
    // be drawn.
    desc.ascent = pdf::to_glyph_units(face, face->ascender);
    desc.descent = pdf::to_glyph_units(face, face->descender);
}

void pdf_read_font_descriptor(kx_context *ctx, pdf_font_desc &desc, pdf_obj *descriptor, const char *collection,
                              const char *name, bool is_cid_font)
{
    // The flags have to be read before any font is chosen, because the style of a substitute
    // depends on them.
    desc.flags = pdf_dict_get_int(ctx, descriptor, PDF_NAME(Flags));
    desc.italic_angle = pdf_dict_get_real(ctx, descriptor, PDF_NAME(ItalicAngle));
    desc.ascent = pdf_dict_get_real(ctx, descriptor, PDF_NAME(Ascent));
    desc.descent = pdf_dict_get_real(ctx, descriptor, PDF_NAME(Descent));
    desc.cap_height = pdf_dict_get_real(ctx, descriptor, PDF_NAME(CapHeight));
    desc.x_height = pdf_dict_get_real(ctx, descriptor, PDF_NAME(XHeight));
    desc.missing_width = pdf_dict_get_real(ctx, descriptor, PDF_NAME(MissingWidth));

    if (pdf_obj *file = font_file_of(ctx, descriptor); pdf_is_indirect(ctx, file))
        pdf_use_embedded_font(ctx, desc, name, file);
    // True both when there was no program and when loading it failed.
    if (!desc.is_embedded) {
        // An unchanged pointer means that the name is not a standard one. A CID font goes to the
        // substitutes even under a name such as "Arial", because only that way is its collection
        // considered.
        if (is_cid_font || pdf_base14_alias_name(name) == name)
            use_any_substitute_font(ctx, desc, name, collection);
        else
            pdf_use_builtin_font(ctx, desc, name, true);
    }
    // Each path above has either set a font or thrown, so there is a face to ask.
    if (pdf_face_kind(desc.font->face) == pdf::FaceKind::truetype)
        complete_from_truetype_face(desc);
}

void pdf_use_font_of_name(kx_context *ctx, pdf_font_desc &desc, const char *name)
{
    if (pdf_base14_alias_name(name) != name) {
        pdf_use_builtin_font(ctx, desc, name, false);
        return;
    }
    // Must come before the substitute is chosen. "Georgia-Bold" gives serif and bold, so if the
    // host has no such font, the built-in choice is Times-Bold.
    desc.flags = flags_of_name(name);
    use_any_substitute_font(ctx, desc, name, nullptr);
    const FT_Face face = desc.font->face;
    desc.ascent = pdf::to_glyph_units(face, face->ascender);
    desc.descent = pdf::to_glyph_units(face, face->descender);
}

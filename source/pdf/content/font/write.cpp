// Adding fonts to a document.
#include "pdf/content/font/write.h"

#include "kelvo/pdf/resources.h"
#include "pdf/content/font/collections.h"
#include "pdf/content/font/encodings.h"
#include "pdf/content/font/face.h"
#include "pdf/content/font/program.h"
#include "pdf/file/objects.h"

#include FT_TRUETYPE_TABLES_H

namespace {

/// The ways of writing a font, which the document's table of fonts tells apart.
enum class ResourceKind { simple = 1, cid, cjk };

/// Readers want a StemV, and a face does not tell it.
constexpr int typical_stem_width = 80;

// Room for the fullest dictionary built here, a descriptor with its font file, which has nine
// keys. The W array starts with it too.
constexpr int dict_capacity = 10;

/// How a face's file is embedded: which key of the descriptor holds it, and what its stream dictionary says.
enum class WriteKind { other, type1, truetype, cff };

WriteKind pdf_face_write_kind(FT_Face face)
{
    const std::string_view format = pdf::face_format(face);
    if (format == "TrueType")
        return WriteKind::truetype;
    // CID-keyed Type 1 files share the FontFile key with plain ones.
    if (format == "Type 1" || format == "CID Type 1")
        return WriteKind::type1;
    return format == "CFF" ? WriteKind::cff : WriteKind::other;
}

// Any encoding other than Greek or Cyrillic counts as Latin. The tables are returned by reference
// because simple_font tells Latin by the table's address.
const pdf::GlyphNameTable &glyph_names_of(int encoding)
{
    if (encoding == PDF_SIMPLE_ENCODING_GREEK)
        return pdf_greek_glyph_names;
    return encoding == PDF_SIMPLE_ENCODING_CYRILLIC ? pdf_cyrillic_glyph_names : pdf_winansi_glyph_names;
}

// The glyph of each code, or 0 where the code has no name or the face has no such glyph.
pdf::SimpleGlyphs glyphs_of_codes(kx_context *ctx, kx_font *font, const pdf::GlyphNameTable &names)
{
    pdf::SimpleGlyphs glyphs{};
    pdf::GlyphNameIndex index{ctx, font->face};
    const kx::FaceLock lock{*font};
    for (int code = 0; code < pdf::simple_code_count; ++code) {
        if (const char *name = names[code].text()) {
            const int glyph = pdf_glyph_by_name(index, name);
            // Faces without usable glyph names are searched by character instead: the name A gives
            // U+0041, which is then looked up in the face.
            glyphs[code] = glyph != 0 ? glyph : pdf::glyph_by_unicode(font->face, pdf_lookup_agl(name));
        }
    }
    return glyphs;
}

/// Builds the dictionaries for one font. Each becomes an object of the document only when it is complete.
class FontWriter {
public:
    FontWriter(kx_context *ctx, pdf_document *doc, kx_font *font) : ctx_{ctx}, doc_{doc}, font_{font} {}

    /// The font as it was added in this way before, or else what `build` makes.
    pdf_obj *add_once(ResourceKind kind, int variant, auto build) const
    {
        // The search fills the digest, and the insertion files the new font under it, so the two
        // calls belong together. As build runs only when the search fails, a repeated request adds
        // no objects.
        unsigned char digest[16];
        if (pdf_obj *earlier = pdf_find_font_resource(ctx_, doc_, static_cast<int>(kind), variant, font_, digest))
            return earlier;
        return pdf_insert_font_resource(ctx_, doc_, digest, add(build()).get());
    }

    // Readers know the metrics of the standard fonts in Latin encoding, so such a font needs
    // neither widths nor a descriptor. A standard font in Greek or Cyrillic still gets widths, and
    // any other font gets both.
    pdf::Obj simple_font(int encoding) const
    {
        const pdf::GlyphNameTable &names = glyph_names_of(encoding);
        const bool is_latin = &names == &pdf_winansi_glyph_names;
        const char *standard = standard_name();
        pdf::Obj dict =
            font_dict(is_truetype() ? PDF_NAME(TrueType) : PDF_NAME(Type1), standard ? standard : postscript_name());
        if (is_latin)
            pdf_dict_put(ctx_, dict.get(), PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
        else
            pdf_write_encoding_differences(dict.get(), names);
        if (!standard || !is_latin)
            pdf_write_simple_widths(dict.get(), names);
        if (!standard)
            pdf_write_font_descriptor(dict.get());
        return dict;
    }

    pdf::Obj cid_font() const
    {
        // Identity-H makes each two-byte code its own CID, and the CIDs here are glyph numbers.
        // That is why both the W array and the ToUnicode CMap are built by glyph.
        pdf::Obj dict = type0_font(font_->name, "Identity-H", pdf_write_descendant_font());
        pdf_write_to_unicode_cmap(dict.get());
        return dict;
    }

    // Nothing is embedded: the font is only named, and the reader finds one for the collection.
    // The metrics are therefore fixed numbers rather than values read from a face.
    pdf::Obj cjk_font(const pdf::CjkCollection &collection, bool vertical, bool serif) const
    {
        const char *name = serif ? collection.serif_font : collection.sans_font;
        const pdf::Obj descendant = font_dict(PDF_NAME(CIDFontType0), name);
        // The ordering is what follows the hyphen, as Japan1 in Adobe-Japan1, so every collection
        // name must contain one.
        pdf_write_cid_system_info(descendant.get(), std::strchr(collection.name, '-') + 1, collection.supplement);
        const pdf::Obj descriptor = descriptor_dict({
            .name = name,
            .box = {-200, -200, 1200, 1200},
            .ascent = 1000,
            .descent = -200,
            .flags = pdf::font_flag::symbolic | (serif ? pdf::font_flag::serif : 0),
        });
        pdf_dict_put(ctx_, descendant.get(), PDF_NAME(FontDescriptor), descriptor.get());
        // The bool is the index: 0 picks the horizontal CMap and 1 the vertical one.
        return type0_font(name, collection.utf16_cmaps[vertical], descendant);
    }

private:
    // What differs between descriptors. The numbers go into the file as they are, so they must
    // already be in glyph units.
    struct Description {
        const char *name;
        kx_rect box;
        int ascent;
        int descent;
        int flags;
    };

    pdf::Obj new_dict() const { return {ctx_, pdf_new_dict(ctx_, doc_, dict_capacity)}; }
    // Makes a finished dictionary an object of the document and returns the reference to it, which
    // is what other dictionaries should hold.
    pdf::Obj add(const pdf::Obj &direct) const { return {ctx_, pdf_add_object(ctx_, doc_, direct.get())}; }
    bool is_truetype() const { return pdf_face_kind(font_->face) == pdf::FaceKind::truetype; }
    int width_of(int glyph) const
    {
        // The advance is a fraction of the em, so 0.5 becomes half of glyph_units.
        return kx::saturate<int>(kx_advance_glyph(ctx_, font_, glyph, 0) * pdf::glyph_units);
    }

    /// Null unless the font is a built-in one under a name that means it.
    const char *standard_name() const
    {
        const char *name = pdf_base14_alias_name(font_->name);
        int size = 0;
        // This compares addresses, not contents. A font loaded from a file has a buffer of its
        // own, so it is not taken for the built-in one even if it is called Helvetica.
        return kx_find_base14_font_data(ctx_, name, &size) == font_->buffer->data ? name : nullptr;
    }

    // The text belongs to the face or to the font, so it is valid only while they live. Faces
    // without a PostScript name fall back on the font's own name.
    const char *postscript_name() const
    {
        const kx::FaceLock lock{*font_};
        const char *name = FT_Get_Postscript_Name(font_->face);
        return name ? name : font_->name;
    }

    /// The highest character of each glyph in the current charmap, or 0.
    kx::Vector<char32_t> characters_by_glyph() const
    {
        kx::Vector<char32_t> characters{ctx_, static_cast<size_t>(font_->glyph_count)};
        const kx::FaceLock lock{*font_};
        FT_UInt glyph = 0;
        // FreeType walks the charmap in ascending order and reports glyph 0 at its end. Later
        // characters overwrite earlier ones: if U+0020 and U+00A0 share glyph 3, the entry ends as
        // U+00A0.
        for (FT_ULong character = FT_Get_First_Char(font_->face, &glyph); glyph != 0;
             character = FT_Get_Next_Char(font_->face, character, &glyph)) {
            // A charmap may name glyphs beyond the font's count; these are skipped.
            if (glyph < characters.size())
                characters[glyph] = static_cast<char32_t>(character);
        }
        return characters;
    }

    pdf::Obj font_dict(pdf_obj *subtype, const char *name) const
    {
        pdf::Obj dict = new_dict();
        pdf_dict_put(ctx_, dict.get(), PDF_NAME(Type), PDF_NAME(Font));
        pdf_dict_put(ctx_, dict.get(), PDF_NAME(Subtype), subtype);
        pdf_dict_put_name(ctx_, dict.get(), PDF_NAME(BaseFont), name);
        return dict;
    }

    // The descendant is added as an object here, so the caller must have filled it in first,
    // descriptor and widths included.
    pdf::Obj type0_font(const char *name, const char *encoding, const pdf::Obj &descendant) const
    {
        pdf::Obj dict = font_dict(PDF_NAME(Type0), name);
        pdf_dict_put_name(ctx_, dict.get(), PDF_NAME(Encoding), encoding);
        pdf_obj *descendants = pdf_dict_put_array(ctx_, dict.get(), PDF_NAME(DescendantFonts), 1);
        pdf_array_push(ctx_, descendants, add(descendant).get());
        return dict;
    }

    pdf::Obj pdf_write_descendant_font() const
    {
        // CIDFontType2 is for TrueType outlines; the other supported faces go under CIDFontType0.
        pdf::Obj descendant =
            font_dict(is_truetype() ? PDF_NAME(CIDFontType2) : PDF_NAME(CIDFontType0), postscript_name());
        pdf_write_cid_system_info(descendant.get(), "Identity", 0);
        pdf_write_font_descriptor(descendant.get());
        pdf_write_cid_widths(descendant.get());
        return descendant;
    }

    pdf::Obj descriptor_dict(const Description &description) const
    {
        pdf::Obj dict = new_dict();
        pdf_dict_put(ctx_, dict.get(), PDF_NAME(Type), PDF_NAME(FontDescriptor));
        pdf_dict_put_name(ctx_, dict.get(), PDF_NAME(FontName), description.name);
        pdf_dict_put_rect(ctx_, dict.get(), PDF_NAME(FontBBox), description.box);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(ItalicAngle), 0);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Ascent), description.ascent);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Descent), description.descent);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(StemV), typical_stem_width);
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Flags), description.flags);
        return dict;
    }

    void pdf_write_font_descriptor(pdf_obj *dict) const
    {
        const FT_Face face = font_->face;
        const pdf::Obj descriptor = descriptor_dict({
            .name = font_->name,
            .box = kx_transform_rect(font_->bbox, kx_scale(pdf::glyph_units, pdf::glyph_units)),
            .ascent = kx::saturate<int>(pdf::to_glyph_units(face, face->ascender)),
            .descent = kx::saturate<int>(pdf::to_glyph_units(face, face->descender)),
            .flags = pdf::font_flag::nonsymbolic,
        });
        // The program of a substitute font is left out, so the descriptor only names and measures
        // it.
        if (!(font_->flags & KX_FONT_SUBSTITUTE))
            pdf_write_font_program(descriptor.get());
        // Added last, once the reference to the font program is in place.
        pdf_dict_put(ctx_, dict, PDF_NAME(FontDescriptor), add(descriptor).get());
    }

    void pdf_write_font_program(pdf_obj *descriptor) const
    {
        const auto length = static_cast<int64_t>(font_->buffer->len);
        const pdf::Obj dict = new_dict();
        pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Length1), length);

        // Stays as it is for Type 1; the cases below replace it for TrueType and CFF.
        pdf_obj *key = PDF_NAME(FontFile);
        switch (pdf_face_write_kind(font_->face)) {
        case WriteKind::truetype:
            key = PDF_NAME(FontFile2);
            break;
        case WriteKind::cff: {
            key = PDF_NAME(FontFile3);
            // A head table shows that the CFF data sits inside an OpenType file; bare CFF data has
            // none. The subtype has to tell the reader which of the two to parse.
            const bool is_wrapped = FT_Get_Sfnt_Table(font_->face, FT_SFNT_HEAD) != nullptr;
            pdf_dict_put_name(ctx_, dict.get(), PDF_NAME(Subtype), is_wrapped ? "OpenType" : "Type1C");
            break;
        }
        case WriteKind::type1:
            pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Length2), length);
            pdf_dict_put_int(ctx_, dict.get(), PDF_NAME(Length3), 0);
            break;
        case WriteKind::other:
            break;
        }
        // The dictionary takes over the reference that pdf_add_stream returns, so nothing is left
        // to drop here.
        pdf_dict_put_drop(ctx_, descriptor, key, pdf_add_stream(ctx_, doc_, font_->buffer, dict.get(), false));
    }

    // Only codes from 128 up are listed; those below come from the base encoding.
    void pdf_write_encoding_differences(pdf_obj *dict, const pdf::GlyphNameTable &names) const
    {
        constexpr int upper_half = 128;
        pdf_obj *encoding = pdf_dict_put_dict(ctx_, dict, PDF_NAME(Encoding), 2);
        pdf_dict_put(ctx_, encoding, PDF_NAME(BaseEncoding), PDF_NAME(WinAnsiEncoding));
        // One more than the number of codes is always enough. Each run of names costs one extra
        // entry for its starting code, but each further run needs a gap that saves at least one
        // name.
        pdf_obj *differences = pdf_dict_put_array(ctx_, encoding, PDF_NAME(Differences), upper_half + 1);
        for (int code = upper_half; code < pdf::simple_code_count; ++code) {
            if (!names[code].text())
                continue;
            // A number sets the code of the next name, and the names after it count up from there.
            // Names at 128, 129 and 131 give 128, two names, 131, one name. The first code is
            // tested by itself because a name at 127 is not in the array and cannot start the run.
            if (code == upper_half || !names[code - 1].text())
                pdf_array_push_int(ctx_, differences, code);
            pdf_array_push_name(ctx_, differences, names[code].text());
        }
    }

    // Writes one width for each code from the first to the last that has a glyph. With glyphs at
    // 32 and 35 only, the array has four entries, and those of 33 and 34 are 0. With no glyphs at
    // all, both ends stay 0 and the array holds a single 0.
    void pdf_write_simple_widths(pdf_obj *dict, const pdf::GlyphNameTable &names) const
    {
        std::array<int, pdf::simple_code_count> widths{};
        int first = 0; // No encoding names code 0.
        int last = 0;
        const pdf::SimpleGlyphs glyphs = glyphs_of_codes(ctx_, font_, names);
        for (int code = 0; code < pdf::simple_code_count; ++code) {
            if (const int glyph = glyphs[code]) {
                widths[code] = width_of(glyph);
                // Here 0 means that no glyph has been met yet, so only the first one sets it.
                first = first != 0 ? first : code;
                last = code;
            }
        }

        pdf_dict_put_int(ctx_, dict, PDF_NAME(FirstChar), first);
        pdf_dict_put_int(ctx_, dict, PDF_NAME(LastChar), last);
        pdf_obj *array = pdf_dict_put_array(ctx_, dict, PDF_NAME(Widths), last - first + 1);
        for (int code = first; code <= last; ++code)
            pdf_array_push_int(ctx_, array, widths[code]);
    }

    void pdf_write_cid_widths(pdf_obj *descendant) const
    {
        // Without a width table the key is left out, and the PDF default of 1000 applies.
        if (font_->width_table)
            pdf_dict_put_int(ctx_, descendant, PDF_NAME(DW), font_->default_width);
        if (font_->glyph_count == 0)
            return;
        kx::Vector<int> widths{ctx_};
        // The position in this list is the glyph number, which is also the CID, so no glyph may be
        // skipped.
        for (int glyph = 0; glyph < font_->glyph_count; ++glyph)
            widths.push(width_of(glyph));
        const pdf::Obj array{ctx_, pdf_new_array(ctx_, doc_, dict_capacity)};
        pdf::push_cid_widths(ctx_, array.get(), widths);
        pdf_dict_put(ctx_, descendant, PDF_NAME(W), add(array).get());
    }

    // The ordering and supplement must suit the Encoding of the Type 0 font above: Identity and 0
    // go with Identity-H, and a collection's own values with its UTF-16 CMaps.
    void pdf_write_cid_system_info(pdf_obj *descendant, const char *ordering, int supplement) const
    {
        pdf_obj *info = pdf_dict_put_dict(ctx_, descendant, PDF_NAME(CIDSystemInfo), 3);
        pdf_dict_put_text_string(ctx_, info, PDF_NAME(Registry), "Adobe");
        pdf_dict_put_text_string(ctx_, info, PDF_NAME(Ordering), ordering);
        pdf_dict_put_int(ctx_, info, PDF_NAME(Supplement), supplement);
    }

    void pdf_write_to_unicode_cmap(pdf_obj *dict) const
    {
        const kx::Ref text{ctx_, kx_new_buffer(ctx_, 0)};
        // A failure costs only the extraction and search of text, so it is a warning and the font
        // is still written.
        if (pdf::append_to_unicode_cmap(ctx_, text.get(), characters_by_glyph()))
            pdf_dict_put_drop(ctx_, dict, PDF_NAME(ToUnicode), pdf_add_stream(ctx_, doc_, text.get(), nullptr, false));
        else
            kx_warn(ctx_, "cannot create ToUnicode mapping for %s", font_->name);
    }

    // All three are borrowed, so a writer must not outlive the call that made it.
    kx_context *ctx_;
    pdf_document *doc_;
    kx_font *font_;
};

// Guards the writers that read the face, since their methods use font_->face without testing it.
FontWriter embedding_writer(kx_context *ctx, pdf_document *doc, kx_font *font)
{
    if (!pdf_font_writing_supported(font))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot embed font '%s'", kx_font_name(ctx, font));
    return {ctx, doc, font};
}

} // namespace

// Accepts a null font and a font without a face, and answers 0 for both.
int pdf_font_writing_supported(kx_font *font)
{
    return font && font->face && pdf_face_kind(font->face) != pdf::FaceKind::other;
}

pdf_obj *pdf_add_simple_font(kx_context *ctx, pdf_document *doc, kx_font *font, int encoding)
{
    const FontWriter writer = embedding_writer(ctx, doc, font);
    // The encoding is the variant, so one font used in Latin and in Greek gives two separate
    // objects. Capturing by reference works because add_once calls build before it returns.
    return writer.add_once(ResourceKind::simple, encoding, [&] { return writer.simple_font(encoding); });
}

pdf_obj *pdf_add_cid_font(kx_context *ctx, pdf_document *doc, kx_font *font)
{
    const FontWriter writer = embedding_writer(ctx, doc, font);
    // There is only one form of CID font, so the variant is constant.
    return writer.add_once(ResourceKind::cid, 0, [&] { return writer.cid_font(); });
}

pdf_obj *pdf_add_cjk_font(kx_context *ctx, pdf_document *doc, kx_font *font, int ordering, int wmode, int serif)
{
    // Besides giving unknown orderings a default, this keeps the index into cjk_collections in
    // range.
    if (ordering < KX_ADOBE_CNS1 || ordering > KX_ADOBE_KOREA1)
        ordering = KX_ADOBE_JAPAN1;
    // Packs the three choices into one number: ordering 2, vertical and sans gives 8 + 2 + 0 = 10.
    // Any nonzero wmode or serif counts as 1, so it cannot spill into the other bits.
    const int variant = ordering << 2 | (wmode != 0) << 1 | (serif != 0);
    // Made without the check of embedding_writer, because cjk_font reads nothing from the face.
    const FontWriter writer{ctx, doc, font};
    return writer.add_once(ResourceKind::cjk, variant,
                           [&] { return writer.cjk_font(pdf::cjk_collections[ordering], wmode != 0, serif != 0); });
}

// Uses the same lookup as pdf_write_simple_widths, so the glyphs a caller lays out are the ones
// whose widths are written to the file.
pdf::SimpleGlyphs pdf::simple_font_glyphs(kx_context *ctx, kx_font *font, int encoding)
{
    return glyphs_of_codes(ctx, font, glyph_names_of(encoding));
}

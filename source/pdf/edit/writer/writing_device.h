// The device that records drawing as a PDF content stream: its record, and what its files ask of each other.
#pragma once

#include "document/devices/device.h"
#include "document/devices/painted_texts.h"
#include "kelvo/pdf/object.h"
#include "runtime/buffer.h"
#include "runtime/map.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <span>

/// What has been written at one level of q ... Q nesting.
struct pdf_writing_gstate {
    kx_buffer *buffer; // One reference.
    pdf_obj *form;     // The form XObject that the level fills, kept; or null.
    kx_matrix ctm;
    kx_colorspace *colorspaces[2]; // Device spaces, which need no reference.
    float colors[2][4];
    float alphas[2];
    kx_stroke_state *stroke; // Kept, or null.
    int font;                ///< The resource number, or -1.
    int text_mode;
};

namespace pdf {

struct AlphaKey {
    uint32_t alpha_bits;
    int is_stroke;

    bool operator==(const AlphaKey &) const = default;
};

/// How the text of one font is written.
struct FontEntry {
    enum class Way { composite, standard, left_out } way;
    int number;           ///< The composite font's resource number, or -1 until it has one.
    const char *standard; ///< The name of the standard font that a substitute is written as.
    char32_t *characters; ///< For a composite font, what the text showed with each glyph, or 0; owned, or null.
};

/// A simple font resource that names a standard font, whose codes are given out as the glyphs come. Its dictionary
/// is filled in when the device closes.
struct StandardFont {
    kx_font *font; // Held by the font table.
    const char *name;
    pdf_obj *dict; // Kept.
    int number;
    std::array<int, 256> glyphs;  ///< The glyph of each code, 0 for none.
    std::array<bool, 256> is_own; ///< Whether a code shows another glyph than in WinAnsiEncoding.
};

/// The characters that one glyph of a composite font shows, when they are several, as in a ligature.
struct GlyphText {
    std::array<char32_t, 8> characters;
    int count;
};

/// A glyph as one code of one font resource; a number of -1 when it cannot be written.
struct GlyphCode {
    int number;
    int code;
};

/// The objects written for one image: as a picture and as a stencil, which differ for the same pixels.
struct WrittenImage {
    pdf_obj *picture; // Kept, or null.
    pdf_obj *stencil; // Kept, or null.

    pdf_obj *&as(bool as_mask) { return as_mask ? stencil : picture; }
};

struct GroupEntry {
    int alpha;
    bool isolated;
    bool knockout;
    kx_colorspace *colorspace; // Kept.
    pdf_obj *group;            // Kept.
};

/// What the device cannot write as it was drawn, and leaves out or writes otherwise.
enum class Loss {
    shadings,
    text_clips,
    image_mask_clips,
    stroke_clips,
    type3_text,
    unembeddable_text, ///< Text in a font that cannot be embedded, or in glyphs that the standard font lacks.
};

// The sides that colours and alphas are indexed by.
inline constexpr int fill = 0;
inline constexpr int stroke = 1;

} // namespace pdf

struct pdf_writing_device : kx_device {
    pdf_document *doc;
    pdf_obj *resources; // Kept.
    bool in_text;
    int next_form;
    int next_soft_mask;
    kx::Array<pdf_writing_gstate> levels;
    kx::Table<int, kx::Nothing> images; // The object numbers named so far.
    // The images drawn so far, kept so that no other image takes their address. Finding one's object in the document
    // means decoding and digesting all its pixels, far too much to do again each time a page draws it.
    kx::Table<kx_image *, pdf::WrittenImage> written_images;
    kx::Table<kx_font *, pdf::FontEntry> fonts; // Kept.
    kx::Array<pdf::StandardFont> standard_fonts;
    kx::Table<uint64_t, pdf::GlyphText> glyph_texts; // By resource number and glyph.
    int next_font;
    kx::Table<pdf::AlphaKey, int> alphas; // With their resource numbers.
    kx::Array<pdf::GroupEntry> groups;
    kx::Table<int, kx::Nothing> blendmodes;
    // Text that is painted and added to the clip is written once: the clip cannot be written, and the text it would
    // write invisibly is there already.
    kx::PaintedTexts painted;

    pdf_writing_gstate &top() { return levels.back(); }
    kx_buffer *out() { return levels.back().buffer; }

    template <class... Args>
    void print(kx_context *ctx, const char *format, Args... args)
    {
        kx_append_printf(ctx, out(), format, args...);
    }
};

namespace pdf {

inline pdf_writing_device &writing_device_of(kx_device *dev)
{
    return *static_cast<pdf_writing_device *>(dev);
}

/// Whether the device is to warn of `loss`: only the first time in each document that it writes, so that a file of
/// many pages gets one warning of each kind.
bool is_first_loss(pdf_writing_device &pdf, Loss loss);

/// Puts `object` into the resources under a numbered name, such as "Font/F3" of "Font/F" and 3.
void put_resource(kx_context *ctx, pdf_writing_device &pdf, const char *prefix, int number, pdf_obj *object);

void end_text(kx_context *ctx, pdf_writing_device &pdf);

/// `buffer`, when given, is a new reference that the level takes; else the level writes where the one below does.
void push_level(kx_context *ctx, pdf_writing_device &pdf, kx_buffer *buffer, pdf_obj *form);

/// Forgets the top level without writing anything.
void drop_level(kx_context *ctx, pdf_writing_device &pdf);

void pop_level(kx_context *ctx, pdf_writing_device &pdf);

void set_ctm(kx_context *ctx, pdf_writing_device &pdf, kx_matrix ctm);

/// Such a transform cannot be undone by another one, only by restoring the state saved before it.
inline bool is_singular(kx_matrix m)
{
    const double determinant = double{m.a} * m.d - double{m.b} * m.c;
    return !std::isfinite(determinant) || std::fabs(determinant) < FLT_EPSILON;
}

/// Runs `draw` under `ctm`. A singular one is written inside q ... Q, since no later transform could undo it.
void with_ctm(kx_context *ctx, pdf_writing_device &pdf, kx_matrix ctm, auto draw)
{
    if (!is_singular(ctm)) {
        set_ctm(ctx, pdf, ctm);
        return draw();
    }
    end_text(ctx, pdf);
    push_level(ctx, pdf, nullptr, nullptr);
    set_ctm(ctx, pdf, ctm);
    draw();
    end_text(ctx, pdf);
    pop_level(ctx, pdf);
}

/// The resource number of a graphics state that sets one alpha.
int alpha_resource(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which);

void set_alpha(kx_context *ctx, pdf_writing_device &pdf, float alpha, int which);

/// Sets the colour and the alpha of one side.
void set_paint(kx_context *ctx, pdf_writing_device &pdf, int which, kx_colorspace *colorspace, const float *color,
               float alpha, const kx_color_params *params);

void set_stroke_state(kx_context *ctx, pdf_writing_device &pdf, const kx_stroke_state *stroke);

/// The code of a glyph of a substitute font that is written as the standard font `name`.
GlyphCode standard_font_code(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, const char *name, int gid);

/// Notes the characters that the text shows with a glyph of a composite font; the first one that it shows stays.
void note_characters(kx_context *ctx, pdf_writing_device &pdf, kx_font *font, FontEntry &entry, int gid,
                     std::span<const int> characters);

/// Makes the ToUnicode maps of the composite fonts say what the text showed with their glyphs.
void finish_composite_fonts(kx_context *ctx, pdf_writing_device &pdf);

/// Fills in the dictionaries of the standard fonts.
void finish_standard_fonts(kx_context *ctx, pdf_writing_device &pdf);

void set_text_slots(kx_device &dev);
void set_transparency_slots(kx_device &dev);

} // namespace pdf

// The fonts that the library carries.
#include "graphics/font/font_context.h"

#include <algorithm>

namespace {

// Unused places in names are empty strings, which find_by_style has to keep from matching.
struct Family {
    std::array<std::string_view, 3> names;
    std::array<const char *, 4> faces; ///< Regular, italic, bold, bold italic.
};

// Each face name must be spelled as in base14_fonts, since find_by_name compares exactly. Symbol
// and Dingbats repeat one face for all four styles.
constexpr Family families[] = {
    {{"Courier"}, {"Courier", "Courier-Oblique", "Courier-Bold", "Courier-BoldOblique"}},
    {{"Helvetica", "Arial"}, {"Helvetica", "Helvetica-Oblique", "Helvetica-Bold", "Helvetica-BoldOblique"}},
    {{"Times", "Times Roman", "Times New Roman"}, {"Times-Roman", "Times-Italic", "Times-Bold", "Times-BoldItalic"}},
    {{"Symbol"}, {"Symbol", "Symbol", "Symbol", "Symbol"}},
    {{"Dingbats", "Zapf Dingbats"}, {"ZapfDingbats", "ZapfDingbats", "ZapfDingbats", "ZapfDingbats"}},
};

const kx::Base14Font *find_by_name(std::string_view name)
{
    const auto *found = std::ranges::find(kx::base14_fonts, name, &kx::Base14Font::name);
    return found != std::end(kx::base14_fonts) ? found : nullptr;
}

// The flags arrive as bool, so any non-zero int from the public function counts as 1 and the face
// index stays within 0 to 3.
const kx::Base14Font *find_by_style(std::string_view name, bool is_bold, bool is_italic)
{
    // Bold adds 2 and italic adds 1: Arial in bold picks face 2, Helvetica-Bold. An empty name is
    // refused because it would match the padding in Courier's names.
    for (const Family &family : families)
        if (!name.empty() && std::ranges::count(family.names, name) != 0)
            return find_by_name(family.faces[2 * is_bold + is_italic]);
    return nullptr;
}

const unsigned char *data_of(const kx::Base14Font *font, int *size)
{
    *size = font ? font->size : 0;
    return font ? reinterpret_cast<const unsigned char *>(font->data) : nullptr;
}

// The answer of the finders that have nothing to offer: null data, size 0 and, where asked for,
// index 0.
const unsigned char *no_data(int *size, int *index = nullptr)
{
    if (index)
        *index = 0;
    return data_of(nullptr, size);
}

[[noreturn]] void throw_unknown_name(kx_context *ctx, const char *name)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot find builtin font with name '%s'", name);
}

[[noreturn]] void throw_no_cjk_font(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot find builtin CJK font");
}

} // namespace

const unsigned char *kx_find_base14_font_data(kx_context *, const char *name, int *size)
{
    return data_of(find_by_name(name), size);
}

const unsigned char *kx_find_builtin_font_data(kx_context *, const char *family, int is_bold, int is_italic, int *size)
{
    return data_of(find_by_style(family, is_bold, is_italic), size);
}

const unsigned char *kx_find_cjk_font_data(kx_context *, int, int, int *size, int *index)
{
    return no_data(size, index);
}

const unsigned char *kx_find_fallback_font_data(kx_context *, int, int, int, int *size, int *index)
{
    return no_data(size, index);
}

const unsigned char *kx_find_last_resort_font_data(kx_context *, int *size)
{
    return no_data(size);
}

kx_font *kx_new_base14_font(kx_context *ctx, const char *name)
{
    const kx::Base14Font *builtin = find_by_name(name);
    if (!builtin)
        throw_unknown_name(ctx, name);
    // The slot has the same position as the font in base14_fonts, so reordering the table moves
    // both together.
    kx_font *shared = ctx->font->base14[builtin - kx::base14_fonts].get(ctx, [&] {
        int size = 0;
        const unsigned char *data = data_of(builtin, &size);
        kx_font *font = kx_new_font_from_memory(ctx, name, data, size, 0, true);
        // A font without an OS/2 table is taken to have serifs, and a bare CFF font has no such
        // table. The flag is therefore cleared here for all but the Times faces.
        if (!builtin->name.starts_with("Times"))
            font->flags &= ~KX_FONT_SERIF;
        return font;
    });
    // The slot keeps its own reference, and the caller gets another to drop.
    return kx_keep_font(ctx, shared);
}

// Unlike kx_new_base14_font, this opens a new font at each call, and the null name makes the font
// take its name from the face.
kx_font *kx_new_builtin_font(kx_context *ctx, const char *family, int is_bold, int is_italic)
{
    int size = 0;
    const unsigned char *data = kx_find_builtin_font_data(ctx, family, is_bold, is_italic, &size);
    if (!data)
        throw_unknown_name(ctx, family);
    return kx_new_font_from_memory(ctx, nullptr, data, size, 0, false);
}

kx_font *kx_new_cjk_font(kx_context *ctx, int ordering, int serif)
{
    // Checked first because the ordering indexes the slots below.
    if (ordering < 0 || ordering >= kx::cjk_ordering_count)
        throw_no_cjk_font(ctx);
    // Each ordering has two slots, sans then serif: ordering 1 with serifs uses slot 3.
    kx_font *shared = ctx->font->cjk[2 * ordering + (serif != 0)].get(ctx, [&] {
        int size = 0;
        int index = 0;
        const unsigned char *data = kx_find_cjk_font_data(ctx, ordering, serif, &size, &index);
        if (!data)
            throw_no_cjk_font(ctx);
        return kx_new_font_from_memory(ctx, nullptr, data, size, index, false);
    });
    return kx_keep_font(ctx, shared);
}

// The life of the font context, the host's system fonts, and finding a font for a character that another lacks.
#include "graphics/font/font_context.h"

#include "kelvo/text.h"
#include "runtime/error.h"
#include "runtime/memory.h"

namespace {

/// Rows of the fallback cache beyond those of the scripts, for languages that write a shared script in their own way.
enum LanguageRow { japanese = KX_SCRIPT_ZANABAZAR_SQUARE + 1, korean, simplified_chinese, traditional_chinese, urdu };

struct LanguageVariant {
    int script;
    kx_text_language language;
    LanguageRow row;
};

// Both script and language must match a row here. The two Urdu codes share one row, so they share
// the fonts cached for it.
constexpr LanguageVariant language_variants[] = {
    {KX_SCRIPT_HAN, KX_LANG_JA, japanese},
    {KX_SCRIPT_HAN, KX_LANG_KO, korean},
    {KX_SCRIPT_HAN, KX_LANG_ZH_HANS, simplified_chinese},
    {KX_SCRIPT_HAN, KX_LANG_ZH_HANT, traditional_chinese},
    {KX_SCRIPT_ARABIC, KX_LANG_UR, urdu},
    {KX_SCRIPT_ARABIC, KX_LANG_URD, urdu},
};

// Picks the row of the fallback cache for a script as one language writes it. Han with KX_LANG_JA
// gives the row japanese, while Han with a language that the table lacks keeps the row
// KX_SCRIPT_HAN.
int fallback_row(int script, kx_text_language language)
{
    for (const LanguageVariant &variant : language_variants)
        if (variant.script == script && variant.language == language)
            return variant.row;
    return script;
}

/// The script whose fallback font is most likely to have a character.
int fallback_script(int unicode, int script)
{
    // Only a common character is looked up; any other script that the caller names stands.
    if (script == KX_SCRIPT_COMMON)
        script = kx_unicode_script(unicode);
    const bool is_cjk_punctuation = unicode >= 0x3000 && unicode <= 0x303F;
    const bool is_width_variant = unicode >= 0xFF00 && unicode <= 0xFFEF;
    const bool has_east_asian_script = script == KX_SCRIPT_HANGUL || script == KX_SCRIPT_HIRAGANA ||
                                       script == KX_SCRIPT_KATAKANA || script == KX_SCRIPT_BOPOMOFO;
    // U+3001 with KX_SCRIPT_HIRAGANA stays Hiragana, but with KX_SCRIPT_LATIN it goes to Han.
    return (is_cjk_punctuation || is_width_variant) && !has_east_asian_script ? KX_SCRIPT_HAN : script;
}

// Calls one of the host's hooks. A hook that is not installed and one that fails both give null,
// so callers can go on to their next source of fonts.
kx_font *ask_host(kx_context *ctx, auto *hook, auto... arguments)
{
    kx_font *font = nullptr;
    if (hook && kx::contain(ctx, [&] { font = hook(ctx, arguments...); }))
        return nullptr;
    return font;
}

kx_font *open_if_present(kx_context *ctx, const unsigned char *data, int size, int index)
{
    return data ? kx_new_font_from_memory(ctx, nullptr, data, size, index, false) : nullptr;
}

kx_font *load_last_resort_font(kx_context *ctx)
{
    int size = 0;
    const unsigned char *data = kx_find_last_resort_font_data(ctx, &size);
    return open_if_present(ctx, data, size, 0);
}

} // namespace

void kx_new_font_context(kx_context *ctx)
{
    ctx->font = kx::make<kx_font_context>(ctx, *ctx);
}

kx_font_context *kx_keep_font_context(kx_context *ctx)
{
    return ctx ? kx::keep_counted(ctx, ctx->font) : nullptr;
}

// The caches hold references that no destructor gives back, so the last holder releases them by
// hand. That comes before the font context is destroyed, because its FreeType library must outlive
// the faces of those fonts. An earlier holder only lets go of its own pointer.
void kx_drop_font_context(kx_context *ctx)
{
    if (!ctx)
        return;
    if (kx_font_context *fonts = ctx->font; kx::drop_counted(ctx, fonts)) {
        using Cache = std::span<kx::CachedFont>;
        for (const Cache cache :
             std::initializer_list<Cache>{fonts->base14, fonts->cjk, fonts->fallback, fonts->last_resort})
            for (kx::CachedFont &font : cache)
                font.release(ctx);
        kx::destroy(ctx, fonts);
    }
    ctx->font = nullptr;
}

// The hooks belong to the shared font context, so a change reaches each context that shares it.
// Fallback fonts already cached stay in use.
void kx_install_load_system_font_funcs(kx_context *ctx, kx_load_system_font_fn *load_font,
                                       kx_load_system_cjk_font_fn *load_cjk_font,
                                       kx_load_system_fallback_font_fn *load_fallback_font)
{
    ctx->font->load_font = load_font;
    ctx->font->load_cjk_font = load_cjk_font;
    ctx->font->load_fallback_font = load_fallback_font;
}

kx_font *kx_load_system_font(kx_context *ctx, const char *name, int bold, int italic, int needs_exact_metrics)
{
    return ask_host(ctx, ctx->font->load_font, name, bold, italic, needs_exact_metrics);
}

kx_font *kx_load_system_cjk_font(kx_context *ctx, const char *name, int ordering, int serif)
{
    return ask_host(ctx, ctx->font->load_cjk_font, name, ordering, serif);
}

// Borrows a font from the cache, so the caller must not drop it. A null result is not remembered,
// and the next call tries again.
kx_font *kx_load_fallback_font(kx_context *ctx, int script, int language, int serif, int bold, int italic)
{
    if (script < 0 || script >= kx::fallback_row_count)
        return nullptr;
    // Row 5 has its serif font in slot 10 and its sans serif font in slot 11. Bold and italic
    // reach the hook but do not choose the slot, so the first font loaded serves later requests in
    // other styles.
    return ctx->font->fallback[2 * fallback_row(script, language) + !serif].get(ctx, [&] {
        if (kx_font *font = ask_host(ctx, ctx->font->load_fallback_font, script, language, serif, bold, italic))
            return font;
        int size = 0;
        int index = 0;
        const unsigned char *data = kx_find_fallback_font_data(ctx, script, language, serif, &size, &index);
        return open_if_present(ctx, data, size, index);
    });
}

// Glyph 0 counts as missing. The glyph id that is returned belongs to the font in found_in, which
// is borrowed.
int kx_encode_character_with_fallback(kx_context *ctx, kx_font *font, int unicode, int script, int language,
                                      kx_font **found_in)
{
    int gid = 0;
    const auto has_character = [&](kx_font *candidate) {
        gid = candidate ? kx_encode_character(ctx, candidate, unicode) : 0;
        *found_in = gid > 0 ? candidate : font;
        return gid > 0;
    };

    if (has_character(font))
        return gid;
    if (has_character(kx_load_fallback_font(ctx, fallback_script(unicode, script), language,
                                            kx_font_is_serif(ctx, font), kx_font_is_bold(ctx, font),
                                            kx_font_is_italic(ctx, font))))
        return gid;
    for (kx::CachedFont &last_resort : ctx->font->last_resort)
        if (has_character(last_resort.get(ctx, [&] { return load_last_resort_font(ctx); })))
            return gid;
    // The last failed try has set found_in back to the font that the caller passed.
    return 0;
}

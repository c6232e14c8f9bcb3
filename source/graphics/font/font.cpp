// Making and dropping fonts, and their properties.
#include "graphics/font/font.h"

#include "graphics/font/font_context.h"
#include "graphics/font/outline_cache.h"
#include "graphics/font/type3.h"
#include "kelvo/format.h"
#include "kelvo/stream.h"
#include "kelvo/strings.h"
#include "runtime/buffer.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/refs.h"

#include FT_TRUETYPE_TABLES_H
#include FT_TRUETYPE_TAGS_H

#include <atomic>
#include <cstring>

namespace {

// Fonts with more glyphs than this go without glyph_boxes, even when the caller asks for them.
constexpr int max_glyph_boxes = 4096;

void set_name(kx_font &font, const char *name)
{
    kx_strlcpy(font.name, name ? name : "(null)", sizeof font.name);
}

/// Keeps a font unless its last reference has gone, as it has for an original on its way out of the list.
bool keep_if_alive(kx_font &font)
{
    const std::atomic_ref<int> count{font.refs};
    // A plain increment could revive a font that another thread is already tearing down. The
    // exchange succeeds only if the count is still the positive value last seen; when it fails,
    // seen is refreshed and tested again.
    for (int seen = count.load(std::memory_order_relaxed); seen > 0;) {
        if (count.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed))
            return true;
    }
    return false;
}

bool draws_same_glyphs(const kx_font &a, const kx_font &b)
{
    // Both fonts need a face and a buffer. The cheap tests come first, and equal lengths keep
    // memcmp inside both buffers.
    return a.flags == b.flags && a.face->face_index == b.face->face_index && a.buffer->len == b.buffer->len &&
           std::memcmp(a.buffer->data, b.buffer->data, a.buffer->len) == 0;
}

// The glyph_twin field has three states: null when glyph_twin was never asked, the font itself
// when it is its own twin, or another font on which this one holds a reference.
void forget_glyph_twin(kx_context *ctx, kx_font &font)
{
    kx_font *twin = font.glyph_twin.load(std::memory_order_acquire);
    if (twin && twin != &font) {
        kx_drop_font(ctx, twin);
    } else if (twin) {
        // A font that is its own twin may be in the list of originals, which this lock guards. One
        // that was never listed is simply not found.
        const kx::Lock lock{ctx, KX_LOCK_LIBRARY};
        // Walking by the address of each link lets the head and later entries be removed in the
        // same way.
        for (kx_font **link = &ctx->font->originals; *link; link = &(*link)->next_original) {
            if (*link == &font) {
                *link = font.next_original;
                break;
            }
        }
    }
}

// The Ref drops a half-built font if a later step throws, so kx_drop_font must cope with members
// that are not set yet.
kx::Ref<kx_font> new_font(kx_context *ctx, const char *name)
{
    kx::Ref font{ctx, kx::make<kx_font>(ctx)};
    font->refs = 1;
    font->bbox = kx_unit_rect;
    set_name(*font, name);
    return font;
}

/// Names a font after its face, and returns the name at full length where that is at hand.
const char *take_name_from_face(kx_font &font)
{
    const char *family = font.face->family_name;
    const char *style = font.face->style_name;
    // Family Foo with style Bold becomes Foo Bold, but a style that already reads Foo Bold is used
    // alone, so the family is not repeated.
    if (family && style && !std::string_view{style}.starts_with(family)) {
        kx_snprintf(font.name, sizeof font.name, "%s %s", family, style);
        return font.name;
    }
    const char *name = style ? style : family;
    set_name(font, name);
    return name ? name : font.name;
}

bool has_serifs(FT_Face face)
{
    // The family class is in the high byte, and classes 8 to 15 have no serifs.
    constexpr int sans_serif_classes = 8 << 8;
    const auto *os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    // Class 8 with subclass 5 is 0x0805, which shares a bit with 0x0800 and so means no serifs. A
    // face without the table counts as having them.
    return !os2 || !(os2->sFamilyClass & sans_serif_classes);
}

bool has_layout_tables(FT_Face face)
{
    FT_ULong tag = 0;
    FT_ULong size = 0;
    // The table query fails past the last table, and at once for a font that is not in an sfnt
    // container, which ends the loop.
    for (FT_UInt index = 0; FT_Sfnt_Table_Info(face, index, &tag, &size) == FT_Err_Ok; ++index)
        if (tag == TTAG_GDEF || tag == TTAG_GPOS || tag == TTAG_GSUB)
            return true;
    return false;
}

unsigned flags_of(FT_Face face, std::string_view name)
{
    const auto name_has = [&](std::string_view word) { return name.find(word) != name.npos; };
    unsigned flags = 0;
    if (FT_IS_FIXED_WIDTH(face))
        flags |= KX_FONT_MONOSPACED;
    if (has_serifs(face))
        flags |= KX_FONT_SERIF;
    // The search is case-sensitive, so Semibold needs its own test: its lower-case b does not
    // match Bold.
    if ((face->style_flags & FT_STYLE_FLAG_BOLD) || name_has("Semibold") || name_has("Bold"))
        flags |= KX_FONT_BOLD;
    if ((face->style_flags & FT_STYLE_FLAG_ITALIC) || name_has("Italic") || name_has("Oblique"))
        flags |= KX_FONT_ITALIC;
    if (has_layout_tables(face))
        flags |= KX_FONT_HAS_OPENTYPE;
    return flags;
}

float in_ems(FT_Face face, FT_Pos font_units)
{
    return static_cast<float>(font_units) / static_cast<float>(kx::units_per_em(face));
}

bool has_flag(const kx_font *font, kx_font_flag_bits flag)
{
    return font && (font->flags & flag);
}

} // namespace

kx_font *kx_new_font_from_buffer(kx_context *ctx, const char *name, kx_buffer *buffer, int index, int use_glyph_bbox)
{
    kx::Ref font = new_font(ctx, name);
    // The face is opened on the buffer's bytes, so the font holds the buffer for as long as the
    // face is open.
    font->buffer = kx_keep_buffer(ctx, buffer);
    const FT_Face face = font->face = ctx->font->freetype.open_face(ctx, kx::bytes_of(buffer), index);

    font->glyph_count = kx::saturate<int>(face->num_glyphs);
    if (use_glyph_bbox && font->glyph_count <= max_glyph_boxes)
        font->glyph_boxes = kx::allocate_zeroed<kx::GlyphBox>(ctx, font->glyph_count);
    // A given name is kept and searched for style words; otherwise the face supplies both the
    // stored name and the text to search.
    font->flags = flags_of(face, name ? name : take_name_from_face(*font));
    // This must follow the assignment to flags, because an empty box adds KX_FONT_INVALID_BBOX to
    // them.
    kx_set_font_bbox(ctx, font.get(), in_ems(face, face->bbox.xMin), in_ems(face, face->bbox.yMin),
                     in_ems(face, face->bbox.xMax), in_ems(face, face->bbox.yMax));
    return font.release();
}

kx_font *kx_new_font_from_memory(kx_context *ctx, const char *name, const unsigned char *data, int length, int index,
                                 int use_glyph_bbox)
{
    // A negative length counts as zero. The local reference ends on return, and the font has taken
    // its own by then.
    const kx::Ref buffer{ctx, kx_new_buffer_from_shared_data(ctx, data, std::max(length, 0))};
    return kx_new_font_from_buffer(ctx, name, buffer.get(), index, use_glyph_bbox);
}

kx_font *kx_new_font_from_file(kx_context *ctx, const char *name, const char *path, int index, int use_glyph_bbox)
{
    const kx::Ref buffer{ctx, kx_read_file(ctx, path)};
    return kx_new_font_from_buffer(ctx, name, buffer.get(), index, use_glyph_bbox);
}

// A Type 3 font has neither a face nor a buffer, so code that uses either must test for it. Its
// glyph boxes are always allocated.
kx_font *kx_new_type3_font(kx_context *ctx, const char *name, kx_matrix matrix)
{
    kx::Ref font = new_font(ctx, name);
    font->glyph_count = kx::type3_glyph_count;
    font->glyph_boxes = kx::allocate_zeroed<kx::GlyphBox>(ctx, font->glyph_count);
    font->type3 = kx::make<kx::Type3Glyphs>(ctx, matrix);
    return font.release();
}

kx_font *kx_keep_font(kx_context *ctx, kx_font *font)
{
    return kx::keep_counted(ctx, font);
}

void kx_drop_font(kx_context *ctx, kx_font *font)
{
    if (!kx::drop_counted(ctx, font))
        return;
    // This comes first because another thread in glyph_twin may be comparing this font's face and
    // buffer until it is off the list.
    forget_glyph_twin(ctx, *font);
    kx::drop_type3_glyphs(ctx, font->type3);
    kx::drop_outline_cache(ctx, *font);
    if (font->face)
        ctx->font->freetype.close_face(ctx, font->face);
    for (uint16_t *page : font->encoding_pages)
        kx_free(ctx, page);
    // Released only after the face that was opened on these bytes is closed.
    kx_drop_buffer(ctx, font->buffer);
    kx_free(ctx, font->glyph_boxes);
    kx_free(ctx, font->width_table);
    kx_free(ctx, font->advances);
    // Both members start unset and are reached through kx_font_shaper_data, so a font that was
    // never shaped skips this.
    if (font->shaper.destroy && font->shaper.handle)
        kx::attempt_cleanup(ctx, [&] { font->shaper.destroy(ctx, font->shaper.handle); });
    kx::destroy(ctx, font);
}

// Finds one font to stand for all that have the same bytes, face index and flags. If A and then B
// are made from one file and asked in that order, A is its own twin and B's twin is A. The result
// is borrowed: the reference to it belongs to font.
kx_font *kx::glyph_twin(kx_context *ctx, kx_font &font)
{
    if (kx_font *twin = font.glyph_twin.load(std::memory_order_acquire))
        return twin;
    // These fonts are their own twins and stay off the list. No lock is needed, since racing
    // threads would store the same pointer.
    if (!font.face || !font.buffer || (font.flags & KX_FONT_STRETCH)) {
        font.glyph_twin.store(&font, std::memory_order_release);
        return &font;
    }

    const Lock lock{ctx, KX_LOCK_LIBRARY};
    // Another thread may have settled the answer while this one waited. Searching again could take
    // a second reference or link the font into the list twice.
    if (kx_font *twin = font.glyph_twin.load(std::memory_order_relaxed))
        return twin;
    kx_font *twin = &font;
    for (kx_font *original = ctx->font->originals; original; original = original->next_original) {
        // A dying original stays listed until its drop gets the lock, so a match that can't be
        // kept is passed over and the search goes on.
        if (draws_same_glyphs(*original, font) && keep_if_alive(*original)) {
            twin = original;
            break;
        }
    }
    // The list holds no references; an original takes itself off when it is dropped.
    if (twin == &font)
        font.next_original = std::exchange(ctx->font->originals, &font);
    // The release pairs with the acquire in the unlocked read at the top, so a reader that sees
    // the twin also sees what was written before.
    font.glyph_twin.store(twin, std::memory_order_release);
    return twin;
}

const char *kx_font_name(kx_context *, kx_font *font)
{
    return font ? font->name : "";
}

int kx_font_is_bold(kx_context *, kx_font *font)
{
    return has_flag(font, KX_FONT_BOLD);
}

int kx_font_is_italic(kx_context *, kx_font *font)
{
    return has_flag(font, KX_FONT_ITALIC);
}

int kx_font_is_serif(kx_context *, kx_font *font)
{
    return has_flag(font, KX_FONT_SERIF);
}

int kx_font_is_monospaced(kx_context *, kx_font *font)
{
    return has_flag(font, KX_FONT_MONOSPACED);
}

// The pointer leads to the live flags. Change them before glyph_twin is first asked, because it
// compares them once and stores its answer.
unsigned *kx_font_flags(kx_font *font)
{
    return font ? &font->flags : nullptr;
}

void *kx_font_ft_face(kx_context *, kx_font *font)
{
    return font ? font->face : nullptr;
}

// Null for any other font, so the result also serves as the test for Type 3.
kx_buffer **kx_font_is_type3(kx_context *, kx_font *font)
{
    return font && font->type3 ? font->type3->procedures : nullptr;
}

kx_shaper_data *kx_font_shaper_data(kx_context *, kx_font *font)
{
    return font ? &font->shaper : nullptr;
}

kx_rect kx_font_bbox(kx_context *, kx_font *font)
{
    return font ? font->bbox : kx_empty_rect;
}

void kx_set_font_bbox(kx_context *, kx_font *font, float x0, float y0, float x1, float y1)
{
    if (!font)
        return;
    // An empty or inverted box, or one with a NaN, fails this test and is replaced by a default.
    if (x1 > x0 && y1 > y0) {
        font->bbox = {x0, y0, x1, y1};
    } else {
        // A Type 3 font's box starts empty and grows as its glyphs are recorded.
        font->bbox = font->type3 ? kx_empty_rect : kx_unit_rect;
        font->flags |= KX_FONT_INVALID_BBOX;
    }
}

// The result is in ems: 800 units in a face of 1000 per em give 0.8. Without a face the top of the
// font's box stands in.
float kx_font_ascender(kx_context *ctx, kx_font *font)
{
    return font && font->face ? in_ems(font->face, font->face->ascender) : kx_font_bbox(ctx, font).y1;
}

float kx_font_descender(kx_context *ctx, kx_font *font)
{
    return font && font->face ? in_ems(font->face, font->face->descender) : kx_font_bbox(ctx, font).y0;
}

void kx_font_digest(kx_context *ctx, kx_font *font, unsigned char digest[16])
{
    if (!font || !font->buffer)
        kx_throw(ctx, KX_ERROR_GENERIC, "no font file for digest");
    // The digest is computed on the first request and stored in the font. The lock covers both the
    // flag and the copy, so a second thread can't read a digest that is still being written.
    const kx::FaceLock lock{*font};
    if (!std::exchange(font->has_digest, true))
        kx_md5_buffer(ctx, font->buffer, font->digest);
    std::ranges::copy(font->digest, digest);
}

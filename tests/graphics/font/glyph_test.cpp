/*
 * Checks that the forms of a glyph, namely bitmap, outline, box and advance, agree with each other
 * and with FreeType. GlyphTest renders from a font of its own, which tests may alter or replace,
 * and compares the forms through measures such as area and edges instead of stored images. Later
 * tests look at what a font keeps between calls, the outlines and the failures, so there it
 * matters whether the font is new or has been used.
 */
#include "graphics/boxes.h"
#include "graphics/font/font.h"
#include "graphics/font/glyph_loading.h"
#include "graphics/font/outline_cache.h"
#include "graphics/path/path_text.h"
#include "graphics/refs.h"
#include "helpers/fixture.h"
#include "kelvo/glyph.h"
#include "runtime/memory.h"

#include <cmath>
#include <numeric>
#include <regex>
#include <span>

namespace kx::test {
namespace {

// Holds for glyph bitmaps only, with one byte per pixel and no padding. The span borrows the
// samples, so the pixmap has to outlive it.
std::span<const unsigned char> samples_of(const kx_pixmap &pixmap)
{
    return {pixmap.samples, static_cast<size_t>(pixmap.w * pixmap.h)};
}

class GlyphTest : public ContextTest {
protected:
    int gid(int character) { return kx_encode_character(ctx, font.get(), character); }

    Ref<kx_pixmap> render(int character, kx_matrix trm, int aa = 8)
    {
        return own(kx_render_freetype_glyph_pixmap(ctx, font.get(), gid(character), trm, aa));
    }

    Ref<kx_path> outline(int character, kx_matrix trm)
    {
        return own(kx_glyph_outline_path(ctx, font.get(), gid(character), trm));
    }

    kx_rect outline_box(int character, kx_matrix trm)
    {
        return kx_bound_path(ctx, outline(character, trm).get(), nullptr, kx_identity);
    }

    /// Of an outline that is one polygon.
    float area_of(const kx_path *path)
    {
        // The text has a letter and a point for each corner and ends in a Z without numbers, where
        // reading fails and the loop stops. A curve or a second contour would give a wrong area.
        std::istringstream in{walked(ctx, path)};
        std::vector<kx_point> corners;
        char letter = 0;
        for (kx_point p; in >> letter >> p.x >> p.y;)
            corners.push_back(p);
        float twice = 0;
        // Starting from the last corner includes the edge that closes the polygon.
        kx_point previous = corners.back();
        for (const kx_point p : corners) {
            // Each edge adds a cross product, and the total is twice the signed area. A square
            // with side 2 gives 0 + 0 + 4 + 4 = 8, hence 4. The sign depends on the direction of
            // the contour, which a mirroring matrix reverses.
            twice += previous.x * p.y - p.x * previous.y;
            previous = p;
        }
        return std::abs(twice) / 2;
    }

    /// Bitmap, outline and box are made in three different ways, and have to agree.
    void expect_all_forms_agree(int character, kx_matrix trm)
    {
        const Ref pixmap = render(character, trm);
        const auto samples = samples_of(*pixmap);
        const float area = area_of(outline(character, trm).get());
        // A fully covered pixel is 255, so the sum over 255 is the inked area in pixels.
        EXPECT_NEAR(std::accumulate(samples.begin(), samples.end(), 0) / 255.0, area, area * 0.02);

        const kx_rect box = outline_box(character, trm);
        // A bitmap's box lies on whole pixels, so each edge may be about one pixel off.
        EXPECT_THAT(edges(kx_rect_from_irect(kx_pixmap_bbox(ctx, pixmap.get()))), is_near(box, 1.2f));
        if (kx_is_rectilinear(trm)) {
            EXPECT_THAT(edges(kx_bound_glyph(ctx, font.get(), gid(character), trm)), is_near(box, 0.5f));
        }
    }

    // Standard fonts are shared, so a change to one would show up elsewhere. Opening the data anew
    // gives a font whose flags, widths and caches are its own.
    Ref<kx_font> fresh_font()
    {
        int size = 0;
        const unsigned char *data = kx_find_base14_font_data(ctx, "Helvetica", &size);
        return own(kx_new_font_from_memory(ctx, "Test", data, size, 0, true));
    }

    Ref<kx_font> font = fresh_font();
};

TEST_F(GlyphTest, BitmapsCoverTheAreaOfTheOutline)
{
    // The first matrix mirrors and the second also turns. The letter L is a single polygon with
    // straight edges, as area_of requires.
    for (const kx_matrix trm : {kx_matrix{60, 0, 0, -60, 0.3f, 0.7f}, kx_matrix{40, 25, -10, 50, -7, 12}})
        expect_all_forms_agree('L', trm);
}

TEST_F(GlyphTest, RowsRunTheWayOfTheMatrix)
{
    for (const int aa : {8, 0}) {
        const Ref pixmap = render('L', kx_scale(50, -50), aa);
        const auto samples = samples_of(*pixmap);
        const auto ink_in_row = [&](int y) {
            return std::ranges::count(samples.subspan(y * pixmap->w, pixmap->w), 255);
        };
        // The negative scale puts the foot of the L into the last rows. The rows next to the
        // outermost are taken, since the edge rows may be only partly covered.
        EXPECT_GT(ink_in_row(pixmap->h - 2), 3 * ink_in_row(1));
        // Checks both directions: without smoothing there are only 0 and 255, and with it there
        // has to be some value between them.
        EXPECT_EQ(std::ranges::all_of(samples, [](int value) { return value == 0 || value == 255; }), aa == 0);
    }
}

TEST_F(GlyphTest, SyntheticStylesAndStretchingReachEveryForm)
{
    const kx_matrix trm = kx_scale(100, 100);
    const kx_rect plain = outline_box('I', trm);
    const std::pair<unsigned, kx_rect> cases[] = {
        {KX_FONT_SYNTHETIC_BOLD, kx_expand_rect(plain, 1)},
        {KX_FONT_SYNTHETIC_OBLIQUE, {plain.x0, plain.y0, plain.x1 + plain.y1 * 0.364f, plain.y1}},
        {KX_FONT_STRETCH, {2 * plain.x0, plain.y0, 2 * plain.x1, plain.y1}},
    };
    for (const auto &[flag, expected] : cases) {
        // Flags would add up and kept outlines would carry over if the font were used again.
        font = fresh_font();
        font->flags |= flag;
        font->width_table = allocate_zeroed<int16_t>(ctx, font->width_count = 1);
        font->default_width = 2 * 278;
        EXPECT_FLOAT_EQ(kx_advance_glyph(ctx, font.get(), gid('I'), 0), 0.556f);
        EXPECT_THAT(edges(outline_box('I', trm)), is_near(expected, 0.2f)) << flag;
        expect_all_forms_agree('I', trm);
    }
}

TEST_F(GlyphTest, SmallGlyphsComeOutAsLoadedAtTheirPositionInThePixel)
{
    // Positions after the first one of a glyph are rendered from the outline that it kept, which must give what
    // FreeType gives for a glyph loaded at that position.
    const auto loaded_at = [&](int character, kx_matrix trm) {
        const int glyph = gid(character);
        const Lock lock{ctx, KX_LOCK_LIBRARY};
        FT_Face face = font->face;
        EXPECT_EQ(set_size_and_transform(face, 1024 * 64, times(trm, 64)), 0);
        EXPECT_EQ(FT_Load_Glyph(face, glyph, load_unhinted), 0);
        EXPECT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
        const FT_Bitmap &bitmap = face->glyph->bitmap;
        // The lists start with the left and lowest position, so that a shifted bitmap fails as
        // well as a different one. A top of 8 with 10 rows gives -2.
        std::vector<int> rows{face->glyph->bitmap_left, face->glyph->bitmap_top - static_cast<int>(bitmap.rows)};
        // FreeType stores the top row first and the pixmap the lowest, so the rows are taken in
        // reverse. The pitch steps between rows, while only width bytes of each are pixels.
        for (int y = static_cast<int>(bitmap.rows) - 1; y >= 0; --y)
            rows.insert(rows.end(), bitmap.buffer + y * bitmap.pitch, bitmap.buffer + y * bitmap.pitch + bitmap.width);
        return rows;
    };
    const auto rendered_at = [&](int character, kx_matrix trm) {
        const Ref pixmap = render(character, trm);
        std::vector<int> rows{pixmap->x, pixmap->y};
        rows.insert(rows.end(), pixmap->samples, pixmap->samples + pixmap->w * pixmap->h);
        return rows;
    };
    for (const kx_matrix trm : {kx_matrix{11, 0, 0, 11, 0, 0}, kx_matrix{30, 4, -6, 28, 0, 0}}) {
        // The second position comes again at the end, after others have been rendered, and has to
        // give the same bitmap.
        for (const auto &[e, f] : {std::pair{0.0f, 0.0f}, {0.25f, 0.0f}, {0.5f, 0.75f}, {0.25f, 0.0f}}) {
            for (const char character : {'a', 'g'}) {
                const kx_matrix moved{trm.a, trm.b, trm.c, trm.d, e, f};
                EXPECT_EQ(rendered_at(character, moved), loaded_at(character, moved)) << character << e << f;
            }
        }
    }
}

TEST_F(GlyphTest, KeepsOutlinesWithinABudget)
{
    // The 38 sizes of 6 characters are meant to need more than the budget. Ending above half of it
    // shows that the cache was put to use, and that making room does not leave it nearly empty.
    for (int size = 10; size < 48; ++size) {
        for (const char character : {'@', '&', '%', 'g', 'S', '8'})
            (void)render(character, kx_scale(static_cast<float>(size), static_cast<float>(size)));
    }
    const OutlineCache *cache = font->outlines.load();
    // The pointer is null until the font has kept an outline.
    ASSERT_TRUE(cache);
    EXPECT_GT(cache->bytes(), OutlineCache::budget / 2);
    EXPECT_LE(cache->bytes(), OutlineCache::budget);
}

TEST_F(GlyphTest, OutlinesCloseOnlyTheirLastContour)
{
    // GoogleTest's regular expressions on Windows have no brackets.
    const std::string o = walked(ctx, outline('o', kx_identity).get());
    // An o has two contours, so there are two moves but a single Z at the very end.
    EXPECT_TRUE(std::regex_match(o, std::regex{"M[^MZ]*M[^MZ]*Z"})) << o;
    // A glyph without ink still gives a path: a move to its origin and a close.
    EXPECT_EQ(walked(ctx, outline(' ', kx_translate(3, 4)).get()), "M 3 4 Z");
}

TEST_F(GlyphTest, StrokesReachHalfThePenBeyondTheOutline)
{
    kx_stroke_state pen = kx_default_stroke_state;
    pen.line_width = 4;
    const kx_matrix trm = kx_scale(100, 100);
    kx_glyph *glyph = kx_render_freetype_stroked_glyph(ctx, font.get(), gid('I'), trm, kx_scale(3, 3), &pen, 8);
    // The pen is scaled by its own matrix and not by that of the glyph: 4 * 3 = 12, of which half,
    // 6, lies outside the outline.
    EXPECT_THAT(edges(kx_rect_from_irect(kx_glyph_bbox(ctx, glyph))),
                is_near(kx_expand_rect(outline_box('I', trm), 6), 1));
    kx_drop_glyph(ctx, glyph);
}

TEST_F(GlyphTest, BadGlyphsAndMatricesGiveNothing)
{
    const std::string messages = messages_of([&] {
        EXPECT_EQ(kx_render_freetype_glyph_pixmap(ctx, font.get(), 60000, kx_identity, 8), nullptr);
        EXPECT_EQ(kx_advance_glyph(ctx, font.get(), 60000, 0), 0);
        EXPECT_EQ(kx_glyph_outline_path(ctx, font.get(), -1, kx_identity), nullptr);
        EXPECT_FALSE(render('A', kx_scale(0, 10), 0));
        // No result is expected for these scales; the calls only have to return without throwing.
        for (const float scale : {1e30f, NAN})
            for (const int aa : {0, 8})
                (void)render('A', kx_scale(scale, scale), aa);
    });
    EXPECT_THAT(messages, HasSubstr("freetype load glyph (gid 60000): invalid argument"));
    EXPECT_STREQ(ft_error_string(-5), "Unknown error");
}

TEST_F(GlyphTest, AGlyphThatCannotBeLoadedIsTriedAndReportedOnceForEachSize)
{
    // As a draw device shows a glyph: its bitmap, then its outline, smooth or hinted at its own size, and then a
    // warning of its own, so that repeats of the last warning are not only counted.
    const auto show = [&](float size, int aa) {
        EXPECT_EQ(own(kx_render_freetype_glyph_pixmap(ctx, font.get(), 60000, kx_scale(size, size), aa)).get(),
                  nullptr);
        EXPECT_EQ(own(kx_glyph_outline_path(ctx, font.get(), 60000, kx_scale(size, size))).get(), nullptr);
        kx_warn(ctx, "cannot render glyph");
    };
    const auto failures_in = [&](int times, std::initializer_list<std::pair<float, int>> shows) {
        // Failures are remembered by the font, so each count has to start with a new one.
        font = fresh_font();
        const std::string messages = messages_of([&] {
            for (int i = 0; i < times; ++i) {
                for (const auto &[size, aa] : shows)
                    show(size, aa);
            }
        });
        const std::regex failure{"freetype load glyph \\(gid 60000\\)"};
        return std::distance(std::sregex_iterator(messages.begin(), messages.end(), failure), std::sregex_iterator());
    };
    const auto once = failures_in(1, {{20, 8}});
    // Without this, the comparison below would also hold if nothing were reported at all.
    EXPECT_GT(once, 0);
    EXPECT_EQ(failures_in(13, {{20, 8}}), once);
    // A hinted glyph is loaded at its own size, where it may load or fail afresh.
    const auto hinted = failures_in(1, {{20, 0}, {30, 0}});
    EXPECT_GT(hinted, failures_in(1, {{20, 0}}));
    EXPECT_EQ(failures_in(13, {{20, 0}, {30, 0}}), hinted);
}

TEST_F(GlyphTest, SurvivesRunningOutOfMemory)
{
    fail_each_allocation([&] {
        // A new font for each run has nothing cached, so opening, loading and keeping the outlines
        // all allocate again.
        font = fresh_font();
        const kx_matrix trm = kx_scale(30, 30);
        kx_advance_glyph(ctx, font.get(), gid('g'), 0);
        (void)outline('g', trm);
        (void)render('g', trm);
        kx_drop_glyph(ctx, kx_render_freetype_stroked_glyph(ctx, font.get(), gid('g'), trm, kx_identity,
                                                            &kx_default_stroke_state, 8));
    });
}

} // namespace
} // namespace kx::test

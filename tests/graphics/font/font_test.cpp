/*
 * Checks fonts from opening to closing: the built-in ones against a table of published metrics, a
 * TrueType file against its own tables, and then sharing, locking and fallback. FontTest opens
 * fonts through the fixture's context, while the tests of lifetime and threads make contexts or
 * clones of their own, because a thread here works on a clone and drops it itself. FallbackTest
 * adds hooks that stand for the host and records which scripts they were asked for, so that its
 * tests can tell a remembered font from a new request.
 */
#include "graphics/boxes.h"
#include "graphics/font/font.h"
#include "graphics/refs.h"
#include "helpers/files.h"
#include "helpers/fixture.h"
#include "helpers/threads.h"
#include "runtime/context.h"

#include <fstream>
#include <map>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace kx::test {
namespace {

// One row of the table, in thousandths of the font size. A negative code marks a glyph that the
// font's encoding leaves out, and the box may be empty.
struct PublishedGlyph {
    std::string name;
    int code;
    float width;
    kx_rect box;
};

// Reads the table by whitespace, so no field may contain a space. The first line is a heading and
// is skipped. A file that cannot be opened gives an empty map, which the caller's check for 14
// fonts turns into a failure.
std::map<std::string, std::vector<PublishedGlyph>> published_metrics()
{
    std::ifstream in{fixture_path("../resources/fonts/metrics.tsv")};
    std::string font;
    std::getline(in, font);
    std::map<std::string, std::vector<PublishedGlyph>> fonts;
    for (PublishedGlyph g; in >> font >> g.code >> g.name >> g.width >> g.box.x0 >> g.box.y0 >> g.box.x1 >> g.box.y1;)
        fonts[font].push_back(g);
    return fonts;
}

class FontTest : public ContextTest {
protected:
    Ref<kx_font> base14(const std::string &name) { return own(kx_new_base14_font(ctx, name.c_str())); }
    // The face belongs to the font and is valid only while a reference to the font is held.
    FT_Face face_of(const Ref<kx_font> &font) { return static_cast<FT_Face>(kx_font_ft_face(ctx, font.get())); }

    std::string glyph_name(kx_font *font, int gid)
    {
        char name[32];
        kx_get_glyph_name(ctx, font, gid, name, sizeof name);
        return name;
    }
};

TEST_F(FontTest, StandardFontsHaveThePublishedGlyphsCodesAndWidths)
{
    const auto fonts = published_metrics();
    ASSERT_EQ(fonts.size(), 14u);
    for (const auto &[name, glyphs] : fonts) {
        const Ref font = base14(name);
        const FT_Face face = face_of(font);
        const bool is_symbolic = name == "Symbol" || name == "ZapfDingbats";
        // The published codes are those of the font's own Adobe encoding, not Unicode. The
        // matching charmap has to be selected before FT_Get_Char_Index can look them up.
        ASSERT_EQ(FT_Select_Charmap(face, is_symbolic ? FT_ENCODING_ADOBE_CUSTOM : FT_ENCODING_ADOBE_STANDARD), 0);
        for (const PublishedGlyph &glyph : glyphs) {
            SCOPED_TRACE(name + " " + glyph.name);
            // FreeType answers 0 for a name that it does not find, which is also the index of
            // .notdef.
            const FT_UInt gid = FT_Get_Name_Index(face, glyph.name.c_str());
            ASSERT_NE(gid, 0u);
            EXPECT_TRUE(glyph.code < 0 || FT_Get_Char_Index(face, glyph.code) == gid);
            // Advances are fractions of the font size, so 0.278 stands for a published width of
            // 278.
            EXPECT_NEAR(kx_advance_glyph(ctx, font.get(), gid, 0) * 1000, glyph.width, 0.01);

            // Stand-ins differ in design, but a glyph that is far from its box is the wrong one or a broken one.
            if (!kx_is_empty_rect(glyph.box)) {
                // The scale of 1000 brings the bounds into the units of the table. Glyphs without
                // ink have an empty box and are not compared.
                EXPECT_THAT(edges(kx_bound_glyph(ctx, font.get(), gid, kx_scale(1000, 1000))),
                            is_near(glyph.box, is_symbolic ? 60 : 300));
            }
        }
    }
}

TEST_F(FontTest, StandardFontsAreSharedAndKnowTheirStyle)
{
    const std::pair<const char *, unsigned> cases[] = {
        {"Times-Roman", KX_FONT_SERIF},
        {"Times-BoldItalic", KX_FONT_SERIF | KX_FONT_BOLD | KX_FONT_ITALIC},
        {"Helvetica", 0},
        {"Courier-Oblique", KX_FONT_MONOSPACED | KX_FONT_ITALIC},
    };
    for (const auto &[name, flags] : cases) {
        const Ref font = base14(name);
        EXPECT_EQ(*kx_font_flags(font.get()), flags) << name;
        // The first reference is still held here, so a second request has to find that very font
        // rather than open another.
        EXPECT_EQ(base14(name).get(), font.get());
    }
    // Names have to match exactly; even a trailing space is an error.
    EXPECT_EQ(error_of([&] { (void)base14("Courier "); }), "cannot find builtin font with name 'Courier '");
}

TEST_F(FontTest, BuiltInFontsAreFoundByFamilyAndStyle)
{
    // The return type has to be spelled out. The name is copied into the string before the
    // temporary reference drops the font; a returned pointer would outlive it.
    const auto name_of = [&](const char *family, bool bold, bool italic) -> std::string {
        return kx_font_name(ctx, own(kx_new_builtin_font(ctx, family, bold, italic)).get());
    };
    EXPECT_EQ(name_of("Arial", true, false), "Helvetica Bold");
    EXPECT_EQ(name_of("Times New Roman", false, true), "Times Italic");
    // ZapfDingbats has a single style, so the request for bold and italic is ignored rather than
    // refused.
    EXPECT_EQ(name_of("Dingbats", true, true), "ZapfDingbats Regular");
    EXPECT_EQ(error_of([&] { name_of("", false, false); }), "cannot find builtin font with name ''");
    EXPECT_EQ(error_of([&] { kx_new_cjk_font(ctx, KX_ADOBE_GB1, true); }), "cannot find builtin CJK font");
}

TEST_F(FontTest, EncodesLatinGreekAndCyrillic)
{
    const Ref font = base14("Times-Roman");
    // Characters without a glyph, and even a negative number, lead to .notdef instead of an error.
    const std::pair<int, const char *> cases[] = {{'A', "A"},         {0x20AC, "Euro"},     {0x3B1, "alpha"},
                                                  {0x416, "uni0416"}, {0x1F600, ".notdef"}, {-300, ".notdef"}};
    for (const auto &[character, name] : cases)
        EXPECT_EQ(glyph_name(font.get(), kx_encode_character(ctx, font.get(), character)), name);

    const Ref dingbats = base14("ZapfDingbats");
    EXPECT_EQ(glyph_name(dingbats.get(), kx_encode_character(ctx, dingbats.get(), 0x2714)), "a20");
}

TEST_F(FontTest, DescribesATrueTypeFileFromItsTables)
{
    const std::string path = KELVO_LIBERATION_DIR "/LiberationSans-BoldItalic.ttf";
    // No name is given, so the one checked below has to come from the file.
    const Ref font = own(kx_new_font_from_file(ctx, nullptr, path.c_str(), 0, false));
    EXPECT_STREQ(kx_font_name(ctx, font.get()), "Liberation Sans Bold Italic");
    EXPECT_EQ(*kx_font_flags(font.get()), KX_FONT_BOLD | KX_FONT_ITALIC | KX_FONT_HAS_OPENTYPE);
    // The file measures in 2048 units to the font size, so 1854 becomes about 0.905. The descender
    // is negative, since it lies below the baseline.
    EXPECT_FLOAT_EQ(kx_font_ascender(ctx, font.get()), 1854.0f / 2048);
    EXPECT_FLOAT_EQ(kx_font_descender(ctx, font.get()), -434.0f / 2048);
    EXPECT_THAT(edges(kx_bound_glyph(ctx, font.get(), 36, kx_identity)), is_near(kx_font_bbox(ctx, font.get())));

    std::string digest(16, '\0');
    kx_font_digest(ctx, font.get(), reinterpret_cast<unsigned char *>(digest.data()));
    // The digest is the MD5 of the whole file. Only the start is compared, as md5sum prints the
    // path after the digits.
    EXPECT_THAT(TempFolder{}.run("md5sum " + path).output, testing::StartsWith(to_hex(digest)));
}

TEST_F(FontTest, ClosesFreeTypeWithTheLastFontAndAfterAFailure)
{
    // Taken before any font is open. A font still alive in this test would keep FreeType open, and
    // the counts below would not match.
    const size_t blocks = allocator.live_blocks();
    kx_drop_font(ctx, kx_new_builtin_font(ctx, "Symbol", false, false));
    EXPECT_EQ(allocator.live_blocks(), blocks);
    // This failure comes after FreeType has been started for the font, so the error path has to
    // close it again.
    EXPECT_THAT(error_of([&] { kx_new_font_from_buffer(ctx, "x", buffer_of("no font").get(), 0, true); }),
                testing::StartsWith("freetype: cannot load font: "));
    EXPECT_EQ(allocator.live_blocks(), blocks);
}

// FreeType may trip over a refused block while it opens a face, so it never sees one: the opening fails afterwards.
TEST_F(FontTest, OpensATrueTypeFaceWholeOrThrowsAMemoryError)
{
    // Read outside the body, so that only opening and using the font meet refused allocations.
    const auto file = buffer_of(read_file(KELVO_LIBERATION_DIR "/LiberationSans-BoldItalic.ttf"));
    fail_each_allocation([&] {
        const Ref font = own(kx_new_font_from_buffer(ctx, nullptr, file.get(), 0, false));
        kx_drop_path(ctx,
                     kx_glyph_outline_path(ctx, font.get(), kx_encode_character(ctx, font.get(), 'g'), kx_identity));
    });
}

TEST_F(FontTest, FontsOutliveTheContextThatMadeThem)
{
    // A separate context is needed because the test drops it halfway, while the fixture's own has
    // to last to the end.
    kx_context *first = kx_new_context_imp(allocator.record(), locks.record(), KX_STORE_UNLIMITED, KX_VERSION);
    kx_font *font = kx_new_base14_font(first, "Helvetica");
    kx_context *clone = kx_clone_context(first);
    kx_drop_context(first);

    kx_drop_path(clone, kx_glyph_outline_path(clone, font, kx_encode_character(clone, font, 'g'), kx_identity));
    // The clone is the last context left, so the font has to be dropped through it and before it.
    kx_drop_font(clone, font);
    kx_drop_context(clone);
}

TEST_F(FontTest, ThreadsShareFontsAndTheirCaches)
{
    std::array<float, 4> sums{};
    const auto measure = [](kx_context *context, float &sum) {
        const Ref font{context, kx_new_base14_font(context, "Times-Italic")};
        // The range takes in Latin, Greek and Cyrillic as well as many characters without a glyph,
        // so that the threads meet in the same parts of the caches.
        for (int character = 0; character < 0x500; ++character) {
            const int gid = kx_encode_character(context, font.get(), character);
            sum += kx_advance_glyph(context, font.get(), gid, 0) +
                   kx_bound_glyph(context, font.get(), gid, kx_identity).y1;
        }
    };
    std::vector<Thread> threads;
    for (float &sum : sums)
        threads.emplace_back([&, clone = kx_clone_context(ctx)] {
            measure(clone, sum);
            kx_drop_context(clone);
        });
    // Destroying the threads waits for them; the sums may be read only after that.
    threads.clear();

    float expected = 0;
    measure(ctx, expected);
    // Exact equality is right even for floats, since each run adds the same numbers in the same
    // order and rounds alike.
    EXPECT_THAT(sums, testing::Each(expected));
}

TEST_F(FontTest, GlyphsLoadOnOtherThreadsWhileTheLibraryLockIsHeldButWaitForATextShaper)
{
    const Ref font = base14("Courier");
    const int gid = kx_encode_character(ctx, font.get(), 'k');
    // The clone is made first, since making it takes the glyph cache's lock.
    const auto load_on_clone = [&](kx_context *clone) {
        // The clone is captured by value because this parameter is gone by the time the thread
        // runs. The font and gid live in the test, which therefore waits for the thread before it
        // returns.
        return Background{[&, clone] {
            kx_drop_path(clone, kx_glyph_outline_path(clone, font.get(), gid, kx_identity));
            kx_drop_pixmap(clone, kx_render_freetype_glyph_pixmap(clone, font.get(), gid, kx_scale(20, 20), 8));
            kx_drop_context(clone);
        }};
    };

    // Another thread may hold the library lock for as long as it likes without holding up glyphs of a face.
    kx_context *clone = kx_clone_context(ctx);
    kx_lock(ctx, KX_LOCK_LIBRARY);
    auto loaded = load_on_clone(clone);
    // The 20 seconds only bound a failing run; normally the wait ends as soon as the glyph is
    // loaded.
    const bool loaded_meanwhile = loaded.wait_for(std::chrono::seconds(20));
    // Unlocked before the result is checked, so that a thread that was held up can finish and the
    // test fails instead of hanging.
    kx_unlock(ctx, KX_LOCK_LIBRARY);
    loaded.wait();
    EXPECT_TRUE(loaded_meanwhile);

    // A shaper may use any face, so no glyph loads while it works.
    clone = kx_clone_context(ctx);
    kx_hb_lock(ctx);
    loaded = load_on_clone(clone);
    // The thread is expected to be stuck, so a passing run spends the full 100 milliseconds here.
    const bool loaded_while_shaping = loaded.wait_for(std::chrono::milliseconds(100));
    kx_hb_unlock(ctx);
    loaded.wait();
    EXPECT_FALSE(loaded_while_shaping);
}

TEST_F(FontTest, DebugBuildsStopAThreadThatHoldsTwoFaces)
{
#ifdef NDEBUG
    GTEST_SKIP() << "only debug builds check the order of locks";
#else
    const Ref courier = base14("Courier");
    const Ref times = base14("Times-Roman");
    // The statement runs in a child process, so the abort and the locks it leaves behind do not
    // touch this one.
    EXPECT_DEATH(
        {
            const FaceLock first{*courier};
            const FaceLock second{*times};
        },
        "faces_in_use taken while faces_in_use is held");
#endif
}

/// A host that has a fallback font for Greek and Han, and fails otherwise.
class FallbackTest : public FontTest {
protected:
    FallbackTest()
    {
        // The list is shared by all tests of the class, so each has to start it afresh.
        scripts_asked.clear();
        kx_install_load_system_font_funcs(ctx, failing_hook, nullptr, fallback_hook);
    }

    static kx_font *failing_hook(kx_context *ctx, const char *, int, int, int)
    {
        kx_throw(ctx, KX_ERROR_GENERIC, "no such font");
    }

    static kx_font *fallback_hook(kx_context *ctx, int script, int, int, int bold, int italic)
    {
        // Recorded before the throw, so that requests which fail are counted too.
        scripts_asked.push_back(script);
        if (script != KX_SCRIPT_GREEK && script != KX_SCRIPT_HAN)
            kx_throw(ctx, KX_ERROR_GENERIC, "no such font");
        return kx_new_builtin_font(ctx, "Times", bold, italic);
    }

    // Static because the hooks are plain functions that receive no pointer to the fixture.
    static inline std::vector<int> scripts_asked;
};

TEST_F(FallbackTest, AFailingOrMissingHookGivesNoFont)
{
    // Three ways to get nothing: a hook that throws, a hook that was not installed, and a fallback
    // hook that does not know the script. Each gives null instead of passing an error on.
    EXPECT_EQ(kx_load_system_font(ctx, "Any", false, false, false), nullptr);
    EXPECT_EQ(kx_load_system_cjk_font(ctx, "Any", KX_ADOBE_JAPAN1, false), nullptr);
    EXPECT_EQ(kx_load_fallback_font(ctx, KX_SCRIPT_THAI, 0, false, false, false), nullptr);
}

TEST_F(FallbackTest, FontsAreRememberedByScriptLanguageAndSerif)
{
    const auto han = [&](const char *language, bool serif) {
        return kx_load_fallback_font(ctx, KX_SCRIPT_HAN, kx_text_language_from_string(language), serif, false, false);
    };
    // German has no Han forms of its own, so it shares the entry of English. Korean and the two
    // kinds of Chinese below each have their own.
    EXPECT_EQ(han("en", true), han("de", true));
    EXPECT_NE(han("en", true), han("en", false));
    EXPECT_NE(han("en", true), han("ko", true));
    EXPECT_NE(han("zh-TW", true), han("zh-CN", true));
    EXPECT_EQ(kx_load_fallback_font(ctx, 256, 0, true, false, false), nullptr);
    // Five requests reached the host: English with and without serifs, Korean, and the two Chinese
    // ones. Repeats were answered from memory, and script 256 was refused without asking.
    EXPECT_EQ(scripts_asked.size(), 5u);
}

TEST_F(FallbackTest, MissingCharactersAreSoughtInTheFontForTheirScript)
{
    const Ref font = base14("ZapfDingbats");
    kx_font *found = nullptr;
    const int gid = kx_encode_character_with_fallback(ctx, font.get(), 0x3B1, 0, 0, &found);
    EXPECT_EQ(glyph_name(found, gid), "alpha");

    // The host does offer a font for Han, but that one lacks the character too. The result is then
    // glyph 0 of the original font, and found is set back to it.
    EXPECT_EQ(kx_encode_character_with_fallback(ctx, font.get(), 0x3001, 0, 0, &found), 0);
    EXPECT_EQ(found, font.get());
    EXPECT_THAT(scripts_asked, ElementsAre(KX_SCRIPT_GREEK, KX_SCRIPT_HAN));
}

} // namespace
} // namespace kx::test

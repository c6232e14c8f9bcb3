#include "pdf/content/font/face.h"

#include "font_test.h"
#include "helpers/files.h"

namespace kx::test {
namespace {

/// A Type 1 font of blank glyphs under `names`, in that order, which may repeat a name.
std::string type1_font(const std::vector<std::string> &names)
{
    const std::string blank = "\x8B\xF8\x88\x0D\x0E"; // 0 500 hsbw endchar
    std::string private_part = "....dup /Private 4 dict dup begin /lenIV -1 def /password 5839 def"
                               " /MinFeature {16 16} def /BlueValues [] def end\n"
                               "2 index /CharStrings " +
                               std::to_string(names.size()) + " dict dup begin\n";
    for (const std::string &name : names)
        private_part += "/" + name + " 5 RD " + blank + " ND\n";
    private_part += "end end readonly put noaccess put dup /FontName get exch definefont pop\n"
                    "mark currentfile closefile\n";
    uint16_t key = 55665; // eexec
    for (char &byte : private_part) {
        byte = static_cast<char>(static_cast<uint8_t>(byte) ^ key >> 8);
        key = static_cast<uint16_t>((static_cast<uint8_t>(byte) + key) * 52845 + 22719);
    }
    return "%!PS-AdobeFont-1.0: Tiny 001.000\n12 dict begin /FontName /Tiny def /PaintType 0 def /FontType 1 def\n"
           "/FontMatrix [0.001 0 0 0.001 0 0] readonly def /Encoding StandardEncoding def\n"
           "/FontBBox {0 0 500 700} readonly def\n"
           "/RD {string currentfile exch readstring pop} executeonly def /ND {noaccess def} executeonly def\n"
           "currentdict end\ncurrentfile eexec\n" +
           private_part + std::string(512, '0') + "\ncleartomark\n";
}

/// The TrueType font with its table of glyph names hidden.
std::string without_post_table(std::string font)
{
    const size_t entry = font.find("post");
    font[entry] = 'x';
    return font;
}

// Every name of each face is asked for, so a name that two glyphs share (LiberationSerif has one) must give the
// first of them; so are names that no glyph has, the empty name, and names longer than the index holds.
TEST_F(PdfFontTest, GlyphNameIndexFindsWhatFreeTypeFinds)
{
    const std::string truetype = read_file(KELVO_TRUETYPE_FONT);
    const struct {
        std::string file;
        const char *format;
        bool has_names;
    } programs[] = {
        {type1_font({"a", ".notdef", "b", "a", "uni0416", "c"}), "Type 1", true},
        {truetype, "TrueType", true},
        {without_post_table(truetype), "TrueType", false},
    };
    std::vector<Ref<kx_font>> fonts;
    fonts.push_back(own(kx_new_base14_font(ctx, "Times-Roman")));
    fonts.push_back(own(kx_new_base14_font(ctx, "Symbol")));
    for (const auto &program : programs) {
        const auto *data = reinterpret_cast<const unsigned char *>(program.file.data());
        fonts.push_back(own(kx_new_font_from_memory(ctx, program.format, data, int(program.file.size()), 0, 0)));
        const auto face = static_cast<FT_Face>(kx_font_ft_face(ctx, fonts.back().get()));
        ASSERT_EQ(pdf::face_format(face), program.format);
        ASSERT_EQ(FT_HAS_GLYPH_NAMES(face), program.has_names) << program.format;
    }
    for (const Ref<kx_font> &font : fonts) {
        const auto face = static_cast<FT_Face>(kx_font_ft_face(ctx, font.get()));
        pdf::GlyphNameIndex index{ctx, face};
        const kx::Lock lock{ctx, KX_LOCK_LIBRARY};
        std::vector<std::string> names{
            "", "absent", "A", "uniFFFD", std::string(126, 'a'), std::string(127, 'a'), std::string(300, 'a')};
        for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face->num_glyphs); ++glyph) {
            char name[64];
            if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) == 0)
                names.emplace_back(name);
        }
        for (const std::string &name : names)
            EXPECT_EQ(index.find(name.c_str()), FT_Get_Name_Index(face, name.c_str())) << font->name << " " << name;
    }
}

// FreeType reads a TrueType face's glyph names at the first question, and answers a name that memory ran out for as
// none: refusing any one request on the way either fails the look-up for want of memory or finds the same glyphs.
TEST_F(PdfFontTest, GlyphNamesThatMemoryRunsOutForAreNotTakenForMissing)
{
    const std::string truetype = read_file(KELVO_TRUETYPE_FONT);
    const std::string too_long_to_index(200, 'a');
    const char *names[] = {"A", "z", "quotedblleft", "absent", too_long_to_index.c_str()};
    struct Outcome {
        std::vector<int> glyphs;
        bool refused = false;
        int error = KX_ERROR_NONE;
    };
    // With a fresh face each time, whose names FreeType has not read yet.
    const auto find_glyphs = [&](size_t refused_request) {
        const auto *data = reinterpret_cast<const unsigned char *>(truetype.data());
        const auto font = own(kx_new_font_from_memory(ctx, "TrueType", data, int(truetype.size()), 0, 0));
        const auto face = static_cast<FT_Face>(kx_font_ft_face(ctx, font.get()));
        Outcome outcome;
        allocator.refuse_one_after(refused_request);
        outcome.error = kx::attempt(ctx, [&] {
                            pdf::GlyphNameIndex index{ctx, face};
                            const kx::Lock lock{ctx, KX_LOCK_LIBRARY};
                            for (const char *name : names)
                                outcome.glyphs.push_back(index.find(name));
                        }).code();
        outcome.refused = allocator.stop_failing();
        return outcome;
    };
    const std::vector<int> expected = find_glyphs(SIZE_MAX).glyphs;
    ASSERT_NE(expected[0], 0);

    for (size_t request = 0;; ++request) {
        const Outcome outcome = find_glyphs(request);
        if (outcome.error != KX_ERROR_NONE) {
            EXPECT_EQ(outcome.error, KX_ERROR_MEMORY) << "refusing request " << request;
        } else {
            EXPECT_EQ(outcome.glyphs, expected) << "refusing request " << request;
        }
        if (!outcome.refused)
            break;
    }
}

} // namespace
} // namespace kx::test

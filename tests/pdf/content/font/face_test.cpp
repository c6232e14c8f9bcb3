#include "pdf/content/font/face.h"

#include "font_test.h"

namespace kx::test {
namespace {

// Every name of each face is asked for, so a name that two glyphs share (LiberationSerif has one) must give the
// first of them; so are names that no glyph has, the empty name, and names longer than the index holds.
TEST_F(PdfFontTest, GlyphNameIndexFindsWhatFreeTypeFinds)
{
    const Ref<kx_font> fonts[] = {
        own(kx_new_base14_font(ctx, "Times-Roman")),
        own(kx_new_base14_font(ctx, "Symbol")),
        own(kx_new_font_from_file(ctx, nullptr, KELVO_TRUETYPE_FONT, 0, false)),
    };
    for (const Ref<kx_font> &font : fonts) {
        const auto face = static_cast<FT_Face>(kx_font_ft_face(ctx, font.get()));
        pdf::GlyphNameIndex index{ctx, face};
        const kx::Lock lock{ctx, KX_LOCK_LIBRARY};
        std::vector<std::string> names{
            "", "absent", "uniFFFD", std::string(126, 'a'), std::string(127, 'a'), std::string(300, 'a')};
        for (FT_UInt glyph = 0; glyph < static_cast<FT_UInt>(face->num_glyphs); ++glyph) {
            char name[64];
            if (FT_Get_Glyph_Name(face, glyph, name, sizeof name) == 0)
                names.emplace_back(name);
        }
        ASSERT_GT(names.size(), 100U) << font->name;
        for (const std::string &name : names)
            EXPECT_EQ(index.find(name.c_str()), FT_Get_Name_Index(face, name.c_str())) << font->name << " " << name;
    }
}

} // namespace
} // namespace kx::test

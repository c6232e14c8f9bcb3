// The input is the content stream of a page that has a resource of every kind. It is shown, and then rewritten.
#include "pdf_harness.h"
#include "targets.h"

#include <string_view>

namespace kx::fuzz {
namespace {

constexpr std::string_view resources_text = R"(<<
/Font <<
    /F1 <</Type/Font /Subtype/Type1 /BaseFont/Helvetica>>
    /F2 <</Type/Font /Subtype/Type0 /Encoding/Identity-V /DescendantFonts [<</Subtype/CIDFontType2 /BaseFont/Courier
          /CIDSystemInfo <</Registry(Adobe) /Ordering(Identity)>> /FontDescriptor <</FontName/Courier /Flags 4>> >>]>>
    /F3 <</Type/Font /Subtype/Type3 /FontBBox[0 0 1 1] /FontMatrix[1 0 0 1 0 0] /FirstChar 97 /LastChar 97 /Widths[1]
          /Encoding <</Differences[97/a]>> /CharProcs <</a 3 0 R>> >> >>
/ExtGState <<
    /G1 <</CA .5 /ca .5 /BM/Multiply>>
    /G2 <</SMask <</S/Luminosity /G 5 0 R>> >>
    /G3 <</SMask/None /BM/Hue /OP true /op true /OPM 1>> >>
/ColorSpace <<
    /C1 [/Indexed/DeviceRGB 1 <ff000000ff00>]
    /C2 [/Separation/Spot/DeviceCMYK <</FunctionType 2 /Domain[0 1] /N 1 /C0[0 0 0 0] /C1[0 1 1 0]>>]
    /C3 [/Lab <</WhitePoint[.96 1 .82]>>]
    /C4 [/Pattern/DeviceRGB] >>
/Shading <<
    /S1 <</ShadingType 2 /ColorSpace/DeviceGray /Coords[0 0 99 99] /Function <</FunctionType 2 /Domain[0 1] /N 2>> >> >>
/Pattern <<
    /P1 6 0 R
    /P2 <</PatternType 2 /Shading <</ShadingType 3 /ColorSpace/DeviceGray /Coords[9 9 0 50 50 40] /Extend[true true]
          /Function <</FunctionType 2 /Domain[0 1] /N 1>> >> >> >>
/XObject <</X1 4 0 R /X2 5 0 R /I1 7 0 R>>
/Properties <</M1 <</Type/OCG /Name(Layer)>> >>
>>)";

struct StreamText {
    std::string_view dictionary, data;
};

// Objects 3 to 7; a new document has a catalog and a page tree already.
constexpr StreamText streams[] = {
    {"<<>>", "1 0 0 0 1 1 d1 0 0 1 1 re f"},
    {"<</Subtype/Form /BBox[0 0 50 50]>>", "0 0 m 40 10 l 20 40 l b"},
    {"<</Subtype/Form /BBox[0 0 80 80] /Group <</S/Transparency /K true /CS/DeviceGray>> >>", ".5 g 9 9 60 60 re B"},
    {"<</PatternType 1 /PaintType 1 /TilingType 1 /BBox[0 0 8 8] /XStep 9 /YStep 9 /Resources<<>> >>", "0 0 4 4 re f"},
    {"<</Subtype/Image /Width 2 /Height 2 /BitsPerComponent 8 /ColorSpace/DeviceRGB>>", "abcdefghijkl"},
};

Ref<pdf_obj> parse(kx_context *ctx, pdf_document *doc, std::string_view text)
{
    pdf_lexbuf lexbuf;
    pdf_lexbuf_init(ctx, &lexbuf, PDF_LEXBUF_SMALL);
    const Defer release{[&] { pdf_lexbuf_fin(ctx, &lexbuf); }};
    return {ctx, pdf_parse_stm_obj(ctx, doc, as_stream(ctx, as_bytes(text)).get(), &lexbuf)};
}

void add_page(kx_context *ctx, pdf_document *doc, Bytes contents)
{
    constexpr kx_rect media_box{0, 0, 600, 800};
    const auto resources = parse(ctx, doc, resources_text);
    const Ref page{ctx, pdf_add_page(ctx, doc, media_box, 0, resources.get(), as_buffer(ctx, contents).get())};
    pdf_insert_page(ctx, doc, 0, page.get());
}

} // namespace

void targets::content(Bytes input)
{
    with_context([&](kx_context *ctx) {
        Choices choices{input};
        const Ref doc{ctx, pdf_create_document(ctx)};
        for (const auto &[dictionary, data] : streams) {
            const auto entries = parse(ctx, doc.get(), dictionary);
            pdf_drop_obj(ctx,
                         pdf_add_stream(ctx, doc.get(), as_buffer(ctx, as_bytes(data)).get(), entries.get(), false));
        }
        add_page(ctx, doc.get(), input);
        for_first_pages(ctx, doc.get(), [&](pdf_page *page) {
            tolerate(ctx, [&] { view_page(ctx, page, choices); });
            const bool sanitize = choices.flag();
            pdf_clean_page_contents(ctx, doc.get(), page, nullptr, nullptr, nullptr, sanitize, choices.flag());
        });
    });
}

} // namespace kx::fuzz

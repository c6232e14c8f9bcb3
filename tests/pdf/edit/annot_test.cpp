#include "helpers/pdf_builder.h"
#include "kelvo/pdf/annot.h"

using namespace kx::test;

namespace {

class PdfAnnotTest : public PdfTest {};

} // namespace

TEST_F(PdfAnnotTest, BorderWidthComesFromTheStyleOrElseTheOlderArray)
{
    const std::pair<const char *, float> cases[] = {
        {"", 1},
        {"/Border[0 0 4]", 4},
        {"/Border[0 0 0]", 0},
        {"/Border[0 0]", 1},
        {"/BS<</W 2>>/Border[0 0 4]", 2},
        {"/BS<</S/D>>/Border[0 0 4]", 1},
    };
    for (const auto &[entries, width] : cases) {
        PdfBuilder file;
        file.add_page("", "/Annots[<</Subtype/Line/Rect[0 0 10 10]/L[0 0 10 10]" + std::string{entries} + ">>]");
        const auto doc = open(file);
        const auto page = own(pdf_load_page(ctx, doc.get(), 0));
        EXPECT_EQ(pdf_annot_border(ctx, pdf_first_annot(ctx, page.get())), width) << entries;
    }
}

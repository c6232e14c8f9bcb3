#include "../file/file_test.h"
#include "runtime/buffer.h"

using namespace kx::test;

namespace {

class PdfSave : public PdfFileTest {
protected:
    std::string saved(pdf_document *doc, const char *options)
    {
        pdf_write_options opts;
        pdf_parse_write_options(ctx, &opts, options);
        const auto buffer = own(kx_new_buffer(ctx, 0));
        const auto out = own(kx_new_output_with_buffer(ctx, buffer.get()));
        pdf_write_document(ctx, doc, out.get(), &opts);
        kx_close_output(ctx, out.get());
        return std::string{kx::text_of(buffer.get())};
    }

    /// What qpdf finds wrong with a file; empty when it finds nothing.
    static std::string qpdf_check(const std::string &file, bool allow_warnings = false)
    {
        const TempFolder folder;
        write_file(folder / "saved.pdf", file);
        const CommandResult result = folder.run("qpdf --check saved.pdf");
        return result.status == 0 || (allow_warnings && result.status == 3) ? "" : result.output;
    }
};

} // namespace

TEST_F(PdfSave, EveryKindOfSaveKeepsWhatCanBeSeen)
{
    for (const char *options : {"", "garbage=4,compress", "decompress,pretty", "garbage=2,linearize", "ascii,compress",
                                "garbage=3,linearize,ascii,compress"}) {
        SCOPED_TRACE(options);
        const auto doc = open(sample());
        const std::string file = saved(doc.get(), options);
        EXPECT_EQ(qpdf_check(file, std::string_view{options}.find("linearize") != std::string_view::npos), "");
        EXPECT_EQ(summary_of(open(file).get()), sample_summary);
    }
}

TEST_F(PdfSave, DecompressingLeavesJpegDataCoded)
{
    const std::array<std::string, 4> cases[] = {
        {"/Filter/DCTDecode", "\xFF\xD8 coded", "/Filter/DCTDecode", "\xFF\xD8 coded"},
        {"/Filter[/AHx/DCTDecode]/DecodeParms[null<</ColorTransform 0>>]", "FFD8 20 63>",
         "/Filter/DCTDecode/DecodeParms<</ColorTransform 0>>", "\xFF\xD8 c"},
        {"/Filter[/AHx/DCT]", "FFD8>", "/Filter/DCT", "\xFF\xD8"},
        {"/Filter/AHx", "41 42>", "", "AB"},
    };
    for (const auto &[entries, data, written_filter, written_data] : cases) {
        SCOPED_TRACE(entries);
        PdfBuilder file;
        const int image = file.add_stream("/Type/XObject/Subtype/Image/Width 1/Height 1" + entries, data);
        const auto copy = open(saved(open(file).get(), "decompress"));
        const std::string dict = print(copy.get(), image);
        EXPECT_THAT(dict, HasSubstr(written_filter.empty() ? "/Subtype/Image" : written_filter));
        EXPECT_EQ(written_filter.empty(), dict.find("/Filter") == std::string::npos);
        EXPECT_THAT(dict, Not(HasSubstr("AHx")));
        EXPECT_EQ(std::string{kx::text_of(own(pdf_load_raw_stream_number(ctx, copy.get(), image)).get())},
                  written_data);
    }
}

TEST_F(PdfSave, CleaningStopsAtThePagesThatTheTreeHolds)
{
    PdfBuilder file;
    file.add_page("BT (one) Tj ET");
    const auto doc = open(replaced(file.build(), "/Count 1", "/Count 9"));
    const auto copy = open(saved(doc.get(), "sanitize"));
    const auto page = own(pdf_load_page(ctx, copy.get(), 0));
    EXPECT_THAT(data_of(copy.get(), pdf_to_num(ctx, pdf_page_contents(ctx, page.get()))), HasSubstr("(one) Tj"));
}

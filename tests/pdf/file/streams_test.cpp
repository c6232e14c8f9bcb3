/*
 * Builds small PDF files in memory, opens them and checks the bytes, warnings and errors that come
 * out of their streams. with_stream puts the stream under test at object 3, data_of decodes it by
 * number, and read drains an opened stream into a string. Later tests stop the decoding before an
 * image filter, replace a stream's data, join content parts and load JBIG2 globals. Where data
 * should be shared, they compare pointers instead of bytes.
 */
#include "file_test.h"
#include "runtime/buffer.h"

using namespace kx::test;
using namespace std::string_literals;

namespace {

class PdfStreams : public PdfFileTest {
protected:
    /// A document in which object 3 is this stream.
    kx::Ref<pdf_document> with_stream(std::string_view entries, std::string_view data)
    {
        PdfBuilder file;
        file.add_stream(entries, data);
        return open(file);
    }

    std::string read(kx_stream *stream)
    {
        // own takes over the caller's reference, so a stream passed here is dropped once it is
        // read. The bytes are copied into the string before the temporary buffer goes at the end
        // of the statement.
        return std::string{kx::text_of(own(kx_read_all(ctx, own(stream).get(), 0)).get())};
    }

    /// The rows 1 1 and 2 2 under the PNG predictor Up, in a zlib stream of one stored block.
    const std::string predicted = from_hex("7801 01 0600 F9FF 020101 020101 0024 0009");
};

} // namespace

TEST_F(PdfStreams, FiltersAreAppliedInOrderWithTheirParameters)
{
    const std::string parameters = "<</Predictor 12/Columns 2>>";
    // The parameters may be a lone dictionary, even beside a filter array of one. In an array,
    // null holds the place of a filter without parameters, so the predictor reaches /Fl and not
    // /AHx.
    const std::array<std::string, 3> cases[] = {
        {"/Filter[]", "plain", "plain"},
        {"/F/A85", "87cURDZ~>", "Hello"},
        {"/Filter[/AHx/RunLengthDecode]", "FE 41 80>", "AAA"},
        {"/Filter/FlateDecode/DecodeParms" + parameters, predicted, "\1\1\2\2"},
        {"/Filter[/FlateDecode]/DecodeParms" + parameters, predicted, "\1\1\2\2"},
        {"/Filter[/AHx/Fl]/DP[null" + parameters + "]", to_hex(predicted) + ">", "\1\1\2\2"},
        {"/Subtype/Image/Filter/JPXDecode", "as it is", "as it is"},
        {"/Length 2", "longer than said", "longer than said"},
        {"/Length 2000000000/Filter/AHx", "41>", "A"},
    };
    // With blocks capped at 1 MiB, a reader that reserved the 2,000,000,000 bytes claimed by the
    // last case would fail, though its data is three characters long.
    allocator.limit_block_size(1 << 20);
    for (const auto &[entries, stored, decoded] : cases)
        EXPECT_EQ(data_of(with_stream(entries, stored).get(), 3), decoded) << entries;
}

TEST_F(PdfStreams, ImageFiltersGiveNothingForAStreamThatIsNotAnImage)
{
    // A JBIG2 page of 65535 x 65535 pixels, which would be half a gigabyte.
    const std::string page = from_hex("00000000 30 00 01 00000013 0000FFFF 0000FFFF 00000000 00000000 00 0000");
    // /AHx stands first, so the check must also find an image filter further down the chain.
    for (const char *filter : {"JBIG2Decode", "DCTDecode", "JPXDecode", "CCITTFaxDecode", "CCF"}) {
        EXPECT_EQ(
            messages_of([&] {
                EXPECT_EQ(data_of(with_stream("/Filter[/AHx/" + std::string{filter} + "]", to_hex(page)).get(), 3), "");
            }),
            "warning: ignoring the data of a stream that is not an image but has the filter " + std::string{filter} +
                "\n");
    }
    // Without /Subtype, /Width and /Height are enough for a stream to pass as an image.
    EXPECT_EQ(data_of(with_stream("/Width 1/Height 1/Filter/JPXDecode", "as it is").get(), 3), "as it is");
    const std::string small_page = from_hex("00000000 30 00 01 00000013 00000008 00000001 00000000 00000000 00 0000");
    // Eight pixels of one bit make one byte, and a blank page reads FF because JBIG2Decode gives
    // white as 1.
    EXPECT_EQ(data_of(with_stream("/Subtype/Image/Filter/JBIG2Decode", small_page).get(), 3), "\xFF");
}

TEST_F(PdfStreams, FiltersThatMakeNoSenseWarnOrThrow)
{
    for (const auto &test : {std::pair{"/Filter/Foo", "unknown filter name (Foo)"},
                             {"/Filter/Crypt", "crypt filter in unencrypted document"}}) {
        EXPECT_THAT(messages_of([&] { EXPECT_EQ(data_of(with_stream(test.first, "data").get(), 3), "data"); }),
                    HasSubstr(test.second));
    }
    std::string filters;
    for (int i = 0; i < 33; ++i)
        filters += "/FlateDecode";
    // The data is no zlib stream, yet the error names the count: the number of filters is checked
    // before decoding can complain.
    const auto doc = with_stream("/Filter[" + filters + "]", "data");
    EXPECT_EQ(error_of([&] { data_of(doc.get(), 3); }), "too many filters (33)");
    // Object 1 exists but has no stream, while 4 is the first number past the end of a file whose
    // last object is 3.
    EXPECT_EQ(error_of([&] { data_of(doc.get(), 1); }), "object is not a stream");
    EXPECT_EQ(error_of([&] { data_of(doc.get(), 4); }), "object id out of range (4 0 R)");
}

TEST_F(PdfStreams, ALastFilterThatImagesCanDecodeIsLeftOn)
{
    const auto load = [&](const char *entries) {
        // The document goes at the end of this statement, so the returned buffer has to stand
        // without it.
        return own(pdf_load_compressed_stream(ctx, with_stream(entries, "6869>").get(), 3));
    };
    // Hex 6869 is "hi", so the buffer below has passed through /AHx and is still fax data. The
    // 1728 columns and the end of block are defaults for entries left out here.
    const auto fax = load("/Filter[/AHx/CCF]/DecodeParms[null<</K -1/BlackIs1 true>>]");
    const auto &params = fax->params.u.fax;
    EXPECT_EQ(fax->params.type, KX_IMAGE_TYPE_FAX);
    EXPECT_THAT((std::array{params.k, params.columns, params.end_of_block, params.black_is_1}),
                ElementsAre(-1, 1728, 1, 1));
    EXPECT_EQ(kx::text_of(fax->buffer), "hi");
    // Without a /ColorTransform entry the value is -1, which keeps "not given" apart from an
    // explicit 0.
    EXPECT_EQ(load("/Filter/DCTDecode")->params.u.jpeg.color_transform, -1);
    EXPECT_EQ(load("/Filter/AHx")->params.type, KX_IMAGE_TYPE_RAW);
    EXPECT_EQ(load("")->params.type, KX_IMAGE_TYPE_UNKNOWN);
}

TEST_F(PdfStreams, ReplacedDataIsSharedUnlessItNeedsDecoding)
{
    const auto doc = with_stream("/Filter/AHx", "00>");
    const auto stream = parse("3 0 R", doc.get());
    const auto data = buffer_of("6869>");
    // The last argument says whether the data is still encoded. With 1 the /Filter entry stays and
    // decoding applies it; with 0, as further down, the entry goes and /Length becomes 5.
    pdf_update_stream(ctx, doc.get(), stream.get(), data.get(), 1);
    EXPECT_EQ(own(pdf_load_raw_stream(ctx, stream.get())).get(), data.get());
    EXPECT_EQ(read(pdf_open_raw_stream(ctx, stream.get())), "6869>");
    EXPECT_EQ(data_of(doc.get(), 3), "hi");

    pdf_update_stream(ctx, doc.get(), pdf_resolve_indirect(ctx, stream.get()), data.get(), 0);
    EXPECT_EQ(print(doc.get(), 3), "<</Length 5>>");
    EXPECT_EQ(own(pdf_load_stream(ctx, stream.get())).get(), data.get());
}

TEST_F(PdfStreams, ContentsAreJoinedWithoutTheirBrokenParts)
{
    PdfBuilder file;
    file.add_stream("", "q");
    file.add_stream("", "Q");
    const auto doc = open(file);
    const auto contents = [&](const char *text) {
        return read(pdf_open_contents_stream(ctx, doc.get(), parse(text, doc.get()).get()));
    };
    // Part 2 is object 1, which has no stream. It costs a warning and the other parts survive,
    // each followed by a space so that tokens of neighbouring parts cannot run together.
    EXPECT_THAT(messages_of([&] { EXPECT_EQ(contents("[3 0 R 1 0 R 4 0 R]"), "q Q "); }),
                HasSubstr("cannot load content stream part 2/3"));
    EXPECT_EQ(contents("[]"), "");
    // A lone object has no other parts to fall back on, so here the same mistake is an error.
    EXPECT_EQ(error_of([&] { contents("1 0 R"); }), "pdf object stream missing (1 0 R)");
}

TEST_F(PdfStreams, AnInlineImageIsReadOnceForBothItsForms)
{
    const auto doc = own(pdf_create_document(ctx));
    for (const auto &[entries, stored] : {std::pair{"<<>>", "\7\7\7\7"s}, {"<</F/RL>>", "\375\7\200"s}}) {
        const auto content = own(kx_open_buffer(ctx, buffer_of(stored + " EI").get()));
        const auto image = own(kx_new_image_from_compressed_buffer(ctx, 2, 2, 8, kx_device_gray(ctx), 72, 72, 0, 0,
                                                                   nullptr, nullptr, nullptr, nullptr));
        pdf_load_compressed_inline_image(ctx, doc.get(), parse(entries).get(), 4, content.get(), 0, image.get());
        EXPECT_EQ(kx_compressed_image_tile(ctx, image.get())->samples[3], 7);
        // The image also keeps its stored bytes, which must decode to the same four samples after
        // the tile was made from them.
        EXPECT_EQ(read(kx_open_compressed_buffer(ctx, kx_compressed_image_buffer(ctx, image.get()))), "\7\7\7\7");
        // read drops the reference it gets, hence the extra one. Both loads must leave the end
        // marker in the content for whoever parses on.
        EXPECT_THAT(read(kx_keep_stream(ctx, content.get())), testing::EndsWith(" EI"));
    }
}

TEST_F(PdfStreams, Jbig2GlobalsAreSharedAndCannotNeedThemselves)
{
    PdfBuilder file;
    file.set_stream(3, "/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 4 0 R>>", "");
    file.set_stream(4, "", "");
    // It needs /Subtype/Image, or data_of would refuse the filter before it looked at the globals.
    file.set_stream(5, "/Subtype/Image/Filter/JBIG2Decode/DecodeParms<</JBIG2Globals 5 0 R>>", "");
    const auto doc = open(file);
    const auto first = own(pdf_load_compressed_stream(ctx, doc.get(), 3));
    // Two null pointers would also compare equal below, so the first must be known to exist.
    ASSERT_TRUE(first->params.u.jbig2.globals);
    EXPECT_EQ(own(pdf_load_compressed_stream(ctx, doc.get(), 3))->params.u.jbig2.globals,
              first->params.u.jbig2.globals);
    EXPECT_EQ(error_of([&] { data_of(doc.get(), 5); }), "cyclic reference when loading JBIG2 globals");
}

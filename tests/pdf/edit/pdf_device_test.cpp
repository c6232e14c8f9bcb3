/*
 * Draws through the device that turns drawing calls into PDF content and checks what comes out.
 * Some tests draw straight into a buffer with content_of and compare operators and resources as
 * text. Others send the pages of a source file through the PDF writer, open the result again and
 * compare its pixels, its text or the warnings given on the way. content_of leaves the document
 * and the resources of its last run in the fixture, so lookups come after it and see that run
 * alone. A device must be closed before its buffer is read, and a writer before its file is.
 */
#include "../file/file_test.h"
#include "helpers/strings.h"
#include "kelvo/convenience.h"
#include "kelvo/pdf/device.h"
#include "pdf/content/font/font_desc.h"
#include "runtime/buffer.h"

#include <functional>
#include <set>

using namespace kx::test;

namespace {

/// An image whose pixels exist and are handed out afresh on each call, counted.
struct CountingImage : kx_image {
    // A reference that the image owns: counting_image stores it and drop_counted_pixels releases
    // it.
    kx_pixmap *pixels;
    // Counts the calls of counted_pixels. A test that compares runs sets it back to 0 before each.
    int decodes;
};

kx_pixmap *counted_pixels(kx_context *ctx, kx_image *image, kx_irect *, int, int, int *)
{
    auto &self = static_cast<CountingImage &>(*image);
    ++self.decodes;
    // The caller drops what it gets, so it receives a reference of its own and the image keeps its
    // pixels. The requested area and the other arguments are ignored; the answer is the whole
    // picture.
    return kx_keep_pixmap(ctx, self.pixels);
}

void drop_counted_pixels(kx_context *ctx, kx_image *image)
{
    kx_drop_pixmap(ctx, static_cast<CountingImage &>(*image).pixels);
}

class PdfDevice : public PdfFileTest {
protected:
    /// The content that `draw` writes through a device without a top transform.
    std::string content_of(const std::function<void(kx_device *)> &draw)
    {
        // Both stay in the fixture because the content refers to its resources by name, such as
        // /Alp0, and a test looks those up when the device is gone.
        doc = own(pdf_create_document(ctx));
        resources = own(pdf_new_dict(ctx, doc.get(), 0));
        const auto contents = own(kx_new_buffer(ctx, 0));
        const auto dev =
            own(pdf_new_pdf_device(ctx, doc.get(), kx_identity, {0, 0, 100, 100}, resources.get(), contents.get()));
        draw(dev.get());
        // The buffer is read after this, when the device has nothing more to add.
        kx_close_device(ctx, dev.get());
        return std::string{kx::text_of(contents.get())};
    }

    // The path starts at the origin, so that a test places it by the matrix alone. It is written
    // as a move, three lines and a close, the text that several tests below keep in a string
    // called path.
    kx::Ref<kx_path> square(float size = 10)
    {
        auto path = own(kx_new_path(ctx));
        kx_rectto(ctx, path.get(), 0, 0, size, size);
        return path;
    }

    void fill(kx_device *dev, float gray, float alpha = 1, kx_matrix ctm = kx_identity)
    {
        // Device gray has one component, so the address of the parameter serves as the colour
        // array for the length of the call.
        kx_fill_path(ctx, dev, square().get(), 0, ctm, kx_device_gray(ctx), &gray, alpha, kx_default_color_params(ctx));
    }

    /// The page drawn at 72 pixels an inch, as raw RGB samples.
    std::string pixels_of(pdf_document *from)
    {
        const auto pixmap = own(kx_new_pixmap_from_page_number(ctx, from, 0, kx_identity, kx_device_rgb(ctx), 0));
        // The samples hold any byte, zero included, so the string is built from a length, stride
        // times height, and not from a terminator.
        return {reinterpret_cast<const char *>(pixmap->samples), static_cast<size_t>(pixmap->stride * pixmap->h)};
    }

    using PageRun = std::function<void(kx_page *, kx_device *)>;

    /// The pages of `source` drawn into a new file by the PDF writer through `run`, and that file opened again.
    kx::Ref<pdf_document> drawn_into_new_file(pdf_document *source, const PageRun &run = {})
    {
        // Declared before the writer and so destroyed after it: the folder is there for as long as
        // the writer may have its file open.
        const TempFolder folder;
        const std::string path = folder / "out.pdf";
        const auto writer = own(kx_new_pdf_writer(ctx, path.c_str(), "garbage,compress"));
        for (int number = 0; number < pdf_count_pages(ctx, source); ++number) {
            const auto page = own(pdf_load_page(ctx, source, number));
            // The new page takes the bounds of its source. The device is lent by the writer
            // between the begin and the end of the page and is therefore not wrapped in own.
            kx_device *dev = kx_begin_page(ctx, writer.get(), kx_bound_page(ctx, page.get()));
            // An empty run, the default, draws the page directly. Tests pass their own to go by
            // way of a display list or to count errors.
            if (run)
                run(page.get(), dev);
            else
                kx_run_page(ctx, page.get(), dev, kx_identity, nullptr);
            kx_end_page(ctx, writer.get());
        }
        // A PDF file ends with the table that locates its objects, so it can be read properly only
        // after the writer is closed.
        kx_close_document_writer(ctx, writer.get());
        return open(read_file(path));
    }

    /// The text that a page of `in` shows.
    std::string text_of_page(pdf_document *in, int number = 0)
    {
        const auto page = own(kx_load_page(ctx, reinterpret_cast<kx_document *>(in), number));
        return std::string{kx::text_of(own(kx_new_buffer_from_page(ctx, page.get(), nullptr)).get())};
    }

    kx::Ref<kx_image> counting_image()
    {
        // The size passed is that of the derived struct. The extra fields therefore lie in the
        // same allocation as the image, which is what makes the casts to CountingImage valid.
        auto image =
            own(kx_new_image_of_size(ctx, 4, 4, 8, kx_device_gray(ctx), 72, 72, 0, 0, nullptr, nullptr, nullptr,
                                     sizeof(CountingImage), counted_pixels, nullptr, drop_counted_pixels));
        image->pixmap_backed = true;
        auto &counting = static_cast<CountingImage &>(*image);
        counting.pixels = kx_new_pixmap(ctx, kx_device_gray(ctx), 4, 4, nullptr, 0);
        // One even gray is enough, since the tests count decodes and names and do not look at the
        // picture.
        kx_clear_pixmap_with_value(ctx, counting.pixels, 0x40);
        return image;
    }

    /// The tight form of what a path in the resources leads to.
    std::string resource(pdf_document *in, const char *path)
    {
        pdf_obj *value = pdf_dict_getp(ctx, resources.get(), path);
        // An indirect value would print as a bare reference, so the object it leads to is printed
        // instead.
        return pdf_is_indirect(ctx, value) ? print(in, pdf_to_num(ctx, value)) : print(value);
    }

    // Declared before resources, so that at the end of a test the dictionary is released before
    // the document it was made for.
    kx::Ref<pdf_document> doc;
    kx::Ref<pdf_obj> resources;
};

} // namespace

TEST_F(PdfDevice, WritesOnlyWhatChanges)
{
    const kx_stroke_state dashed = [] {
        kx_stroke_state state = kx_default_stroke_state;
        state.dash_len = 2;
        state.dash_list[0] = 3;
        state.dash_list[1] = 2;
        return state;
    }();
    const float gray = 0.5f;
    const std::string content = content_of([&](kx_device *dev) {
        // A PDF page starts with opaque black, so the first fill writes no colour. The second
        // writes 1 g. The third and fourth write just a change of alpha, since white is still set.
        fill(dev, 0);
        fill(dev, 1);
        fill(dev, 1, 0.5f);
        fill(dev, 1, 1);
        // This stroke sets colour, width, cap, join, mitre limit and dash. The next finds them all
        // in place and writes no more than its path and S.
        kx_stroke_path(ctx, dev, square().get(), &dashed, kx_identity, kx_device_gray(ctx), &gray, 1,
                       kx_default_color_params(ctx));
        kx_stroke_path(ctx, dev, square().get(), &dashed, kx_identity, kx_device_gray(ctx), &gray, 1,
                       kx_default_color_params(ctx));
    });
    const std::string path = "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\n";
    // The path is written each time because painting uses it up; the graphics state stays until it
    // is changed.
    EXPECT_EQ(content, path + "f\n1 g\n" + path + "f\n/Alp0 gs\n" + path + "f\n/Alp1 gs\n" + path +
                           "f\n.5 G\n1 w\n0 J\n0 j\n10 M\n[3 2]0 d\n" + path + "S\n" + path + "S\n");
    // These alphas were needed for fills, so the states set ca and leave out CA, the alpha of
    // strokes.
    EXPECT_EQ(resource(doc.get(), "ExtGState/Alp0"), "<</ca .5>>");
    EXPECT_EQ(resource(doc.get(), "ExtGState/Alp1"), "<</ca 1>>");
}

TEST_F(PdfDevice, KeepsItsLevelsBalanced)
{
    const kx_matrix moved = kx_translate(5, 5);
    const std::string content = content_of([&](kx_device *dev) {
        // The clip opens a level with q and moves the space by 5 5. The fill inside uses the same
        // matrix and so writes no cm of its own.
        kx_clip_path(ctx, dev, square().get(), 0, moved, kx_infinite_rect);
        fill(dev, 1, 1, moved);
        kx_pop_clip(ctx, dev);
        kx_pop_clip(ctx, dev);           // One too many: the device's own level stays.
        fill(dev, 0, 1, kx_scale(0, 0)); // No later transform could undo this one.
        fill(dev, 0, 1, moved);
    });
    const std::string path = "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\n";
    // After Q the colour is black and the space unmoved again. The two black fills therefore write
    // no g, and the last one writes its whole move of 5 5. The zero matrix stands between its own
    // q and Q because a cm is undone by its inverse, and this matrix has none.
    EXPECT_EQ(content, "q\n1 0 0 1 5 5 cm\n" + path + "W n\n1 g\n" + path + "f\nQ\n" + "q\n0 0 0 0 0 0 cm\n" + path +
                           "f\nQ\n1 0 0 1 5 5 cm\n" + path + "f\n");
}

TEST_F(PdfDevice, GroupsAndMasksAreFormsInDeviceSpace)
{
    const float white = 1;
    const std::string content = content_of([&](kx_device *dev) {
        fill(dev, 0, 1, kx_translate(1, 1));
        kx_begin_group(ctx, dev, {0, 0, 50, 50}, kx_device_rgb(ctx), 1, 0, KX_BLEND_MULTIPLY, 0.5f);
        fill(dev, 0.5f, 1, kx_translate(2, 2));
        kx_end_group(ctx, dev);
        kx_begin_mask(ctx, dev, {0, 0, 20, 20}, 1, kx_device_gray(ctx), &white, kx_default_color_params(ctx));
        fill(dev, 1);
        kx_end_mask(ctx, dev);
        fill(dev, 0);
        kx_pop_clip(ctx, dev);
        kx_begin_group(ctx, dev, kx_infinite_rect, kx_device_rgb(ctx), 1, 0, KX_BLEND_NORMAL, 1);
        kx_end_group(ctx, dev);
    });
    const std::string path = "0 0 m\n10 0 l\n10 10 l\n0 10 l\nh\n";
    // The first fill has moved the space by 1 1, so it is moved back by -1 -1 before the group,
    // and the form is placed in device space. The opacity 0.5 of the group is set as Alp0 next to
    // Do. The second group is opaque and writes no alpha at all.
    EXPECT_EQ(content, "1 0 0 1 1 1 cm\n" + path + "f\n1 0 0 1 -1 -1 cm\nq\n/BlendMode1 gs\n/Alp0 gs\n/Fm0 Do\nQ\n" +
                           "q\n/SM0 gs\n" + path + "f\nQ\nq\n/BlendMode0 gs\n/Fm2 Do\nQ\n");

    pdf_obj *group = pdf_dict_getp(ctx, resources.get(), "XObject/Fm0");
    // The form starts from the identity and from black: it writes its full move of 2 2 and its own
    // gray, whatever the page had set before.
    EXPECT_EQ(data_of(doc.get(), pdf_to_num(ctx, group)), "q\n.5 g\n1 0 0 1 2 2 cm\n" + path + "f\nQ\n");
    EXPECT_EQ(print(pdf_dict_get(ctx, group, PDF_NAME(BBox))), "[0 0 50 50]");
    // The endless area needs a box of finite numbers, so its bounds are cut off at 1048576, which
    // is 2 to the power of 20, on either side.
    EXPECT_EQ(print(pdf_dict_getp(ctx, resources.get(), "XObject/Fm2/BBox")), "[-1048576 -1048576 1048576 1048576]");
    // The content uses BlendMode1 before BlendMode0, so this number is not a running count in
    // order of use.
    EXPECT_EQ(resource(doc.get(), "ExtGState/BlendMode1"), "<</Type/ExtGState/BM/Multiply>>");
    pdf_obj *mask = pdf_dict_getp(ctx, resources.get(), "ExtGState/SM0/SMask/G");
    // The mask is reached through the soft mask of SM0 and not by Do. Its form sets white for
    // itself, and that white does not carry over to the page, where the masked fill is black
    // without a g.
    EXPECT_EQ(data_of(doc.get(), pdf_to_num(ctx, mask)), "q\n1 g\n" + path + "f\nQ\n");
}

TEST_F(PdfDevice, WrittenPagesDrawLikeTheirSource)
{
    PdfBuilder file;
    // This page does not begin at the origin, but the written one does: its box becomes [0 0 100
    // 100]. The content has to move along by 10 and 20, or the pixels compared below would not
    // match.
    file.media_box = "[10 20 110 120]";
    const int image = file.add_stream("/Type/XObject/Subtype/Image/Width 2/Height 2/ColorSpace/DeviceRGB"
                                      "/BitsPerComponent 8/Filter/AHx",
                                      "ff0000 00ff00 0000ff ffff00>");
    // The page has a plain fill, a dashed stroke, a fill under a clip, a transparent even-odd
    // fill, an image, and text both filled and outlined, so that one comparison of pixels covers
    // them together.
    file.add_page("0 0 1 rg 10 20 40 30 re f  1 0 0 RG 4 w [6 3]0 d 20 40 m 100 110 l S"
                  "  q 60 30 30 30 re W n 0 1 0 rg 50 20 60 60 re f Q"
                  "  q 0.4 0 0 0.4 70 80 cm /A gs 0 0 1 1 re 0 0 100 100 re f* Q"
                  "  q 30 0 0 30 20 80 cm /I Do Q"
                  "  BT /F 12 Tf 15 100 Td (Hi there) Tj 1 Tr 0 -10 Td (Out) Tj ET",
                  "/Resources<</XObject<</I " + ref(image) + ">>/ExtGState<</A<</ca 0.5>>>>" +
                      "/Font<</F<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>");
    const auto source = open(file);
    const auto written = drawn_into_new_file(source.get());
    pdf_obj *page_obj = pdf_lookup_page_obj(ctx, written.get(), 0);
    EXPECT_EQ(print(pdf_dict_get(ctx, page_obj, PDF_NAME(MediaBox))), "[0 0 100 100]");
    EXPECT_EQ(print(pdf_dict_getp(ctx, page_obj, "Contents/Filter")), "/FlateDecode");
    const std::string expected = pixels_of(source.get()), actual = pixels_of(written.get());
    // The loop below reads both strings with one index, so unequal sizes must end the test here.
    ASSERT_EQ(actual.size(), expected.size());
    // Edges may be smoothed differently where transforms are combined in another order.
    const auto differs = [](uint8_t a, uint8_t b) { return std::abs(a - b) > 8; };
    // differs takes its samples as uint8_t, which matters where char is signed: the neighbours
    // 0x7f and 0x80 would then count as 255 apart instead of 1.
    size_t different = 0;
    for (size_t i = 0; i < actual.size(); ++i)
        different += differs(actual[i], expected[i]);
    // A page of 100 by 100 pixels with three samples each has 30000 samples, so fewer than 300 of
    // them may differ by more than 8.
    EXPECT_LT(different, actual.size() / 100);
}

TEST_F(PdfDevice, AnImageDrawnAgainIsNeitherDecodedNorWrittenAgain)
{
    const auto image = counting_image();
    const float black = 0;
    std::string content;
    // Each round draws the image as a picture and as a stencil, which are two objects.
    const auto decodes_for = [&](int rounds) {
        static_cast<CountingImage &>(*image).decodes = 0;
        // A new document and device are made for each count, so the writing of the image starts
        // anew and the counts for 1 and for 2000 rounds can be compared.
        content = content_of([&](kx_device *dev) {
            for (int round = 0; round < rounds; ++round) {
                kx_fill_image(ctx, dev, image.get(), kx_scale(10, 10), 1, kx_default_color_params(ctx));
                kx_fill_image_mask(ctx, dev, image.get(), kx_scale(10, 10), kx_device_gray(ctx), &black, 1,
                                   kx_default_color_params(ctx));
            }
        });
        return static_cast<CountingImage &>(*image).decodes;
    };

    const int once = decodes_for(1);
    // Without this check, an image that was not decoded at all would pass the comparison that
    // follows.
    EXPECT_GT(once, 0);
    EXPECT_EQ(decodes_for(2000), once);
    std::set<std::string> names;
    size_t draws = 0;
    // A name runs from /Img to the next space. 2000 rounds with two draws each give 4000 uses,
    // which must come down to two names.
    for (size_t at = content.find("/Img"); at != std::string::npos; at = content.find("/Img", at + 1), ++draws)
        names.insert(content.substr(at, content.find(' ', at) - at));
    EXPECT_EQ(draws, 4000u);
    ASSERT_EQ(names.size(), 2u) << content.substr(0, 200);
    pdf_obj *images = pdf_dict_get(ctx, resources.get(), PDF_NAME(XObject));
    ASSERT_EQ(pdf_dict_len(ctx, images), 2);
    // One of the two objects is marked as a stencil and the other is not. Comparing them with each
    // other keeps the test free of their order in the dictionary.
    EXPECT_NE(pdf_dict_get_bool(ctx, pdf_dict_get_val(ctx, images, 0), PDF_NAME(ImageMask)),
              pdf_dict_get_bool(ctx, pdf_dict_get_val(ctx, images, 1), PDF_NAME(ImageMask)));
}

TEST_F(PdfDevice, TextInAType3OrSubstitutedFontLeavesTheRestOfThePageWhole)
{
    PdfBuilder file;
    const std::string square = ref(file.add_stream("", "10 0 d0 0 0 10 10 re f"));
    // T3 paints its glyph by a content stream. Sub names a font whose file is not embedded and
    // maps code 1 to Aogonek with a width of 900. H is a standard font whose text must come
    // through after both.
    const std::string fonts =
        "/Font<</T3<</Subtype/Type3/FontMatrix[0.1 0 0 0.1 0 0]/FontBBox[0 0 10 10]/FirstChar 97/LastChar 97"
        "/Widths[10]/Encoding<</Differences[97/a]>>/CharProcs<</a " +
        square +
        ">>>>"
        "/Sub<</Subtype/TrueType/BaseFont/Verdana/FontDescriptor<</Flags 32>>"
        "/Encoding<</BaseEncoding/WinAnsiEncoding/Differences[1/Aogonek]>>/FirstChar 1/LastChar 1/Widths[900]>>"
        "/H<</Subtype/Type1/BaseFont/Helvetica>>>>";
    file.add_page("BT /T3 12 Tf 10 80 Td (a) Tj ET  BT /Sub 12 Tf 10 50 Td (Hi \\001) Tj ET"
                  "  BT /H 12 Tf 10 20 Td (End) Tj ET",
                  "/Resources<<" + fonts + ">>");
    const auto source = open(file);

    kx::Ref<pdf_document> written;
    // messages_of returns the messages, so the new document is handed out through the captured
    // variable.
    EXPECT_THAT(messages_of([&] { written = drawn_into_new_file(source.get()); }),
                HasSubstr("does not support type 3 fonts: leaving out the text of"));
    // Code 1 reads as U+0104, the character that the glyph name Aogonek stands for, and the text
    // after it is still there.
    EXPECT_THAT(text_of_page(written.get()), AllOf(HasSubstr("Hi \u0104\n"), HasSubstr("End")));

    // The stand-in is named, with the widths that the text was set in; nothing of its file goes with it.
    pdf_obj *substitute = pdf_dict_getp(ctx, pdf_lookup_page_obj(ctx, written.get(), 0), "Resources/Font/F0");
    // The page refers to the font by an indirect reference, so it is resolved first; otherwise the
    // text would be the reference and not the dictionary.
    const std::string dict = print(pdf_resolve_indirect(ctx, substitute));
    EXPECT_THAT(dict, HasSubstr("/BaseFont/Helvetica"));
    EXPECT_THAT(dict, HasSubstr("/Differences[1/Aogonek]"));
    EXPECT_THAT(dict, Not(HasSubstr("FontDescriptor")));
    const auto reloaded = own(pdf_load_font(ctx, written.get(), nullptr, substitute, 0));
    EXPECT_EQ(pdf_lookup_hmtx(ctx, reloaded.get(), 1).w, 900);
}

TEST_F(PdfDevice, TextInAType3FontIsLeftOutAndCountedAndTheTextAfterItIsWritten)
{
    PdfBuilder file;
    const std::string square = ref(file.add_stream("", "10 0 0 0 10 10 d1 0 0 10 10 re f"));
    const std::string type3 = "<</Subtype/Type3/FontMatrix[0.1 0 0 0.1 0 0]/FontBBox[0 0 10 10]/FirstChar 97"
                              "/LastChar 97/Widths[10]/Encoding<</Differences[97/a]>>/CharProcs<</a " +
                              square + ">>>>";
    // Two fonts with the same definition but different names make two spans in one text, which
    // tells a count by call from a count by span.
    const std::string fonts = "/Font<</T3 " + type3 + "/U3 " + type3 + "/H<</Subtype/Type1/BaseFont/Helvetica>>>>";
    // The first text object reaches the device in one call, with the spans of both Type 3 fonts and one that can be
    // written; filled and stroked, the second reaches it twice.
    file.add_page("BT /T3 12 Tf 10 80 Td (a) Tj /U3 12 Tf (a) Tj /H 12 Tf (Mid) Tj ET"
                  "  q BT 2 Tr /T3 12 Tf 10 60 Td (aa) Tj ET Q  BT /H 12 Tf 10 20 Td (End) Tj ET",
                  "/Resources<<" + fonts + ">>");
    const auto source = open(file);

    const PageRun runs[] = {
        [&](kx_page *page, kx_device *dev) {
            kx_progress progress{};
            kx_run_page(ctx, page, dev, kx_identity, &progress);
            // One error comes from the first text object, although two of its spans are left out,
            // and two come from the second, which is filled and then stroked. Counting by span or
            // by glyph would give another number.
            EXPECT_EQ(progress.errors, 3);
        },
        [&](kx_page *page, kx_device *dev) {
            const auto list = own(kx_new_display_list_from_page(ctx, page));
            kx_progress progress{};
            kx_run_display_list(ctx, list.get(), dev, kx_identity, kx_infinite_rect, &progress);
            // Playing a display list must report the same number as running the page directly.
            EXPECT_EQ(progress.errors, 3);
        },
    };
    for (const PageRun &run : runs) {
        kx::Ref<pdf_document> written;
        EXPECT_THAT(messages_of([&] { written = drawn_into_new_file(source.get(), run); }),
                    HasSubstr("does not support type 3 fonts: leaving out the text of"));
        // Neither Mid nor End contains an a, so an a in the text could come only from the Type 3
        // fonts.
        EXPECT_THAT(text_of_page(written.get()), AllOf(HasSubstr("Mid"), HasSubstr("End"), Not(HasSubstr("a"))));
    }
    // Each progress is a local variable of its run, so a pointer to it that stayed in the context
    // would dangle as soon as the run had returned.
    EXPECT_EQ(ctx->run_progress, nullptr);
}

TEST_F(PdfDevice, WrittenTextSaysWhatTheSourceSaid)
{
    PdfBuilder file;
    const std::string program = ref(file.add_stream("", read_file(KELVO_TRUETYPE_FONT)));
    // The glyph of A, which the face maps from U+0041, stands for a Cyrillic letter here, and that of B for two
    // letters.
    const std::string to_unicode =
        ref(file.add_stream("", "begincmap 1 begincodespacerange <00> <ff> endcodespacerange"
                                " 2 beginbfchar <41> <0410> <42> <00660069> endbfchar endcmap"));
    const std::string resources =
        "/Resources<</Font<</F<</Subtype/TrueType/BaseFont/Serif/FirstChar 65/LastChar 66/Widths[722 667]"
        "/FontDescriptor<</Flags 32/FontFile2 " +
        program + ">>/ToUnicode " + to_unicode + ">>>>>>";
    // The pages share the font, and each shows a glyph that the other does not.
    file.add_page("BT /F 12 Tf 10 50 Td (AA) Tj ET", resources);
    file.add_page("BT /F 12 Tf 10 50 Td (B) Tj ET", resources);
    // Both pages go through one writer. The map from glyphs to characters in the new file has to
    // serve both, and one that was fixed after the first page would lack the glyph of B.
    const auto written = drawn_into_new_file(open(file).get());
    // The text must be the two Cyrillic letters that the source's map gives and not the Latin A
    // that the font file would suggest.
    EXPECT_THAT(text_of_page(written.get(), 0), HasSubstr("\u0410\u0410"));
    // One glyph carries two characters, 0066 and 0069, and both must survive.
    EXPECT_THAT(text_of_page(written.get(), 1), HasSubstr("fi"));
}

// The device cannot clip by text, and places the glyphs of a clip invisibly instead, for their characters; text that
// was painted and added to the clip, whole or in pieces of other colours, is there already, and is not written again.
TEST_F(PdfDevice, TextPaintedAndClippedIsWrittenOnce)
{
    // Mode 4 paints the text and adds it to the clip, while mode 7 adds it to the clip alone.
    const struct {
        const char *content;
        const char *text;
    } cases[] = {
        {"4 Tr 10 50 Td (Hello) Tj", "Hello\n\n"},
        {"4 Tr 10 50 Td (Hello) Tj 1 0 0 rg ( World) Tj", "Hello World\n\n"},
        {"7 Tr 10 50 Td (Hello) Tj 4 Tr ( World) Tj", " World\nHello\n\n"},
        {"7 Tr 10 50 Td (Hello) Tj", "Hello\n\n"},
    };
    for (const auto &[content, text] : cases) {
        PdfBuilder file;
        file.add_page(std::string{"BT /F 12 Tf "} + content + " ET",
                      "/Resources<</Font<</F<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>>>>>");
        // The whole text is compared, so a second copy of Hello would show. In the third case
        // Hello is not painted: its invisible glyphs are placed when the clip takes effect at the
        // end of the text object, which is why it is read after World.
        EXPECT_EQ(text_of_page(drawn_into_new_file(open(file).get()).get()), text) << content;
    }
}

TEST_F(PdfDevice, TextIsWrittenInsideTextObjectsOnly)
{
    const auto font = own(kx_new_base14_font(ctx, "Helvetica"));
    const auto text = own(kx_new_text(ctx));
    const auto vertical = own(kx_new_text(ctx));
    const kx_matrix size = kx_scale(10, 10);
    for (const int gid : {1, 2}) {
        // The glyphs stand at x 15 and 20, at height 20 in the horizontal text and 30 in the
        // vertical one. The positions of the vertical text come back in the Tm lines below.
        const float x = 10 + 5.0f * gid;
        const auto trm = [&](float y) { return kx_concat(size, kx_translate(x, y)); };
        kx_show_glyph(ctx, text.get(), font.get(), trm(20), gid, 'a', 0, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
        kx_show_glyph(ctx, vertical.get(), font.get(), trm(30), gid, 'a', 1, 0, KX_BIDI_UNSET, KX_LANG_UNSET);
    }
    const float black = 0;
    const std::string content = content_of([&](kx_device *dev) {
        kx_fill_text(ctx, dev, text.get(), kx_identity, kx_device_gray(ctx), &black, 1, kx_default_color_params(ctx));
        kx_stroke_text(ctx, dev, text.get(), &kx_default_stroke_state, kx_translate(1, 0), kx_device_gray(ctx), &black,
                       1, kx_default_color_params(ctx));
        kx_clip_text(ctx, dev, vertical.get(), kx_translate(1, 0), kx_infinite_rect);
        kx_pop_clip(ctx, dev);
        kx_ignore_text(ctx, dev, text.get(), kx_translate(1, 0));
    });
    // For a part that is missing, find returns npos, the largest value, so a comparison by
    // less-than fails when its left side is not in the content.
    const auto at = [&](std::string_view part) { return content.find(part); };
    // The stroked text needs a new matrix and a line width. Both must be written after the ET of
    // the filled text and before the mode 1 in which the outlines are drawn.
    EXPECT_LT(at("ET\n1 0 0 1 1 0 cm"), at("1 Tr")) << content;
    EXPECT_LT(at("1 w\n"), at("1 Tr")) << content;
    // The text of the clip is shown in mode 3, invisible, on a level of its own. No cm stands
    // between ET and q, because the stroke before it used the same matrix.
    EXPECT_NE(at("ET\nq\n3 Tr\n"), std::string::npos) << content;
    // The vertical glyphs are placed one by one, each with its own Tm, and popping the clip closes
    // the level with Q.
    EXPECT_NE(at("10 0 0 10 15 30 Tm\n<0001>Tj\n10 0 0 10 20 30 Tm\n<0002>Tj\nET\nQ\n"), std::string::npos) << content;
    // The two extra characters skip the digit and the space, so both sides name the same place.
    // The last mode set in the content is thus the invisible one, which suits the ignored text.
    EXPECT_EQ(content.rfind("Tr"), content.rfind("3 Tr") + 2) << content;
    EXPECT_EQ(content.substr(content.size() - 3), "ET\n");
    // Goes from one BT to the next and searches up to the following ET. PDF does not allow cm
    // inside a text object.
    for (size_t begin = at("BT"); begin != std::string::npos; begin = content.find("BT", begin + 1))
        EXPECT_EQ(content.substr(begin, content.find("ET", begin) - begin).find(" cm"), std::string::npos);
}

TEST_F(PdfDevice, LeavesNothingBehindWhenDroppedEarlyOrOutOfMemory)
{
    const float white = 1;
    // Made before the failures begin, so they strike the document and the device and not the
    // setting up of the image.
    const auto image = counting_image();
    const auto draw = [&](kx_device *dev) {
        // The second round draws an image that the device has already written, so failures are
        // also tried where it is used again.
        for (int twice = 0; twice < 2; ++twice)
            kx_fill_image(ctx, dev, image.get(), kx_identity, 1, kx_default_color_params(ctx));
        kx_stroke_path(ctx, dev, square().get(), &kx_default_stroke_state, kx_identity, kx_device_gray(ctx), &white, 1,
                       kx_default_color_params(ctx));
        // Neither the group nor the mask is ended, so the device is closed and dropped with both
        // still open, and what they hold has to be released all the same.
        kx_begin_group(ctx, dev, {0, 0, 50, 50}, kx_device_rgb(ctx), 1, 0, KX_BLEND_NORMAL, 0.5f);
        kx_begin_mask(ctx, dev, {0, 0, 20, 20}, 1, kx_device_gray(ctx), &white, kx_default_color_params(ctx));
        fill(dev, 1, 0.5f);
    };
    // The fixture fails the test if anything is left allocated.
    fail_each_allocation([&] { content_of(draw); });
}

TEST_F(PdfDevice, AWriterWithoutPagesWritesAnEmptyDocument)
{
    const TempFolder folder;
    const auto writer = own(kx_new_pdf_writer(ctx, (folder / "empty.pdf").c_str(), ""));
    // No page was begun, so closing alone has to leave a complete file that opens with 0 pages.
    kx_close_document_writer(ctx, writer.get());
    const std::string file = read_file(folder / "empty.pdf");
    EXPECT_EQ(pdf_count_pages(ctx, open(file).get()), 0);
    EXPECT_EQ(file.substr(0, 5), "%PDF-");
    // The check runs the qpdf program inside the folder, so that program has to be installed where
    // the tests run.
    EXPECT_EQ(folder.run("qpdf --check empty.pdf").status, 0);
}

TEST_F(PdfDevice, SaysOnceInEachDocumentWhatItLeavesOut)
{
    PdfBuilder file;
    const std::string glyph = ref(file.add_stream("", "10 0 d0 0 0 10 10 re f"));
    const std::string resources =
        "/Resources<</Shading<</S<</ShadingType 2/ColorSpace/DeviceGray/Coords[0 0 100 0]"
        "/Function<</FunctionType 2/Domain[0 1]/N 1/C0[0]/C1[1]>>>>>>"
        "/Font<</H<</Subtype/Type1/BaseFont/Helvetica>>"
        "/T3<</Subtype/Type3/FontMatrix[0.1 0 0 0.1 0 0]/FontBBox[0 0 10 10]/FirstChar 97/LastChar 97/Widths[10]"
        "/Encoding<</Differences[97/a]>>/CharProcs<</a " +
        glyph +
        ">>>>"
        "/J<</Subtype/Type0/BaseFont/Mincho/Encoding/Identity-H/DescendantFonts[<</Subtype/CIDFontType0"
        "/BaseFont/Mincho/CIDSystemInfo<</Registry(Adobe)/Ordering(Japan1)/Supplement 2>>"
        "/FontDescriptor<</FontName/Mincho/Flags 4/FontBBox[0 0 1000 1000]>>>>]>>>>>>";
    // Each page draws ten shadings, clips by text, and shows text in a Type 3 font and in a stand-in for a Japanese
    // font that has none of its glyphs.
    const std::string page = repeated("q 0.1 0 0 0.1 0 0 cm /S sh Q ", 10) +
                             "BT 7 Tr /H 12 Tf 10 80 Td (Clip) Tj ET BT /T3 12 Tf 10 60 Td (a) Tj ET"
                             " BT /J 12 Tf 10 40 Td <0A3B0A3C> Tj ET BT /H 12 Tf 10 20 Td (End) Tj ET";
    file.add_page(page, resources);
    file.add_page(page, resources);
    const auto source = open(file);

    const auto count = [](const std::string &text, std::string_view part) {
        // Counts each place where the part begins, moving on by one character after a match.
        size_t found = 0;
        for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    kx::Ref<pdf_document> written;
    // The two pages draw twenty shadings between them and go through one writer, so one message
    // for each kind of loss shows that neither a further use nor a further page repeats it.
    const std::string messages = messages_of([&] { written = drawn_into_new_file(source.get()); });
    for (const char *loss : {"does not support shadings", "does not support clipping by text",
                             "does not support type 3 fonts", "glyphs that the standard font lacks"})
        EXPECT_EQ(count(messages, loss), 1u) << loss << " in " << messages;
    // What it can write is written as before.
    EXPECT_THAT(text_of_page(written.get(), 1), HasSubstr("End"));

    // The clips that the device changes or leaves out, each told of once in a document, however many devices write
    // into it; another document is told of them again.
    const auto mask = counting_image();
    const auto clip_twice_into_one_document = [&] {
        const auto target = own(pdf_create_document(ctx));
        for (int twice = 0; twice < 2; ++twice) {
            // Two devices with resources of their own write into the same document. If a device
            // kept its own record of what it had told, each message would come twice.
            const auto dict = own(pdf_new_dict(ctx, target.get(), 0));
            const auto dev =
                own(pdf_new_pdf_device(ctx, target.get(), kx_identity, {0, 0, 100, 100}, dict.get(), nullptr));
            kx_clip_stroke_path(ctx, dev.get(), square().get(), &kx_default_stroke_state, kx_identity,
                                kx_infinite_rect);
            kx_pop_clip(ctx, dev.get());
            kx_clip_image_mask(ctx, dev.get(), mask.get(), kx_identity, kx_infinite_rect);
            kx_pop_clip(ctx, dev.get());
            kx_close_device(ctx, dev.get());
        }
    };
    for (int document = 0; document < 2; ++document) {
        // Each call makes a new document, so both messages must appear again in the second round.
        // A record kept for the whole process would give a count of 0 there.
        const std::string clips = messages_of(clip_twice_into_one_document);
        EXPECT_EQ(count(clips, "does not support clipping by strokes"), 1u) << clips;
        EXPECT_EQ(count(clips, "does not support clipping by image masks"), 1u) << clips;
    }
}

/*
 * Checks what the resource store gives back for colour spaces, patterns and images, and what it
 * still holds once documents are closed. The first two tests open one built file twice, so that
 * keys and object numbers agree and only the documents differ, and then compare pointers or ids.
 * The image test goes by content digests. The last test reads the store's debug listing through
 * list_store and holds its sizes against the allocator's count of live bytes.
 */
#include "graphics/refs.h"
#include "helpers/pdf_builder.h"

#include <sstream>

namespace kx::test {
namespace {

using PdfStoreTest = PdfTest;

TEST_F(PdfStoreTest, EqualKeysMatchOnlyWithinTheirDocument)
{
    PdfBuilder file;
    const std::string palette = ref(file.add_stream("", "a"));
    const std::string direct = "[/Indexed/G 0 " + palette + "]";
    const std::string indirect = ref(file.add(direct));
    const auto one = open(file);
    const auto other = open(file);
    // Parses the key anew on every call, so a hit has to come from comparing what the keys say and
    // not from meeting the same key object again.
    const auto load = [&](const std::string &text, const Ref<pdf_document> &doc) {
        return own(pdf_load_colorspace(ctx, parse(text, doc.get()).get()));
    };

    for (const std::string &key : {direct, indirect}) {
        // Both results are held to the end of the pass. Were they freed, a newly loaded colour
        // space could get the old address and pass for the cached one.
        const auto first = load(key, one);
        const auto second = load(key, other);
        EXPECT_EQ(load(key, one).get(), first.get());
        EXPECT_NE(second.get(), first.get());
        EXPECT_NE(load("[/Indexed/G 1 " + palette + "]", one).get(), first.get());

        // Emptying the store for one document must leave the other's items in place, which the hit
        // on second shows.
        pdf_empty_store(ctx, one.get());
        EXPECT_NE(load(key, one).get(), first.get());
        EXPECT_EQ(load(key, other).get(), second.get());

        pdf_remove_item(ctx, kx_drop_colorspace_imp, parse(key, other.get()).get());
        EXPECT_NE(load(key, other).get(), second.get());
    }
}

TEST_F(PdfStoreTest, PatternsOfTwoDocumentsHaveDifferentIds)
{
    PdfBuilder file;
    const std::string key = ref(file.add_stream("/PatternType 1/PaintType 2/XStep 3/BBox[5 6 1 2]", ""));
    const auto one = open(file);
    const auto other = open(file);
    const auto load = [&](const Ref<pdf_document> &doc) {
        return own(pdf_load_pattern(ctx, doc.get(), parse(key, doc.get()).get()));
    };

    const auto pattern = load(one);
    EXPECT_TRUE(pattern->ismask);
    // The box is given as 5 6 1 2, with its corners swapped, and comes out in order, so x0 is 1.
    // Without a Matrix entry the identity stands, so a is 1.
    EXPECT_THAT((std::array{pattern->xstep, pattern->bbox.x0, pattern->matrix.a}), ElementsAre(3, 1, 1));
    EXPECT_NE(pattern->id, 0);
    EXPECT_EQ(load(one).get(), pattern.get());
    // Both documents keep the pattern under the same object number, so an id made from that number
    // alone would fail here.
    EXPECT_NE(load(other)->id, pattern->id);
}

TEST_F(PdfStoreTest, ImagesAreToldApartByPixelsShapeAndMask)
{
    PdfBuilder file;
    // The images share the same six bytes: 3 by 2 gray, 2 by 3 gray and 1 by 2 RGB need six each.
    // Only their dictionaries can tell them apart.
    const auto add_image = [&](const std::string &entries) {
        return file.add_stream("/Subtype/Image/BitsPerComponent 8" + entries, "abcdef");
    };
    const int wide = add_image("/Width 3/Height 2/ColorSpace/G");
    const int copy = add_image("/Width 3/Height 2/ColorSpace/G");
    const int tall = add_image("/Width 2/Height 3/ColorSpace/G");
    const int coloured = add_image("/Width 1/Height 2/ColorSpace/RGB");
    const int masked = add_image("/Width 3/Height 2/ColorSpace/G/SMask " + ref(tall));
    const auto doc = open(file);

    unsigned char digest[16];
    const auto find = [&](int num) {
        const auto image = own(pdf_load_image(ctx, doc.get(), parse(ref(num), doc.get()).get()));
        return pdf_to_num(ctx, own(pdf_find_image_resource(ctx, doc.get(), image.get(), digest)).get());
    };
    // A braced list is evaluated from left to right, so digest is left with the value for masked,
    // which the insertion below relies on.
    EXPECT_THAT((std::array{find(copy), find(tall), find(coloured), find(masked)}),
                ElementsAre(wide, tall, coloured, masked));

    const auto insert_again = [&] {
        EXPECT_EQ(pdf_to_num(ctx, own(pdf_insert_image_resource(ctx, doc.get(), digest, PDF_OBJ_TRUE)).get()), masked);
    };
    EXPECT_THAT(messages_of(insert_again), HasSubstr("warning: image resource already present"));
}

/// The store's listing of its items, and the sizes that it charges for them.
struct StoreListing {
    std::string text;
    size_t charged = 0;
    int tiles = 0;  ///< Drawn cells of patterns.
    int pixels = 0; ///< Decoded images.
};

StoreListing list_store(kx_context *ctx)
{
    testing::internal::CaptureStdout();
    kx_debug_store(ctx);
    StoreListing listing{testing::internal::GetCapturedStdout()};
    std::istringstream lines{listing.text};
    // Reading stops at the heading of the hash listing, so nothing printed below it enters the
    // sums.
    for (std::string line; std::getline(lines, line) && !line.starts_with("-- resource store hash");) {
        if (const size_t at = line.find("[size="); at != line.npos)
            listing.charged += std::stoul(line.substr(at + 6));
        listing.tiles += line.find("(tile id=") != line.npos;
        listing.pixels += line.find("(image ") != line.npos;
    }
    return listing;
}

TEST_F(PdfStoreTest, DroppedDocumentsLeaveNoCellsOrPixelsAndTheStoreChargesWhatItsItemsTake)
{
    PdfBuilder file;
    file.media_box = "[0 0 40 40]";
    const std::string pattern =
        ref(file.add_stream("/PatternType 1/PaintType 1/TilingType 1/BBox[0 0 4 4]/XStep 4/YStep 4/Resources<<>>",
                            "1 0 0 rg 0 0 2 2 re f"));
    const std::string image = ref(file.add_stream(
        "/Subtype/Image/Width 2/Height 2/BitsPerComponent 8/ColorSpace/DeviceGray", "\x10\x80\x80\xF0"));
    file.add_page("/Pattern cs /P scn 0 0 40 40 re f q 20 0 0 20 0 0 cm /I Do Q",
                  "/Resources<</Pattern<</P " + pattern + ">>/XObject<</I " + image + ">>>>");
    const std::string bytes = file.build();
    const auto draw = [&](pdf_document *doc) {
        kx_drop_pixmap(ctx, kx_new_pixmap_from_page_number(ctx, doc, 0, kx_identity, kx_device_rgb(ctx), 0));
    };

    // The document closes at the end of each pass, so anything it left in the store would pile up
    // over the fifty openings.
    for (int opening = 0; opening < 50; ++opening) {
        const auto doc = open(bytes);
        draw(doc.get());
        // Shows that a cell and pixels do get stored; without this the zero counts after the loop
        // would prove nothing.
        if (opening == 0) {
            const StoreListing open_listing = list_store(ctx);
            EXPECT_GT(open_listing.tiles, 0) << "the cell is cached while the document is open";
            EXPECT_GT(open_listing.pixels, 0);
        }
    }
    const StoreListing after = list_store(ctx);
    EXPECT_EQ(after.tiles, 0) << after.text;
    EXPECT_EQ(after.pixels, 0) << after.text;

    // What emptying the store gives back is what its items took.
    const auto doc = open(bytes);
    draw(doc.get());
    const StoreListing full = list_store(ctx);
    // The document stays open while the bytes are counted, so its own memory is not taken for the
    // store's.
    const size_t before = allocator.live_bytes();
    kx_empty_store(ctx);
    const size_t held = before - allocator.live_bytes();
    EXPECT_GT(full.tiles, 0);
    // The margin is a tenth of what was freed: for 1000 bytes given back, charges from 900 to 1100
    // pass.
    EXPECT_NEAR(static_cast<double>(full.charged), static_cast<double>(held), 0.1 * static_cast<double>(held))
        << full.text;
}

} // namespace
} // namespace kx::test

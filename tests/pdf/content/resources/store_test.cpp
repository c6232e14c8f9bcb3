#include "graphics/refs.h"
#include "helpers/pdf_builder.h"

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
    const auto load = [&](const std::string &text, const Ref<pdf_document> &doc) {
        return own(pdf_load_colorspace(ctx, parse(text, doc.get()).get()));
    };

    for (const std::string &key : {direct, indirect}) {
        const auto first = load(key, one);
        const auto second = load(key, other);
        EXPECT_EQ(load(key, one).get(), first.get());
        EXPECT_NE(second.get(), first.get());
        EXPECT_NE(load("[/Indexed/G 1 " + palette + "]", one).get(), first.get());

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
    EXPECT_THAT((std::array{pattern->xstep, pattern->bbox.x0, pattern->matrix.a}), ElementsAre(3, 1, 1));
    EXPECT_NE(pattern->id, 0);
    EXPECT_EQ(load(one).get(), pattern.get());
    EXPECT_NE(load(other)->id, pattern->id);
}

TEST_F(PdfStoreTest, ImagesAreToldApartByPixelsShapeAndMask)
{
    PdfBuilder file;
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
    EXPECT_THAT((std::array{find(copy), find(tall), find(coloured), find(masked)}),
                ElementsAre(wide, tall, coloured, masked));

    const auto insert_again = [&] {
        EXPECT_EQ(pdf_to_num(ctx, own(pdf_insert_image_resource(ctx, doc.get(), digest, PDF_OBJ_TRUE)).get()), masked);
    };
    EXPECT_THAT(messages_of(insert_again), HasSubstr("warning: image resource already present"));
}

} // namespace
} // namespace kx::test

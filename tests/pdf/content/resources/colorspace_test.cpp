/*
 * Loads colour spaces written as PDF text and checks either which space comes back or which RGB
 * colour a value turns into. load opens the file on first use, so the tests add their streams and
 * catalog entries before calling it. Spaces that cannot be built fall back to a device space in
 * some cases and throw in others, and tests cover both, along with cycles and long chains.
 */
#include "graphics/refs.h"
#include "helpers/pdf_builder.h"

namespace kx::test {
namespace {

using testing::FloatNear, testing::Pointwise;

class PdfColorspaceTest : public PdfTest {
protected:
    // The document is opened once and then shared by later calls, until a test resets doc to have
    // the file opened again.
    Ref<kx_colorspace> load(const std::string &text)
    {
        if (!doc)
            doc = open(file);
        return own(pdf_load_colorspace(ctx, parse(text, doc.get()).get()));
    }

    // raw is a copy because clamping writes its result back into the same array. It must hold one
    // value per component of cs.
    std::array<float, 3> rgb_of(const Ref<kx_colorspace> &cs, std::vector<float> raw)
    {
        std::array<float, 3> rgb{};
        kx_clamp_color(ctx, cs.get(), raw.data(), raw.data());
        kx_convert_color(ctx, nullptr, nullptr, kx_device_rgb(ctx), rgb.data(), cs.get(), raw.data());
        return rgb;
    }

    std::string rgb_profile()
    {
        const kx_buffer *profile = kx_icc_data_from_icc_colorspace(ctx, kx_device_rgb(ctx));
        // The length is given explicitly, since a profile is binary and may contain zero bytes.
        return {reinterpret_cast<const char *>(profile->data), profile->len};
    }

    PdfBuilder file;
    Ref<pdf_document> doc;
};

auto is_about(float r, float g, float b)
{
    // Pointwise keeps its own copy of the array, so the matcher can outlive this call.
    return Pointwise(FloatNear(.02f), std::array{r, g, b});
}

TEST_F(PdfColorspaceTest, WhatNeedsNoOwnSpaceOrCannotHaveOneIsADeviceSpace)
{
    const std::string broken = ref(file.add_stream("/N 4", "not a profile"));
    const std::string with_alternate = ref(file.add_stream("/N 3/Alternate[/Lab<<>>]", ""));
    // next_number is read before the stream is added, so the Alternate points at the stream
    // itself. The loader has to give up on it and go by N, which is 1 and means gray.
    const std::string own_alternate = ref(file.add_stream("/N 1/Alternate " + ref(file.next_number()), ""));
    // Pointers are compared, so a row passes only if the shared device space itself is returned. A
    // white point whose Y is 1.1 instead of 1, or a gamma of 0, makes a calibrated space fall
    // back; a broken profile falls back by its N.
    const std::pair<std::string, kx_colorspace *> cases[] = {
        {"/Pattern", kx_device_gray(ctx)},
        {"/RGB", kx_device_rgb(ctx)},
        {"[/Pattern/DeviceCMYK]", kx_device_cmyk(ctx)},
        {"[/CalCMYK<<>>]", kx_device_cmyk(ctx)},
        {"[/CalRGB<</WhitePoint[.95 1.1 1.09]>>]", kx_device_rgb(ctx)},
        {"[/CalGray<</WhitePoint[.95 1 1.09]/Gamma 0>>]", kx_device_gray(ctx)},
        {"[/ICCBased " + broken + "]", kx_device_cmyk(ctx)},
        {"[/ICCBased " + with_alternate + "]", kx_device_lab(ctx)},
        {own_alternate, kx_device_gray(ctx)},
    };
    // The warnings are collected only to be dropped; the rows look just at the returned space.
    messages_of([&] {
        for (const auto &[text, expected] : cases)
            EXPECT_EQ(load(text).get(), expected) << text;
    });
}

TEST_F(PdfColorspaceTest, ProfilesAndCalibrationsAreUsed)
{
    // The profile and the output intent have to be in place before the first load opens the file.
    const int profile = file.add_stream("/N 3", rgb_profile());
    file.catalog_entries = "/OutputIntents[<</DestOutputProfile " + ref(profile) + ">>]";

    const auto icc = load("[/ICCBased " + ref(profile) + "]");
    // The name shows that the embedded profile is in use and not the device space it was taken
    // from.
    EXPECT_STREQ(icc->name, "ICCBased-RGB");
    EXPECT_THAT(rgb_of(icc, {.2f, .4f, .6f}), is_about(.2f, .4f, .6f));
    EXPECT_STREQ(pdf_document_output_intent(ctx, doc.get())->name, "ICCBased-RGB");

    // A linear gray of 0.214 is 0.5 in sRGB.
    EXPECT_THAT(rgb_of(load("[/CalGray<</WhitePoint[.9642 1 .8249]>>]"), {.214f}), is_about(.5f, .5f, .5f));
    // With the gamma, 0.5 becomes 0.5^2.2, about 0.218 in linear light, which is again close to
    // 0.5 in sRGB.
    EXPECT_THAT(rgb_of(load("[/CalGray<</WhitePoint[.9642 1 .8249]/Gamma 2.2>>]"), {.5f}), is_about(.5f, .5f, .5f));
}

TEST_F(PdfColorspaceTest, BrokenOutputIntentWarns)
{
    file.catalog_entries = "/OutputIntents[<</DestOutputProfile " + ref(file.add_stream("/N 3", "x")) + ">>]";
    doc = open(file);
    // A bad output intent is not an error for the caller: the result is null and a warning is
    // given.
    EXPECT_THAT(messages_of([&] { EXPECT_FALSE(pdf_document_output_intent(ctx, doc.get())); }),
                HasSubstr("Attempt to read Output Intent failed"));
}

TEST_F(PdfColorspaceTest, TintsAndPalettesGiveTheColoursOfTheirBase)
{
    // The program swaps its inputs and adds a zero: .2 .8 becomes .8 .2 0.
    const std::string mix = ref(file.add_stream("/FunctionType 4/Domain[0 1 0 1]/Range[0 1 0 1 0 1]", "{exch 0}"));
    // Entry 0 takes three of the four bytes. Entry 1 has one left and zeros for the rest, which
    // makes it red.
    const std::string short_palette = ref(file.add_stream("", "\xFF\xFF\xFF\xFF"));
    const std::string spot = "[/Separation/Spot/DeviceRGB<</FunctionType 2/Domain[0 1]/N 1/C0[1 1 1]/C1[1 0 0]>>]";
    // Runs with and without colour management. The cast gives both list elements the same type,
    // without which the list could not be deduced.
    for (const kx_cmm_engine *engine : {kx_get_cmm_engine(ctx), static_cast<const kx_cmm_engine *>(nullptr)}) {
        doc.reset();
        kx_set_cmm_engine(ctx, engine);
        EXPECT_THAT(rgb_of(load(spot), {.5f}), is_about(1, .5f, .5f));
        EXPECT_THAT(rgb_of(load("[/Indexed" + spot + "1<00FF>]"), {1}), is_about(1, 0, 0));
        EXPECT_THAT(rgb_of(load("[/I/RGB 300 " + short_palette + "]"), {1}), is_about(1, 0, 0));

        const auto inks = load("[/DeviceN[/Cyan/Gold]/DeviceRGB " + mix + "]");
        EXPECT_THAT(rgb_of(inks, {.2f, .8f}), is_about(.8f, .2f, 0));
        EXPECT_STREQ(kx_colorspace_colorant(ctx, inks.get(), 1), "Gold");
        EXPECT_TRUE(pdf_is_tint_colorspace(ctx, inks.get()));
    }
}

TEST_F(PdfColorspaceTest, MalformedSpacesAreSyntaxErrors)
{
    // The base of this space is the space itself, by the number it is about to get.
    const std::string cycle = ref(file.add("[/Indexed " + ref(file.next_number()) + " 0<00>]"));
    const std::string two_components = ref(file.add_stream("/N 2", ""));
    // A lookup string must be long enough: two RGB entries need 6 bytes and the row has 3. A
    // lookup stream that is too short is filled up instead, as the palette test shows.
    const std::pair<std::string, std::string> cases[] = {
        {"/Lab", "unknown colorspace: Lab"},
        {"[/Nothing]", "unknown colorspace Nothing"},
        {"[1]", "could not parse color space (0 0 R)"},
        {"[/DeviceN[]/G null]", "insufficient components in colorspace"},
        {"[/Indexed/RGB 1<000000>]", "cannot parse colorspace lookup table"},
        {two_components, "ICCBased must have 1, 3 or 4 components"},
        {cycle, "recursion in colorspace definition"},
    };
    for (const auto &test : cases) {
        EXPECT_EQ(error_of([&] { load(test.first).reset(); }), test.second);
        EXPECT_EQ(kx_caught(ctx), KX_ERROR_SYNTAX);
    }
    // The mark that detects the cycle must be gone after the error, or the next load of this
    // object would look like recursion.
    EXPECT_FALSE(pdf_obj_marked(ctx, parse(cycle, doc.get()).get()));
}

TEST_F(PdfColorspaceTest, ChainsOfSpacesAreBoundedHoweverTheyAreLoaded)
{
    std::vector<std::string> chain{"/DeviceGray"};
    while (chain.size() < 5000)
        chain.push_back(ref(file.add("[/Indexed " + chain.back() + " 0<00>]")));

    // Element i has i Indexed levels above DeviceGray. The deepest is tried first; then 31 levels
    // load and 32 fail, although the base of that one has just been loaded, so earlier loads must
    // not shorten the count.
    EXPECT_EQ(error_of([&] { load(chain.back()).reset(); }), "recursive colorspace");
    EXPECT_TRUE(load(chain[31]));
    EXPECT_EQ(error_of([&] { load(chain[32]).reset(); }), "recursive colorspace");
}

} // namespace
} // namespace kx::test

/*
 * Checks the arithmetic and bookkeeping of colour spaces: conversion by formula, palettes,
 * clamping, colorant names, default spaces, the caching converter and the profile built from a
 * calibration. The tests share a fixture that supplies the context and the device spaces, and here
 * it is used without naming an engine. Expected values are mostly written out as numbers that can
 * be worked out by hand. Where an object is built in steps, as with the default spaces, the order
 * of the calls is part of what is tested.
 */
#include "graphics/color/icc/calibration.h"
#include "graphics/color_fixture.h"
#include "runtime/buffer.h"

#include <cmath>

namespace kx::test {
namespace {

using ColorspaceTest = ColorTest;

TEST_F(ColorspaceTest, ConvertsBetweenDeviceSpacesByFormula)
{
    // Gray weighs red, green and blue by 0.3, 0.59 and 0.11, so {1, 0.5, 0} gives 0.3 + 0.295 =
    // 0.595 in RGB and 0.11 + 0.295 = 0.405 in BGR. To CMYK, the smallest of the three complements
    // becomes black and is taken off the others.
    const struct {
        kx_colorspace *from;
        Color color;
        kx_colorspace *to;
        Color expected;
    } cases[] = {
        {gray(), {0.25f}, bgr(), {0.25f, 0.25f, 0.25f}},
        {gray(), {0.25f}, cmyk(), {0, 0, 0, 0.75f}},
        {rgb(), {1, 0.5f, 0}, gray(), {0.595f}},
        {bgr(), {1, 0.5f, 0}, gray(), {0.405f}},
        {rgb(), {1, 0.5f, 0}, bgr(), {0, 0.5f, 1}},
        {rgb(), {0.75f, 0.5f, 0}, cmyk(), {0, 0.25f, 0.75f, 0.25f}},
        {bgr(), {0.75f, 0.5f, 0}, cmyk(), {0.75f, 0.25f, 0, 0.25f}},
        {cmyk(), {1, 0, 0, 0.5f}, gray(), {0.2f}},
        {cmyk(), {1, 1, 1, 1}, gray(), {0}},
        {cmyk(), {0, 0, 0, 1}, rgb(), {0.1373f, 0.1216f, 0.1255f}},
        {cmyk(), {1, 0.5f, 0, 0}, bgr(), {0.7549f, 0.4353f, 0.0902f}},
        {lab(), {0, 0, 0}, rgb(), {0, 0, 0}},
        {lab(), {50, 0, 0}, rgb(), {0.42917f, 0.42917f, 0.42917f}},
    };
    for (const auto &c : cases)
        EXPECT_THAT(convert(c.from, c.color, c.to), is_near(c.expected)) << c.from->name << " to " << c.to->name;
}

TEST_F(ColorspaceTest, RefusesConversionsThatASpaceHasNoSlotFor)
{
    const auto palette = indexed_space(rgb(), {1, 2, 3});
    // A palette as destination raises an error, whereas Lab in the next line only leaves a
    // message.
    EXPECT_EQ(error_of([&] { convert(rgb(), {0, 0, 0}, palette.get()); }), "cannot convert into colorspace Indexed");
    EXPECT_THAT(messages_of([&] { convert(rgb(), {0, 0, 0}, lab()); }), HasSubstr("cannot convert into L*a*b"));
    EXPECT_EQ(kx_new_icc_colorspace(ctx, "DeviceRGB", 0, nullptr), nullptr);
}

TEST_F(ColorspaceTest, EveryIndexSelectsItsOwnEntry)
{
    // The last entry has index 200. Index -1 must select entry 0, and 201 to 255 must select entry
    // 200, which the clamping in place before the conversion ensures.
    const Samples entries = noise(201);
    const auto cs = indexed_space(gray(), entries);
    for (int index = -1; index < 256; ++index) {
        Color color{static_cast<float>(index)};
        kx_clamp_color(ctx, cs.get(), color.data(), color.data());
        EXPECT_FLOAT_EQ(convert(cs.get(), color, rgb())[0] * 255, entries[std::clamp(index, 0, 200)]) << index;
    }
}

TEST_F(ColorspaceTest, PaletteOverLabHoldsScaledValues)
{
    // Palette bytes cover the range of each component: 255 is an L* of 100, and 128 is 128 - 128 =
    // 0 for a* and b*. Together they are white.
    const auto cs = indexed_space(lab(), {255, 128, 128});
    EXPECT_THAT(convert(cs.get(), {0}, rgb()), is_near(Color{1, 1, 1}, 0.001f));
}

TEST_F(ColorspaceTest, ClampsNotANumberToTheLowEnd)
{
    // Comparisons with NaN are false, so a clamp written with its operands the other way round
    // could let it through or send it to the high end.
    Color color{NAN, -200, 200};
    kx_clamp_color(ctx, lab(), color.data(), color.data());
    EXPECT_THAT(color, ElementsAre(0, -128, 127));
    color = {NAN, -1, 2};
    kx_clamp_color(ctx, rgb(), color.data(), color.data());
    EXPECT_THAT(color, ElementsAre(0, 0, 1));
}

TEST_F(ColorspaceTest, ColorantNamesClassifyADeviceNSpace)
{
    // A colorant without a name does not count against a space that otherwise has only CMYK names.
    EXPECT_TRUE(kx_colorspace_device_n_has_only_cmyk(ctx, orange_inks({"Black", nullptr}).get()));
    const auto mixed = orange_inks({"Gold", "Cyan"});
    EXPECT_TRUE(kx_colorspace_device_n_has_cmyk(ctx, mixed.get()));
    EXPECT_FALSE(kx_colorspace_device_n_has_only_cmyk(ctx, mixed.get()));
    EXPECT_EQ(error_of([&] { kx_colorspace_colorant(ctx, mixed.get(), 2); }), "Colorant out of range");
}

TEST_F(ColorspaceTest, OutputIntentReplacesOnlyAnUntouchedDefault)
{
    const auto defaults = own(kx_new_default_colorspaces(ctx));
    const auto first = orange_inks({"a", "b", "c"});
    const auto second = orange_inks({"d", "e", "f"});
    // Has no effect, because this space has three colorants and gray needs one. The first output
    // intent then takes the place of the RGB default; the second finds that default already
    // replaced and changes only the intent itself.
    kx_set_default_gray(ctx, defaults.get(), first.get());
    kx_set_default_output_intent(ctx, defaults.get(), first.get());
    kx_set_default_output_intent(ctx, defaults.get(), second.get());

    const auto clone = own(kx_clone_default_colorspaces(ctx, defaults.get()));
    EXPECT_EQ(kx_default_gray(ctx, clone.get()), gray());
    EXPECT_EQ(kx_default_rgb(ctx, clone.get()), first.get());
    EXPECT_EQ(kx_default_output_intent(ctx, clone.get()), second.get());
}

TEST_F(ColorspaceTest, CachedConverterAgreesWithThePlainOneForManyColorants)
{
    const auto cs = orange_inks(std::vector<const char *>(KX_MAX_COLORS, "Gold"));
    kx_color_converter cached;
    kx_init_cached_color_converter(ctx, &cached, nullptr, rgb(), cs.get(), nullptr);
    for (int i = 0; i < 10000; ++i) {
        Color color(KX_MAX_COLORS);
        Color result(3);
        // Only the last of the colorants varies, so a cache key that left it out would mix up the
        // colours. Every colour comes twice, 5000 steps apart, and the second answer may come from
        // the cache.
        color.back() = static_cast<float>(i % 5000) / 5000;
        cached.convert(ctx, &cached, result.data(), color.data());
        ASSERT_EQ(result, convert(cs.get(), color, rgb()));
    }
    kx_fin_cached_color_converter(ctx, &cached);
}

TEST_F(ColorspaceTest, CalibrationBecomesAnIccProfile)
{
    kx_cal_colorspace_data cal{.white_point = {0.9505f, 1, 1.089f},
                               .black_point = {-1, -1, -1},
                               .gamma = {2.2f, 1, 1},
                               .primaries = {{{0.9505f, 1, 1.089f}}},
                               .n = 3};
    const auto profile = own(kx_new_icc_data_from_cal_colorspace(ctx, cal));
    const auto word = [&](size_t offset) { return load_be<uint32_t>(profile->data + offset); };
    ASSERT_EQ(profile->len, 556);
    EXPECT_EQ(word(0), 556);
    EXPECT_EQ(text_of(profile.get()).substr(12, 12), "scnrRGB XYZ ");
    EXPECT_THAT((std::array{word(68), word(72), word(76)}), ElementsAre(0xF6D5, 0x10000, 0xD32C));
    // An entry of the tag table is a signature, an offset and a size of four bytes each, after a
    // 128-byte header and a four-byte count. Ten entries end at 128 + 4 + 120 = 252, where the
    // first tag's data begins.
    Samples offsets;
    for (size_t tag = 0; tag < word(128); ++tag)
        offsets.push_back(static_cast<int>(word(136 + 12 * tag)));
    EXPECT_THAT(offsets, ElementsAre(252, 368, 408, 428, 448, 468, 488, 508, 524, 540));
    // Z comes 16 bytes into an XYZ tag. Unadapted, 1.089 would be stored as about 0x116C9; D50 has
    // 0.8249, which is 0xD32C.
    EXPECT_NEAR(word(408 + 16), 0xD32C, 16) << "the white point is adapted to D50";
    EXPECT_EQ(word(488 + 8), 0);
    // The gamma has eight bits after the point: 2.2 * 256 is 563, or 0x0233, in the upper half of
    // the word.
    EXPECT_EQ(word(508 + 12), 0x02330000);

    cal.n = 1;
    const auto gray_profile = own(kx_new_icc_data_from_cal_colorspace(ctx, cal));
    EXPECT_EQ(gray_profile->len, 404);
    EXPECT_EQ(text_of(gray_profile.get()).substr(180, 4), "kTRC");
}

} // namespace
} // namespace kx::test

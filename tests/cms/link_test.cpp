// Linking, against a model in double precision.
#include "cms/link/black_point.h"
#include "cms/link/gamut.h"
#include "cms/profile/built_in.h"
#include "cms/profile/models.h"
#include "fixture.h"

namespace kx::cms::test {
namespace {

constexpr cmsIntent relative = CMS_INTENT_RELATIVE_COLORIMETRIC;
constexpr PixelFormat cmyk_words{.bytes = 2, .channels = 4, .space = cmsSpaceCode::cmyk};

class LinkTest : public EngineTest {
protected:
    Profile lab = cmsNewLabIdentityV4(ctx);
    Profile display = srgb().make_profile(ctx, 4.3);

    Transform chain(std::vector<cmsProfileHandle *> profiles, const PixelFormat &input, const PixelFormat &output,
                    cmsTransformFlags flags = 0)
    {
        return {ctx, cmsCreateMultiprofileTransform(ctx, profiles.data(), profiles.size(), input.word(), output.word(),
                                                    relative, flags)};
    }

    Profile device_link(const Transform &transform, double version, cmsTransformFlags flags = 0)
    {
        return {ctx, cmsTransform2DeviceLink(ctx, transform.get(), version, flags)};
    }
};

TEST_F(LinkTest, SrgbRedHasItsPublishedLab)
{
    for (const double version : {2.1, 4.3})
        EXPECT_THAT(run(link(srgb().make_profile(ctx, version), unit_doubles(3), lab, lab_doubles), {1, 0, 0}),
                    is_near({54.29, 80.80, 69.89}, 0.1));
}

/// What ICC.1 and ISO 18619 make of a colour between two devices.
Vec3 adjusted(Vec3 xyz, const Device &from, const Device &to, bool version_4, cmsIntent intent, bool compensate)
{
    // In version 4 the perceptual and saturation intents work from the black of a reference
    // medium, so black is scaled even without compensation. The absolute intent sets this too, but
    // the loop takes its branch for the whites first.
    const bool reference_medium = version_4 && intent != relative;
    const auto black_of = [&](const Device &device) {
        // A shaper device reaches a black of zero. One with tables has its black at L* 10, or at
        // the reference medium's where that applies.
        return device.is_shaper ? Vec3{} : reference_medium ? Vec3{0.00336, 0.0034731, 0.00287} : xyz_of({10, 0, 0});
    };
    const Vec3 white = xyz_of({100, 0, 0});
    for (size_t i = 0; i < 3; ++i) {
        // Absolute colorimetry trades one device's white for the other's and leaves black alone.
        // Otherwise the range from black to white is stretched: from a black of 0 to one of
        // 0.01107, the Y of L* 10, a Y of 0.5 becomes 0.01107 + 0.5 * 0.98893 = 0.5055, and white
        // stays white.
        if (intent == CMS_INTENT_ABSOLUTE_COLORIMETRIC)
            xyz[i] *= from.white[i] / to.white[i];
        else if (compensate || reference_medium)
            xyz[i] =
                std::lerp(black_of(to)[i], white[i], (xyz[i] - black_of(from)[i]) / (white[i] - black_of(from)[i]));
    }
    return xyz;
}

TEST_F(LinkTest, EveryKindOfProfileAgreesWithTheModelUnderEveryIntent)
{
    const std::array devices{srgb(), wide_rgb(), gray(), press()};
    // Colours that every device can come near, away from the creases of the press's tables.
    const std::array<Vec3, 3> colours{{{40, 2, -3}, {52, -9, 8}, {66, 6, 4}}};
    for (const double version : {2.1, 4.3}) {
        for (const Device &from : devices) {
            const Profile source = from.make_profile(ctx, version);
            for (const Device &to : devices) {
                const Profile target = to.make_profile(ctx, version);
                // One number carries both choices: 5 means intent 2 with compensation. With two
                // versions and four devices on either side this makes 256 transforms, each run on
                // three colours.
                for (uint32_t choice = 0; choice < 8; ++choice) {
                    const cmsIntent intent = choice / 2;
                    const bool compensate = choice % 2;
                    const auto transform =
                        link(source, unit_doubles(from.channels()), target, unit_doubles(to.channels()), intent,
                             compensate ? CMS_FLAG_BLACK_POINT_COMPENSATION : 0);
                    // The press's black is found by measuring its tables, which are coarse there.
                    const bool measured = compensate && !(from.is_shaper && to.is_shaper);
                    for (const Vec3 &colour : colours) {
                        const Values in = from.from_xyz(xyz_of(colour));
                        // The model starts from what the source device makes of the colour and not
                        // from the colour itself, since a gray device cannot show its a* and b*.
                        const Vec3 xyz = adjusted(from.to_xyz(in), from, to, version > 4, intent, compensate);
                        EXPECT_THAT(run(transform, in), is_near(to.from_xyz(xyz), measured ? 0.004 : 0.0005))
                            << version << ": " << &from - devices.data() << " to " << &to - devices.data() << ", "
                            << choice;
                    }
                }
            }
        }
    }
}

TEST_F(LinkTest, BlackPointsAreFoundOrFitted)
{
    const Profile printer = press().make_profile(ctx, 2.1);
    for (cmsIntent intent = 0; intent < 3; ++intent) {
        EXPECT_NEAR(cmsXyzToLab(*cmsSourceBlackPoint(ctx, *printer, intent)).L, 10, 0.1);
        EXPECT_NEAR(cmsXyzToLab(*cmsDestinationBlackPoint(ctx, *printer, intent)).L, 10, 0.5);
    }
    EXPECT_FALSE(cmsSourceBlackPoint(ctx, *printer, CMS_INTENT_ABSOLUTE_COLORIMETRIC));
    EXPECT_FALSE(cmsDestinationBlackPoint(ctx, *lab, relative));
}

TEST_F(LinkTest, GrayAndLabDataMeetEitherConnectionSpace)
{
    const Profile lightness = blank_profile(ctx, 2.1, "mntr"_sig, "GRAY"_sig, "Lab "_sig);
    // The curve dies at the end of this statement, so storing must copy it. With gamma 2 a gray of
    // 0.5 gives 0.25, which is L* 25 in a Lab connection space; on the way back a* and b* are
    // dropped, and 0.25 gives 0.5 again.
    cmsStoreTag(ctx, *lightness, "kTRC"_sig, new_gamma_curve(ctx, 2).get());
    EXPECT_THAT(run(link(lightness, unit_doubles(1), lab, lab_doubles), {0.5}), is_near({25, 0, 0}, 1e-3));
    EXPECT_THAT(run(link(lab, lab_doubles, lightness, unit_doubles(1)), {25, 9, 9}), is_near({0.5}, 1e-5));

    // Lab is the device side here and XYZ the connection space, so the tag's pipeline has to turn
    // one into the other. The colour sent through it is the red of sRGB.
    const Profile lab_data = blank_profile(ctx, 4.3, "spac"_sig, "Lab "_sig, "XYZ "_sig);
    cmsStoreTag(ctx, *lab_data, "A2B0"_sig, pipeline_of(ctx, cmsNewLabToXyzStage(ctx)).get());
    EXPECT_THAT(run(link(lab_data, lab_doubles, display, unit_doubles(3)), {54.29, 80.80, 69.89}),
                is_near({1, 0, 0}, 0.003));
}

TEST_F(LinkTest, AVersion2DisplayIsAdaptedFromItsOwnWhite)
{
    const Profile old_display = srgb().make_profile(ctx, 2.1);
    EXPECT_EQ(cmsMediaWhitePoint(ctx, *old_display), cmsD50);
    // The profile states D50 as its white, so the white that the display really has shows only in
    // this matrix, which takes the D65 white given here to D50.
    EXPECT_THAT(multiply(cmsAdaptationToD50(ctx, *old_display), {0.9505, 1, 1.089}),
                is_near({0.9642, 1, 0.8249}, 1e-4));
    EXPECT_TRUE(cmsMat3IsIdentity(cmsAdaptationToD50(ctx, *lab)));
}

TEST_F(LinkTest, NegativesAreClippedOnRequest)
{
    const Profile linear = srgb().make_profile(ctx, 4.3);
    // A straight line runs on below zero, so the negative red that this green calls for is still
    // there in the output, where doubles can hold it.
    cmsStoreTag(ctx, *linear, "rTRC"_sig, new_gamma_curve(ctx, 1).get());
    const Values vivid_green{80, -120, 80};
    EXPECT_LT(run(link(lab, lab_doubles, linear, unit_doubles(3)), vivid_green)[0], 0);
    EXPECT_EQ(run(link(lab, lab_doubles, linear, unit_doubles(3), relative, CMS_FLAG_CLIP_NEGATIVES), vivid_green)[0],
              0);
}

TEST_F(LinkTest, SaysWhyAChainWillNotLink)
{
    const PixelFormat any = unit_doubles(3);
    const Profile printer = press().make_profile(ctx, 2.1);
    // The table announces three channels in and four out, but its five offsets are zero, so it
    // holds no element that could turn three channels into four.
    const Profile hollow = open(ctx, raw_profile({{"A2B0"_sig, Icc{}.type("mAB "_sig).u8({3, 4, 0, 0}).zeros(20)}},
                                                 "link"_sig, "RGB "_sig, "CMYK"_sig));
    const auto expect_refusal = [&](const Transform &transform, const std::string &reason) {
        EXPECT_FALSE(transform);
        EXPECT_THAT(messages(), Contains(reason));
    };
    expect_refusal(chain({}, any, any), "Wrong number of profiles. 1..255 expected, 0 found.");
    expect_refusal(chain({display.get(), nullptr}, any, any), "NULL input profiles on transform");
    expect_refusal(link(display, cmyk_words, printer, any), "Wrong input color space on transform");
    // A format that names no colour space passes the space check, even with three channels against
    // a four-ink printer, so the output is what gets refused here.
    expect_refusal(link(printer, any, display, cmyk_words), "Wrong output color space on transform");
    expect_refusal(link(display, any, display, any, 7), "Unsupported intent '7'");
    expect_refusal(chain({display.get(), printer.get(), display.get()}, any, any), "ColorSpace mismatch");
    expect_refusal(link(open(ctx, raw_profile({})), any, display, any), "Couldn't link the profiles");
    expect_refusal(chain({hollow.get()}, any, any), "Channel count doesn't match. Profile is corrupted");
    expect_refusal(link(display, {.bytes = 3, .channels = 3}, display, any), "Unsupported raster format");
}

TEST_F(LinkTest, BlackPreservingIntentsKeepTheBlack)
{
    const Profile printer = press().make_profile(ctx, 2.1);
    const auto convert = [&](cmsIntent intent) {
        return link(printer, unit_doubles(4), printer, unit_doubles(4), intent, 5 << CMS_FLAG_GRID_POINTS_SHIFT);
    };
    const Transform plain = convert(relative);
    const Transform ink = convert(CMS_INTENT_PRESERVE_BLACK_INK + relative);
    const Transform plane = convert(CMS_INTENT_PRESERVE_BLACK_PLANE + relative);

    const Values black_only{0, 0, 0, 0.6};
    // The plain link rebuilds a pure black with coloured inks, which is what the other two intents
    // must not do.
    EXPECT_GT(run(plain, black_only)[0], 0.4);
    EXPECT_THAT(run(ink, black_only), is_near(black_only, 1e-3));
    EXPECT_THAT(run(plane, black_only), is_near(black_only, 1e-3));

    const Values mixed{0.5, 0.25, 0.5, 0.75};
    // The ink intent keeps black only where it is the sole ink, so a mixture comes out as in the
    // plain link. The plane intent keeps the amount of black in mixtures too, and as source and
    // target are the same press, the other inks also come back nearly unchanged.
    EXPECT_THAT(run(ink, mixed), is_near(run(plain, mixed), 1e-3));
    EXPECT_THAT(run(plane, mixed), is_near(mixed, 0.01));
    EXPECT_NEAR(cmsTotalInkLimit(ctx, *printer), 400, 0.1);
    EXPECT_EQ(cmsTotalInkLimit(ctx, *display), 0);

    // The target has no black ink to preserve, so the intent must give just what the ordinary one
    // underneath it gives.
    EXPECT_EQ(
        run(link(printer, unit_doubles(4), display, unit_doubles(3), CMS_INTENT_PRESERVE_BLACK_INK + relative), mixed),
        run(link(printer, unit_doubles(4), display, unit_doubles(3)), mixed));
    // This changes the profile in place, so it has to come after everything else that links the
    // printer.
    printer->header.device_class = "spac"_sig;
    EXPECT_FALSE(convert(CMS_INTENT_PRESERVE_BLACK_PLANE));
}

TEST_F(LinkTest, GamutCheckSeesEveryChannelOfTheSource)
{
    const Profile printer = press().make_profile(ctx, 2.1);
    const Profile gray_device = gray().make_profile(ctx, 2.1);
    std::array<ChainStep, 2> steps{{{printer.get()}, {display.get()}}};
    const auto checked = [&](const PixelFormat &input, const PixelFormat &output, uint32_t position) {
        return cmsBuildTransform(ctx, steps, input, output, CMS_FLAG_GAMUT_CHECK, {gray_device.get(), position});
    };

    const Transform bytes = checked({.bytes = 1, .channels = 4}, {.bytes = 1, .channels = 3}, 1);
    // Bare paper and black ink alone are within a gray device's reach and convert as usual, while
    // cyan alone is not and is marked with 127. The last pixel differs from the first only in the
    // fourth channel, which the check must therefore read.
    EXPECT_THAT(run_bytes(bytes, {0, 0, 0, 0, 200, 0, 0, 0, 0, 0, 0, 255}),
                is_near({255, 255, 255, 127, 127, 127, 119, 119, 119}, 0));
    EXPECT_FALSE(checked(unit_doubles(4), unit_doubles(3), 0));
    EXPECT_THAT(messages(), ElementsAre("Wrong position of PCS. 1..255 expected, 0 found."));

    steps[0].profile = display.get();
    EXPECT_THAT(run(checked(unit_doubles(3), unit_doubles(3), 1), {1, 0, 0}), ElementsAre(-1, -1, -1));
}

TEST_F(LinkTest, DeviceLinksDoWhatTheirTransformDid)
{
    const Profile printer = press().make_profile(ctx, 2.1);
    constexpr cmsTransformFlags guess = CMS_FLAG_GUESS_DEVICE_CLASS;
    const struct {
        const Profile &from, &to;
        double version;
        cmsTransformFlags flags;
        cmsSignature device_class, type;
    } cases[] = {
        {display, printer, 3.4, 0, "link"_sig, "mft2"_sig},
        {display, printer, 3.4, CMS_FLAG_8_BIT_DEVICE_LINK, "link"_sig, "mft1"_sig},
        {printer, display, 4.3, 0, "link"_sig, "mAB "_sig},
        {display, lab, 2.1, guess, "scnr"_sig, "mft2"_sig},
        {lab, printer, 2.1, guess, "prtr"_sig, "mft2"_sig},
        {lab, printer, 4.3, guess, "prtr"_sig, "mBA "_sig},
        {lab, lab, 4.3, guess, "abst"_sig, "mAB "_sig},
    };
    for (const auto &c : cases) {
        const PixelFormat input = unit_doubles(word_format(c.from->header.colour_space).channels);
        const PixelFormat output = unit_doubles(word_format(c.to->header.colour_space).channels);
        const Transform direct = link(c.from, input, c.to, output, relative, CMS_FLAG_KEEP_SEQUENCE);
        // Saved and opened again, so that the checks below see what the file holds, with the tag
        // type that was chosen in writing it.
        const Profile made = open(ctx, save(ctx, *device_link(direct, c.version, c.flags)));
        // A printer profile is entered from the connection space, so it is linked as the second
        // profile, after Lab. The others hold the whole conversion in their A2B0 tag and are
        // linked with no second profile.
        const bool is_printer = c.device_class == "prtr"_sig;
        const Transform linked = is_printer ? link(lab, input, made, output) : link(made, input, {}, output);

        const Values colour{0.55, 0.48, 0.52, 0.2};
        // An mft1 table has 8-bit entries, whose step is 1/255, or about 0.0039, hence the wider
        // tolerance.
        EXPECT_THAT(run(linked, colour), is_near(run(direct, colour), c.type == "mft1"_sig ? 0.004 : 0.001));
        EXPECT_EQ(made->header.device_class, c.device_class);
        EXPECT_EQ(cmsTagTypeOf(*made, is_printer ? "B2A0"_sig : "A2B0"_sig), c.type);
        EXPECT_EQ(cmsLoadTag(ctx, *made, "pseq"_sig) != nullptr, c.device_class == "link"_sig);
        EXPECT_NEAR(load_tag<cmsXYZ>(ctx, *made, "wtpt"_sig)->Y, &c.to == &printer ? 0.9 : 1, 1e-4);
    }
}

TEST_F(LinkTest, ProofingThroughADeviceLinkAgreesWithTheDirectChain)
{
    constexpr PixelFormat rgb{.bytes = 1, .channels = 3, .space = cmsSpaceCode::rgb};
    constexpr PixelFormat cmyk{.bytes = 1, .channels = 4, .space = cmsSpaceCode::cmyk};
    const Data bytes = save(ctx, *press().make_profile(ctx, 2.1));
    const auto proof = [&](const Profile &printer, cmsTransformFlags flags) {
        // The link ends in CMYK, which the printer's profile then turns back into colour. Three
        // profiles thus do the work of the four in the direct chain, where the printer stands
        // first as a target and then as a source.
        const Profile to_press = device_link(link(display, rgb, printer, cmyk, relative, flags), 3.4, flags);
        return chain({to_press.get(), printer.get(), display.get()}, rgb, rgb, flags);
    };

    const Profile printer = open(ctx, bytes);
    const Data pixels{255, 255, 255, 120, 130, 110, 200, 60, 60, 0, 0, 0};
    const Data direct =
        run_bytes(chain({display.get(), printer.get(), printer.get(), display.get()}, rgb, rgb, exact_flags), pixels);
    // The tables are coarse at white, which only the optimised path pins.
    EXPECT_THAT(run_bytes(proof(printer, CMS_FLAG_LOW_RESOLUTION), pixels),
                is_near(Values(direct.begin(), direct.end()), 2));

    fail_each_allocation([&] {
        // Opened anew in each round, so that reading the profile and its tags is among the steps
        // that can fail. A step that comes out null is handed to the next, which has to refuse it.
        // Two grid points a side keep the many rounds short.
        const Profile fresh = open(ctx, bytes);
        return fresh && proof(fresh, 2 << CMS_FLAG_GRID_POINTS_SHIFT);
    });
}

TEST_F(LinkTest, MemoryRunningOutWhileLinkingFailsTheLinkRatherThanChangingItsColours)
{
    // The press's black is found by round trips through its tables and compensated for; a link to another display
    // is resampled into a table.
    const Profile printer = press().make_profile(ctx, 2.1);
    const Profile wide = wide_rgb().make_profile(ctx, 4.3);
    constexpr PixelFormat rgb_words{.bytes = 2, .channels = 3, .space = cmsSpaceCode::rgb};
    struct Case {
        const char *step;
        const Profile &from;
        PixelFormat input;
        cmsTransformFlags flags;
    };
    for (const auto &[step, from, input, flags] :
         {Case{"black point", printer, cmyk_words, CMS_FLAG_BLACK_POINT_COMPENSATION},
          Case{"table", wide, rgb_words, CMS_FLAG_LOW_RESOLUTION}}) {
        SCOPED_TRACE(step);
        const Data pixels = noise(500 * input.pixel_size());
        const Data wanted = run_bytes(link(from, input, display, rgb_words, relative, flags), pixels);
        messages();
        fail_each_allocation([&] {
            const Transform made = link(from, input, display, rgb_words, relative, flags);
            const std::vector<std::string> said = messages();
            if (!made) {
                EXPECT_THAT(said, Contains("Out of memory"));
                return false;
            }
            // A link may still be made although an allocation failed, but then it must give the
            // same bytes and report nothing. Falling back to a coarser way of converting would
            // show here.
            EXPECT_EQ(run_bytes(made, pixels), wanted);
            EXPECT_THAT(said, IsEmpty());
            return true;
        });
    }
}

TEST_F(LinkTest, NamedColoursAreLookedUpByIndex)
{
    const auto list = cmsNewColorNameList(ctx, 2, 4);
    // The connection-space values use the 16-bit Lab coding of version 2, where 0xFF00 is L* 100
    // and 0x8000 is zero for a* and b*. The device value 257 is one 8-bit step, so it comes out as
    // 1 below.
    cmsAddColorName(ctx, *list, {std::string_view{"white"}, {0xFF00, 0x8000, 0x8000}, {0, 0, 0, 0}});
    cmsAddColorName(ctx, *list, {std::string_view{"red"}, {0x8A96, 0xD0CD, 0xC5E4}, {0, 0xFFFF, 0xFFFF, 257}});
    const Profile named = blank_profile(ctx, 2.1, "nmcl"_sig, "CMYK"_sig, "Lab "_sig);
    cmsStoreTag(ctx, *named, "ncl2"_sig, list.get());

    constexpr PixelFormat index{.bytes = 2, .channels = 1};
    // The writer puts the high byte first, so a little-endian machine reads 0x0100 as index 1.
    // 0x0202 is 514 in either byte order, which lies past the end of the list: it is reported and
    // gives zeros.
    EXPECT_THAT(run_bytes(link(named, index, {}, {.bytes = 1, .channels = 4}), Icc{}.u16({0, 0x0100, 0x0202})),
                ElementsAre(0, 0, 0, 0, 0, 255, 255, 1, 0, 0, 0, 0));
    EXPECT_THAT(messages(), ElementsAre("Color 514 out of range; ignored"));

    const Profile on_display = device_link(link(named, index, display, word_format("RGB "_sig)), 4.3);
    const auto *converted = load_tag<cmsColorNameList>(ctx, *on_display, "ncl2"_sig);
    // A link that starts from named colours stays a list of names, with the display's values in
    // place of the inks, so four colorants become three.
    EXPECT_EQ(converted->colorants, 3u);
    const auto &red = converted->colours[1].device;
    EXPECT_THAT(Values(red.begin(), red.begin() + 3), is_near({65535, 0, 0}, 257));
}

} // namespace
} // namespace kx::cms::test

// The colour engine as the library drives it. Pixels are noise, which defeats the one-pixel cache; items are pixels.

#include "../tests/cms/profiles.h"
#include "graphics/color/icc/builtin_profiles.h"

#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace kx::cms;
using test::Profile;

using Source = Profile();

Profile open(std::string_view bytes)
{
    return {nullptr, cmsOpenProfileFromMem(nullptr, bytes.data(), bytes.size())};
}

Profile gray()
{
    return open(kx::builtin_gray_profile);
}
Profile rgb()
{
    return open(kx::builtin_rgb_profile);
}
Profile cmyk()
{
    return open(kx::builtin_cmyk_profile);
}
Profile wide_rgb()
{
    return test::wide_rgb().make_profile(nullptr, 4.3);
}

/// An RGB device described by a table rather than a matrix.
Profile table_rgb()
{
    // The profile starts without colour data; the table stored below as A2B0, the ICC tag that
    // leads from device to Lab colours, is what makes it a table profile.
    Profile profile = test::blank_profile(nullptr, 4.3, "scnr"_sig, "RGB "_sig, "Lab "_sig);
    const auto table = test::tabulate(nullptr, 17, 3, 3, [device = test::srgb()](const test::Values &colour) {
        const Vec3 lab = test::lab_of(device.to_xyz(colour));
        // The table holds values from 0 to 1, so L is divided by 100, and a and b are shifted from
        // their range of -128 to 127. A mid grey of L 50, a 0, b 0 becomes 0.5, 0.502, 0.502.
        return test::Values{lab[0] / 100, (lab[1] + 128) / 255, (lab[2] + 128) / 255};
    });
    cmsStoreTag(nullptr, *profile, "A2B0"_sig, table.get());
    return profile;
}

// Callers pass temporary profiles that are gone once their statement ends, so the transform is run
// and released without them.
cmsTransformHandle *link(const Profile &from, const Profile &to, uint32_t extras)
{
    const auto format = [extras](const Profile &profile) {
        PixelFormat bytes = word_format(profile->header.colour_space);
        // One byte for each sample, to match the uint8_t arrays that `convert` passes.
        bytes.bytes = 1;
        bytes.extras = extras;
        return bytes.word();
    };
    return cmsCreateTransform(nullptr, from.get(), format(from), to.get(), format(to), CMS_INTENT_RELATIVE_COLORIMETRIC,
                              CMS_FLAG_LOW_RESOLUTION | CMS_FLAG_BLACK_POINT_COMPENSATION | CMS_FLAG_COPY_EXTRAS);
}

void convert(benchmark::State &state, Source *from, Source *to, uint32_t extras)
{
    constexpr uint32_t pixels = 1 << 20;
    // Sized for the widest pixel, four CMYK samples and the extras, whichever spaces are linked.
    // Without extras that is 4 MiB each, of which an RGB side uses the first 3 MiB and a gray side
    // the first 1 MiB.
    std::vector<uint8_t> in(pixels * (4 + extras)), out(in.size());
    // The generator has its default seed, so each run converts the same noise.
    std::generate(in.begin(), in.end(), std::mt19937{});
    cmsTransformHandle *transform = link(from(), to(), extras);
    for (auto _ : state)
        cmsRunTransform(nullptr, transform, in.data(), out.data(), pixels);
    state.SetItemsProcessed(state.iterations() * pixels);
    cmsReleaseTransform(nullptr, transform);
}
BENCHMARK_CAPTURE(convert, rgb_to_rgb, wide_rgb, rgb, 0);
// Differs from the case above only in the extra sample that is carried over with each pixel, so
// the gap between the two is what that costs.
BENCHMARK_CAPTURE(convert, rgb_to_rgb_with_alpha, wide_rgb, rgb, 1);
BENCHMARK_CAPTURE(convert, table_rgb_to_rgb, table_rgb, rgb, 0);
BENCHMARK_CAPTURE(convert, cmyk_to_rgb, cmyk, rgb, 0);
BENCHMARK_CAPTURE(convert, rgb_to_cmyk, rgb, cmyk, 0);
BENCHMARK_CAPTURE(convert, rgb_to_gray, rgb, gray, 0);
BENCHMARK_CAPTURE(convert, gray_to_rgb, gray, wide_rgb, 0);

/// Includes opening the profiles and decoding their tags.
void make_link(benchmark::State &state, Source *from, Source *to)
{
    for (auto _ : state)
        cmsReleaseTransform(nullptr, link(from(), to(), 0));
}
BENCHMARK_CAPTURE(make_link, cmyk_to_rgb, cmyk, rgb)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(make_link, rgb_to_cmyk, rgb, cmyk)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(make_link, rgb_to_rgb, wide_rgb, rgb)->Unit(benchmark::kMillisecond);

} // namespace

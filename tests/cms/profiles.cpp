/*
 * Turns closed formulas into ICC profiles and hands out the same formulas as plain functions, so
 * that engine results can be compared with computed ones. Each device keeps its formulas and
 * constants in callables; its make_profile fills a blank profile, saves it to bytes and opens
 * those bytes again, so a test reads tags that went through the file format. The RGB devices and
 * the gray one store curves, while the press samples its formulas into tables whose Lab encoding
 * depends on the profile version.
 */
#include "profiles.h"

#include <cmath>

namespace kx::cms::test {
namespace {

constexpr Vec3 d50{0.9642, 1, 0.8249};

double unit(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

void store_xyz(cmsEngineContext *ctx, cmsProfileHandle &profile, cmsSignature tag, const Vec3 &value)
{
    const cmsXYZ xyz{value[0], value[1], value[2]};
    cmsStoreTag(ctx, profile, tag, &xyz);
}

/// Cramer's rule.
Vec3 solve(const std::array<Vec3, 3> &columns, const Vec3 &target)
{
    // Takes the columns as if they were rows, which is harmless because transposing a matrix keeps
    // its determinant.
    const auto determinant = [](const Vec3 &a, const Vec3 &b, const Vec3 &c) {
        return a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    };
    const auto &[r, g, b] = columns;
    const double whole = determinant(r, g, b);
    // The target replaces one column at a time. The columns must be linearly independent, or whole
    // is zero.
    return {determinant(target, g, b) / whole, determinant(r, target, b) / whole, determinant(r, g, target) / whole};
}

Device rgb_device(std::array<Vec3, 3> primaries, double (*decode)(double), double (*encode)(double), int32_t curve_type,
                  CurveParameters parameters)
{
    const auto to_xyz = [=](const Values &rgb) {
        Vec3 xyz{};
        for (size_t channel = 0; channel < 3; ++channel)
            for (size_t i = 0; i < 3; ++i)
                xyz[i] += primaries[channel][i] * decode(rgb[channel]);
        return xyz;
    };
    const auto from_xyz = [=](const Vec3 &xyz) {
        const Vec3 linear = solve(primaries, xyz);
        // Colours outside the gamut give negative linear values, and std::pow of a negative base
        // with a fractional exponent is NaN, so the clamp has to come before encode.
        return Values{encode(unit(linear[0])), encode(unit(linear[1])), encode(unit(linear[2]))};
    };
    const auto make_profile = [=](cmsEngineContext *ctx, double version) {
        const Profile profile = blank_profile(ctx, version, "mntr"_sig, "RGB "_sig, "XYZ "_sig);
        const auto curve = cmsNewParametricCurve(ctx, curve_type, parameters);
        for (const cmsSignature tag : {"rTRC"_sig, "gTRC"_sig, "bTRC"_sig})
            cmsStoreTag(ctx, *profile, tag, curve.get());
        store_xyz(ctx, *profile, "rXYZ"_sig, primaries[0]);
        store_xyz(ctx, *profile, "gXYZ"_sig, primaries[1]);
        store_xyz(ctx, *profile, "bXYZ"_sig, primaries[2]);
        // The white of a version 2 display must be ignored.
        store_xyz(ctx, *profile, "wtpt"_sig, version < 4 ? Vec3{0.9505, 1, 1.089} : d50);
        return open(ctx, save(ctx, *profile));
    };
    return {"RGB "_sig, to_xyz, from_xyz, d50, make_profile};
}

// The press is affine in Lab, which a table of any size holds exactly.

Vec3 press_lab(const Values &inks)
{
    // All four inks at 1 give L = 100 - 40 - 50 = 10, the darkest colour.
    const double c = inks[0], m = inks[1], y = inks[2], k = inks[3];
    return {100 - 40 * (c + m + y) / 3 - 50 * k, 60 * (m - c), 60 * y - 30 * (c + m)};
}

Values press_inks(const Vec3 &lab)
{
    // Four inks for three numbers leave a choice, settled here by darkness: no black up to 20,
    // full black from 90. L = 45 with a = b = 0 has darkness 55, so k = 35 / 70 = 0.5 and the mean
    // of the other inks is (55 - 25) / 40 = 0.75; press_lab turns these back into 45. Clamping
    // makes the inverse inexact for colours out of reach.
    const double darkness = 100 - lab[0];
    const double k = unit((darkness - 20) / 70);
    const double mean = (darkness - 50 * k) / 40;
    return {unit(mean - lab[1] / 120 - lab[2] / 180), unit(mean + lab[1] / 120 - lab[2] / 180),
            unit(mean + lab[2] / 90), k};
}

constexpr Vec3 paper_white{0.87, 0.9, 0.7};

Profile press_profile(cmsEngineContext *ctx, double version)
{
    // Version 2 stores L = 100 as 0xFF00 in 16 bits, version 4 as 0xFFFF. Both tables must use the
    // same factor, one multiplying and the other dividing.
    const double scale = version < 4 ? 65280.0 / 65535 : 1;
    const auto forward = tabulate(ctx, 3, 4, 3, [&](const Values &inks) {
        const Vec3 lab = press_lab(inks);
        return Values{lab[0] / 100 * scale, (lab[1] + 128) / 255 * scale, (lab[2] + 128) / 255 * scale};
    });
    // The clamps in press_inks bend the function, so this direction needs a finer grid than the 3
    // points that suffice for the affine one.
    const auto backward = tabulate(ctx, 21, 3, 4, [&](const Values &v) {
        return press_inks({v[0] / scale * 100, v[1] / scale * 255 - 128, v[2] / scale * 255 - 128});
    });
    const Profile profile = blank_profile(ctx, version, "prtr"_sig, "CMYK"_sig, "Lab "_sig);
    // Adding the intent changes the last character of the signature, so "A2B0" + 2 is "A2B2".
    for (cmsIntent intent = 0; intent < 3; ++intent) {
        cmsStoreTag(ctx, *profile, "A2B0"_sig + intent, forward.get());
        cmsStoreTag(ctx, *profile, "B2A0"_sig + intent, backward.get());
    }
    store_xyz(ctx, *profile, "wtpt"_sig, paper_white);
    return open(ctx, save(ctx, *profile));
}

} // namespace

Vec3 lab_of(const Vec3 &xyz)
{
    const auto f = [&](size_t i) {
        const double t = xyz[i] / d50[i];
        // Both branches give 6/29 at the threshold, so the curve has no jump; t = 0 gives 16/116
        // and thereby L = 0.
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(1) - 16, 500 * (f(0) - f(1)), 200 * (f(1) - f(2))};
}

Vec3 xyz_of(const Vec3 &lab)
{
    // Inverts f of lab_of; 6/29 is the cube root of the threshold 216/24389 there.
    const auto g = [](double t) { return t > 6.0 / 29 ? t * t * t : (116 * t - 16) * 27 / 24389; };
    const double y = (lab[0] + 16) / 116;
    return {d50[0] * g(y + lab[1] / 500), g(y), d50[2] * g(y - lab[2] / 200)};
}

Device srgb()
{
    // The parameters repeat the decode lambda in the order of the parametric curve: gamma, a, b,
    // c, d. The two must be changed together, or the profile and the formula drift apart.
    return rgb_device(
        {{{0.43607, 0.22249, 0.01392}, {0.38515, 0.71687, 0.09708}, {0.14298, 0.06064, 0.71390}}},
        [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); },
        [](double v) { return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055; }, 4,
        {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045});
}

Device wide_rgb()
{
    // A multiple of 1/256 is held exactly by the fixed-point forms of a curve tag. Being static it
    // needs no capture, so the lambdas convert to plain function pointers.
    static constexpr double gamma = 461.0 / 256;
    return rgb_device(
        {{{0.79767, 0.28804, 0}, {0.13519, 0.71187, 0}, {0.03134, 0.00009, 0.8249}}},
        [](double v) { return std::pow(v, gamma); }, [](double v) { return std::pow(v, 1 / gamma); }, 1, {gamma});
}

Device gray()
{
    static constexpr double gamma = 2.25;
    const auto to_xyz = [](const Values &level) {
        const double y = std::pow(level[0], gamma);
        return Vec3{d50[0] * y, y, d50[2] * y};
    };
    const auto make_profile = [](cmsEngineContext *ctx, double version) {
        const Profile profile = blank_profile(ctx, version, "mntr"_sig, "GRAY"_sig, "XYZ "_sig);
        // The temporary curve lives until the end of this full expression, long enough for the
        // call that stores it.
        cmsStoreTag(ctx, *profile, "kTRC"_sig, new_gamma_curve(ctx, gamma).get());
        return open(ctx, save(ctx, *profile));
    };
    return {"GRAY"_sig, to_xyz, [](const Vec3 &xyz) { return Values{std::pow(unit(xyz[1]), 1 / gamma)}; }, d50,
            make_profile};
}

Device press()
{
    return {"CMYK"_sig,
            [](const Values &inks) { return xyz_of(press_lab(inks)); },
            [](const Vec3 &xyz) { return press_inks(lab_of(xyz)); },
            paper_white,
            press_profile,
            false};
}

Profile blank_profile(cmsEngineContext *ctx, double version, cmsSignature device_class, cmsSpaceSignature space,
                      cmsSpaceSignature pcs)
{
    Profile profile = cmsNewProfile(ctx);
    cmsStoreVersion(*profile, version);
    profile->header.device_class = device_class;
    profile->header.colour_space = space;
    profile->header.pcs = pcs;
    return profile;
}

Owner<cmsPipelineRecord> tabulate(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs,
                                  const Function &function)
{
    const auto sampler = [&](const Word *in, Word *out) {
        Values node(inputs);
        std::transform(in, in + inputs, node.begin(), [](Word word) { return word / 65535.0; });
        const Values result = function(node);
        // The function must return exactly as many values as outputs, because its length decides
        // how many words are written to out.
        std::transform(result.begin(), result.end(), out, unit_to_word);
    };
    return pipeline_of(ctx, cmsNewIdentityStage(ctx, inputs), new_sampled_clut(ctx, points, inputs, outputs, sampler),
                       cmsNewIdentityStage(ctx, outputs));
}

std::vector<uint8_t> save(cmsEngineContext *ctx, cmsProfileHandle &profile)
{
    // Without an IO the call writes nothing and answers the size needed, which sets the buffer for
    // the real pass.
    std::vector<uint8_t> bytes(cmsSaveToIO(ctx, profile, nullptr));
    if (bytes.empty())
        return {};
    const auto io = cmsOpenMemoryIO(ctx, bytes.data(), bytes.size());
    // Writing leaves the position at the end, so the seek must precede the read that fills the
    // vector with the saved bytes.
    if (!io || cmsSaveToIO(ctx, profile, io.get()) != bytes.size() || !io->seek(ctx, 0) || !io->read(ctx, bytes))
        return {};
    return bytes;
}

Profile open(cmsEngineContext *ctx, const std::vector<uint8_t> &bytes)
{
    return {ctx, cmsOpenProfileFromMem(ctx, bytes.data(), bytes.size())};
}

} // namespace kx::cms::test

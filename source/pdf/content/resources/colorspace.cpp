// Loading colour spaces (ISO 32000-1, 8.6).
#include "kelvo/color_engine.h"
#include "kelvo/pdf/stream.h"
#include "pdf/content/resources/numbers.h"
#include "pdf/content/resources/store.h"
#include "pdf/file/document.h"
#include "runtime/error.h"

#include <array>
#include <optional>

namespace {

using Space = kx::Ref<kx_colorspace>;

/// The most spaces in a chain of bases and alternates.
constexpr int max_levels = 32;
constexpr int max_palette_index = 255;

/// `depth`, here and below, counts the spaces that are waiting for this one.
Space load_colorspace(kx_context *ctx, pdf_obj *obj, int depth);

[[noreturn]] void throw_recursion(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_SYNTAX, "recursive colorspace");
}

/// Loads the space that another is built on. One from the store brings levels that `depth` has not seen.
Space load_base(kx_context *ctx, pdf_obj *obj, int depth)
{
    Space base = load_colorspace(ctx, obj, depth + 1);
    int levels = 1;
    for (const kx_colorspace *cs = base.get(); cs; cs = kx_colorspace_base(ctx, cs))
        ++levels;
    if (levels > max_levels)
        throw_recursion(ctx);
    return base;
}

// Separation and DeviceN

struct pdf_tint_data {
    kx_colorspace *base; // First, for kx_colorspace_base_from_data.
    pdf_function *tint;
};

void pdf_tint_to_alternate(kx_context *ctx, const kx_colorspace *cs, const float *in, float *out)
{
    const auto &data = *static_cast<const pdf_tint_data *>(cs->data);
    pdf_eval_function(ctx, data.tint, in, cs->n, out, data.base->n);
}

void pdf_tint_to_rgb(kx_context *ctx, const kx_colorspace *cs, const float *in, float *out)
{
    std::array<float, KX_MAX_COLORS> alternate{};
    pdf_tint_to_alternate(ctx, cs, in, alternate.data());
    kx_convert_color(ctx, kx_default_color_params(ctx), nullptr, kx_device_rgb(ctx), out,
                     kx_colorspace_base_from_data(cs), alternate.data());
}

void pdf_drop_tint_data(kx_context *ctx, kx_colorspace *cs)
{
    auto *data = static_cast<pdf_tint_data *>(cs->data);
    kx_drop_colorspace(ctx, data->base);
    pdf_drop_function(ctx, data->tint);
    kx::destroy(ctx, data);
}

Space pdf_build_tint_colorspace(kx_context *ctx, pdf_obj *array, int depth)
{
    pdf_obj *names = pdf_array_get(ctx, array, 1);
    const bool is_device_n = pdf_is_array(ctx, names);
    const int n = is_device_n ? pdf_array_len(ctx, names) : 1;
    if (n < 1)
        kx_throw(ctx, KX_ERROR_SYNTAX, "insufficient components in colorspace");
    if (n > KX_MAX_COLORS)
        kx_throw(ctx, KX_ERROR_SYNTAX, "too many components in colorspace");

    Space base = load_base(ctx, pdf_array_get(ctx, array, 2), depth);
    kx::Ref tint{ctx, pdf_load_function(ctx, pdf_array_get(ctx, array, 3), n, base->n)};
    const size_t size = kx::size_sum(ctx, pdf_function_size(ctx, tint.get()), base->size, sizeof(pdf_tint_data));
    const auto to_rgb = kx_colorspace_is_icc(ctx, kx_device_rgb(ctx)) ? pdf_tint_to_alternate : pdf_tint_to_rgb;

    Space cs{ctx, kx_new_colorspace(ctx, is_device_n ? "DeviceN" : "Separation", KX_COLORSPACE_SEPARATION, 0, n, to_rgb,
                                    nullptr, kx_colorspace_base_from_data, nullptr, pdf_drop_tint_data, nullptr, size)};
    auto *data = kx::make<pdf_tint_data>(ctx);
    *data = {base.release(), tint.release()};
    cs->data = data;
    for (int i = 0; i < n; ++i) {
        pdf_obj *name = is_device_n ? pdf_array_get(ctx, names, i) : names;
        kx_colorspace_name_colorant(ctx, cs.get(), i, pdf_to_name(ctx, name));
    }
    return cs;
}

// Indexed

/// Leaves as it is what a stream does not supply.
void read_palette(kx_context *ctx, pdf_obj *lookup, std::span<unsigned char> palette)
{
    if (const std::string_view bytes = pdf::string_of(ctx, lookup); bytes.size() >= palette.size()) {
        std::copy_n(bytes.begin(), palette.size(), palette.begin());
    } else if (pdf_is_indirect(ctx, lookup)) {
        const kx::Ref stream{ctx, pdf_open_stream(ctx, lookup)};
        kx_read(ctx, stream.get(), palette.data(), palette.size());
    } else {
        kx_throw(ctx, KX_ERROR_SYNTAX, "cannot parse colorspace lookup table");
    }
}

Space pdf_build_indexed_colorspace(kx_context *ctx, pdf_obj *array, int depth)
{
    const Space base = load_base(ctx, pdf_array_get(ctx, array, 1), depth);
    const int high = std::clamp(pdf_array_get_int(ctx, array, 2), 0, max_palette_index);
    const size_t size = kx::size_product(ctx, high + 1, base->n);
    auto palette = kx::own(ctx, kx::allocate_zeroed<unsigned char>(ctx, size));
    read_palette(ctx, pdf_array_get(ctx, array, 3), {palette.get(), size});

    Space cs{ctx, kx_new_indexed_colorspace(ctx, base.get(), high, palette.get())};
    std::ignore = palette.release();
    return cs;
}

// CalGray and CalRGB

struct Calibration {
    std::array<float, 3> white{};
    std::array<float, 3> black{};
    std::array<float, 3> gamma{1, 1, 1};
    std::array<float, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
};

/// Reads an entry that is an array of exactly the right length, and answers whether it was.
bool read_exactly(kx_context *ctx, pdf_obj *dict, pdf_obj *key, std::span<float> values)
{
    pdf_obj *array = pdf_dict_get(ctx, dict, key);
    const bool fits = pdf_array_len(ctx, array) == std::ssize(values);
    if (fits)
        pdf::read_reals(ctx, array, values);
    return fits;
}

Calibration pdf_read_cal_parameters(kx_context *ctx, pdf_obj *dict)
{
    Calibration cal;
    if (!read_exactly(ctx, dict, PDF_NAME(WhitePoint), cal.white))
        kx_throw(ctx, KX_ERROR_SYNTAX, "WhitePoint must be a 3-element array");
    if (std::ranges::min(cal.white) < 0)
        kx_throw(ctx, KX_ERROR_SYNTAX, "WhitePoint numbers must be positive");
    if (cal.white[1] != 1)
        kx_throw(ctx, KX_ERROR_SYNTAX, "WhitePoint Yw must be 1.0");

    read_exactly(ctx, dict, PDF_NAME(BlackPoint), cal.black);
    if (std::ranges::min(cal.black) < 0)
        kx_throw(ctx, KX_ERROR_SYNTAX, "BlackPoint numbers must be positive");

    if (pdf_obj *gamma = pdf_dict_get(ctx, dict, PDF_NAME(Gamma)); pdf_is_number(ctx, gamma))
        cal.gamma[0] = pdf_to_real(ctx, gamma);
    else
        read_exactly(ctx, dict, PDF_NAME(Gamma), cal.gamma);
    if (std::ranges::min(cal.gamma) <= 0)
        kx_throw(ctx, KX_ERROR_SYNTAX, "Gamma must be greater than zero");
    return cal;
}

/// Nothing when the parameters are missing or wrong, or there is no colour engine to apply them.
std::optional<Calibration> usable_calibration(kx_context *ctx, pdf_obj *dict)
{
    std::optional<Calibration> cal;
    if (dict && kx_get_cmm_engine(ctx))
        kx::contain_damage(ctx, [&] { cal = pdf_read_cal_parameters(ctx, dict); });
    return cal;
}

Space pdf_build_cal_gray(kx_context *ctx, pdf_obj *dict)
{
    auto cal = usable_calibration(ctx, dict);
    if (!cal)
        return kx::share(ctx, kx_device_gray(ctx));
    cal->gamma.fill(cal->gamma.front());
    return {ctx,
            kx_new_cal_colorspace(ctx, "CalGray", cal->white.data(), cal->black.data(), cal->gamma.data(), nullptr)};
}

Space pdf_build_cal_rgb(kx_context *ctx, pdf_obj *dict)
{
    auto cal = usable_calibration(ctx, dict);
    if (!cal)
        return kx::share(ctx, kx_device_rgb(ctx));
    read_exactly(ctx, dict, PDF_NAME(Matrix), cal->matrix);
    return {ctx, kx_new_cal_colorspace(ctx, "CalRGB", cal->white.data(), cal->black.data(), cal->gamma.data(),
                                       cal->matrix.data())};
}

// ICCBased

struct ProfileFamily {
    int n;
    const char *name;
    kx_colorspace *(*device_space)(kx_context *ctx);
};

constexpr ProfileFamily profile_families[] = {
    {1, "ICCBased-Gray", kx_device_gray},
    {3, "ICCBased-RGB", kx_device_rgb},
    {4, "ICCBased-CMYK", kx_device_cmyk},
};

const ProfileFamily *find_profile_family(int n)
{
    const ProfileFamily *family = std::ranges::find(profile_families, n, &ProfileFamily::n);
    return family != std::end(profile_families) ? family : nullptr;
}

/// Null when there is none or it is broken.
Space load_alternate(kx_context *ctx, pdf_obj *stream, int depth)
{
    Space alternate;
    if (pdf_obj *obj = pdf_dict_get(ctx, stream, PDF_NAME(Alternate)))
        kx::contain_damage(ctx, [&] { alternate = load_colorspace(ctx, obj, depth + 1); });
    return alternate;
}

/// Null when no colour engine can use the profile.
Space load_profile(kx_context *ctx, pdf_obj *stream, const char *name, int n)
{
    if (!kx_get_cmm_engine(ctx))
        return {};
    const kx::Ref bytes{ctx, pdf_load_stream(ctx, stream)};
    return {ctx, kx_new_icc_colorspace(ctx, name, n, bytes.get())};
}

Space pdf_build_icc_colorspace(kx_context *ctx, pdf_obj *stream, bool alternate_ok, int depth)
{
    Space alternate = load_alternate(ctx, stream, depth);
    const int n = pdf_dict_get_int(ctx, stream, PDF_NAME(N));
    const ProfileFamily *family = find_profile_family(n);

    Space cs;
    const auto error = kx::attempt(ctx, [&] { cs = load_profile(ctx, stream, family ? family->name : "ICCBased", n); });
    if (error && (!alternate_ok || error.code() == KX_ERROR_NOT_YET || error.concerns_host()))
        error.rethrow();
    if (!cs && !alternate_ok)
        kx_throw(ctx, KX_ERROR_GENERIC, "Unable to read ICC workflow");
    if (!family && (cs || alternate))
        kx_throw(ctx, KX_ERROR_GENERIC, "ICC Based must have 1, 3 or 4 components");
    if (!family)
        kx_throw(ctx, KX_ERROR_SYNTAX, "ICCBased must have 1, 3 or 4 components");

    if (!cs)
        return alternate ? std::move(alternate) : kx::share(ctx, family->device_space(ctx));
    // Only its alternate tells that the space's colours are given as L, a and b.
    if (kx_colorspace_is_lab_icc(ctx, alternate.get()) && alternate->n == n)
        cs->clamp = alternate->clamp;
    return cs;
}

// Any space

/// Null when the name is not that of a device space.
kx_colorspace *device_space_named(kx_context *ctx, pdf_obj *name)
{
    switch (pdf::name_index(ctx, name)) {
    case PDF_NAME_G:
    case PDF_NAME_DeviceGray:
        return kx_device_gray(ctx);
    case PDF_NAME_RGB:
    case PDF_NAME_DeviceRGB:
        return kx_device_rgb(ctx);
    case PDF_NAME_CMYK:
    case PDF_NAME_DeviceCMYK:
        return kx_device_cmyk(ctx);
    default:
        return nullptr;
    }
}

Space space_from_name(kx_context *ctx, pdf_obj *name)
{
    const bool is_pattern = pdf_name_eq(ctx, name, PDF_NAME(Pattern));
    kx_colorspace *cs = is_pattern ? kx_device_gray(ctx) : device_space_named(ctx, name);
    if (!cs)
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown colorspace: %s", pdf_to_name(ctx, name));
    return kx::share(ctx, cs);
}

Space space_from_array(kx_context *ctx, pdf_obj *array, int depth)
{
    pdf_obj *family = pdf_array_get(ctx, array, 0);
    pdf_obj *parameter = pdf_array_get(ctx, array, 1);
    switch (pdf::name_index(ctx, family)) {
    case PDF_NAME_CalGray:
        return pdf_build_cal_gray(ctx, parameter);
    case PDF_NAME_CalRGB:
        return pdf_build_cal_rgb(ctx, parameter);
    case PDF_NAME_CalCMYK:
        return kx::share(ctx, kx_device_cmyk(ctx));
    case PDF_NAME_Lab:
        return kx::share(ctx, kx_device_lab(ctx));
    case PDF_NAME_ICCBased:
        return pdf_build_icc_colorspace(ctx, parameter, true, depth);
    case PDF_NAME_I:
    case PDF_NAME_Indexed:
        return pdf_build_indexed_colorspace(ctx, array, depth);
    case PDF_NAME_Separation:
    case PDF_NAME_DeviceN:
        return pdf_build_tint_colorspace(ctx, array, depth);
    case PDF_NAME_Pattern:
        return parameter ? load_colorspace(ctx, parameter, depth + 1) : kx::share(ctx, kx_device_gray(ctx));
    default:
        if (kx_colorspace *cs = device_space_named(ctx, family))
            return kx::share(ctx, cs);
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown colorspace %s", pdf_to_name(ctx, family));
    }
}

Space pdf_build_colorspace(kx_context *ctx, pdf_obj *obj, int depth)
{
    const pdf::Mark mark{ctx, obj};
    if (mark.is_cycle())
        kx_throw(ctx, KX_ERROR_SYNTAX, "recursion in colorspace definition");
    if (depth >= max_levels)
        throw_recursion(ctx);
    if (pdf_is_name(ctx, pdf_array_get(ctx, obj, 0)))
        return space_from_array(ctx, obj, depth);
    if (pdf_is_dict(ctx, obj))
        return pdf_build_icc_colorspace(ctx, obj, true, depth);
    kx_throw(ctx, KX_ERROR_SYNTAX, "could not parse color space (%d 0 R)", pdf_to_num(ctx, obj));
}

Space load_colorspace(kx_context *ctx, pdf_obj *obj, int depth)
{
    // A name stands for a device space, which is quicker to pick than to look up.
    if (pdf::is_direct_name(obj))
        return space_from_name(ctx, obj);
    if (Space stored = pdf::find_stored<kx_colorspace>(ctx, kx_drop_colorspace_imp, obj))
        return stored;

    Space cs = pdf_is_name(ctx, obj) ? space_from_name(ctx, obj) : pdf_build_colorspace(ctx, obj, depth);
    pdf::store(ctx, obj, cs.get(), cs->size);
    return cs;
}

Space pdf_load_output_intent(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *intent = pdf_array_get(ctx, pdf::catalog(ctx, doc, PDF_NAME(OutputIntents)), 0);
    pdf_obj *profile = pdf_dict_get(ctx, intent, PDF_NAME(DestOutputProfile));
    Space cs;
    if (profile)
        kx::contain(
            ctx, [&] { cs = pdf_build_icc_colorspace(ctx, profile, false, 0); },
            "Attempt to read Output Intent failed");
    return cs;
}

} // namespace

kx_colorspace *pdf_load_colorspace(kx_context *ctx, pdf_obj *obj)
{
    return load_colorspace(ctx, obj, 0).release();
}

int pdf_is_tint_colorspace(kx_context *, kx_colorspace *cs)
{
    return cs && cs->drop_data == pdf_drop_tint_data;
}

kx_colorspace *pdf_document_output_intent(kx_context *ctx, pdf_document *doc)
{
    if (!doc->intent_colorspace)
        doc->intent_colorspace = pdf_load_output_intent(ctx, doc).release();
    return doc->intent_colorspace;
}

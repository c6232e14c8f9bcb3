#include "graphics/color/colorspace.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "graphics/pixel.h"
#include "kelvo/strings.h"
#include "runtime/error.h"
#include "runtime/memory.h"
#include "runtime/ref.h"

namespace {

constexpr std::array intent_names{"Perceptual", "RelativeColorimetric", "Saturation", "AbsoluteColorimetric"};
constexpr std::array<std::string_view, 4> process_colorants{"Cyan", "Magenta", "Yellow", "Black"};

constexpr kx_color_params default_params{.ri = KX_INTENT_RELATIVE_COLORIMETRIC, .bp = 1, .op = 0, .opm = 0};

bool has_kind(const kx_colorspace *cs, kx_colorspace_kind kind)
{
    return cs && cs->kind == kind;
}

bool has_flag(const kx_colorspace *cs, int flags)
{
    return cs && (cs->flags & flags);
}

void free_colorant_name(kx_context *ctx, const char *name)
{
    kx_free(ctx, const_cast<char *>(name));
}

} // namespace

namespace kx {

void clamp_to_unit_range(const kx_colorspace *cs, const float *in, float *out)
{
    std::transform(in, in + cs->n, out, clamp_unit);
}

void clamp_to_lab_range(const kx_colorspace *, const float *in, float *out)
{
    out[0] = clamp(in[0], 0, 100);
    out[1] = clamp(in[1], -128, 127);
    out[2] = clamp(in[2], -128, 127);
}

void normalise_lab(const kx_colorspace *cs, const float *in, float *out)
{
    clamp_to_lab_range(cs, in, out);
    out[0] /= 100;
    out[1] = (out[1] + 128) / 256;
    out[2] = (out[2] + 128) / 256;
}

void lab_from_samples(const unsigned char *samples, float *lab)
{
    lab[0] = unit_from_sample(samples[0]) * 100;
    lab[1] = static_cast<float>(samples[1] - 128);
    lab[2] = static_cast<float>(samples[2] - 128);
}

void call_to_rgb(kx_context *ctx, const kx_colorspace &cs, const float *in, float *out)
{
    if (!cs.to_rgb)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot convert from colorspace %s", cs.name);
    call_slot(ctx, cs.to_rgb, ctx, &cs, in, out);
}

void call_from_rgb(kx_context *ctx, const kx_colorspace &cs, const float *in, float *out)
{
    if (!cs.from_rgb)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot convert into colorspace %s", cs.name);
    call_slot(ctx, cs.from_rgb, ctx, &cs, in, out);
}

const kx_colorspace *find_profiled_space(const kx_colorspace *cs)
{
    while (cs && !has_flag(cs, KX_COLORSPACE_IS_ICC | KX_COLORSPACE_IS_CAL))
        cs = cs->base ? cs->base(cs) : nullptr;
    return cs;
}

int find_colorant(const kx_colorspace *cs, const char *name)
{
    for (int i = 0; cs && i < cs->n; ++i) {
        if (cs->colorant[i] && std::strcmp(cs->colorant[i], name) == 0)
            return i;
    }
    return -1;
}

} // namespace kx

const kx_color_params *kx_default_color_params(kx_context *)
{
    return &default_params;
}

int kx_lookup_rendering_intent(const char *name)
{
    for (size_t intent = 0; name && intent < intent_names.size(); ++intent) {
        if (std::strcmp(name, intent_names[intent]) == 0)
            return static_cast<int>(intent);
    }
    return KX_INTENT_RELATIVE_COLORIMETRIC;
}

const char *kx_rendering_intent_name(int intent)
{
    const bool known = intent >= 0 && intent < std::ssize(intent_names);
    return intent_names[known ? intent : KX_INTENT_RELATIVE_COLORIMETRIC];
}

kx_colorspace *kx_new_colorspace(kx_context *ctx, const char *name, kx_colorspace_kind kind, int flags, int n,
                                 kx_colorspace_convert_fn *to_rgb, kx_colorspace_convert_fn *from_rgb,
                                 kx_colorspace_base_fn *base, kx_colorspace_clamp_fn *clamp,
                                 kx_colorspace_drop_data_fn *drop_data, void *data, size_t size)
{
    if (n < 0 || n > KX_MAX_COLORS)
        kx_throw(ctx, KX_ERROR_GENERIC, "illegal number of color components: %d", n);

    auto *cs = kx::make<kx_colorspace>(ctx);
    cs->key_storable.storable = {1, kx_drop_colorspace_imp};
    cs->size = size + sizeof *cs;
    kx_strlcpy(cs->name, name ? name : "UNKNOWN", sizeof cs->name);
    cs->kind = kind;
    cs->flags = flags;
    cs->n = n;
    cs->to_rgb = to_rgb;
    cs->from_rgb = from_rgb;
    cs->clamp = clamp ? clamp : kx::clamp_to_unit_range;
    cs->base = base;
    cs->drop_data = drop_data;
    cs->data = data;
    return cs;
}

kx_colorspace *kx_colorspace_base_from_data(const kx_colorspace *cs)
{
    return *static_cast<kx_colorspace *const *>(cs->data);
}

kx_colorspace *kx_keep_colorspace(kx_context *ctx, kx_colorspace *cs)
{
    if (cs)
        kx_keep_key_storable(ctx, &cs->key_storable);
    return cs;
}

void kx_drop_colorspace(kx_context *ctx, kx_colorspace *cs)
{
    if (cs)
        kx_drop_key_storable(ctx, &cs->key_storable);
}

kx_colorspace *kx_keep_colorspace_store_key(kx_context *ctx, kx_colorspace *cs)
{
    if (cs)
        kx_keep_key_storable_key(ctx, &cs->key_storable);
    return cs;
}

void kx_drop_colorspace_store_key(kx_context *ctx, kx_colorspace *cs)
{
    if (cs)
        kx_drop_key_storable_key(ctx, &cs->key_storable);
}

void kx_drop_colorspace_imp(kx_context *ctx, kx_storable *storable)
{
    auto *cs = reinterpret_cast<kx_colorspace *>(storable);
    if (cs->drop_data && cs->data)
        cs->drop_data(ctx, cs);
    for (const char *name : cs->colorant)
        free_colorant_name(ctx, name);
    kx_free(ctx, cs);
}

kx_colorspace_kind kx_colorspace_type(kx_context *, const kx_colorspace *cs)
{
    return cs ? cs->kind : KX_COLORSPACE_NONE;
}

int kx_colorspace_n(kx_context *, const kx_colorspace *cs)
{
    return cs ? cs->n : 0;
}

const char *kx_colorspace_name(kx_context *, const kx_colorspace *cs)
{
    return cs ? cs->name : "";
}

kx_colorspace *kx_colorspace_base(kx_context *, const kx_colorspace *cs)
{
    return cs && cs->base ? cs->base(cs) : nullptr;
}

int kx_colorspace_is_gray(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_GRAY);
}

int kx_colorspace_is_rgb(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_RGB);
}

int kx_colorspace_is_bgr(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_BGR);
}

int kx_colorspace_is_cmyk(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_CMYK);
}

int kx_colorspace_is_lab(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_LAB);
}

int kx_colorspace_is_indexed(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_INDEXED);
}

int kx_colorspace_is_device_n(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_SEPARATION);
}

int kx_colorspace_is_subtractive(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_CMYK) || has_kind(cs, KX_COLORSPACE_SEPARATION);
}

int kx_colorspace_is_device(kx_context *, const kx_colorspace *cs)
{
    return has_flag(cs, KX_COLORSPACE_IS_DEVICE);
}

int kx_colorspace_is_icc(kx_context *, const kx_colorspace *cs)
{
    return has_flag(cs, KX_COLORSPACE_IS_ICC);
}

int kx_colorspace_is_cal(kx_context *, const kx_colorspace *cs)
{
    return has_flag(cs, KX_COLORSPACE_IS_CAL);
}

int kx_colorspace_is_lab_icc(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_LAB) && has_flag(cs, KX_COLORSPACE_IS_ICC);
}

int kx_colorspace_is_device_gray(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_GRAY) && has_flag(cs, KX_COLORSPACE_IS_DEVICE);
}

int kx_colorspace_is_device_cmyk(kx_context *, const kx_colorspace *cs)
{
    return has_kind(cs, KX_COLORSPACE_CMYK) && has_flag(cs, KX_COLORSPACE_IS_DEVICE);
}

int kx_colorspace_device_n_has_cmyk(kx_context *, const kx_colorspace *cs)
{
    return has_flag(cs, KX_COLORSPACE_HAS_CMYK);
}

int kx_colorspace_device_n_has_only_cmyk(kx_context *, const kx_colorspace *cs)
{
    return has_flag(cs, KX_COLORSPACE_HAS_CMYK) && !has_flag(cs, KX_COLORSPACE_HAS_SPOTS);
}

const char *kx_colorspace_colorant(kx_context *ctx, const kx_colorspace *cs, int i)
{
    if (!cs || i < 0 || i >= cs->n)
        kx_throw(ctx, KX_ERROR_GENERIC, "Colorant out of range");
    return cs->colorant[i];
}

void kx_colorspace_name_colorant(kx_context *ctx, kx_colorspace *cs, int i, const char *name)
{
    if (!cs)
        return;
    if (i < 0 || i >= cs->n)
        kx_throw(ctx, KX_ERROR_GENERIC, "Attempt to name out of range colorant");
    if (kx::read_count(ctx, cs->key_storable.storable.refs) < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot name the colorants of a static colorspace");

    const char *copy = name ? kx_strdup(ctx, name) : nullptr;
    free_colorant_name(ctx, cs->colorant[i]);
    cs->colorant[i] = copy;

    if (copy && cs->kind == KX_COLORSPACE_SEPARATION) {
        const bool is_process = std::ranges::find(process_colorants, copy) != process_colorants.end();
        cs->flags |= is_process ? KX_COLORSPACE_HAS_CMYK : KX_COLORSPACE_HAS_SPOTS;
    }
}

void kx_clamp_color(kx_context *, const kx_colorspace *cs, const float *in, float *out)
{
    if (cs)
        cs->clamp(cs, in, out);
}

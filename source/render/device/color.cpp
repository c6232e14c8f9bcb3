/*
 * Turns a colour in some space into one byte for each colour component of a pixmap, then the
 * alpha, and works out which components an overprinting colour must leave as they are. A device
 * space is first swapped for its default. The values then either go by colorant name straight to
 * the components that carry them, or are converted as a whole. The choice also decides the mask:
 * names give it in the first case, zero components in the second.
 */
#include "render/device/color.h"

#include "graphics/color/colorspace.h"
#include "graphics/color/separations.h"
#include "render/paint/layout.h"
#include "runtime/error.h"

#include <span>
#include <string_view>

namespace kx {
namespace {

constexpr int cmyk_components = 4;

/// A value for each colour component of a destination, with room for every separation, spot or not.
using Components = std::array<float, max_pixel_components>;

// Bit i stands for component i in pixel order, process colorants first and spots after them. The
// shift needs a component below the width of the mask, hence the limit in check_paintable.
constexpr kx_overprint_mask bit(int component)
{
    return kx_overprint_mask{1} << component;
}

std::span<const char *const> colorant_names(const kx_colorspace &space)
{
    return {space.colorant, static_cast<size_t>(space.n)};
}

// A null name matches nothing. The list holds string views, so text is compared, not pointers.
bool is_one_of(const char *name, std::initializer_list<std::string_view> names)
{
    return name && std::ranges::find(names, name) != names.end();
}

/// Calls visit(separation, component) for each spot of a pixmap.
void for_each_spot(kx_context *ctx, const kx_pixmap &pix, auto visit)
{
    // A separation without a spot of its own is skipped. With 4 process colorants, the spot at
    // position 1 is component 5.
    for (int separation = 0; separation < kx_count_separations(ctx, pix.seps); ++separation) {
        if (const int spot = spot_position(*pix.seps, separation); spot >= 0 && spot < pix.s)
            visit(separation, colorants_of(pix) + spot);
    }
}

bool has_colorant(const kx_pixmap &dest, const char *name)
{
    if (!name)
        return false;
    if (is_one_of(name, {"All", "None"}) || find_colorant(dest.colorspace, name) >= 0)
        return true;
    // A separation that has no spot does not count, since its ink ends up in the process
    // components.
    const int separation = find_separation(dest.seps, name);
    return separation >= 0 && spot_position(*dest.seps, separation) >= 0;
}

/// Whether a Separation or DeviceN colour goes to the components that it names, rather than being converted.
bool kx_draw_devn_by_name(kx_context *ctx, const kx_pixmap &dest, const kx_colorspace &source)
{
    // An additive destination has no component for a CMYK name, so only colours without one can go
    // by name, and only when there are separations to take them.
    if (!kx_colorspace_is_subtractive(ctx, dest.colorspace))
        return dest.seps && !kx_colorspace_device_n_has_cmyk(ctx, &source);
    if (dest.seps || kx_colorspace_device_n_has_only_cmyk(ctx, &source))
        return true;
    // Without separations, one other name, such as Orange, sends the whole colour through
    // conversion.
    return std::ranges::all_of(colorant_names(source), [](const char *name) {
        return is_one_of(name, {"All", "Cyan", "Magenta", "Yellow", "Black", "None"});
    });
}

void map_by_name(kx_context *ctx, const kx_pixmap &dest, const SourceColor &color, Components &components)
{
    kx_convert_separation_colors(ctx, color.params, dest.colorspace, dest.seps, components.data(), color.space,
                                 color.values);
    // The conversion leaves one value per separation, but pixels hold spots only, so the values
    // are packed in place. With 4 colorants, if separation 1 is spot 0, its value moves from
    // component 5 to 4.
    for_each_spot(ctx, dest, [&](int separation, int component) {
        components[component] = components[colorants_of(dest) + separation];
    });
}

/// In overprint mode 1 a component of zero paints nothing, but only in a colour that needed no conversion.
kx_overprint_mask process_overprint(kx_context *ctx, const kx_pixmap &dest, const SourceColor &color,
                                    const Components &components)
{
    kx_overprint_mask mask = components_beyond_cmyk(dest);
    if (color.params->opm != 1 || color.space != dest.colorspace || kx_colorspace_is_device_gray(ctx, color.space))
        return mask;
    // For example, CMYK values of 0, 0.5, 0 and 1 without spots set bits 0 and 2, which gives a
    // mask of 5.
    for (int i = 0; i < colorants_of(dest); ++i) {
        if (components[i] == 0)
            mask |= bit(i);
    }
    return mask;
}

/// Fills in the components, and answers the overprint mask.
kx_overprint_mask convert_for(kx_context *ctx, const kx_pixmap &dest, const SourceColor &color, Components &components)
{
    const bool overprints = color.params->op && kx_colorspace_is_subtractive(ctx, dest.colorspace);
    const bool is_named = kx_colorspace_is_device_n(ctx, color.space);
    if (is_named && kx_draw_devn_by_name(ctx, dest, *color.space)) {
        map_by_name(ctx, dest, color, components);
        return overprints ? kx_draw_overprint_by_name(ctx, dest, color.space) : 0;
    }

    if (dest.colorspace)
        kx_convert_color(ctx, color.params, nullptr, dest.colorspace, components.data(), color.space, color.values);
    // Conversion fills only the process components. The spots must be set too, because the caller
    // turns every component into a byte.
    std::fill_n(components.begin() + colorants_of(dest), dest.s, 0.0f);
    // A named colour that had to be converted protects nothing: its names no longer match the
    // components it paints.
    return overprints && !is_named ? process_overprint(ctx, dest, color, components) : 0;
}

} // namespace

void check_paintable(kx_context *ctx, const kx_colorspace *model, const kx_separations *seps)
{
    if (kx_colorspace_n(ctx, model) + kx_count_active_separations(ctx, seps) > KX_MAX_COLORS)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many color components to draw into");
}

kx_overprint_mask components_beyond_cmyk(const kx_pixmap &dest)
{
    kx_overprint_mask mask = 0;
    // Four process colorants and two spots give bits 4 and 5, a mask of 48; plain CMYK gives 0.
    for (int i = cmyk_components; i < format_of(dest).colors; ++i)
        mask |= bit(i);
    return mask;
}

} // namespace kx

kx_colorspace *kx_draw_default_colorspace(kx_context *ctx, kx_colorspace *space, const kx_default_colorspaces *defaults)
{
    if (!space || !defaults)
        return space;
    if (space == kx_device_gray(ctx))
        return kx_default_gray(ctx, defaults);
    if (space == kx_device_rgb(ctx))
        return kx_default_rgb(ctx, defaults);
    return space == kx_device_cmyk(ctx) ? kx_default_cmyk(ctx, defaults) : space;
}

kx::ResolvedColor kx_draw_resolve_color(kx_context *ctx, const kx_pixmap &dest, kx::SourceColor color,
                                        const kx_default_colorspaces *defaults)
{
    color.space = kx_draw_default_colorspace(ctx, color.space, defaults);
    if (!color.space && dest.colorspace)
        kx_throw(ctx, KX_ERROR_GENERIC, "color destination requires source color");
    // From here on the parameters are never null, which convert_for relies on when it reads them.
    if (!color.params)
        color.params = kx_default_color_params(ctx);

    // The members not named here start as zero, so a destination without colour components gets an
    // empty overprint mask.
    kx::ResolvedColor resolved{.alpha = kx::sample_from_unit(color.alpha)};
    const int count = kx::format_of(dest).colors;
    if (count > 0) {
        kx::Components components;
        resolved.overprint = kx::convert_for(ctx, dest, color, components);
        std::transform(components.begin(), components.begin() + count, resolved.bytes.begin(), kx::sample_from_unit);
    }
    // With no colour components this is byte 0, so the alpha follows the colours in every format.
    resolved.bytes[count] = resolved.alpha;
    return resolved;
}

kx_overprint_mask kx_draw_overprint_by_name(kx_context *ctx, const kx_pixmap &dest, const kx_colorspace *source)
{
    if (!kx_colorspace_is_subtractive(ctx, source) || !kx_colorspace_is_subtractive(ctx, dest.colorspace) ||
        kx::find_colorant(source, "All") >= 0)
        return 0;

    kx_overprint_mask mask = 0;
    const auto keep_unless_named = [&](const char *name, int component) {
        if (!name || kx::find_colorant(source, name) < 0)
            mask |= kx::bit(component);
    };
    const auto is_present = [&](const char *name) { return kx::has_colorant(dest, name); };
    // Take a source of Cyan and Orange. If the destination is CMYK with an Orange spot, magenta,
    // yellow and black are kept, a mask of 14. Without that spot, Orange is converted and may
    // touch any process component, so none is kept.
    if (std::ranges::all_of(kx::colorant_names(*source), is_present)) {
        for (int component = 0; component < kx::colorants_of(dest); ++component)
            keep_unless_named(dest.colorspace->colorant[component], component);
    }
    kx::for_each_spot(ctx, dest, [&](int separation, int component) {
        keep_unless_named(kx_separation_name(ctx, dest.seps, separation), component);
    });
    return mask;
}

// Interpolation in tables on a regular grid.
#pragma once

#include <array>
#include <optional>
#include <span>

#include "cms/core/context.h"
#include "cms/math/fixed_point.h"

namespace kx::cms {

inline constexpr uint32_t max_table_inputs = 8;

/// The most channels that may pass between two stages.
inline constexpr uint32_t max_stage_channels = 128;

inline constexpr uint32_t CMS_INTERP_FLOAT = 0x1;
inline constexpr uint32_t CMS_INTERP_TRILINEAR = 0x100;

struct cmsInterpParams;

/// An interpolator for a table of words or for one of floats.
struct cmsInterpFn {
    void (*words)(cmsEngineContext *ctx, const Word *in, Word *out, const cmsInterpParams &params) = nullptr;
    void (*floats)(cmsEngineContext *ctx, const float *in, float *out, const cmsInterpParams &params) = nullptr;

    bool serves(uint32_t flags) const { return flags & CMS_INTERP_FLOAT ? floats != nullptr : words != nullptr; }
    bool operator==(const cmsInterpFn &) const = default;
};

/// The shape of a table that is owned elsewhere. The last input varies fastest; a node's outputs lie together.
struct cmsInterpParams {
    uint32_t flags = 0;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
    std::array<uint32_t, max_table_inputs> grid{};    ///< Nodes along each input.
    std::array<uint32_t, max_table_inputs> strides{}; ///< Entries from a node to the next along each input.
    const void *table = nullptr;
    cmsInterpFn interpolator;

    std::span<const uint32_t> grid_counts() const { return std::span{grid}.first(inputs); }
    AxisPoint locate(uint32_t input, Word value) const { return cms::locate(value, grid[input] - 1, strides[input]); }

    void evaluate(cmsEngineContext *ctx, const Word *in, Word *out) const { interpolator.words(ctx, in, out, *this); }
    void evaluate(cmsEngineContext *ctx, const float *in, float *out) const
    {
        interpolator.floats(ctx, in, out, *this);
    }
};

/// Offers interpolators before the stock ones. A context heeds only its newest such plug-in.
struct cmsInterpPlugin : cmsPluginHeader {
    cmsInterpFn (*factory)(cmsEngineContext *ctx, uint32_t inputs, uint32_t outputs, uint32_t flags) = nullptr;
};

/// Reports and answers false when a table cannot have that many inputs.
bool check_input_count(cmsEngineContext *ctx, size_t inputs);

/// `grid` holds one count, at least 1, for each input.
std::optional<cmsInterpParams> cmsNewInterpParams(cmsEngineContext *ctx, std::span<const uint32_t> grid,
                                                  uint32_t outputs, const void *table, uint32_t flags);

/// For a table of one input and one output.
std::optional<cmsInterpParams> cmsNewInterpParamsUniform(cmsEngineContext *ctx, size_t nodes, const void *table,
                                                         uint32_t flags);

/// Chooses the interpolator anew, as after a change of flags.
bool cmsSetInterpolator(cmsEngineContext *ctx, cmsInterpParams &params);

cmsInterpFn cmsDefaultInterpolator(uint32_t flags, uint32_t inputs, uint32_t outputs);

/// Limits to 0..1; NaN and values too tiny to matter give 0.
constexpr float cmsClampUnit(float value)
{
    if (!(value >= 1e-9f))
        return 0;
    return value > 1 ? 1 : value;
}

} // namespace kx::cms

#include "render/image/scale_weights.h"

#include <cmath>
#include <numeric>

namespace kx {
namespace {

/// A pixel at the edge counts as partly covered when at least this much of it is bare.
constexpr float least_gap = 0.0001f;

/// A smooth step from 1 at distance 0 to nothing at distance 1.
float simple_cubic(float distance)
{
    return distance < 1 ? 1 + (2 * distance - 3) * distance * distance : 0;
}

/// The filter is as wide as a pixel of the source or of the destination, whichever is the wider.
class Filter {
public:
    explicit Filter(const ScaleAxis &axis)
        : axis_{axis}, source_size_{static_cast<float>(axis.source_size)}, gain_{axis.size < source_size_
                                                                                     ? axis.size / source_size_
                                                                                     : 1},
          distance_scale_{axis.size < source_size_ ? 1 : source_size_ / axis.size}
    {
    }

    /// The first and last source pixel that a destination pixel can draw on; there is always one.
    std::pair<int, int> window(int pixel) const
    {
        const float centre = centre_of(pixel) * source_size_ / axis_.size - 0.5f;
        const auto index = [this](float position) {
            return std::clamp(saturate<int>(position), 0, axis_.source_size - 1);
        };
        return {index(std::ceil(centre - 1 / gain_)), index(std::floor(centre + 1 / gain_))};
    }

    /// Fills in the weights of the source pixels from `first` on.
    void weigh(int pixel, int first, std::span<int16_t> weights) const
    {
        bool any = false;
        for (int16_t &weight : weights) {
            const float source_centre = (static_cast<float>(first++) + 0.5f) * axis_.size / source_size_;
            const float value = simple_cubic(std::abs((centre_of(pixel) - source_centre) * distance_scale_)) * gain_;
            weight = static_cast<int16_t>(kx_scale_weights::whole * value + 0.5f);

            // However strong the reduction, a pixel must draw on something.
            if (!any && weight == 0 && value > 0)
                weight = 1;
            any |= weight != 0;
        }
    }

    bool is_partly_covered(int pixel) const
    {
        return (pixel == 0 && axis_.offset >= least_gap) ||
               (pixel == axis_.touched - 1 && static_cast<float>(axis_.touched) - axis_.size >= least_gap);
    }

private:
    float centre_of(int pixel) const { return static_cast<float>(pixel) - axis_.offset + 0.5f; }

    const ScaleAxis &axis_;
    float source_size_;
    float gain_, distance_scale_;
};

/// Makes up for rounding in the largest weight, which at a strong reduction can turn it negative.
void normalize(std::span<int16_t> weights, bool partly_covered)
{
    const int excess = std::accumulate(weights.begin(), weights.end(), 0) - kx_scale_weights::whole;
    int16_t &largest = *std::ranges::max_element(weights);
    if (excess > 0 || !partly_covered)
        largest = static_cast<int16_t>(largest - excess);
}

int widest_window(const Filter &filter, const ScaleAxis &axis)
{
    int widest = std::min(kx_scale_weights::usual_taps, axis.source_size);
    for (int pixel = axis.begin; pixel < axis.end; ++pixel) {
        const auto [first, last] = filter.window(pixel);
        widest = std::max(widest, last - first + 1);
    }
    return widest;
}

} // namespace
} // namespace kx

int kx_scale_weights::sum_of(int pixel) const
{
    return std::accumulate(weights_of(pixel), weights_of(pixel) + taps, 0);
}

void kx_scale_weights::compute(kx_context *ctx, const kx::ScaleAxis &axis)
{
    const kx::Filter filter{axis};
    taps = kx::widest_window(filter, axis);
    first.resize_for_overwrite(ctx, axis.count());
    weights.clear();
    weights.resize(ctx, kx::size_product(ctx, axis.count(), taps));

    for (int i = 0; i < axis.count(); ++i) {
        const int pixel = axis.reversed ? axis.end - 1 - i : axis.begin + i;
        const auto [low, high] = filter.window(pixel);
        first[i] = std::min(low, axis.source_size - taps);

        const std::span window{&weights[static_cast<size_t>(i) * taps + (low - first[i])],
                               static_cast<size_t>(high - low + 1)};
        if (axis.source_size == 1) {
            window[0] = whole; // A single pixel is repeated as it is, even at the edges.
        } else {
            filter.weigh(pixel, low, window);
            kx::normalize(window, filter.is_partly_covered(pixel));
        }
    }
    any_negative = std::ranges::any_of(weights, [](int weight) { return weight < 0; });
}

void kx_scale_weights::release(kx_context *ctx)
{
    first.release(ctx);
    weights.release(ctx);
}

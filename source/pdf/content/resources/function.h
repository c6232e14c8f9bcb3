// The record of a loaded function, and the four kinds of function (ISO 32000-1, 7.10).
#pragma once

#include "pdf/content/resources/calculator.h"
#include "pdf/content/resources/numbers.h"
#include "pdf/refs.h"
#include "runtime/vector.h"

#include <array>
#include <variant>

enum pdf_function_type {
    PDF_FUNCTION_SAMPLED = 0,
    PDF_FUNCTION_EXPONENTIAL = 2,
    PDF_FUNCTION_STITCHING = 3,
    PDF_FUNCTION_POSTSCRIPT = 4,
};

namespace pdf {

/// The most inputs, and the most outputs.
inline constexpr int max_function_values = KX_MAX_COLORS;

/// The most levels of stitching functions, and of blocks in a calculator program.
inline constexpr int max_function_nesting = 100;

template <class T>
using PerValue = std::array<T, max_function_values>;

struct SampledFunction {
    PerValue<int> size; // Samples along each input; the first varies fastest.
    PerValue<Interval> encode;
    PerValue<Interval> decode;
    kx::Array<float> samples; // Scaled to 0..1; empty for a table of bytes.
    kx::Array<uint8_t> bytes; // The samples of a table eight bits deep, as they came, a quarter of the memory.
};

struct ExponentialFunction {
    float exponent;
    PerValue<float> c0;
    PerValue<float> c1;
};

struct StitchingFunction {
    kx::Array<pdf_function *> funcs;
    kx::Array<float> bounds; // One fewer than funcs.
    kx::Array<Interval> encode;
    int levels; // Of stitching functions from here down, this one included.
};

struct CalculatorFunction {
    kx::Array<pdf_ps_object> code;
};

} // namespace pdf

struct pdf_function {
    kx_storable storable;
    int size; // What the store charges.
    int m;    // Inputs.
    int n;    // Outputs.
    pdf::PerValue<pdf::Interval> domain;
    pdf::PerValue<pdf::Interval> range; // All zero without has_range.
    bool has_range;
    std::variant<pdf::ExponentialFunction, pdf::SampledFunction, pdf::StitchingFunction, pdf::CalculatorFunction> kind;

    void charge(size_t bytes) { size = kx::saturating_add(size, kx::saturate<int>(bytes)); }
};

// The loaders complete a record whose common members have been read. The evaluators take m inputs and n outputs.

void pdf_load_sampled_function(kx_context *ctx, pdf_function &function, pdf_obj *dict);
void pdf_eval_sampled_function(const pdf_function &function, const pdf::SampledFunction &table, const float *in,
                               float *out);

void pdf_load_postscript_function(kx_context *ctx, pdf_function &function, pdf_obj *dict);
void pdf_eval_postscript_function(kx_context *ctx, const pdf_function &function, const pdf::CalculatorFunction &program,
                                  const float *in, float *out);

namespace pdf {

inline float clamp_to(float value, Interval limits)
{
    return kx::clamp(value, limits.low, limits.high);
}

/// Maps a value linearly from one interval to another.
inline float remap(float value, Interval from, Interval to)
{
    if (from.low == from.high || to.low == to.high)
        return to.low;
    return to.low + (value - from.low) * (to.high - to.low) / (from.high - from.low);
}

/// Overwrites default mappings with the pairs of an optional array, and warns when that has too few.
void read_mappings(kx_context *ctx, pdf_obj *array, std::span<Interval> mappings, const char *what);

} // namespace pdf

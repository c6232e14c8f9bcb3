// Loading and evaluating functions: what all kinds share, and the exponential and stitching kinds.
#include "pdf/content/resources/function.h"

#include "pdf/content/resources/store.h"
#include "pdf/file/objects.h"

#include <cmath>

using namespace pdf;

namespace {

kx::Ref<pdf_function> load_function(kx_context *ctx, pdf_obj *obj, int in, int out, int depth);

bool is_whole(float value)
{
    return value == std::trunc(value);
}

void reduce_to_one_input(kx_context *ctx, pdf_function &function, const char *kind)
{
    if (function.m > 1)
        kx_warn(ctx, "%s functions have at most one input", kind);
    function.m = 1;
}

// Exponential functions

void warn_of_undefined_powers(kx_context *ctx, float exponent, Interval domain)
{
    if (!is_whole(exponent)) {
        if (domain.low < 0 || domain.high < 0)
            kx_warn(ctx, "exponential function input domain includes illegal negative input values");
    } else if (exponent < 0) {
        if (domain.low == 0 || domain.high == 0 || (domain.low < 0 && domain.high > 0))
            kx_warn(ctx, "exponential function input domain includes illegal input value zero");
    }
}

void read_constants(kx_context *ctx, pdf_obj *dict, pdf_obj *key, std::span<float> constants)
{
    pdf_obj *array = pdf_dict_get(ctx, dict, key);
    if (!pdf_is_array(ctx, array))
        return;
    const size_t length = pdf_array_len(ctx, array);
    if (length < constants.size())
        kx_warn(ctx, "wrong number of %s constants for exponential function", pdf_to_name(ctx, key));
    read_reals(ctx, array, constants.first(std::min(length, constants.size())));
}

void pdf_load_exponential_function(kx_context *ctx, pdf_function &function, pdf_obj *dict)
{
    reduce_to_one_input(ctx, function, "exponential");
    auto &curve = function.kind.emplace<ExponentialFunction>();
    curve.exponent = pdf_dict_get_real(ctx, dict, PDF_NAME(N));
    warn_of_undefined_powers(ctx, curve.exponent, function.domain[0]);

    curve.c1.fill(1);
    read_constants(ctx, dict, PDF_NAME(C0), std::span{curve.c0}.first(function.n));
    read_constants(ctx, dict, PDF_NAME(C1), std::span{curve.c1}.first(function.n));
}

void pdf_eval_exponential_function(const pdf_function &function, const ExponentialFunction &curve, float in, float *out)
{
    const float x = clamp_to(in, function.domain[0]);
    if ((x < 0 && !is_whole(curve.exponent)) || (x == 0 && curve.exponent < 0))
        return;
    const float t = curve.exponent == 1 ? x : std::pow(x, curve.exponent);
    for (int j = 0; j < function.n; ++j) {
        const float value = curve.c0[j] + t * (curve.c1[j] - curve.c0[j]);
        out[j] = function.has_range ? clamp_to(value, function.range[j]) : value;
    }
}

// Stitching functions

void check_nesting(kx_context *ctx, int levels)
{
    if (levels > max_function_nesting)
        kx_throw(ctx, KX_ERROR_SYNTAX, "stitching functions nested too deeply");
}

int stitching_levels(const pdf_function &function)
{
    const auto *stitching = std::get_if<StitchingFunction>(&function.kind);
    return stitching ? stitching->levels : 0;
}

void load_subfunctions(kx_context *ctx, pdf_function &function, StitchingFunction &stitching, pdf_obj *array, int depth)
{
    const int count = pdf_array_len(ctx, array);
    if (count == 0)
        kx_throw(ctx, KX_ERROR_SYNTAX, "stitching function has no input functions");
    const Mark mark{ctx, array};
    if (mark.is_cycle())
        kx_throw(ctx, KX_ERROR_SYNTAX, "recursive function");
    check_nesting(ctx, depth + 1);

    stitching.funcs.reserve(ctx, count);
    for (int i = 0; i < count; ++i) {
        kx::Ref loaded = load_function(ctx, pdf_array_get(ctx, array, i), 1, function.n, depth + 1);
        const pdf_function &sub = *stitching.funcs.push(ctx, loaded.release());
        function.charge(sub.size);
        if (sub.m != 1)
            kx_warn(ctx, "wrong number of inputs for sub function %d", i);
        if (sub.n != function.n)
            kx_warn(ctx, "wrong number of outputs for sub function %d", i);

        // A subfunction that came from the store brings levels that `depth` has not seen.
        stitching.levels = std::max(stitching.levels, stitching_levels(sub) + 1);
        check_nesting(ctx, stitching.levels);
    }
}

void read_bounds(kx_context *ctx, StitchingFunction &stitching, pdf_obj *array, Interval domain)
{
    const int count = stitching.funcs.count() - 1;
    if (!pdf_is_array(ctx, array))
        kx_throw(ctx, KX_ERROR_SYNTAX, "stitching function has no bounds");
    if (pdf_array_len(ctx, array) < count)
        kx_throw(ctx, KX_ERROR_SYNTAX, "too few subfunction boundaries");
    if (pdf_array_len(ctx, array) > count)
        kx_warn(ctx, "too many subfunction boundaries");

    kx::Array<float> &bounds = stitching.bounds;
    bounds.resize(ctx, count);
    read_reals(ctx, array, bounds);
    if (const float *wrong = std::ranges::is_sorted_until(bounds); wrong != bounds.end())
        kx_throw(ctx, KX_ERROR_SYNTAX, "subfunction %d boundary out of range",
                 static_cast<int>(wrong - bounds.begin()));
    if (count > 0 && (bounds.front() < domain.low || bounds.back() > domain.high))
        kx_warn(ctx, "subfunction boundaries outside of input mapping");
}

void pdf_load_stitching_function(kx_context *ctx, pdf_function &function, pdf_obj *dict, int depth)
{
    reduce_to_one_input(ctx, function, "stitching");
    auto &stitching = function.kind.emplace<StitchingFunction>();
    load_subfunctions(ctx, function, stitching, pdf_dict_get(ctx, dict, PDF_NAME(Functions)), depth);
    read_bounds(ctx, stitching, pdf_dict_get(ctx, dict, PDF_NAME(Bounds)), function.domain[0]);
    stitching.encode.resize(ctx, stitching.funcs.size());
    read_mappings(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Encode)), stitching.encode, "stitching function input");
}

void pdf_eval_stitching_function(kx_context *ctx, const pdf_function &function, const StitchingFunction &stitching,
                                 float in, float *out)
{
    const Interval domain = function.domain[0];
    const kx::Array<float> &bounds = stitching.bounds;
    const float x = clamp_to(in, domain);
    const size_t i = std::ranges::upper_bound(bounds, x) - bounds.begin();
    const Interval piece{i == 0 ? domain.low : bounds[i - 1], i == bounds.size() ? domain.high : bounds[i]};
    const float encoded = remap(x, piece, stitching.encode[i]);
    pdf_eval_function(ctx, stitching.funcs[i], &encoded, 1, out, function.n);
}

// All kinds

void pdf_drop_function_imp(kx_context *ctx, kx_storable *storable)
{
    auto *function = reinterpret_cast<pdf_function *>(storable);
    if (auto *table = std::get_if<SampledFunction>(&function->kind)) {
        table->samples.release(ctx);
        table->bytes.release(ctx);
    } else if (auto *program = std::get_if<CalculatorFunction>(&function->kind)) {
        program->code.release(ctx);
    } else if (auto *stitching = std::get_if<StitchingFunction>(&function->kind)) {
        for (pdf_function *sub : stitching->funcs)
            pdf_drop_function(ctx, sub);
        stitching->funcs.release(ctx);
        stitching->bounds.release(ctx);
        stitching->encode.release(ctx);
    }
    kx::destroy(ctx, function);
}

/// Reads a Domain or Range, and returns for how many values it stands.
int read_limits(kx_context *ctx, pdf_obj *array, PerValue<Interval> &limits)
{
    const int count = std::clamp(pdf_array_len(ctx, array) / 2, 1, max_function_values);
    read_intervals(ctx, array, std::span{limits}.first(count));
    return count;
}

void read_signature(kx_context *ctx, pdf_function &function, pdf_obj *dict, int in, int out)
{
    pdf_obj *range = pdf_dict_get(ctx, dict, PDF_NAME(Range));
    function.has_range = pdf_is_array(ctx, range);
    function.m = read_limits(ctx, pdf_dict_get(ctx, dict, PDF_NAME(Domain)), function.domain);
    function.n = function.has_range ? read_limits(ctx, range, function.range) : std::clamp(out, 1, max_function_values);
    if (function.m != in)
        kx_warn(ctx, "wrong number of function inputs");
    if (function.n != out)
        kx_warn(ctx, "wrong number of function outputs");
}

void load_kind(kx_context *ctx, pdf_function &function, pdf_obj *dict, int depth)
{
    switch (pdf_dict_get_int(ctx, dict, PDF_NAME(FunctionType))) {
    case PDF_FUNCTION_SAMPLED:
        return pdf_load_sampled_function(ctx, function, dict);
    case PDF_FUNCTION_EXPONENTIAL:
        return pdf_load_exponential_function(ctx, function, dict);
    case PDF_FUNCTION_STITCHING:
        return pdf_load_stitching_function(ctx, function, dict, depth);
    case PDF_FUNCTION_POSTSCRIPT:
        return pdf_load_postscript_function(ctx, function, dict);
    default:
        kx_throw(ctx, KX_ERROR_SYNTAX, "unknown function type (%d 0 R)", pdf_to_num(ctx, dict));
    }
}

/// `depth` counts the stitching functions that are waiting for this one.
kx::Ref<pdf_function> load_function(kx_context *ctx, pdf_obj *obj, int in, int out, int depth)
{
    if (pdf_obj_marked(ctx, obj))
        kx_throw(ctx, KX_ERROR_SYNTAX, "Recursion in function definition");
    if (auto stored = find_stored<pdf_function>(ctx, pdf_drop_function_imp, obj))
        return stored;

    kx::Ref function{ctx, kx::make<pdf_function>(ctx)};
    function->storable = {1, pdf_drop_function_imp};
    function->charge(sizeof(pdf_function));
    read_signature(ctx, *function, obj, in, out);
    load_kind(ctx, *function, obj, depth);
    store(ctx, obj, function.get(), function->size);
    return function;
}

void pdf_eval_function_by_type(kx_context *ctx, const pdf_function &function, const float *in, float *out)
{
    if (const auto *curve = std::get_if<ExponentialFunction>(&function.kind))
        pdf_eval_exponential_function(function, *curve, in[0], out);
    else if (const auto *table = std::get_if<SampledFunction>(&function.kind))
        pdf_eval_sampled_function(function, *table, in, out);
    else if (const auto *stitching = std::get_if<StitchingFunction>(&function.kind))
        pdf_eval_stitching_function(ctx, function, *stitching, in[0], out);
    else if (const auto *program = std::get_if<CalculatorFunction>(&function.kind))
        pdf_eval_postscript_function(ctx, function, *program, in, out);
}

} // namespace

void pdf::read_mappings(kx_context *ctx, pdf_obj *array, std::span<Interval> mappings, const char *what)
{
    if (!pdf_is_array(ctx, array))
        return;
    const size_t pairs = pdf_array_len(ctx, array) / 2;
    if (pairs < mappings.size())
        kx_warn(ctx, "wrong number of %s mappings", what);
    read_intervals(ctx, array, mappings.first(std::min(pairs, mappings.size())));
}

pdf_function *pdf_load_function(kx_context *ctx, pdf_obj *obj, int in, int out)
{
    return load_function(ctx, obj, in, out, 0).release();
}

pdf_function *pdf_keep_function(kx_context *ctx, pdf_function *function)
{
    return function ? static_cast<pdf_function *>(kx_keep_storable(ctx, &function->storable)) : nullptr;
}

void pdf_drop_function(kx_context *ctx, pdf_function *function)
{
    if (function)
        kx_drop_storable(ctx, &function->storable);
}

int pdf_function_size(kx_context *, pdf_function *function)
{
    return function ? function->size : 0;
}

void pdf_eval_function(kx_context *ctx, pdf_function *function, const float *in, int inlen, float *out, int outlen)
{
    if (inlen < function->m) {
        PerValue<float> padded{};
        std::copy_n(in, std::max(inlen, 0), padded.begin());
        pdf_eval_function(ctx, function, padded.data(), function->m, out, outlen);
    } else if (outlen < function->n) {
        PerValue<float> results{};
        pdf_eval_function_by_type(ctx, *function, in, results.data());
        std::copy_n(results.begin(), std::max(outlen, 0), out);
    } else {
        pdf_eval_function_by_type(ctx, *function, in, out);
        std::fill(out + function->n, out + outlen, 0.0F);
    }
}

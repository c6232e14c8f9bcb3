/*
 * Runs a pipeline of one word table, with optional curves before and after it, on integers, and
 * can correct that table at white. Both entry points split the pipeline with the same helper and
 * need that shape. The evaluator keeps pointers into the pipeline's stages, so these must outlive
 * it. For byte input it may tabulate axis positions, which enable the fast loop; table entries are
 * read only at conversion, so a white patched after installation still takes effect.
 */
#include "cms/optimise/clut_evaluator.h"

#include <cstdlib>

namespace kx::cms {
namespace {

struct ClutStages {
    const cmsCurveSetData *input_curves;
    cmsClutData *clut;
    const cmsCurveSetData *output_curves;
};

std::optional<ClutStages> take_apart(const cmsPipelineRecord &pipeline)
{
    StageCursor cursor{pipeline};
    // Braces fix the order of the three calls from left to right, which the cursor depends on. An
    // absent curve stage leaves a null pointer and is accepted; an absent table is not.
    const ClutStages stages{cursor.take<cmsCurveSetData>(), cursor.take<cmsClutData>(), cursor.take<cmsCurveSetData>()};
    if (!stages.clut || stages.clut->has_floats() || !cursor.done())
        return std::nullopt;
    return stages;
}

Word through_curve(cmsEngineContext *ctx, const cmsCurveSetData *stage, uint32_t channel, Word value)
{
    return stage ? cmsEvalCurve16(ctx, *stage->curves[channel], value) : value;
}

class ClutEvaluator final : public Evaluator {
public:
    explicit ClutEvaluator(const ClutStages &stages) : stages_(stages) {}

    /// Finds, once, where each value of a byte falls on each axis.
    bool prepare_for_bytes(cmsEngineContext *ctx)
    {
        const cmsInterpParams &params = stages_.clut->interpolation;
        // The byte loops interpolate by themselves and write the table's result straight out, so
        // output curves or another interpolator rule them out. That is no failure: the axes stay
        // empty and converts_bytes answers false.
        if (stages_.output_curves || !has_byte_loop(params.inputs) || !has_byte_loop(params.outputs) ||
            params.interpolator != cmsDefaultInterpolator(0, params.inputs, params.outputs))
            return true;
        if (!axes_.extend(ctx, params.inputs))
            return false;
        for (uint32_t input = 0; input < params.inputs; ++input) {
            for (uint32_t byte = 0; byte < axes_[input].size(); ++byte) {
                const Word value = byte_to_word(static_cast<uint8_t>(byte));
                // The input curve is folded in here, so the loop over pixels never evaluates it.
                axes_[input][byte] = params.locate(input, through_curve(ctx, stages_.input_curves, input, value));
            }
        }
        return true;
    }

    void evaluate(cmsEngineContext *ctx, const Word *in, Word *out) const override
    {
        std::array<Word, max_table_inputs> shaped;
        for (uint32_t i = 0; i < stages_.clut->inputs; ++i)
            shaped[i] = through_curve(ctx, stages_.input_curves, i, in[i]);
        stages_.clut->interpolation.evaluate(ctx, shaped.data(), out);
        for (uint32_t i = 0; stages_.output_curves && i < stages_.clut->outputs; ++i)
            out[i] = through_curve(ctx, stages_.output_curves, i, out[i]);
    }

    bool converts_bytes() const override { return !axes_.empty(); }

    void convert_bytes(const ByteRun &run) const override
    {
        with_channel_count(stages_.clut->inputs, [&]<uint32_t inputs>(Channels<inputs>) {
            with_channel_count(stages_.clut->outputs, [&]<uint32_t outputs>(Channels<outputs>) {
                convert_run<inputs, outputs>(run, Kernel<inputs, outputs>{axes_.data(), stages_.clut->words.data()});
            });
        });
    }

    void dispose(cmsEngineContext *ctx) override { axes_.dispose(ctx); }

private:
    using Axis = std::array<AxisPoint, 256>;

    template <uint32_t inputs, uint32_t outputs>
    struct Kernel {
        using Value = std::conditional_t<outputs == 1, uint32_t, Lanes>;

        const Axis *axes;
        const Word *table;

        Value interpolate(const std::array<uint8_t, inputs> &in) const
        {
            const auto at = [&](uint32_t input) -> const AxisPoint & { return axes[input][in[input]]; };
            if constexpr (inputs == 1) {
                const Word *lower = table + at(0).offset;
                return lerp_words(at(0).fraction, load_entries<Value>(lower), load_entries<Value>(lower + at(0).step)) &
                       word_max;
            } else if constexpr (inputs == 3) {
                return Tetrahedron{at(0), at(1), at(2)}.interpolate<Value>(table);
            } else {
                // With four inputs the last three span the tetrahedron, and the first one is
                // interpolated between.
                return Tetrahedron{at(1), at(2), at(3)}.interpolate_between<Value>(at(0), table);
            }
        }

        void operator()(const std::array<uint8_t, inputs> &in, std::array<uint8_t, outputs> &out) const
        {
            // Takes words to bytes: 0xFFFF becomes 255 and 0x8080 becomes 128.
            const Value bytes = divide_by_257(interpolate(in));
            if constexpr (outputs == 1)
                out[0] = static_cast<uint8_t>(bytes);
            else
                for (uint32_t i = 0; i < outputs; ++i)
                    out[i] = static_cast<uint8_t>(bytes[i]);
        }
    };

    ClutStages stages_;
    Array<Axis> axes_;
};

/// An output further from white than this comes from a profile that inverts, and is left alone.
constexpr int inverted_white_distance = 0xF000;

bool cmsWhitesMatch(std::span<const Word> wanted, const Word *found)
{
    const auto [at_wanted, at_found] = std::mismatch(wanted.begin(), wanted.end(), found);
    // Only the first differing channel is judged. With 0xFFFF wanted, 0xFFF0 differs by 15 and
    // calls for a patch, while 0 differs by 65535 and counts as a match.
    return at_wanted == wanted.end() || std::abs(*at_wanted - *at_found) > inverted_white_distance;
}

/// Sets the outputs at a node; does nothing when the input lies between nodes.
void cmsPatchClutNode(cmsEngineContext *ctx, cmsClutData &clut, const Word *in, const Word *out)
{
    if (clut.inputs != 1 && clut.inputs != 3 && clut.inputs != 4) {
        cmsReportError(ctx, cmsErrorCode::internal, "(internal) %d Channels are not supported on PatchLUT",
                       clut.inputs);
        return;
    }
    size_t offset = 0;
    for (uint32_t i = 0; i < clut.inputs; ++i) {
        // A word lies on a node when its product with the last grid index divides by 65535. On 33
        // points 0xFFFF gives node 32, but 0x8000 leaves a remainder of 16, and the table stays
        // untouched.
        const uint32_t position = in[i] * (clut.grid()[i] - 1);
        if (position % word_max != 0)
            return;
        offset += position / word_max * clut.interpolation.strides[i];
    }
    std::copy_n(out, clut.outputs, &clut.words[offset]);
}

} // namespace

bool install_clut_evaluator(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, bool byte_input)
{
    const auto stages = take_apart(pipeline);
    if (!stages)
        return false;
    auto evaluator = make<ClutEvaluator>(ctx, *stages);
    // The axes are filled while the evaluator is still held here, and it reaches the pipeline only
    // if that succeeded.
    return evaluator && (!byte_input || evaluator->prepare_for_bytes(ctx)) &&
           pipeline.set_evaluator(std::move(evaluator));
}

bool cmsKeepWhiteExact(cmsEngineContext *ctx, cmsPipelineRecord &pipeline, cmsSpaceSignature from, cmsSpaceSignature to)
{
    const std::span<const Word> input_white = extremes_of(from).white;
    const std::span<const Word> output_white = extremes_of(to).white;
    if (input_white.size() != pipeline.inputs() || output_white.size() != pipeline.outputs())
        return false;

    std::array<Word, max_channels> in;
    std::array<Word, max_channels> out;
    pipeline.evaluate(ctx, input_white.data(), out.data());
    if (cmsWhitesMatch(output_white, out.data()))
        return true;
    const auto stages = take_apart(pipeline);
    if (!stages)
        return false;

    // The table sees white only after the input curves, so the node is sought at the curved
    // values.
    for (uint32_t i = 0; i < input_white.size(); ++i)
        in[i] = through_curve(ctx, stages->input_curves, i, input_white[i]);
    for (uint32_t i = 0; i < output_white.size(); ++i) {
        // The table must hold what the output curve turns into white, hence the reversed curve.
        // Without curves, or without an inverse, the white itself is stored.
        const auto inverse =
            stages->output_curves ? cmsReverseCurve(ctx, *stages->output_curves->curves[i]) : Owner<cmsToneCurve>{};
        out[i] = inverse ? cmsEvalCurve16(ctx, *inverse, output_white[i]) : output_white[i];
    }
    cmsPatchClutNode(ctx, *stages->clut, in.data(), out.data());
    // True even when white lies between nodes and nothing was patched.
    return true;
}

} // namespace kx::cms

// multiProcessElementsType: a float pipeline whose stages are stored like small tags of their own.
#include <cmath>

#include "cms/tags/lut_parts.h"
#include "cms/tags/tag_type.h"

namespace kx::cms {
namespace {

/// Every curve gets a table of its own however few bytes describe it, so the length of the list is bounded.
constexpr uint32_t max_elements = 256;

/// Function n of a formula segment is parametric type 6 + n.
constexpr int32_t first_formula_type = 6;
// Types 6, 7 and 8 are therefore stored as functions 0, 1 and 2.
constexpr int32_t last_formula_type = 8;

template <class Number>
void read_floats(Stream &in, std::span<Number> numbers)
{
    // Each stored 32-bit float is converted to the element type of the span, so the same loop
    // fills tables of floats and the doubles of a matrix.
    std::generate(numbers.begin(), numbers.end(), [&] { return cmsReadFloat32(in); });
}

template <class Numbers>
void write_floats(Stream &out, const Numbers &numbers)
{
    for (const double number : numbers)
        write_float32(out, number);
}

struct ChannelCounts {
    uint32_t inputs;
    uint32_t outputs;
};

ChannelCounts read_channel_counts(Stream &in)
{
    // The braces guarantee evaluation from left to right, so the input count is read first.
    const ChannelCounts counts{cmsReadU16(in), cmsReadU16(in)};
    // The counts are returned even when they are out of range. Callers have to test the stream, or
    // check the counts again, before they size anything by them.
    in.require(is_stored_channel_count(counts.inputs) && is_stored_channel_count(counts.outputs));
    return counts;
}

void write_channel_counts(Stream &out, uint32_t inputs, uint32_t outputs)
{
    cmsWriteU16(out, static_cast<uint16_t>(inputs));
    cmsWriteU16(out, static_cast<uint16_t>(outputs));
}

/// A sampled segment's points go to `points`, which must outlive the segment.
void read_segment(Stream &in, cmsCurveSegment &segment, Array<float> &points)
{
    const cmsSignature kind = cmsReadTypeBase(in);
    if (kind == "parf"_sig) {
        segment.type = first_formula_type + cmsReadU16(in);
        in.skip(2);
        // The stored function number has no sign, so only the upper limit needs a check. It comes
        // before the parameter count is looked up, which is done for a known type only.
        if (in.require(segment.type <= last_formula_type))
            read_floats(in, std::span{segment.parameters}.first(built_in_parameter_count(segment.type)));
    } else if (kind == "samf"_sig) {
        const uint32_t count = cmsReadU32(in);
        // The remaining length is checked before the array grows, so that a huge count in a short
        // tag does not lead to a huge allocation.
        if (in.has_left(count, sizeof(float)) && in.require(points.extend(in.ctx, count)))
            read_floats<float>(in, points);
        segment.points = points;
    } else {
        in.fail(cmsErrorCode::unknown_extension, "Unknown curve element type '%s' found.",
                cmsSignatureToText(kind).data());
    }
}

Owner<cmsToneCurve> cmsLoadSegmentedCurve(Stream &in)
{
    // A segment takes at least its type base and four more bytes: a function number with two
    // skipped bytes, or a count of points. This limits how many segments a tag of a given length
    // can claim.
    constexpr uint32_t smallest_segment_size = type_base_size + 4;
    in.require(cmsReadTypeBase(in) == "curf"_sig);
    const uint32_t count = cmsReadU16(in);
    in.skip(2);

    Scratch<cmsCurveSegment> segments{in.ctx};
    // One array for each segment. They are all set up before the first segment is read, and they
    // live until the curve has been built from them.
    Scratch<Array<float>> points{in.ctx};
    if (count == 0 || !in.has_left(count, smallest_segment_size) || !segments.extend(in.ctx, count) ||
        !points.extend(in.ctx, count))
        return {};
    // Only the inner break points are stored, and each ends one segment and starts the next. Three
    // segments have two break points; the outer ends of the first and the last segment keep their
    // initial values.
    for (uint32_t i = 1; i < count; ++i) {
        segments[i - 1].x1 = segments[i].x0 = cmsReadFloat32(in);
        // Comparisons with a NaN are false, so a segment with such an end could not be matched to
        // an input.
        in.require(!std::isnan(segments[i].x0));
    }
    for (uint32_t i = 0; i < count; ++i)
        read_segment(in, segments[i], points[i]);
    // Nothing is built from segments that were only partly read.
    if (!in)
        return {};
    return cmsNewSegmentedCurve(in.ctx, segments);
}

void write_segment(Stream &out, const cmsCurveSegment &segment)
{
    if (segment.type == sampled_segment) {
        cmsWriteTypeBase(out, "samf"_sig);
        cmsWriteU32(out, static_cast<uint32_t>(segment.points.size()));
        // No break points are written here, since those of all segments precede the first one.
        write_floats(out, segment.points);
    } else if (out.require(segment.type >= first_formula_type && segment.type <= last_formula_type)) {
        cmsWriteTypeBase(out, "parf"_sig);
        cmsWriteU16(out, static_cast<uint16_t>(segment.type - first_formula_type));
        cmsWriteU16(out, 0);
        write_floats(out, std::span{segment.parameters}.first(built_in_parameter_count(segment.type)));
    }
}

void cmsStoreSegmentedCurve(Stream &out, const cmsToneCurve &curve)
{
    const Array<cmsCurveSegment> &segments = curve.segments;
    // The count is stored in 16 bits, and the reader refuses a curve without segments.
    out.require(!segments.empty() && segments.size() <= word_max);
    cmsWriteTypeBase(out, "curf"_sig);
    cmsWriteU16(out, static_cast<uint16_t>(segments.size()));
    cmsWriteU16(out, 0);
    // The end of each segment but the last is enough, because the reader also uses it as the start
    // of the next one.
    for (size_t i = 1; i < segments.size(); ++i)
        write_float32(out, segments[i - 1].x1);
    for (const cmsCurveSegment &segment : segments)
        write_segment(out, segment);
}

Owner<cmsStageRecord> read_curve_set(Stream &in, uint32_t)
{
    const uint32_t base = in.tag_start();
    const auto [inputs, outputs] = read_channel_counts(in);
    PositionTable positions{in, inputs, base};
    // A curve set has one curve for each channel, so the two counts must agree.
    if (!in || inputs != outputs)
        return {};
    return cmsNewCurveStage(in.ctx, inputs, [&](uint32_t channel) {
        // Each curve is found by its entry in the position table, so the curves need not follow
        // one another in channel order.
        positions.seek(channel);
        return cmsLoadSegmentedCurve(in);
    });
}

void write_curve_set(Stream &out, const cmsStageRecord &stage)
{
    const uint32_t base = out.tag_start();
    write_channel_counts(out, stage.inputs, stage.outputs);
    cmsWritePositionTable(out, stage.inputs, base, [&](uint32_t channel) {
        cmsStoreSegmentedCurve(out, *static_cast<const cmsCurveSetData &>(stage).curves[channel]);
        return true;
    });
}

Owner<cmsStageRecord> read_matrix(Stream &in, uint32_t)
{
    const auto [inputs, outputs] = read_channel_counts(in);
    if (!in)
        return {};
    // Large enough for the biggest case: 15 inputs and 15 outputs need 16 times 15, or 240
    // numbers, of the 256 here.
    std::array<double, max_channels * max_channels> storage;
    // The coefficients come first and then one offset for each output. With 3 inputs and 3 outputs
    // that is 12 numbers, of which the first 9 are coefficients and the last 3 offsets.
    const std::span numbers = std::span{storage}.first((inputs + 1) * outputs);
    read_floats(in, numbers);
    return cmsNewMatrixStage(in.ctx, inputs, outputs, numbers.first(inputs * outputs), numbers.last(outputs));
}

void write_matrix(Stream &out, const cmsStageRecord &stage)
{
    const auto &matrix = static_cast<const cmsMatrixData &>(stage);
    write_channel_counts(out, matrix.inputs, matrix.outputs);
    write_floats(out, matrix.coefficients);
    // Offsets are written for every output, as the reader expects them without any flag.
    for (uint32_t output = 0; output < matrix.outputs; ++output)
        write_float32(out, matrix.offset(output));
}

Owner<cmsStageRecord> read_clut(Stream &in, uint32_t)
{
    const auto [inputs, outputs] = read_channel_counts(in);
    const StoredGrid stored = read_grid(in);
    if (!in)
        return {};
    const Grid grid = Grid{stored}.first(inputs);
    // Only the counts of the used inputs are examined, and an entry takes four bytes.
    if (std::find(grid.begin(), grid.end(), 1u) != grid.end() || !table_is_present(in, grid, outputs, sizeof(float)))
        return {};
    auto clut = cmsNewClutStageFloat(in.ctx, grid, outputs);
    if (clut)
        read_floats<float>(in, clut->floats);
    return clut;
}

void write_clut(Stream &out, const cmsStageRecord &stage)
{
    const auto &clut = static_cast<const cmsClutData &>(stage);
    // Entries are stored as floats only, so a table of words is not accepted.
    out.require(clut.has_floats());
    write_channel_counts(out, clut.inputs, clut.outputs);
    write_grid(out, clut);
    write_floats(out, clut.floats);
}

constexpr std::array element_handlers{
    // The markers around an alternative connection space stand for no stage.
    cmsTagTypeHandler{"bACS"_sig},
    cmsTagTypeHandler{"eACS"_sig},
    handler_for<cmsStageRecord, read_curve_set, write_curve_set>("cvst"_sig),
    handler_for<cmsStageRecord, read_matrix, write_matrix>("matf"_sig),
    handler_for<cmsStageRecord, read_clut, write_clut>("clut"_sig),
};

const cmsTagTypeHandler *find_element_handler(cmsEngineContext *ctx, cmsSignature type)
{
    // Plug-ins are asked first, so one of them can replace a built-in element type.
    const cmsTagTypeHandler *handler = find_handler(resolve(ctx).element_types, type);
    return handler ? handler : find_handler(element_handlers, type);
}

void cmsLoadMpeElement(Stream &in, uint32_t size, cmsPipelineRecord &pipeline)
{
    const cmsSignature type = cmsReadTypeBase(in);
    const cmsTagTypeHandler *handler = find_element_handler(in.ctx, type);
    if (!handler) {
        // An unknown element is an error and is not skipped, since leaving out a stage would
        // change the result of the pipeline.
        in.fail(cmsErrorCode::unknown_extension, "Unknown MPE type '%s' found.", cmsSignatureToText(type).data());
    } else if (handler->read) {
        uint32_t count = 0;
        // The handler returns a bare pointer, which is handed to an owner at once. The count is
        // only there because the handler's signature asks for it.
        in.require(pipeline.push_back({in.ctx, static_cast<cmsStageRecord *>(handler->read(in, size, count))}));
    }
}

void store_element(Stream &out, const cmsStageRecord &stage)
{
    // A stage's type doubles as the signature of its element, which is how the handler that casts
    // the stage back is found.
    const auto type = static_cast<cmsSignature>(stage.type);
    const cmsTagTypeHandler *handler = find_element_handler(out.ctx, type);
    // The markers have a handler but no write function, so they are refused here although the
    // reader passes over them.
    if (!handler || !handler->write) {
        out.fail(cmsErrorCode::unknown_extension, "Found unknown MPE type '%s'", cmsSignatureToText(type).data());
        return;
    }
    cmsWriteTypeBase(out, type);
    handler->write(out, &stage, 1);
    cmsWritePadding(out);
}

Owner<cmsPipelineRecord> read_elements(Stream &in, uint32_t)
{
    const uint32_t base = in.tag_start();
    const auto [inputs, outputs] = read_channel_counts(in);
    const uint32_t count = cmsReadU32(in);
    auto pipeline = begin_pipeline(in, inputs, outputs);
    // The stream has been tested by begin_pipeline at this point, so the count is compared only if
    // the header was read properly.
    if (!pipeline || count > max_elements)
        return {};
    cmsReadPositionTable(in, count, base, [&](uint32_t, uint32_t size) { cmsLoadMpeElement(in, size, *pipeline); });
    // The stages must lead from the input count in the header to its output count; otherwise the
    // pipeline is dropped.
    return keep_if(pipeline->inputs() == inputs && pipeline->outputs() == outputs, pipeline);
}

void write_elements(Stream &out, const cmsPipelineRecord &pipeline)
{
    const uint32_t base = out.tag_start();
    const Stages stages = pipeline.stages();
    write_channel_counts(out, pipeline.inputs(), pipeline.outputs());
    cmsWriteU32(out, static_cast<uint32_t>(stages.size()));
    // The elements are written in the order in which the stages run, and the reader appends them
    // in that same order.
    cmsWritePositionTable(out, stages.size(), base, [&](uint32_t index) {
        store_element(out, *stages[index]);
        return true;
    });
}

constexpr std::array handlers{handler_for<cmsPipelineRecord, read_elements, write_elements>("mpet"_sig)};

} // namespace

Handlers multi_process_types()
{
    return handlers;
}

} // namespace kx::cms

// lut8Type and lut16Type: a matrix, input curves, a table with one grid count, and output curves.
#include "cms/tags/curve_types.h"
#include "cms/tags/lut_parts.h"
#include "cms/tags/tag_type.h"

namespace kx::cms {
namespace {

// The 8-bit type stores no entry counts, because each of its curves has this many one-byte
// entries.
constexpr uint32_t byte_curve_entries = 256;

/// Appends a curve for each channel, unless the curves have no entries.
bool read_curves(Stream &in, cmsPipelineRecord &pipeline, uint32_t channels, uint32_t entries, uint32_t entry_size)
{
    if (entries == 0)
        return true;
    // One entry gives no span to interpolate over, so 2 is the least that makes a curve. Zero was
    // accepted above as a side without curves.
    if (entries == 1 || entries > max_stored_entries)
        return false;
    return pipeline.push_back(
        cmsNewCurveStage(in.ctx, channels, [&](uint32_t) { return read_curve_table(in, entries, entry_size); }));
}

template <uint32_t entry_size>
Owner<cmsPipelineRecord> read_lut(Stream &in, uint32_t)
{
    const uint32_t inputs = cmsReadU8(in);
    const uint32_t outputs = cmsReadU8(in);
    const uint32_t points = cmsReadU8(in);
    in.skip(1);
    const cmsMat3 matrix = read_fixed_numbers<9>(in);
    // Only the 16-bit type has these two counts in the stream. They are read in two separate
    // statements because the input count comes first.
    const uint32_t input_entries = entry_size == 1 ? byte_curve_entries : cmsReadU16(in);
    const uint32_t output_entries = entry_size == 1 ? byte_curve_entries : cmsReadU16(in);

    auto pipeline = begin_pipeline(in, inputs, outputs);
    // A grid of one point is refused, while 0 is allowed and means that there is no table.
    if (!pipeline || points == 1)
        return {};
    // The nine numbers are always present in the tag, but they become a stage only for three
    // inputs and only if they change anything.
    if (inputs == 3 && !cmsMat3IsIdentity(matrix) && !pipeline->push_back(cmsNewMatrixStage(in.ctx, 3, 3, matrix)))
        return {};
    if (!read_curves(in, *pipeline, inputs, input_entries, entry_size))
        return {};

    StoredGrid grid;
    // The type stores a single count for all inputs, so it is spread over the grid before the used
    // part is taken.
    grid.fill(points);
    if (points != 0 && !pipeline->push_back(read_word_clut(in, Grid{grid}.first(inputs), outputs, entry_size)))
        return {};
    return keep_if(read_curves(in, *pipeline, outputs, output_entries, entry_size), pipeline);
}

/// The stages of a pipeline that these types can hold; each may be missing.
struct LutStages {
    cmsMat3 matrix = cmsMat3Identity;
    const cmsCurveSetData *input_curves = nullptr;
    const cmsClutData *clut = nullptr;
    const cmsCurveSetData *output_curves = nullptr;
};

// The header has one byte for the grid, so every input needs the same count, at most 255. A 17 by
// 17 by 17 table of words fits; 17 by 17 by 33 does not.
bool is_storable(const cmsClutData &clut)
{
    const Grid grid = clut.grid();
    return !clut.has_floats() && grid[0] <= 0xFF &&
           std::all_of(grid.begin(), grid.end(), [&](uint32_t points) { return points == grid[0]; });
}

std::optional<LutStages> take_apart(const cmsPipelineRecord &pipeline)
{
    StageCursor cursor{pipeline};
    LutStages stages;
    if (const auto *matrix = cursor.take<cmsMatrixData>()) {
        const auto square = matrix->square();
        // The tag has room for nine coefficients and no offsets, so a matrix with any offset other
        // than 0 cannot be stored.
        if (!square || matrix->offset(0) != 0 || matrix->offset(1) != 0 || matrix->offset(2) != 0)
            return std::nullopt;
        stages.matrix = *square;
    }
    // The stages are taken in the order of storage. A single curve stage therefore counts as the
    // input curves, even when no table follows it.
    stages.input_curves = cursor.take<cmsCurveSetData>();
    stages.clut = cursor.take<cmsClutData>();
    stages.output_curves = cursor.take<cmsCurveSetData>();
    if (!cursor.done() || (stages.clut && !is_storable(*stages.clut)))
        return std::nullopt;
    return stages;
}

/// All the curves of a side share one entry count, which is that of the longest.
uint32_t shared_entry_count(const cmsCurveSetData *stage)
{
    // Starts at 2 so that a missing stage can still be written as a straight line. Curves of 256,
    // 1024 and 2 entries share 1024, and the shorter ones are resampled to that length.
    size_t entries = 2;
    if (stage)
        for (const Box<cmsToneCurve> &curve : stage->curves)
            entries = std::max(entries, curve->table.size());
    return static_cast<uint32_t>(std::min<size_t>(entries, max_stored_entries));
}

bool fits_byte_table(const cmsToneCurve &curve)
{
    // Besides a full table, the two-entry line from 0 to the maximum is accepted, since resampling
    // it to 256 entries loses nothing.
    const Array<Word> &table = curve.table;
    return table.size() == byte_curve_entries || (table.size() == 2 && table[0] == 0 && table[1] == word_max);
}

/// A null curve is the identity.
void write_curve(Stream &out, const cmsToneCurve *curve, uint32_t entries, uint32_t entry_size)
{
    // A table that already has the right length is written entry by entry, without interpolation.
    if (curve && curve->table.size() == entries) {
        write_entries(out, curve->table, entry_size);
        return;
    }
    for (uint32_t i = 0; i < entries; ++i) {
        const Word input = node_word(i, entries);
        const Word entry = curve ? cmsEvalCurve16(out.ctx, *curve, input) : input;
        write_entries(out, {&entry, 1}, entry_size);
    }
}

void write_curves(Stream &out, const cmsCurveSetData *stage, uint32_t channels, uint32_t entry_size)
{
    // For the 16-bit type this has to be the count that write_lut put in the header, so both get
    // it from the same function.
    const uint32_t entries = entry_size == 1 ? byte_curve_entries : shared_entry_count(stage);
    for (uint32_t channel = 0; channel < channels; ++channel) {
        const cmsToneCurve *curve = stage ? stage->curves[channel].get() : nullptr;
        if (entry_size == 1 && curve && !fits_byte_table(*curve))
            out.fail(cmsErrorCode::range, "LUT8 needs 256 entries on prelinearization");
        write_curve(out, curve, entries, entry_size);
    }
}

template <uint32_t entry_size>
void write_lut(Stream &out, const cmsPipelineRecord &pipeline)
{
    const auto stages = take_apart(pipeline);
    if (!stages) {
        out.fail(cmsErrorCode::unknown_extension, entry_size == 1 ? "LUT is not suitable to be saved as LUT8"
                                                                  : "LUT is not suitable to be saved as LUT16");
        return;
    }
    // A grid count of 0 tells the reader that no table follows. The fourth byte is the one it
    // skips.
    for (const uint32_t field : {pipeline.inputs(), pipeline.outputs(), stages->clut ? stages->clut->grid()[0] : 0, 0u})
        cmsWriteU8(out, static_cast<uint8_t>(field));
    write_fixed_numbers(out, stages->matrix);
    if (entry_size == 2) {
        cmsWriteU16(out, static_cast<uint16_t>(shared_entry_count(stages->input_curves)));
        cmsWriteU16(out, static_cast<uint16_t>(shared_entry_count(stages->output_curves)));
    }
    // The curves of both sides are written even when their stage is missing, because the layout
    // has no other way to mark them as absent.
    write_curves(out, stages->input_curves, pipeline.inputs(), entry_size);
    if (stages->clut)
        write_entries(out, stages->clut->words, entry_size);
    write_curves(out, stages->output_curves, pipeline.outputs(), entry_size);
}

constexpr std::array handlers{
    handler_for<cmsPipelineRecord, read_lut<1>, write_lut<1>>("mft1"_sig),
    handler_for<cmsPipelineRecord, read_lut<2>, write_lut<2>>("mft2"_sig),
};

} // namespace

Handlers lut_types()
{
    return handlers;
}

} // namespace kx::cms

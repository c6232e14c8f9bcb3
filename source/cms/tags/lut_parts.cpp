/*
 * Reads and writes the pieces shared by the tag types that hold pipelines: grid counts, tables of
 * words and runs of fixed-point numbers. The readers check channel counts, table shape and
 * remaining length before they create a pipeline or a table, and return null if a check fails.
 */
#include "cms/tags/lut_parts.h"

namespace kx::cms {

Owner<cmsPipelineRecord> begin_pipeline(Stream &in, uint32_t inputs, uint32_t outputs)
{
    if (!in.require(is_stored_channel_count(inputs) && is_stored_channel_count(outputs)))
        return {};
    return cmsNewPipeline(in.ctx, inputs, outputs);
}

StoredGrid read_grid(Stream &in)
{
    StoredGrid grid;
    std::generate(grid.begin(), grid.end(), [&] { return cmsReadU8(in); });
    return grid;
}

void write_grid(Stream &out, const cmsClutData &clut)
{
    for (const uint32_t points : clut.grid()) {
        out.require(points <= 0xFF);
        cmsWriteU8(out, static_cast<uint8_t>(points));
    }
    // Fills the field up to its fixed 16 bytes; a table with 3 inputs gets 13 zeros.
    out.write_zeros(max_channels - clut.inputs);
}

bool table_is_present(Stream &in, Grid grid, uint32_t outputs, uint32_t entry_size)
{
    // The number of inputs is checked before the size is worked out from the grid.
    if (!in || !check_input_count(in.ctx, grid.size()))
        return false;
    const uint32_t entries = cmsLutTableSize(grid, outputs);
    return entries != 0 && in.has_left(entries, entry_size);
}

Owner<cmsClutData> read_word_clut(Stream &in, Grid grid, uint32_t outputs, uint32_t entry_size)
{
    if (!table_is_present(in, grid, outputs, entry_size))
        return {};
    auto clut = cmsNewClutStage16(in.ctx, grid, outputs);
    if (clut)
        read_entries(in, clut->words, entry_size);
    return clut;
}

void write_fixed_numbers(Stream &out, std::span<const double> numbers)
{
    for (const double number : numbers)
        cmsWriteS15Fixed16(out, number);
}

} // namespace kx::cms

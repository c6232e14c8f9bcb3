// What the tag types that hold pipelines have in common.
#pragma once

#include "cms/io/stream.h"
#include "cms/pipeline/pipeline.h"

namespace kx::cms {

/// A grid's counts are stored as 16 bytes, those beyond the inputs being 0.
using StoredGrid = std::array<uint32_t, max_channels>;

constexpr bool is_stored_channel_count(uint32_t channels)
{
    return channels >= 1 && channels < max_channels;
}

/// An empty pipeline, provided that the stream is good and both counts lie in 1..15.
Owner<cmsPipelineRecord> begin_pipeline(Stream &in, uint32_t inputs, uint32_t outputs);

StoredGrid read_grid(Stream &in);
void write_grid(Stream &out, const cmsClutData &clut);

/// Whether a table of that shape can be made and is there to be read.
bool table_is_present(Stream &in, Grid grid, uint32_t outputs, uint32_t entry_size);

Owner<cmsClutData> read_word_clut(Stream &in, Grid grid, uint32_t outputs, uint32_t entry_size);

template <size_t count>
std::array<double, count> read_fixed_numbers(Stream &in)
{
    std::array<double, count> numbers;
    std::generate(numbers.begin(), numbers.end(), [&] { return cmsReadS15Fixed16(in); });
    return numbers;
}

void write_fixed_numbers(Stream &out, std::span<const double> numbers);

} // namespace kx::cms

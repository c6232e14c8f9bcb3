// Pattern dictionaries (T.88, 6.7) and the halftone regions that draw from them (T.88, 6.6).

#include "jbig2/coding/mmr.h"
#include "jbig2/regions/generic.h"

#include <bit>

using namespace kx::jbig2;

namespace {

// Sizes the plane array in jbig2_halftone_region_decode, which limits the dictionaries usable
// there to 65536 patterns.
constexpr int most_planes = 16;

struct Jbig2HalftoneParams {
    bool mmr;
    int template_number;
    bool skip_outside;
    Jbig2CombineOp op;
    bool black_by_default;
    uint32_t columns, rows;
    int32_t origin_x, origin_y; // These four have 8 fractional bits.
    uint16_t step_x, step_y;

    /// Calls visit(column, row, x, y) for each cell of the grid.
    void for_each_cell(auto visit) const
    {
        // With step_x 0x800, step_y 0x100 and origin 0, column 2 of row 1 lies at x = (256 + 4096)
        // >> 8 = 17 and y = (2048 - 512) >> 8 = 6. The 64-bit loop variables keep the products
        // from overflowing, and the shift rounds down for negative positions too.
        for (int64_t row = 0; row < rows; ++row) {
            for (int64_t column = 0; column < columns; ++column) {
                visit(int(column), int(row), (origin_x + row * step_y + column * step_x) >> 8,
                      (origin_y + row * step_x - column * step_y) >> 8);
            }
        }
    }
};

bool read_halftone_header(Job &job, const Jbig2RegionInfo &info, Jbig2HalftoneParams &params)
{
    kx::ByteCursor &data = job.data;
    const uint8_t flags = data.byte();
    // Braced initialisers are evaluated from left to right, so the reads follow the order of the
    // members, which must therefore match the order in the stream.
    params = {.mmr = (flags & 1) != 0,
              .template_number = flags >> 1 & 3,
              .skip_outside = (flags & 8) != 0,
              .op = static_cast<Jbig2CombineOp>(flags >> 4 & 7),
              .black_by_default = (flags & 0x80) != 0,
              .columns = data.be<uint32_t>(),
              .rows = data.be<uint32_t>(),
              .origin_x = data.be<int32_t>(),
              .origin_y = data.be<int32_t>(),
              .step_x = data.be<uint16_t>(),
              .step_y = data.be<uint16_t>()};
    if (!job.check_length())
        return false;

    job.info("halftone region: %u x %u @ (%u, %u), flags = %02x", info.width, info.height, info.x, info.y, flags);
    if (params.mmr && params.template_number != 0)
        job.warn("HTEMPLATE is %d when HMMR is %d, contrary to spec", params.template_number, params.mmr);
    if (params.mmr && params.skip_outside)
        job.warn("HENABLESKIP is %d when HMMR is %d, contrary to spec", params.skip_outside, params.mmr);
    job.info("grid %d x %d @ (%d.%d,%d.%d) vector (%d.%d,%d.%d)", params.columns, params.rows, params.origin_x >> 8,
             params.origin_x & 0xFF, params.origin_y >> 8, params.origin_y & 0xFF, params.step_x >> 8,
             params.step_x & 0xFF, params.step_y >> 8, params.step_y & 0xFF);
    return true;
}

// The first referred-to segment with a pattern set wins, and later ones are ignored.
const Jbig2PatternSet *jbig2_halftone_pattern_find(const Job &job)
{
    for (const uint32_t number : job.segment.referred_to) {
        if (const auto *patterns = job.result_of<Jbig2PatternSet>(number))
            return patterns;
    }
    return job.warn("no pattern dictionary found, skipping halftone image");
}

// The result marks the pixels of the gray planes that are not coded. Hence region must be the full
// region from the segment: a clipped size would mark more cells than the encoder left out, and the
// arithmetic decoder would lose step.
Jbig2Bitmap mark_cells_outside(const Job &job, const Jbig2HalftoneParams &params, const Jbig2PatternSet &patterns,
                               const Jbig2RegionInfo &region)
{
    Jbig2Bitmap skip = jbig2_bitmap_create(job, params.columns, params.rows);
    if (!skip)
        return job.warn("failed to allocate skip image");
    params.for_each_cell([&](int column, int row, int64_t x, int64_t y) {
        // Only cells wholly outside count: with a cell width of 8, x = -8 is outside, while x = -7
        // still shows one column.
        if (x + patterns.cell_width <= 0 || x >= region.width || y + patterns.cells.height <= 0 || y >= region.height)
            blacken(skip.row(row), column);
    });
    return skip;
}

/// Decodes the bit planes of the cells' pattern numbers, the most significant first (T.88, C.5).
bool jbig2_gray_image_decode(const Job &job, const Jbig2HalftoneParams &params, const Jbig2Bitmap *skip,
                             std::span<Jbig2Bitmap> planes)
{
    Jbig2GenericParams generic = Jbig2GenericParams::nominal(params.template_number);
    generic.skip = skip;
    if (!params.mmr && !generic.allocate_contexts(job.heap))
        return job.fatal("failed to allocate arithmetic decoder states in halftone region");

    kx::Bytes data = job.data.rest();
    // With arithmetic coding, one decoder and one set of contexts run through all planes, so these
    // cannot be decoded separately or in another order.
    Jbig2MqDecoder decoder{data};
    const Jbig2Bitmap *previous = nullptr;
    for (Jbig2Bitmap &plane : planes) {
        plane = jbig2_bitmap_create(job, params.columns, params.rows);
        if (!plane)
            return job.warn("failed to allocate %dx%d image for GSPLANES", params.columns, params.rows);
        if (!(params.mmr ? jbig2_mmr_decode_plane(job, data, plane)
                         : jbig2_generic_region_decode(job, generic, decoder, plane)))
            return job.warn("%s GSPLANES for halftone image", previous ? "failed to decode" : "error decoding");
        // previous is already binary when it is applied, so the order matters. Gray code 110 gives
        // 1, then 1 ^ 1 = 0, then 0 ^ 0 = 0, which is binary 100, or pattern 4.
        if (previous) // From Gray code to binary.
            jbig2_image_compose(plane, *previous, 0, 0, JBIG2_COMBINE_XOR);
        previous = &plane;
    }
    return true;
}

void draw_cells(const Job &job, const Jbig2HalftoneParams &params, const Jbig2PatternSet &patterns,
                std::span<const Jbig2Bitmap> planes, Jbig2Bitmap &region)
{
    const int last = patterns.count() - 1;
    bool warned = false;
    params.for_each_cell([&](int column, int row, int64_t x, int64_t y) {
        // Planes come most significant first: bits 1, 0, 1 give 5, and with cells 8 wide that
        // pattern starts at column 40.
        int gray = 0;
        for (const Jbig2Bitmap &plane : planes)
            gray = gray << 1 | plane.pixels(row)[column];
        // Five patterns need three planes, which can also express 5 to 7. Such values draw the
        // last pattern, and only the first of them is reported.
        if (gray > last && !std::exchange(warned, true))
            job.warn("gray-scale index %d out of range, using largest index", gray);
        const int first_column = std::min(gray, last) * patterns.cell_width;
        jbig2_compose_columns(region, patterns.cells, first_column, patterns.cell_width, x, y, params.op);
    });
}

/// `region` may be the part of the region that `info` describes that can be seen.
bool jbig2_halftone_region_decode(const Job &job, const Jbig2RegionInfo &info, const Jbig2HalftoneParams &params,
                                  Jbig2Bitmap &region)
{
    const Jbig2PatternSet *patterns = jbig2_halftone_pattern_find(job);
    if (!patterns)
        return false;
    // Enough bits for the highest pattern number: 5 patterns give bit_width(4) = 3 planes. A
    // single pattern would give 0, which is raised to 1.
    const int plane_count = std::max<int>(std::bit_width<unsigned>(patterns->count() - 1), 1);
    if (plane_count > most_planes)
        return job.fatal("HBPP is larger than supported (%u)", plane_count);
    // Estimates the cost of a cell from the bytes of its pattern and its bits in the planes: 1 * 8
    // + 0 for an 8x8 cell with 4 planes. A product that overflows becomes the largest value rather
    // than a small one.
    const int bytes_per_cell = kx::divide_up(patterns->cell_width, 8) * patterns->cells.height + plane_count / 8;
    if (!job.can_afford(kx::checked_mul<uint64_t>(params.columns, params.rows, bytes_per_cell).value_or(UINT64_MAX)))
        return false;

    Jbig2Bitmap skip;
    if (params.skip_outside && !(skip = mark_cells_outside(job, params, *patterns, info)))
        return false;
    std::array<Jbig2Bitmap, most_planes> storage;
    const auto planes = std::span{storage}.first(plane_count);
    if (!jbig2_gray_image_decode(job, params, skip ? &skip : nullptr, planes))
        return job.warn("unable to acquire gray-scale image, skipping halftone image");
    // The background has to be in place before the cells are combined with it.
    region.fill(params.black_by_default);
    draw_cells(job, params, *patterns, planes, region);
    return true;
}

bool jbig2_pattern_dict_decode(const Job &job, bool mmr, int template_number, Jbig2PatternSet &patterns)
{
    if (mmr)
        return jbig2_mmr_decode_region(job, job.data.rest(), patterns.cells);
    Jbig2GenericParams generic = Jbig2GenericParams::nominal(template_number);
    // Patterns lie side by side, so this looks at the same pixel of the pattern to the left. A
    // width of 0 would give (0, 0), which jbig2_generic_region_decode refuses.
    generic.adaptive[0] = {-patterns.cell_width, 0};
    if (!generic.allocate_contexts(job.heap))
        return job.warn("failed to allocate arithmetic coding state when handling pattern dictionary");
    Jbig2MqDecoder decoder{job.data.rest()};
    return jbig2_generic_region_decode(job, generic, decoder, patterns.cells);
}

} // namespace

bool jbig2_pattern_segment_parse(Job &job)
{
    const uint8_t flags = job.data.byte();
    const int width = job.data.byte(), height = job.data.byte();
    // The segment stores the highest pattern number. Adding 1 in 64 bits keeps 0xFFFFFFFF from
    // wrapping to 0.
    const int64_t count = int64_t{job.data.be<uint32_t>()} + 1;
    if (!job.check_length())
        return false;
    const bool mmr = flags & 1;
    const int template_number = flags >> 1 & 3;
    job.info("pattern dictionary, flags=%02x, %d grays (%dx%d cell)", flags, int(count), width, height);
    if (mmr && template_number != 0)
        job.warn("HDTEMPLATE is %d when HDMMR is %d, contrary to spec", template_number, mmr);
    if (flags > 7)
        job.warn("reserved flag bits non-zero");

    // Asked before the allocation, since a few header bytes can claim a huge bitmap.
    if (!(mmr ? job.can_afford(count * width, height) : job.can_describe(count * width, height)))
        return false;
    // Pattern n occupies the columns from n * width on, as draw_cells expects.
    Jbig2PatternSet patterns{jbig2_bitmap_create(job, count * width, height), width};
    if (!patterns.cells)
        return job.warn("failed to allocate collective bitmap for halftone dictionary");
    if (!jbig2_pattern_dict_decode(job, mmr, template_number, patterns))
        return job.warn("failed to decode immediate generic region");
    job.segment.result = std::move(patterns);
    return true;
}

bool jbig2_halftone_segment_parse(Job &job)
{
    const Jbig2RegionInfo info = jbig2_region_info_read(job.data);
    Jbig2HalftoneParams params{};
    if (!read_halftone_header(job, info, params) || !job.can_afford(info.width, info.height))
        return false;
    // Only the visible part gets a bitmap, but decoding is given info as well, because the skipped
    // cells are determined by the whole region.
    const Jbig2RegionInfo part = job.visible_part(info, true);
    if (part.width == 0 || part.height == 0)
        return job.skip_unseen(info);
    Jbig2Bitmap region = jbig2_bitmap_create(job, part.width, part.height);
    if (!region)
        return job.warn("failed to allocate halftone image");
    if (!jbig2_halftone_region_decode(job, info, params, region))
        return job.warn("failed to decode halftone region");
    return job.deliver(std::move(region), info, "unable to add halftone region to page");
}

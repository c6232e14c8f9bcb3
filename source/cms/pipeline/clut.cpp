/*
 * Builds stages that interpolate in a table of words or floats, and fills word tables by calling a
 * sampler at each node. The constructors all lead to new_clut, which sizes the table, allocates it
 * and only then makes the interpolation parameters, because these refer to the table's storage.
 * The grid is kept in those parameters alone, so cloning and sampling read it back from there.
 * Nodes lie with the last input fastest and the outputs of a node side by side; both samplers
 * depend on that order.
 */
#include "cms/pipeline/clut.h"

#include "support/checked.h"
#include "support/work_share.h"

namespace kx::cms {
namespace {

bool allocate_words(cmsEngineContext *ctx, Array<Word> &words, uint32_t entries)
{
    // Reserving first puts the spare words into the capacity only: the size stays at `entries`, so
    // copying a table never touches them. The sum is made in 64 bits because `entries` may be
    // close to 2^32.
    return words.reserve(ctx, saturate<size_t>(uint64_t{entries} + lane_count - 1)) && words.extend(ctx, entries);
}

Owner<cmsClutData> new_clut(cmsEngineContext *ctx, Grid grid, uint32_t outputs, uint32_t flags)
{
    if (!check_input_count(ctx, grid.size()))
        return {};
    const uint32_t entries = cmsLutTableSize(grid, outputs);
    if (entries == 0 || outputs > max_stage_channels)
        return {};

    auto clut = make<cmsClutData>(ctx, static_cast<uint32_t>(grid.size()), outputs);
    const bool floating = flags & CMS_INTERP_FLOAT;
    // Just one of the two arrays gets entries, and has_floats() tells the kinds apart by that.
    if (!clut || !(floating ? clut->floats.extend(ctx, entries) : allocate_words(ctx, clut->words, entries)))
        return {};
    // Taken after the allocation, since growing an array may move it. For the same reason neither
    // array may grow once the parameters exist.
    const void *table = floating ? static_cast<const void *>(clut->floats.data()) : clut->words.data();
    const auto interpolation = cmsNewInterpParams(ctx, grid, outputs, table, flags);
    if (!interpolation)
        return {};
    clut->interpolation = *interpolation;
    return clut;
}

using Odometer = std::array<uint32_t, max_table_inputs>;

/// Steps the digits of a node of the grid, the last input the fastest, and the input words that they stand for.
void next_node(Grid grid, Odometer &odometer, std::array<Word, max_channels> &in)
{
    // Counts like an odometer. In a grid of 2 by 3 the step from (0, 2) takes the last digit to 3,
    // which wraps to 0 and carries, giving (1, 0). Only the words of digits that changed are
    // worked out again.
    for (size_t input = grid.size(); input-- > 0;) {
        if (++odometer[input] == grid[input])
            odometer[input] = 0;
        in[input] = node_word(odometer[input], grid[input]);
        if (odometer[input] != 0)
            break;
    }
}

} // namespace

void cmsClutData::evaluate(cmsEngineContext *ctx, const float *in, float *out) const
{
    if (has_floats()) {
        interpolation.evaluate(ctx, in, out);
        return;
    }
    // A word table sees its input rounded to words, so floats that pass through it keep no more
    // than 16 bits of precision.
    std::array<Word, max_table_inputs> words_in;
    std::array<Word, max_stage_channels> words_out;
    cmsFloatToWords(inputs, in, words_in.data());
    interpolation.evaluate(ctx, words_in.data(), words_out.data());
    cmsWordsToFloat(outputs, words_out.data(), out);
}

Owner<cmsStageRecord> cmsClutData::clone(cmsEngineContext *ctx) const
{
    // The parameters are built anew, not copied, because those of this stage refer to its own
    // table. Passing on the flags gives the copy the same kind of table, so one of the two copies
    // below has nothing to do.
    auto copy = new_clut(ctx, grid(), outputs, interpolation.flags);
    if (copy) {
        std::copy(words.begin(), words.end(), copy->words.begin());
        std::copy(floats.begin(), floats.end(), copy->floats.begin());
    }
    return copy;
}

void cmsClutData::dispose(cmsEngineContext *ctx)
{
    words.dispose(ctx);
    floats.dispose(ctx);
}

// An empty grid gives 1, the empty product, so the functions that walk a grid test for it
// themselves.
uint32_t cmsGridNodeCount(Grid grid)
{
    // Each factor is below 2^32, so a product that has not yet passed 2^32 cannot wrap 64 bits on the next step.
    uint64_t nodes = 1;
    for (size_t input = grid.size(); input-- > 0;) {
        nodes *= grid[input];
        if (nodes == 0 || nodes > std::numeric_limits<uint32_t>::max())
            return 0;
    }
    return static_cast<uint32_t>(nodes);
}

uint32_t cmsLutTableSize(Grid grid, uint32_t outputs)
{
    // With 255 points on each of 4 inputs the 4,228,250,625 nodes still fit 32 bits, but three
    // outputs for each do not, and the result is 0.
    return checked_mul<uint32_t>(cmsGridNodeCount(grid), outputs).value_or(0);
}

Owner<cmsClutData> cmsNewClutStage16(cmsEngineContext *ctx, Grid grid, uint32_t outputs)
{
    return new_clut(ctx, grid, outputs, 0);
}

Owner<cmsClutData> cmsNewClutStageFloat(cmsEngineContext *ctx, Grid grid, uint32_t outputs)
{
    return new_clut(ctx, grid, outputs, CMS_INTERP_FLOAT);
}

Owner<cmsClutData> cmsNewUniformClutStage16(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs)
{
    // Has to come before first(inputs) below, which must not ask for more than the array holds.
    if (!check_input_count(ctx, inputs))
        return {};
    std::array<uint32_t, max_table_inputs> grid;
    grid.fill(points);
    return cmsNewClutStage16(ctx, Grid{grid}.first(inputs), outputs);
}

Owner<cmsStageRecord> cmsNewIdentityClutStage(cmsEngineContext *ctx)
{
    // Two points on each of three axes make 8 corners, and each corner holds its own coordinates,
    // so interpolating between them gives back the input.
    const auto copy = [](const Word *in, Word *out) { std::copy_n(in, 3, out); };
    return implementing(cmsStageType::identity, new_sampled_clut(ctx, 2, 3, 3, copy));
}

bool cmsWalkGrid16(Grid grid, FunctionRef<void(const Word *in)> visit)
{
    const uint32_t nodes = cmsGridNodeCount(grid);
    if (grid.empty() || grid.size() > max_table_inputs || nodes == 0)
        return false;

    Odometer odometer{};
    std::array<Word, max_channels> in{};
    // The zeros set above are the first node, so each visit comes before the step. The step after
    // the last visit wraps to zeros that nobody reads.
    for (uint32_t node = 0; node < nodes; ++node) {
        visit(in.data());
        next_node(grid, odometer, in);
    }
    return true;
}

bool cmsSampleClut16(cmsClutData &clut, Sampler sampler)
{
    if (clut.has_floats())
        return false;
    // The walk does not say which node it is at; this pointer keeps pace by moving one node's
    // outputs for each visit.
    Word *node = clut.words.data();
    return cmsWalkGrid16(clut.grid(), [&](const Word *in) {
        sampler(in, node);
        node += clut.outputs;
    });
}

bool cmsSampleClut16Shared(cmsClutData &clut, Sampler sampler)
{
    const Grid grid = clut.grid();
    const uint32_t nodes = cmsGridNodeCount(grid);
    if (clut.has_floats() || grid.empty() || grid.size() > max_table_inputs || nodes == 0)
        return false;

    // Runs of consecutive nodes, each started from the digits of its first node, the last input the fastest.
    constexpr uint32_t nodes_a_piece = 512;
    // Each piece has its own digits and input words and writes only its own stretch of the table,
    // so pieces can run at once without a lock.
    const auto sample_run = [&](size_t piece) {
        const auto first = static_cast<uint32_t>(piece) * nodes_a_piece;
        // Compares what is left instead of adding first, as first + nodes_a_piece could pass 2^32
        // in a very large table.
        const uint32_t end = nodes - first < nodes_a_piece ? nodes : first + nodes_a_piece;
        Odometer odometer{};
        std::array<Word, max_channels> in{};
        // Splits the node number into digits by repeated division. In a 9 by 9 by 9 grid, piece 1
        // starts at node 512: 512 % 9 is 8, then 56 % 9 is 2, then 6 remains, giving (6, 2, 8),
        // and 6 * 81 + 2 * 9 + 8 is 512 again.
        for (uint32_t input = static_cast<uint32_t>(grid.size()), rest = first; input-- > 0; rest /= grid[input]) {
            odometer[input] = rest % grid[input];
            in[input] = node_word(odometer[input], grid[input]);
        }
        Word *node = clut.words.data() + size_t{first} * clut.outputs;
        for (uint32_t at = first; at < end; ++at, node += clut.outputs) {
            sampler(in.data(), node);
            next_node(grid, odometer, in);
        }
    };
    // Rounds up so that a last, shorter piece is counted: 729 nodes make 2 pieces, of 512 and 217.
    share_work((nodes + nodes_a_piece - 1) / nodes_a_piece, sample_run);
    return true;
}

Owner<cmsClutData> new_sampled_clut(cmsEngineContext *ctx, uint32_t points, uint32_t inputs, uint32_t outputs,
                                    Sampler sampler, Sampling sampling)
{
    auto clut = cmsNewUniformClutStage16(ctx, points, inputs, outputs);
    const auto sample = sampling == Sampling::shared ? cmsSampleClut16Shared : cmsSampleClut16;
    return keep_if(clut && sample(*clut, sampler), clut);
}

} // namespace kx::cms

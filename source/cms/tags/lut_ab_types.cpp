// lutAToBType and lutBToAType: A curves, a table, M curves, a matrix and B curves, run in that order or in reverse.
#include "cms/tags/curve_types.h"
#include "cms/tags/lut_parts.h"
#include "cms/tags/tag_type.h"

namespace kx::cms {
namespace {

// The direction is a template argument of the reader and the writer, so one body of each serves
// both types.
enum class Order { a_to_b, b_to_a };

/// In the order of the offsets in the header.
enum Element : size_t { b_curves, matrix, m_curves, table, a_curves, element_count };

/// Something for each element.
template <class T>
using PerElement = std::array<T, element_count>;

// The orders in which the stages run, each the reverse of the other. The writer also uses the
// first one as its storage order for both types.
constexpr PerElement<Element> from_a_to_b{a_curves, table, m_curves, matrix, b_curves};
constexpr PerElement<Element> from_b_to_a{b_curves, matrix, m_curves, table, a_curves};

Owner<cmsStageRecord> cmsLoadAbCurves(Stream &in, uint32_t channels)
{
    return cmsNewCurveStage(in.ctx, channels, [&](uint32_t channel) {
        // Padding lies between the curves, so it is skipped before each one but the first. What
        // follows the last curve needs no skipping, because the next element is reached by its own
        // offset.
        if (channel > 0)
            in.skip(in.padding());
        return cmsLoadEmbeddedCurve(in);
    });
}

Owner<cmsStageRecord> cmsLoadAbClut(Stream &in, uint32_t inputs, uint32_t outputs)
{
    const StoredGrid grid = read_grid(in);
    // All 16 counts are searched, including those beyond the inputs, so a 1 in an unused place is
    // refused too. Zeros pass here, as the unused places hold them.
    in.require(std::find(grid.begin(), grid.end(), 1u) == grid.end());
    const uint8_t precision = cmsReadU8(in);
    in.skip(3);
    if (precision != 1 && precision != 2)
        in.fail(cmsErrorCode::unknown_extension, "Unknown precision of '%d'", precision);
    // The precision is also the size of an entry in bytes, 1 or 2. The table reader tests the
    // stream before it allocates, so a stream that has failed above yields null.
    return read_word_clut(in, Grid{grid}.first(inputs), outputs, precision);
}

Owner<cmsStageRecord> cmsLoadAbMatrix(Stream &in)
{
    const cmsMat3 coefficients = read_fixed_numbers<9>(in);
    const Vec3 offsets = read_fixed_numbers<3>(in);
    return cmsNewMatrixStage(in.ctx, 3, 3, coefficients, offsets);
}

template <Order order>
Owner<cmsPipelineRecord> read_lut(Stream &in, uint32_t)
{
    // Kept in 64 bits so that adding a stored 32-bit offset cannot wrap round to a place near the
    // start of the file.
    const uint64_t base = in.tag_start();
    const uint32_t inputs = cmsReadU8(in);
    const uint32_t outputs = cmsReadU8(in);
    in.skip(2);
    PerElement<uint32_t> offsets;
    // The offsets arrive in the order of the Element values, which is why an element can index
    // them directly.
    std::generate(offsets.begin(), offsets.end(), [&] { return cmsReadU32(in); });

    const auto load = [&](Element element) {
        in.seek(base + offsets[element]);
        if (element == table)
            return cmsLoadAbClut(in, inputs, outputs);
        if (element == matrix)
            return cmsLoadAbMatrix(in);
        // The A curves face the device side and the B and M curves the other. With 4 inputs and 3
        // outputs in A to B order, there are 4 A curves but 3 M and 3 B curves; with 3 inputs and
        // 4 outputs in B to A order, the B and M curves number 3 and the A curves 4.
        const bool on_input_side = (element == a_curves) == (order == Order::a_to_b);
        return cmsLoadAbCurves(in, on_input_side ? inputs : outputs);
    };
    auto pipeline = begin_pipeline(in, inputs, outputs);
    // Elements are loaded in running order, wherever they lie in the tag. An offset of 0 means
    // that the element is absent, and one that cannot be added discards the whole pipeline.
    for (const Element element : order == Order::a_to_b ? from_a_to_b : from_b_to_a)
        if (!pipeline || (offsets[element] != 0 && !pipeline->push_back(load(element))))
            return {};
    return pipeline;
}

/// Seen from the B end, a storable pipeline is curves, then perhaps a matrix and curves, then perhaps a table and
/// curves.
std::optional<PerElement<cmsStageRecord *>> take_apart(const cmsPipelineRecord &pipeline, Order order)
{
    PerElement<cmsStageRecord *> stages{};
    const bool from_back = order == Order::a_to_b;
    // An empty A to B pipeline is storable and ends up with five zero offsets. In the other order
    // the B curves are required.
    if (from_back && pipeline.empty())
        return stages;

    StageCursor cursor{pipeline};
    const auto take_curves = [&](Element element) {
        stages[element] = cursor.take<cmsCurveSetData>(from_back);
        return stages[element] != nullptr;
    };
    if (!take_curves(b_curves))
        return std::nullopt;
    auto *matrix_stage = cursor.take<cmsMatrixData>(from_back);
    stages[matrix] = matrix_stage;
    // A matrix must be 3 by 3 and have M curves next to it. B curves and a matrix alone are
    // refused, and so are two curve stages in a row, since the second is then left over at the
    // final check.
    if (matrix_stage && !(matrix_stage->square() && take_curves(m_curves)))
        return std::nullopt;
    stages[table] = cursor.take<cmsClutData>(from_back);
    if ((stages[table] && !take_curves(a_curves)) || !cursor.done())
        return std::nullopt;
    return stages;
}

void cmsStoreAbCurves(Stream &out, const cmsCurveSetData &stage)
{
    for (const Box<cmsToneCurve> &curve : stage.curves) {
        store_embedded_curve(out, *curve);
        cmsWritePadding(out);
    }
}

void cmsStoreAbClut(Stream &out, const cmsClutData &clut, uint8_t precision)
{
    if (clut.has_floats())
        out.fail(cmsErrorCode::not_suitable, "Cannot save floating point data, CLUT are 8 or 16 bit only");
    write_grid(out, clut);
    cmsWriteU8(out, precision);
    out.write_zeros(3);
    write_entries(out, clut.words, precision);
    cmsWritePadding(out);
}

void cmsStoreAbMatrix(Stream &out, const cmsMatrixData &stage)
{
    write_fixed_numbers(out, stage.coefficients);
    write_fixed_numbers(out, Vec3{stage.offset(0), stage.offset(1), stage.offset(2)});
}

void store_element(Stream &out, cmsStageRecord &stage, uint8_t precision)
{
    // The stage's own data tells what to write. The last branch may assume a matrix because
    // take_apart lets through nothing but tables, curves and matrices.
    if (const auto *clut = stage.as<cmsClutData>())
        cmsStoreAbClut(out, *clut, precision);
    else if (const auto *curves = stage.as<cmsCurveSetData>())
        cmsStoreAbCurves(out, *curves);
    else
        cmsStoreAbMatrix(out, *stage.as<cmsMatrixData>());
}

template <Order order>
void write_lut(Stream &out, const cmsPipelineRecord &pipeline)
{
    const auto stages = take_apart(pipeline, order);
    if (!stages) {
        out.fail(cmsErrorCode::not_suitable, order == Order::a_to_b ? "LUT is not suitable to be saved as LutAToB"
                                                                    : "LUT is not suitable to be saved as LutBToA");
        return;
    }
    const uint32_t base = out.tag_start();
    cmsWriteU8(out, static_cast<uint8_t>(pipeline.inputs()));
    cmsWriteU8(out, static_cast<uint8_t>(pipeline.outputs()));
    out.write_zeros(2);

    PerElement<uint32_t> offsets{};
    // The offsets are known only once the elements are written, so 20 bytes are reserved for the
    // five of them and filled in afterwards.
    const uint32_t directory = out.tell();
    out.write_zeros(sizeof offsets);
    for (const Element element : from_a_to_b) {
        if (cmsStageRecord *stage = (*stages)[element]) {
            // Counted from the same base that the reader adds. Elements without a stage keep the 0
            // that the reader takes as absent.
            offsets[element] = out.tell() - base;
            store_element(out, *stage, pipeline.save_as_8_bit ? 1 : 2);
        }
    }

    const uint32_t end = out.tell();
    out.seek(directory);
    for (const uint32_t offset : offsets)
        cmsWriteU32(out, offset);
    // Returns to the end, so that whatever is written next does not overwrite the elements.
    out.seek(end);
}

constexpr std::array handlers{
    handler_for<cmsPipelineRecord, read_lut<Order::a_to_b>, write_lut<Order::a_to_b>>("mAB "_sig),
    handler_for<cmsPipelineRecord, read_lut<Order::b_to_a>, write_lut<Order::b_to_a>>("mBA "_sig),
};

} // namespace

Handlers lut_ab_types()
{
    return handlers;
}

} // namespace kx::cms

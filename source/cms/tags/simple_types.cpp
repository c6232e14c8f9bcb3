// The tag types that hold a few numbers or plain bytes.
#include "cms/tags/tag_type.h"
#include "cms/values/records.h"
#include "support/checked.h"

namespace kx::cms {
namespace {

template <auto read>
auto read_record(Stream &in, uint32_t)
{
    return duplicate(in.ctx, read(in));
}

/// The handler for a record of fixed size that `read` returns by value.
template <auto read, auto write>
constexpr cmsTagTypeHandler record_handler(cmsSignature type)
{
    using Record = decltype(read(std::declval<Stream &>()));
    return handler_for<Record, read_record<read>, write>(type);
}

/// The handler for a run of four-byte numbers, whose value is an array of doubles.
template <auto read, auto write>
constexpr cmsTagTypeHandler array_handler(cmsSignature type)
{
    return {
        type,
        [](Stream &in, uint32_t body_size, uint32_t &count) -> void * {
            count = body_size / 4;
            if (!in.has_left(count, 4))
                return nullptr;
            Owner<double> numbers{in.ctx, static_cast<double *>(cmsMemCalloc(in.ctx, count, sizeof(double)))};
            if (numbers)
                std::generate_n(numbers.get(), count, [&] { return read(in); });
            return in ? numbers.release() : nullptr;
        },
        [](Stream &out, const void *value, uint32_t count) {
            for (const double number : std::span{static_cast<const double *>(value), count})
                write(out, number);
        },
        [](cmsEngineContext *ctx, const void *value, uint32_t count) {
            return cmsMemDup(ctx, value, count * sizeof(double));
        },
        cmsMemFree,
    };
}

double read_u16_fixed16(Stream &in)
{
    return cmsReadU32(in) / 65536.0;
}

void write_u16_fixed16(Stream &out, double value)
{
    cmsWriteU32(out, saturate<uint32_t>(value * 65536 + 0.5));
}

Owner<Chromaticities> read_chromaticities(Stream &in, uint32_t body_size)
{
    // Some old writers put four zero bytes first.
    constexpr uint32_t padded_body_size = 32;
    uint16_t channels = cmsReadU16(in);
    if (channels == 0 && body_size == padded_body_size) {
        in.skip(2);
        channels = cmsReadU16(in);
    }
    in.require(channels == 3);
    in.skip(2); // The kind of phosphor.

    Chromaticities primaries;
    for (cmsxyY &primary : primaries)
        primary = {cmsReadS15Fixed16(in), cmsReadS15Fixed16(in), 1.0};
    return make<Chromaticities>(in.ctx, primaries);
}

void write_chromaticities(Stream &out, const Chromaticities &primaries)
{
    cmsWriteU16(out, 3);
    cmsWriteU16(out, 0);
    for (const cmsxyY &primary : primaries) {
        cmsWriteS15Fixed16(out, primary.x);
        cmsWriteS15Fixed16(out, primary.y);
    }
}

ColorantOrder read_colorant_order(Stream &in)
{
    ColorantOrder order;
    order.fill(unused_colorant);
    const uint32_t count = cmsReadU32(in);
    if (in.require(count <= order.size()))
        in.read({order.data(), count});
    return order;
}

void write_colorant_order(Stream &out, const ColorantOrder &order)
{
    const auto count = static_cast<uint32_t>(order.size() - std::count(order.begin(), order.end(), unused_colorant));
    cmsWriteU32(out, count);
    out.write({order.data(), count});
}

cmsMeasurement read_measurement(Stream &in)
{
    return {cmsReadU32(in), cmsReadXYZ(in), cmsReadU32(in), cmsReadS15Fixed16(in), cmsReadU32(in)};
}

void write_measurement(Stream &out, const cmsMeasurement &measurement)
{
    cmsWriteU32(out, measurement.observer);
    cmsWriteXYZ(out, measurement.backing);
    cmsWriteU32(out, measurement.geometry);
    cmsWriteS15Fixed16(out, measurement.flare);
    cmsWriteU32(out, measurement.illuminant_type);
}

cmsViewingConditions read_viewing_conditions(Stream &in)
{
    return {cmsReadXYZ(in), cmsReadXYZ(in), cmsReadU32(in)};
}

void write_viewing_conditions(Stream &out, const cmsViewingConditions &conditions)
{
    cmsWriteXYZ(out, conditions.illuminant);
    cmsWriteXYZ(out, conditions.surround);
    cmsWriteU32(out, conditions.illuminant_type);
}

cmsScreening read_screening(Stream &in)
{
    cmsScreening screening{cmsReadU32(in), std::min(cmsReadU32(in), max_channels - 1)};
    for (uint32_t i = 0; i < screening.channel_count; ++i)
        screening.channels[i] = {cmsReadS15Fixed16(in), cmsReadS15Fixed16(in), cmsReadU32(in)};
    return screening;
}

void write_screening(Stream &out, const cmsScreening &screening)
{
    if (!out.require(screening.channel_count <= screening.channels.size()))
        return;
    cmsWriteU32(out, screening.flag);
    cmsWriteU32(out, screening.channel_count);
    for (const cmsScreening::Channel &channel : std::span{screening.channels}.first(screening.channel_count)) {
        cmsWriteS15Fixed16(out, channel.frequency);
        cmsWriteS15Fixed16(out, channel.angle);
        cmsWriteU32(out, channel.spot_shape);
    }
}

Owner<cmsDataBlock> read_data(Stream &in, uint32_t body_size)
{
    if (body_size < 4 || !in.has_left(body_size))
        return {};
    auto block = make<cmsDataBlock>(in.ctx);
    if (!block || !block->bytes.extend(in.ctx, body_size - 4))
        return {};
    block->flag = cmsReadU32(in);
    in.read(block->bytes);
    return block;
}

void write_data(Stream &out, const cmsDataBlock &block)
{
    cmsWriteU32(out, block.flag);
    out.write(block.bytes);
}

constexpr std::array handlers{
    record_handler<cmsReadXYZ, cmsWriteXYZ>("XYZ "_sig),
    record_handler<cmsReadXYZ, cmsWriteXYZ>(CMS_BROKEN_XYZ_TYPE),
    record_handler<cmsReadU32, cmsWriteU32>("sig "_sig),
    record_handler<cmsDecodeDateTime, cmsEncodeDateTime>("dtim"_sig),
    record_handler<read_colorant_order, write_colorant_order>("clro"_sig),
    record_handler<read_measurement, write_measurement>("meas"_sig),
    record_handler<read_viewing_conditions, write_viewing_conditions>("view"_sig),
    record_handler<read_screening, write_screening>("scrn"_sig),
    array_handler<cmsReadS15Fixed16, cmsWriteS15Fixed16>("sf32"_sig),
    array_handler<read_u16_fixed16, write_u16_fixed16>("uf32"_sig),
    handler_for<Chromaticities, read_chromaticities, write_chromaticities>("chrm"_sig),
    handler_for<cmsDataBlock, read_data, write_data>("data"_sig),
};

} // namespace

Handlers simple_types()
{
    return handlers;
}

} // namespace kx::cms

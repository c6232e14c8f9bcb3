/*
 * Turns big-endian profile bytes into numbers, arrays, dates and directories of elements, and back
 * again. The functions share a Stream, which passes transfers to its handler and holds one success
 * flag; once that drops, the handler gets no more reads, writes or seeks. Position tables build on
 * this: the reader jumps from a directory entry to its element, while the writer reserves the
 * directory, appends the elements and goes back to fill in where each one landed.
 */
#include "cms/io/stream.h"

#include <bit>
#include <cmath>

#include "support/checked.h"

namespace kx::cms {
namespace {

constexpr uint32_t position_size = 8;
constexpr double fixed_one = 65536;

/// Elements may share their bytes, so a small tag can describe a huge value. No honest tag is read over this often.
constexpr uint64_t max_readings = 64;

using Chunk = std::array<uint8_t, 512>;

} // namespace

// The allowance is a total in bytes for the life of the stream: 1000 bytes of data may be read for
// 64000 bytes. A handler that reports a size of 0 lets only empty reads through.
Stream::Stream(cmsEngineContext *context, cmsProfileIO &io, uint32_t profile_version)
    : ctx(context), version(profile_version), io_(io), read_allowance_(max_readings * io.reported_size())
{
}

bool Stream::has_left(uint64_t count, uint32_t item_size)
{
    return require(fits_within(tell(), count * item_size, io_.reported_size()));
}

void Stream::read(MutableBytes buffer)
{
    // The flag is tested first, so a failed stream does not touch the handler. The buffer is
    // cleared even if the handler had filled it before the allowance ran out, so callers do not
    // decode leftovers.
    if (require(ok_ && io_.read(ctx, buffer) && buffer.size() <= read_allowance_))
        read_allowance_ -= buffer.size();
    else
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
}

void Stream::write(Bytes data)
{
    ok_ = ok_ && io_.write(ctx, data);
}

void Stream::skip(uint32_t size)
{
    seek(uint64_t{tell()} + size);
}

void Stream::write_zeros(uint32_t size)
{
    while (size-- > 0)
        cmsWriteU8(*this, 0);
}

void Stream::seek(uint64_t offset)
{
    ok_ = ok_ && io_.seek(ctx, saturate<uint32_t>(offset));
}

void read_entries(Stream &in, std::span<Word> entries, uint32_t entry_size)
{
    Chunk chunk;
    // A chunk holds 512 one-byte or 256 two-byte entries, so a long table needs no allocation.
    // When a read fails, its chunk is decoded from zeros and the loop ends; later entries keep the
    // values they had.
    while (in && !entries.empty()) {
        const size_t count = std::min(entries.size(), chunk.size() / entry_size);
        in.read({chunk.data(), count * entry_size});
        for (size_t i = 0; i < count; ++i)
            entries[i] = entry_size == 1 ? byte_to_word(chunk[i]) : load_be<Word>(&chunk[2 * i]);
        entries = entries.subspan(count);
    }
}

void write_entries(Stream &out, std::span<const Word> entries, uint32_t entry_size)
{
    for (const Word entry : entries) {
        if (entry_size == 1)
            cmsWriteU8(out, word_to_byte(entry));
        else
            cmsWriteU16(out, entry);
    }
}

void cmsReadU16Array(Stream &in, std::span<Word> words)
{
    read_entries(in, words, sizeof(Word));
}

void cmsWriteU16Array(Stream &out, std::span<const Word> words)
{
    write_entries(out, words, sizeof(Word));
}

float cmsReadFloat32(Stream &in)
{
    const auto value = std::bit_cast<float>(cmsReadU32(in));
    in.require(!(std::abs(value) > 1e20f));
    return value;
}

void write_float32(Stream &out, double value)
{
    cmsWriteU32(out, std::bit_cast<uint32_t>(static_cast<float>(value)));
}

double cmsReadS15Fixed16(Stream &in)
{
    // The cast to a signed type must come before the division: 0xFFFF8000 becomes -32768 and then
    // -0.5.
    return static_cast<int32_t>(cmsReadU32(in)) / fixed_one;
}

void cmsWriteS15Fixed16(Stream &out, double value)
{
    cmsWriteU32(out, static_cast<uint32_t>(saturate<int32_t>(std::floor(value * fixed_one + 0.5))));
}

cmsXYZ cmsReadXYZ(Stream &in)
{
    return {cmsReadS15Fixed16(in), cmsReadS15Fixed16(in), cmsReadS15Fixed16(in)};
}

void cmsWriteXYZ(Stream &out, const cmsXYZ &xyz)
{
    for (const double component : {xyz.X, xyz.Y, xyz.Z})
        cmsWriteS15Fixed16(out, component);
}

std::tm cmsDecodeDateTime(Stream &in)
{
    std::tm time{};
    time.tm_year = cmsReadU16(in) - tm_first_year;
    time.tm_mon = cmsReadU16(in) - 1;
    time.tm_mday = cmsReadU16(in);
    time.tm_hour = cmsReadU16(in);
    time.tm_min = cmsReadU16(in);
    time.tm_sec = cmsReadU16(in);
    time.tm_wday = time.tm_yday = -1;
    return time;
}

void cmsEncodeDateTime(Stream &out, const std::tm &time)
{
    for (const int field :
         {time.tm_year + tm_first_year, time.tm_mon + 1, time.tm_mday, time.tm_hour, time.tm_min, time.tm_sec})
        cmsWriteU16(out, static_cast<uint16_t>(field));
}

cmsSignature cmsReadTypeBase(Stream &in)
{
    return static_cast<cmsSignature>(cmsReadU64(in) >> 32);
}

void cmsWriteTypeBase(Stream &out, cmsSignature type)
{
    cmsWriteU64(out, uint64_t{type} << 32);
}

void cmsWritePadding(Stream &out)
{
    out.write_zeros(out.padding());
}

PositionTable::PositionTable(Stream &in, uint64_t count, uint32_t base) : in_(in), start_(in.tell()), base_(base)
{
    in.has_left(count, position_size);
}

PositionTable::Position PositionTable::seek(uint32_t index)
{
    // With a directory at 20 and a base of 8, the entry of element 2 is at 36, and an offset of 40
    // found there leads to 48.
    in_.seek(start_ + uint64_t{index} * position_size);
    const Position position{cmsReadU32(in_), cmsReadU32(in_)};
    in_.seek(uint64_t{base_} + position.offset);
    return position;
}

void cmsReadPositionTable(Stream &in, uint32_t count, uint32_t base,
                          FunctionRef<void(uint32_t index, uint32_t size)> read_element)
{
    PositionTable table{in, count, base};
    // An entry of zeros, as the writer leaves for an absent element, still reaches the callback,
    // with size 0 and the stream at the base.
    for (uint32_t index = 0; in && index < count; ++index)
        read_element(index, table.seek(index).size);
}

void cmsWritePositionTable(Stream &out, size_t count, uint32_t base, FunctionRef<bool(uint32_t index)> write_element)
{
    const uint32_t directory = out.tell();
    for (size_t index = 0; index < count; ++index)
        out.write_zeros(position_size);

    for (uint32_t index = 0; out && index < count; ++index) {
        const uint32_t start = out.tell();
        if (!write_element(index))
            continue;
        const uint32_t end = out.tell();
        // The size is known only after the element is written, so its entry is filled in
        // afterwards. The stream then has to return to the end, or the next element would
        // overwrite this one.
        out.seek(directory + uint64_t{index} * position_size);
        cmsWriteU32(out, start - base);
        cmsWriteU32(out, end - start);
        out.seek(end);
    }
}

} // namespace kx::cms

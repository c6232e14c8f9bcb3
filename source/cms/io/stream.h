// The number encodings of ICC.1, clause 4, read from and written to a handler.
#pragma once

#include <ctime>

#include "cms/core/context.h"
#include "cms/io/profile_io.h"
#include "cms/math/colour_spaces.h"
#include "support/function_ref.h"

namespace kx::cms {

inline constexpr uint32_t version_4 = 0x04000000;
inline constexpr int tm_first_year = 1900;

/// The type signature and four reserved bytes that start every tag.
inline constexpr uint32_t type_base_size = 8;

/// A handler as one tag's reader or writer sees it.
///
/// Failure is sticky: after it reads give zeros and writes are dropped, so a caller may go through a whole record and
/// look once at the end.
class Stream : Pinned {
public:
    cmsEngineContext *const ctx;
    const uint32_t version; ///< Of the profile, as its header encodes it.

    Stream(cmsEngineContext *context, cmsProfileIO &io, uint32_t profile_version);

    explicit operator bool() const { return ok_; }

    /// Fails the stream unless the condition holds, and answers whether the stream is still good.
    bool require(bool condition) { return ok_ = ok_ && condition; }

    /// Fails the stream with a message, unless it has failed before.
    template <class... Arguments>
    void fail(cmsErrorCode code, const char *format, Arguments... arguments)
    {
        if constexpr (sizeof...(arguments) == 0)
            fail(code, "%s", format);
        else if (std::exchange(ok_, false))
            cmsReportError(ctx, code, format, arguments...);
    }

    /// Requires that so many items are left to read. Sizes from a profile pass this before anything is allocated.
    bool has_left(uint64_t count, uint32_t item_size = 1);

    void read(MutableBytes buffer);
    void write(Bytes data);
    void skip(uint32_t size);
    void write_zeros(uint32_t size);
    void seek(uint64_t offset);
    uint32_t tell() { return io_.tell(ctx); }

    /// The start of the tag, for a reader or writer that has just been called.
    uint32_t tag_start() { return tell() - type_base_size; }

    /// The bytes from here to the next multiple of four.
    uint32_t padding() { return (4 - tell() % 4) % 4; }

private:
    cmsProfileIO &io_;
    uint64_t read_allowance_;
    bool ok_ = true;
};

/// Keeps count of what is left of a body of known size that starts where the stream stands.
class Body {
public:
    Body(Stream &in, uint32_t size) : in_(in), end_(uint64_t{in.tell()} + size) {}

    uint32_t left() const { return static_cast<uint32_t>(end_ - std::min<uint64_t>(in_.tell(), end_)); }

private:
    Stream &in_;
    uint64_t end_;
};

template <std::unsigned_integral T>
T read_integer(Stream &in)
{
    std::array<uint8_t, sizeof(T)> bytes;
    in.read(bytes);
    return load_be<T>(bytes.data());
}

template <std::unsigned_integral T>
void write_integer(Stream &out, T value)
{
    std::array<uint8_t, sizeof(T)> bytes;
    store_be<T>(bytes.data(), value);
    out.write(bytes);
}

inline constexpr auto cmsReadU8 = read_integer<uint8_t>;
inline constexpr auto cmsReadU16 = read_integer<uint16_t>;
inline constexpr auto cmsReadU32 = read_integer<uint32_t>;
inline constexpr auto cmsReadU64 = read_integer<uint64_t>;
inline constexpr auto cmsWriteU8 = write_integer<uint8_t>;
inline constexpr auto cmsWriteU16 = write_integer<uint16_t>;
inline constexpr auto cmsWriteU32 = write_integer<uint32_t>;
inline constexpr auto cmsWriteU64 = write_integer<uint64_t>;

void cmsReadU16Array(Stream &in, std::span<Word> words);
void cmsWriteU16Array(Stream &out, std::span<const Word> words);

/// Table entries stored in one byte or in two.
void read_entries(Stream &in, std::span<Word> entries, uint32_t entry_size);
void write_entries(Stream &out, std::span<const Word> entries, uint32_t entry_size);

/// Fails beyond 1e20 either way.
float cmsReadFloat32(Stream &in);
void write_float32(Stream &out, double value);

double cmsReadS15Fixed16(Stream &in);
void cmsWriteS15Fixed16(Stream &out, double value);
cmsXYZ cmsReadXYZ(Stream &in);
void cmsWriteXYZ(Stream &out, const cmsXYZ &xyz);

std::tm cmsDecodeDateTime(Stream &in);
void cmsEncodeDateTime(Stream &out, const std::tm &time);

cmsSignature cmsReadTypeBase(Stream &in);
void cmsWriteTypeBase(Stream &out, cmsSignature type);
void cmsWritePadding(Stream &out);

/// A directory of offsets from `base` and sizes, which leads to the elements of a tag.
class PositionTable {
public:
    struct Position {
        uint32_t offset;
        uint32_t size;
    };

    /// For the directory that starts where the stream stands. It must lie within the data.
    PositionTable(Stream &in, uint64_t count, uint32_t base);

    /// Moves the stream to an element.
    Position seek(uint32_t index);

private:
    Stream &in_;
    uint32_t start_;
    uint32_t base_;
};

/// Reads the elements in turn, until the stream fails.
void cmsReadPositionTable(Stream &in, uint32_t count, uint32_t base,
                          FunctionRef<void(uint32_t index, uint32_t size)> read_element);

/// Writes a directory and then its elements. A writer answers false for an element that is absent.
void cmsWritePositionTable(Stream &out, size_t count, uint32_t base, FunctionRef<bool(uint32_t index)> write_element);

} // namespace kx::cms

// Huffman code tables (T.88, annex B).
#pragma once

#include "jbig2/host.h"
#include "support/cursor.h"

#include <array>

namespace kx::jbig2 {

/// A decoded integer, which always fits 32 bits; or the out-of-band mark; or a failure that has been reported.
struct Number {
    enum Kind : uint8_t { failed, out_of_band, valid } kind = failed;
    int64_t value = 0;

    explicit operator bool() const { return kind == valid; }
    static Number of(int64_t value) { return {std::in_range<int32_t>(value) ? valid : failed, value}; }
};

} // namespace kx::jbig2

struct Jbig2CodeLine {
    enum Kind : uint8_t { upwards, downwards, out_of_band };

    int prefix_length; // 0 for a line that has no code.
    int range_length;
    int64_t range_start;
    Kind kind = upwards;
};

/// The lines of a table in the order in which they get their codes.
using Jbig2CodeTableSpec = kx::jbig2::List<Jbig2CodeLine>;

/// False until it has been built.
class Jbig2CodeTable {
public:
    static constexpr int longest_prefix = 16;

    /// Table B.1 to B.15.
    static Jbig2CodeTable standard(int number);
    static Jbig2CodeTable build(const kx::jbig2::Host &host, std::span<const Jbig2CodeLine> lines);

    explicit operator bool() const { return built_; }
    kx::jbig2::Number decode(const kx::jbig2::Host &host, kx::BitCursor &bits) const;

    /// Shorter prefixes first, and otherwise as given; lines without a code are left out.
    static constexpr void copy_in_code_order(std::span<const Jbig2CodeLine> lines, Jbig2CodeLine *out)
    {
        for (int length = 1; length <= longest_prefix; ++length)
            out = std::ranges::copy_if(lines, out, [=](auto &line) { return line.prefix_length == length; }).out;
    }

private:
    void adopt(std::span<const Jbig2CodeLine> sorted_lines);

    bool built_ = false;
    std::array<uint32_t, longest_prefix + 1> codes_of_length_{};
    std::span<const Jbig2CodeLine> lines_; // In the order of their codes.
    Jbig2CodeTableSpec storage_;
};

/// Reads the data of a tables segment (T.88, B.2).
bool jbig2_table_segment_parse(const kx::jbig2::Host &host, kx::Bytes data, Jbig2CodeTableSpec &lines);

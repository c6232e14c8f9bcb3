// T.88 tables B.1 to B.15, as {prefix length, range length, first value}.

#include "jbig2/coding/huffman.h"

namespace {

// A line that is open towards the negative side: the 32 bits after the prefix count down from
// `highest`, so below(8, -257) followed by a 3 means -260.
constexpr Jbig2CodeLine below(int prefix_length, int highest)
{
    return {prefix_length, 32, highest, Jbig2CodeLine::downwards};
}

// No bits follow this prefix. The code stands for the absence of a number, so the first value of 0
// is a filler.
constexpr Jbig2CodeLine oob(int prefix_length)
{
    return {prefix_length, 0, 0, Jbig2CodeLine::out_of_band};
}

// Sorts the lines at compile time, so that the tables below can be written in a readable order.
// The count is deduced from the braces, and the array follows when a line is added.
template <size_t count>
constexpr std::array<Jbig2CodeLine, count> in_code_order(const Jbig2CodeLine (&lines)[count])
{
    std::array<Jbig2CodeLine, count> sorted{};
    Jbig2CodeTable::copy_in_code_order(lines, sorted.data());
    return sorted;
}

// clang-format off
constexpr auto b1 = in_code_order({
    {1, 4, 0}, {2, 8, 16}, {3, 16, 272}, {3, 32, 65808},
});
// The ranges join without gaps: {4, 3, 3} covers 3 to 10 and {5, 6, 11} covers 11 to 74, so the
// open line starts at 75. The prefix lengths fill the code space exactly, 1/2 + 1/4 + 1/8 + 1/16 +
// 1/32 + 1/64 + 1/64 = 1, so changing one of them alone leaves a gap or a clash.
constexpr auto b2 = in_code_order({
    {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, {6, 32, 75}, oob(6),
});
constexpr auto b3 = in_code_order({
    {8, 8, -256}, {1, 0, 0}, {2, 0, 1}, {3, 0, 2}, {4, 3, 3}, {5, 6, 11}, below(8, -257), {7, 32, 75}, oob(6),
});
// These are the values of b2 moved up by one. There is no out-of-band code, and the room it leaves
// shortens the last prefix from 6 to 5.
constexpr auto b4 = in_code_order({
    {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, {5, 32, 76},
});
constexpr auto b5 = in_code_order({
    {7, 8, -255}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 3, 4}, {5, 6, 12}, below(7, -256), {6, 32, 76},
});
constexpr auto b6 = in_code_order({
    {5, 10, -2048}, {4, 9, -1024}, {4, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64}, {4, 5, -32}, {2, 7, 0},
    {3, 7, 128}, {3, 8, 256}, {4, 9, 512}, {4, 10, 1024}, below(6, -2049), {6, 32, 2048},
});
constexpr auto b7 = in_code_order({
    {4, 9, -1024}, {3, 8, -512}, {4, 7, -256}, {5, 6, -128}, {5, 5, -64}, {4, 5, -32}, {4, 5, 0}, {5, 5, 32},
    {5, 6, 64}, {4, 7, 128}, {3, 8, 256}, {3, 9, 512}, {3, 10, 1024}, below(5, -1025), {5, 32, 2048},
});
constexpr auto b8 = in_code_order({
    {9, 3, -15}, {8, 1, -7}, {8, 1, -5}, {9, 0, -3}, {7, 0, -2}, {4, 0, -1}, {2, 1, 0}, {5, 0, 2}, {6, 0, 3},
    {3, 4, 4}, {6, 1, 20}, {4, 4, 22}, {4, 5, 38}, {5, 6, 70}, {5, 7, 134}, {6, 7, 262}, {7, 8, 390}, {6, 10, 646},
    below(9, -16), {9, 32, 1670}, oob(2),
});
constexpr auto b9 = in_code_order({
    {8, 4, -31}, {9, 2, -15}, {8, 2, -11}, {9, 1, -7}, {7, 1, -5}, {4, 1, -3}, {3, 1, -1}, {3, 1, 1}, {5, 1, 3},
    {6, 1, 5}, {3, 5, 7}, {6, 2, 39}, {4, 5, 43}, {4, 6, 75}, {5, 7, 139}, {5, 8, 267}, {6, 8, 523}, {7, 9, 779},
    {6, 11, 1291}, below(9, -32), {9, 32, 3339}, oob(2),
});
constexpr auto b10 = in_code_order({
    {7, 4, -21}, {8, 0, -5}, {7, 0, -4}, {5, 0, -3}, {2, 2, -2}, {5, 0, 2}, {6, 0, 3}, {7, 0, 4}, {8, 0, 5},
    {2, 6, 6}, {5, 5, 70}, {6, 5, 102}, {6, 6, 134}, {6, 7, 198}, {6, 8, 326}, {6, 9, 582}, {6, 10, 1094},
    {7, 11, 2118}, below(8, -22), {8, 32, 4166}, oob(2),
});
// This table and the next two start at 1, with neither a downward line nor an out-of-band code.
constexpr auto b11 = in_code_order({
    {1, 0, 1}, {2, 1, 2}, {4, 0, 4}, {4, 1, 5}, {5, 1, 7}, {5, 2, 9}, {6, 2, 13}, {7, 2, 17}, {7, 3, 21}, {7, 4, 29},
    {7, 5, 45}, {7, 6, 77}, {7, 32, 141},
});
constexpr auto b12 = in_code_order({
    {1, 0, 1}, {2, 0, 2}, {3, 1, 3}, {5, 0, 5}, {5, 1, 6}, {6, 1, 8}, {7, 0, 10}, {7, 1, 11}, {7, 2, 13}, {7, 3, 17},
    {7, 4, 25}, {8, 5, 41}, {8, 32, 73},
});
constexpr auto b13 = in_code_order({
    {1, 0, 1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {4, 1, 5}, {3, 3, 7}, {6, 1, 15}, {6, 2, 17}, {6, 3, 21}, {6, 4, 29},
    {6, 5, 45}, {7, 6, 77}, {7, 32, 141},
});
// Without an open line at either end, this table can code nothing outside -2 to 2.
constexpr auto b14 = in_code_order({
    {3, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {3, 0, 2},
});
constexpr auto b15 = in_code_order({
    {7, 4, -24}, {6, 2, -8}, {5, 1, -4}, {4, 0, -2}, {3, 0, -1}, {1, 0, 0}, {3, 0, 1}, {4, 0, 2}, {5, 1, 3},
    {6, 2, 5}, {7, 4, 9}, below(7, -25), {7, 32, 25},
});
// clang-format on

constexpr std::span<const Jbig2CodeLine> tables[] = {b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15};

} // namespace

// `number` must lie within 1 to 15, the numbering of the standard, hence the shift by one in the
// index.
Jbig2CodeTable Jbig2CodeTable::standard(int number)
{
    Jbig2CodeTable table;
    table.adopt(tables[number - 1]);
    return table;
}

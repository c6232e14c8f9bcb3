// The code words of ITU-T T.4 and T.6, with tables that find the code at the top of a 32-bit window of input.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kx::fax {

/// T.4 table 2: runs of 0 to 63 pixels.
inline constexpr std::array<std::string_view, 64> white_terminating_codes{
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

// The index is the run length, so the order must be kept: "11", at index 2, is a black run of 2
// pixels.
inline constexpr std::array<std::string_view, 64> black_terminating_codes{
    "0000110111",   "010",          "11",           "10",           "011",          "0011",         "0010",
    "00011",        "000101",       "000100",       "0000100",      "0000101",      "0000111",      "00000100",
    "00000111",     "000011000",    "0000010111",   "0000011000",   "0000001000",   "00001100111",  "00001101000",
    "00001101100",  "00000110111",  "00000101000",  "00000010111",  "00000011000",  "000011001010", "000011001011",
    "000011001100", "000011001101", "000001101000", "000001101001", "000001101010", "000001101011", "000011010010",
    "000011010011", "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111", "000001100100",
    "000001100101", "000001010010", "000001010011", "000000100100", "000000110111", "000000111000", "000000100111",
    "000000101000", "000001011000", "000001011001", "000000101011", "000000101100", "000001011010", "000001100110",
    "000001100111"};

/// T.4 table 3a: runs of 64 to 1728 pixels, in steps of 64.
inline constexpr std::array<std::string_view, 27> white_make_up_codes{
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

// Index i stands for (i + 1) * 64 pixels, from 64 at the first word to 1728 at the last.
inline constexpr std::array<std::string_view, 27> black_make_up_codes{
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",  "000000110100",
    "000000110101",  "0000001101100", "0000001101101", "0000001001010", "0000001001011", "0000001001100",
    "0000001001101", "0000001110010", "0000001110011", "0000001110100", "0000001110101", "0000001110110",
    "0000001110111", "0000001010010", "0000001010011", "0000001010100", "0000001010101", "0000001011010",
    "0000001011011", "0000001100100", "0000001100101"};

/// T.4 table 3b: runs of 1792 to 2560 pixels, for both colours.
inline constexpr std::array<std::string_view, 13> extended_make_up_codes{
    "00000001000",  "00000001100",  "00000001101",  "000000010010", "000000010011", "000000010100", "000000010101",
    "000000010110", "000000010111", "000000011100", "000000011101", "000000011110", "000000011111"};

inline constexpr int make_up_step = 64; // a shorter run is a terminating code
// Also the index width of the table for long codes, so no word entered there may be longer.
inline constexpr int longest_code = 13;
inline constexpr int eol_length = 12;
// Eleven zeros and a one, read as a number of eol_length bits.
inline constexpr uint32_t eol_code = 1;

/// What stands in place of a run length when the code is not a run.
inline constexpr int16_t invalid_run = -1;
inline constexpr int16_t zeros_run = -2; // fill bits, or the start of an EOL
// Like the other two markers it is negative, so one test for run < 0 tells them all from real
// runs.
inline constexpr int16_t uncompressed_run = -3;

// An index that no code word covers keeps these defaults. Its length of 0 would not move a reader
// forward, so a decoding loop has to check `run` before it goes on.
struct RunCode {
    int16_t run = invalid_run;
    uint8_t length = 0;
};

enum class Mode : uint8_t { invalid, pass, horizontal, vertical, extension };

struct ModeCode {
    Mode mode = Mode::invalid;
    int8_t offset = 0; // a1 - b1, in vertical mode
    uint8_t length = 0;
};

/// Stores entry at every index of index_bits bits that starts with the code word.
template <class Entry>
constexpr void enter_code(std::span<Entry> table, int index_bits, std::string_view word, Entry entry)
{
    // The leading zeros of the word are lost in this number; only the word's length, used for the
    // shift below, brings them back.
    size_t prefix = 0;
    for (const char bit : word)
        prefix = prefix * 2 + (bit == '1');
    entry.length = static_cast<uint8_t>(word.size());
    const int free_bits = index_bits - entry.length;
    // With 9 index bits, "0111" is prefix 7 with 5 free bits, and fills indices 224 to 255. No
    // code word is the start of another, so entries do not overwrite each other. A word must not
    // be longer than index_bits.
    for (size_t index = prefix << free_bits; index < (prefix + 1) << free_bits; ++index)
        table[index] = entry;
}

/// Every code of more than nine bits starts with four zeros, so two small tables hold them all.
class RunTable {
public:
    constexpr RunTable(std::span<const std::string_view> terminating, std::span<const std::string_view> make_up)
    {
        // The count runs on through all three lists: the terminating codes end at 63, so the first
        // make-up code gets 64, the last of its 27 gets 1728, and the extended codes go from 1792
        // to 2560. A list with a word too many or too few would shift every run after it.
        int run = 0;
        for (const std::string_view word : terminating)
            add(word, run++);
        for (const auto words : {make_up, std::span<const std::string_view>{extended_make_up_codes}}) {
            for (const std::string_view word : words) {
                add(word, run);
                run += make_up_step;
            }
        }
        // Fills indices 0 to 3 of the long table. The length recorded is 11, so the one that ends
        // an EOL is not counted in it.
        add("00000000000", zeros_run);
        add("000000001111", uncompressed_run);
    }

    constexpr RunCode find(uint32_t window) const
    {
        // The next unread bit must be the top bit of the window. A long index starts with four
        // zeros, so its 13 bits stay below 512 and fit a table of the same size as the short one:
        // black "0000110111" lands on 440 to 447.
        return window >> 28 ? short_codes_[window >> (32 - index_bits)] : long_codes_[window >> (32 - longest_code)];
    }

private:
    static constexpr int index_bits = 9;

    constexpr void add(std::string_view word, int run)
    {
        const RunCode code{static_cast<int16_t>(run)};
        // This must split the words just as find() splits windows. Words of fewer than four bits
        // each contain a one, so a window that starts with one never looks like four zeros.
        if (word.starts_with("0000"))
            enter_code<RunCode>(long_codes_, longest_code, word, code);
        else
            enter_code<RunCode>(short_codes_, index_bits, word, code);
    }

    std::array<RunCode, 1 << index_bits> short_codes_{}, long_codes_{};
};

// Both tables are built by the compiler, so a word too long for its index stops the build, as the
// shift in enter_code would be negative.
inline constexpr RunTable white_runs{white_terminating_codes, white_make_up_codes};
inline constexpr RunTable black_runs{black_terminating_codes, black_make_up_codes};

// Gives one code, not a whole run: a white run of 200 is "010111" for 192 and then "10011" for 8.
// The caller adds up runs until one is below make_up_step, and tests for the negative markers
// first, as they are below it too.
constexpr RunCode find_run(uint32_t window, bool black)
{
    return (black ? black_runs : white_runs).find(window);
}

inline constexpr int mode_bits = 7;

/// T.4 table 4.
inline constexpr auto mode_codes = [] {
    // The words below cover every index but 0, so seven zeros, as at the start of an EOL, are the
    // one input that gives Mode::invalid, with length 0.
    std::array<ModeCode, 1 << mode_bits> table{};
    const auto add = [&](std::string_view word, ModeCode code) { enter_code<ModeCode>(table, mode_bits, word, code); };
    add("0001", {Mode::pass});
    add("001", {Mode::horizontal});
    add("1", {Mode::vertical, 0});
    // A positive offset puts a1 to the right of b1, a negative one to the left.
    add("011", {Mode::vertical, 1});
    add("000011", {Mode::vertical, 2});
    add("0000011", {Mode::vertical, 3});
    add("010", {Mode::vertical, -1});
    add("000010", {Mode::vertical, -2});
    add("0000010", {Mode::vertical, -3});
    // The length covers these seven bits only; any bits that tell which extension it is are still
    // to be read.
    add("0000001", {Mode::extension});
    return table;
}();

constexpr ModeCode find_mode(uint32_t window)
{
    // A window that starts with 0000101 gives index 5, which "000010" filled along with 4:
    // vertical mode, offset -2, length 6. The seventh bit belongs to the next code.
    return mode_codes[window >> (32 - mode_bits)];
}

} // namespace kx::fax

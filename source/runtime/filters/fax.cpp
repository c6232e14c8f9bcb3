// CCITTFaxDecode: the one- and two-dimensional codings of ITU-T T.4 and T.6.
#include "runtime/error.h"
#include "runtime/filters/filter.h"
#include "runtime/vector.h"
#include "support/fax_codes.h"
#include "support/fax_rows.h"

#include <algorithm>
#include <bit>
#include <climits>

namespace {

namespace fax = kx::fax;

constexpr int max_columns = INT_MAX - 8;
constexpr int end_of_block_eols = 2;
constexpr int return_to_control_eols = 6;

/// The coming bits of the chain. What follows the data of an inline image has to be given back, so it reads whole
/// words ahead only from the bytes that the chain's window holds, and byte by byte beyond them only for one code.
class FaxBits {
public:
    /// Answers false when no bits are left. Otherwise any that a code lacks read as zeros.
    bool fill(kx_context *ctx, kx_stream *chain)
    {
        if (fill_from_window(chain))
            return true;
        for (; count_ < fax::longest_code; count_ += 8) {
            const int byte = kx_stream_read_byte(ctx, chain);
            if (byte == EOF)
                return count_ > 0;
            // Bits skipped past the end of what was read drop off the top.
            window_ |= count_ > -8 ? uint64_t(byte) << (56 - count_) : 0;
        }
        return true;
    }

    /// Fills without reading from the chain beyond the bytes of its window, and answers whether that was enough.
    bool fill_from_window(kx_stream *chain)
    {
        if (count_ >= fax::longest_code)
            return true;
        if (count_ < 0 || chain->wp - chain->rp < 8)
            return false;
        const int bytes = (64 - count_) / 8;
        const uint64_t word = kx::load_be<uint64_t>(chain->rp);
        window_ |= (bytes == 8 ? word : word & ~(~uint64_t{0} >> 8 * bytes)) >> count_;
        count_ += 8 * bytes;
        chain->rp += bytes;
        return true;
    }

    uint32_t window() const { return static_cast<uint32_t>(window_ >> 32); }
    uint32_t peek(int count) const { return static_cast<uint32_t>(window_ >> (64 - count)); }
    bool at_eol() const { return peek(fax::eol_length) == fax::eol_code; }
    /// Whether the next bits may be fill bits or an EOL rather than a code.
    bool at_zeros() const { return peek(fax::eol_length - 1) == 0; }
    size_t unread_bytes() const { return std::max(count_, 0) / 8; }

    void skip(int count)
    {
        window_ <<= count;
        count_ -= count;
    }

    /// Skips zero bits while the coming bits stay all zeros as far as an EOL reaches: all of them up to the one that
    /// ends an EOL, or all that have been read but the last ones, which the next fill follows. Skipping them one at a
    /// time, with a fill before each, gets to the same place. There must be such zeros.
    void skip_fill_bits()
    {
        const int zeros = std::countl_zero(window_);
        if (zeros < count_)
            skip(zeros - (fax::eol_length - 1));
        else
            skip(std::max(count_ - fax::eol_length, 1));
    }

    /// Skips at least one bit toward the next EOL, past all the bits that it can tell begin none. The coming bits must
    /// not be an EOL.
    void skip_toward_eol()
    {
        if (peek(fax::eol_length) == 0)
            skip_fill_bits();
        else
            skip_to_possible_eol();
    }

    /// Skips to the next byte boundary.
    void align() { skip(count_ & 7); }

private:
    /// Skips the bits that cannot begin an EOL, which starts with eleven zeros: all of them before the first such run
    /// among the bits read, or all but the last ones read. Skipping them one at a time gets to the same place. The
    /// coming bits must be neither an EOL nor all zeros.
    void skip_to_possible_eol()
    {
        const uint64_t zeros = ~window_;
        uint64_t run_starts = zeros;
        for (int k = 1; k < fax::eol_length - 1; ++k)
            run_starts &= zeros << k;
        const int first = std::countl_zero(run_starts << 1) + 1;
        skip(std::max(std::min(first, count_ - (fax::eol_length - 1)), 1));
    }

    uint64_t window_ = 0; // The next bit is the highest; those past count_ are zeros.
    int count_ = 0;       // Negative when bits were skipped that have yet to be read.
};

struct FaxOptions {
    int k; // Negative for Group 4, 0 for one-dimensional rows, positive when each row has a tag bit.
    int columns, rows;
    bool end_of_line, byte_align, end_of_block, black_is_1;
};

/// How far a row is decoded. The filter keeps it apart so that a loop can work on a copy of it, in registers, which
/// stores to the row's bytes cannot alias.
struct RowPlace {
    int a0 = -1;
    bool black = false;   // The colour of the next run.
    bool in_order = true; // No move of a0 went left, so the row's changes are noted as they come.
    size_t changed = 1;   // The changes noted, with the one before the row.
    size_t cursor = 1;    // Where the last b1 was found in the changes of the reference row.
};

/// The rows that decoding works on, which a loop keeps in registers as it does a RowPlace.
struct RowView {
    int columns;
    const int *reference; // The changes of the reference row.
    uint8_t *row;
    int *changes; // Of this row.

    /// b1 of T.4, 4.2.1.3.1: the first change of the reference row to the right of a0 and to the colour that is not
    /// the current one. The cursor moves on from the last b1, and back when a0 has moved left.
    int find_b1(RowPlace &at) const
    {
        // A tag bit leaves a0 at 0 although the row has not started.
        const int after = at.a0 <= 0 && !at.black ? -1 : at.a0;
        size_t place = at.cursor;
        while (reference[place - 1] > after)
            --place;
        while (reference[place] <= after)
            ++place;
        // The changes to black have the odd places.
        place += (place & 1) == static_cast<size_t>(at.black);
        at.cursor = place;
        return std::min(reference[place], columns);
    }

    /// b2, the next change after the last b1.
    int find_b2(const RowPlace &at) const { return std::min(reference[at.cursor + 1], columns); }

    void move_to(RowPlace &at, int a1) const
    {
        if (at.black)
            fax::paint_black_padded(row, at.a0, a1);
        at.in_order = at.in_order && a1 >= at.a0;
        at.a0 = a1;
    }

    /// Changes the colour at a0, and notes the change while the row is in order: changes in the same place cancel
    /// out. There must be room for one more.
    void flip(RowPlace &at) const
    {
        at.black = !at.black;
        if (!at.in_order)
            return;
        if (changes[at.changed - 1] == at.a0)
            --at.changed;
        else
            changes[at.changed++] = at.a0;
    }

    /// A vertical code: a1 lies `offset` from b1, kept within the row, and the colour changes there. There must be
    /// room for one more change.
    void vertical(RowPlace &at, int offset) const
    {
        move_to(at, std::clamp(find_b1(at) + offset, 0, columns));
        flip(at);
    }

    /// A pass code: a0 moves on to b2 and the colour stays.
    void pass(RowPlace &at) const
    {
        find_b1(at);
        move_to(at, find_b2(at));
    }
};

class FaxFilter final : public kx::Filter {
public:
    explicit FaxFilter(FaxOptions options)
        : options_{options}, stride_{static_cast<size_t>(kx::divide_up(options.columns, 8))}, two_dimensional_{
                                                                                                  options.k < 0}
    {
    }

    void open(kx_context *ctx) override
    {
        for (uint8_t **row : {&row_, &reference_})
            *row = kx::allocate_zeroed<uint8_t>(ctx, stride_ + fax::row_padding);
        delivered_ = kx::allocate_zeroed<uint8_t>(ctx, stride_);
        for (kx::Array<int> *changes : {&changes_, &reference_changes_}) {
            changes->resize(ctx, first_room);
            (*changes)[0] = before_row;
        }
        end_changes(ctx, reference_changes_, 1);
    }

    void release(kx_context *ctx) override
    {
        kx::give_back(chain, bits_.unread_bytes());
        for (uint8_t *row : {row_, reference_, delivered_})
            kx_free(ctx, row);
        changes_.release(ctx);
        reference_changes_.release(ctx);
    }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        if (stage_ == Stage::start)
            start(ctx);
        if (stage_ == Stage::finished)
            return {};

        bool has_row = true;
        if (kx::contain_damage(ctx, [&] { has_row = decode_row(ctx); })) {
            // There is no telling where the next row starts, so what there is of this one is the last.
            stage_ = Stage::finished;
            return deliver_row();
        }
        if (!has_row) {
            stage_ = Stage::finished;
            return {};
        }
        const kx::Bytes row = deliver_row();
        start_next_row(ctx);
        return row;
    }

private:
    enum class Stage { start, code, after_make_up, first_horizontal_run, second_horizontal_run, finished };

    // The changes of a row, the columns where its colour changes, the first to black, start with one before the row;
    // the reference row's end with three past it, so that finding b1 and b2 needs no bounds.
    static constexpr int before_row = -1;
    static constexpr int past_row = INT_MAX;
    static constexpr size_t first_room = 256;

    void start(kx_context *ctx)
    {
        if (options_.end_of_line) {
            // Zero bits may come first, to align the EOL.
            while (bits_.fill(ctx, chain) && bits_.peek(fax::eol_length) == 0)
                bits_.skip_fill_bits();
            if (!bits_.at_eol())
                kx_warn(ctx, "faxd stream doesn't start with EOL");
            while (bits_.fill(ctx, chain) && !bits_.at_eol())
                bits_.skip_toward_eol();
            if (!bits_.at_eol())
                kx_throw(ctx, KX_ERROR_GENERIC, "initial EOL not found");
        }
        stage_ = Stage::code;
    }

    /// Answers false when the data ends before the row has any pixels.
    bool decode_row(kx_context *ctx)
    {
        const int final_eols = options_.k < 0 ? end_of_block_eols : return_to_control_eols;
        while (bits_.fill(ctx, chain)) {
            if (at_mode_code()) {
                if (decode_modes(ctx))
                    break;
                continue;
            }
            decode_step(ctx);
            if (stage_ == Stage::code && (eols_ > 0 || place_.a0 >= options_.columns) &&
                (place_.a0 > 0 || eols_ >= final_eols))
                break;
        }
        return place_.a0 > 0;
    }

    /// Whether decode_step would read the coming bits as the code of a mode.
    bool at_mode_code() const
    {
        return stage_ == Stage::code && two_dimensional_ && !bits_.at_zeros() && (options_.k <= 0 || place_.a0 >= 0);
    }

    /// Decodes codes of modes as decode_step would, one after another while nothing else can come, and answers
    /// whether the row is complete. The bits must be filled. Only passes and vertical codes are decoded here.
    bool decode_modes(kx_context *ctx)
    {
        eols_ = 0;
        make_room(ctx);
        const size_t room = changes_.size();
        const RowView rows = view();
        RowPlace at = place_;
        FaxBits bits = bits_;
        for (;;) {
            const fax::ModeCode code = fax::find_mode(bits.window());
            if (code.mode == fax::Mode::vertical) [[likely]] {
                bits.skip(code.length);
                rows.vertical(at, code.offset);
            } else if (code.mode == fax::Mode::pass) {
                bits.skip(code.length);
                rows.pass(at);
            } else {
                place_ = at;
                bits_ = bits;
                decode_mode(ctx);
                return false;
            }
            if (at.a0 >= rows.columns && at.a0 > 0) {
                place_ = at;
                bits_ = bits;
                return true;
            }
            if (!bits.fill_from_window(chain) || bits.at_zeros() || at.changed == room)
                break;
        }
        place_ = at;
        bits_ = bits;
        return false;
    }

    void decode_step(kx_context *ctx)
    {
        if (bits_.peek(fax::eol_length) == 0) {
            bits_.skip_fill_bits();
        } else if (bits_.at_eol()) {
            bits_.skip(fax::eol_length);
            eols_ = std::min(eols_ + 1, return_to_control_eols);
            if (options_.k > 0)
                read_tag();
        } else if (options_.k > 0 && place_.a0 < 0) {
            read_tag();
        } else {
            eols_ = 0;
            decode_code(ctx);
        }
    }

    void read_tag()
    {
        place_.a0 = std::max(place_.a0, 0);
        two_dimensional_ = bits_.peek(1) == 0;
        bits_.skip(1);
    }

    void decode_code(kx_context *ctx)
    {
        if (!two_dimensional_) {
            stage_ = decode_run(ctx) ? Stage::code : Stage::after_make_up;
        } else if (stage_ == Stage::first_horizontal_run) {
            if (decode_run(ctx))
                stage_ = Stage::second_horizontal_run;
        } else if (stage_ == Stage::second_horizontal_run) {
            if (decode_run(ctx))
                stage_ = Stage::code;
        } else {
            decode_mode(ctx);
        }
    }

    /// Answers whether the run is complete, which it is not after a make-up code.
    bool decode_run(kx_context *ctx)
    {
        const fax::RunCode code = fax::find_run(bits_.window(), place_.black);
        bits_.skip(code.length);
        place_.a0 = std::max(place_.a0, 0);
        if (code.run == fax::uncompressed_run)
            kx_throw(ctx, KX_ERROR_GENERIC, "uncompressed data in faxd");
        if (code.run < 0)
            kx_throw(ctx, KX_ERROR_GENERIC, two_dimensional_ ? "negative code in 2d faxd" : "negative code in 1d faxd");
        if (code.run > options_.columns - place_.a0)
            kx_throw(ctx, KX_ERROR_GENERIC, two_dimensional_ ? "overflow in 2d faxd" : "overflow in 1d faxd");

        view().move_to(place_, place_.a0 + code.run);
        if (code.run >= fax::make_up_step)
            return false;
        make_room(ctx);
        view().flip(place_);
        return true;
    }

    void decode_mode(kx_context *ctx)
    {
        const fax::ModeCode code = fax::find_mode(bits_.window());
        bits_.skip(code.length);
        switch (code.mode) {
        case fax::Mode::vertical:
            make_room(ctx);
            view().vertical(place_, code.offset);
            break;
        case fax::Mode::pass:
            view().pass(place_);
            break;
        case fax::Mode::horizontal:
            stage_ = Stage::first_horizontal_run;
            break;
        case fax::Mode::extension:
            kx_throw(ctx, KX_ERROR_GENERIC, "uncompressed data in faxd");
        case fax::Mode::invalid:
            kx_throw(ctx, KX_ERROR_GENERIC, "invalid code in 2d faxd");
        }
    }

    /// Makes room to note one more change.
    void make_room(kx_context *ctx)
    {
        if (place_.changed == changes_.size())
            changes_.resize_for_overwrite(ctx, 2 * changes_.size());
    }

    /// The rows as they are now; changes must have room for one more.
    RowView view() { return {options_.columns, reference_changes_.data(), row_, changes_.data()}; }

    /// The changes of a row in which a0 moved left, read from its pixels instead.
    void read_changes(kx_context *ctx)
    {
        place_.changed = 1;
        bool black = true;
        for (int x = 0; (x = fax::find_colour(row_, options_.columns, x, black)) < options_.columns; black = !black) {
            make_room(ctx);
            changes_[place_.changed++] = x;
        }
    }

    static void end_changes(kx_context *ctx, kx::Array<int> &changes, size_t count)
    {
        if (changes.size() < count + 3)
            changes.resize_for_overwrite(ctx, count + 3);
        std::fill_n(changes.data() + count, 3, past_row);
    }

    kx::Bytes deliver_row()
    {
        const uint8_t flip = options_.black_is_1 ? 0x00 : 0xFF;
        std::transform(row_, row_ + stride_, delivered_, [flip](uint8_t byte) { return byte ^ flip; });
        return {delivered_, stride_};
    }

    void start_next_row(kx_context *ctx)
    {
        // A row that ends early ends its last black run where it stopped.
        if (place_.black) {
            make_room(ctx);
            view().flip(place_);
        }
        if (!place_.in_order)
            read_changes(ctx);
        end_changes(ctx, changes_, place_.changed);
        std::swap(changes_, reference_changes_);
        changes_[0] = before_row;
        place_ = {};

        std::swap(row_, reference_);
        std::fill_n(row_, stride_, 0);
        const bool is_last = !options_.end_of_block && ++rows_done_ == options_.rows;
        stage_ = is_last ? Stage::finished : Stage::code;
        // Before an EOL the fill bits are zeros, which decoding skips wherever they end: some writers align the end
        // of the EOL, others its start (ISO 32000-1, Table 11). Only rows without EOLs are aligned here.
        if (options_.byte_align && !options_.end_of_line)
            bits_.align();
    }

    FaxOptions options_;
    size_t stride_;
    FaxBits bits_;
    Stage stage_ = Stage::start;
    bool two_dimensional_;
    RowPlace place_;
    int eols_ = 0; // Since the last code.
    int64_t rows_done_ = 0;
    uint8_t *row_ = nullptr, *reference_ = nullptr, *delivered_ = nullptr;
    kx::Array<int> changes_, reference_changes_; // Of this row and of the one above; their sizes are their room.
};

} // namespace

kx_stream *kx_open_faxd(kx_context *ctx, kx_stream *chain, int k, int end_of_line, int encoded_byte_align, int columns,
                        int rows, int end_of_block, int black_is_1)
{
    if (columns < 0 || columns > max_columns)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many columns lead to an integer overflow (%d)", columns);
    const FaxOptions options{.k = k,
                             .columns = columns,
                             .rows = rows,
                             .end_of_line = end_of_line != 0,
                             .byte_align = encoded_byte_align != 0,
                             .end_of_block = end_of_block != 0,
                             .black_is_1 = black_is_1 != 0};
    return kx::open_filter<FaxFilter>(ctx, chain, options);
}

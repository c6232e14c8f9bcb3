// CCITTFaxDecode: the one- and two-dimensional codings of ITU-T T.4 and T.6.
#include "runtime/error.h"
#include "runtime/filters/filter.h"
#include "support/fax_codes.h"
#include "support/fax_rows.h"

#include <climits>

namespace {

namespace fax = kx::fax;

constexpr int max_columns = INT_MAX - 8;
constexpr int end_of_block_eols = 2;
constexpr int return_to_control_eols = 6;

/// The coming bits of the chain. It reads ahead only for one code, because what follows the data of an inline image has
/// to be given back.
class FaxBits {
public:
    /// Answers false when no bits are left. Otherwise any that a code lacks read as zeros.
    bool fill(kx_context *ctx, kx_stream *chain)
    {
        for (; count_ < fax::longest_code; count_ += 8) {
            const int byte = kx_stream_read_byte(ctx, chain);
            if (byte == EOF)
                return count_ > 0;
            window_ |= static_cast<uint32_t>(uint64_t(byte) << (24 - count_));
        }
        return true;
    }

    uint32_t window() const { return window_; }
    uint32_t peek(int count) const { return window_ >> (32 - count); }
    bool at_eol() const { return peek(fax::eol_length) == fax::eol_code; }
    size_t unread_bytes() const { return std::max(count_, 0) / 8; }

    void skip(int count)
    {
        window_ <<= count;
        count_ -= count;
    }

    /// Skips to the next byte boundary.
    void align() { skip(count_ & 7); }

private:
    uint32_t window_ = 0; // The next bit is the highest.
    int count_ = 0;       // Negative when bits were skipped that have yet to be read.
};

struct FaxOptions {
    int k; // Negative for Group 4, 0 for one-dimensional rows, positive when each row has a tag bit.
    int columns, rows;
    bool end_of_line, byte_align, end_of_block, black_is_1;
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
        for (uint8_t **row : {&row_, &reference_, &delivered_})
            *row = kx::allocate_zeroed<uint8_t>(ctx, stride_);
    }

    void release(kx_context *ctx) override
    {
        kx::give_back(chain, bits_.unread_bytes());
        for (uint8_t *row : {row_, reference_, delivered_})
            kx_free(ctx, row);
    }

    kx::Bytes next(kx_context *ctx, size_t) override
    {
        if (stage_ == Stage::start)
            start(ctx);
        if (stage_ == Stage::finished)
            return {};

        bool has_row = true;
        if (const auto error = kx::attempt(ctx, [&] { has_row = decode_row(ctx); })) {
            // There is no telling where the next row starts, so what there is of this one is the last.
            error.rethrow_unless_containable(KX_ERROR_NOT_YET);
            stage_ = Stage::finished;
            return deliver_row();
        }
        if (!has_row) {
            stage_ = Stage::finished;
            return {};
        }
        const kx::Bytes row = deliver_row();
        start_next_row();
        return row;
    }

private:
    enum class Stage { start, code, after_make_up, first_horizontal_run, second_horizontal_run, finished };

    void start(kx_context *ctx)
    {
        if (options_.end_of_line) {
            // Zero bits may come first, to align the EOL.
            while (bits_.fill(ctx, chain) && bits_.peek(fax::eol_length) == 0)
                bits_.skip(1);
            if (!bits_.at_eol())
                kx_warn(ctx, "faxd stream doesn't start with EOL");
            while (bits_.fill(ctx, chain) && !bits_.at_eol())
                bits_.skip(1);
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
            decode_step(ctx);
            if (stage_ != Stage::code || (eols_ == 0 && a0_ < options_.columns))
                continue;
            if (a0_ > 0 || eols_ >= final_eols)
                break;
        }
        return a0_ > 0;
    }

    void decode_step(kx_context *ctx)
    {
        if (bits_.peek(fax::eol_length) == 0) {
            bits_.skip(1);
        } else if (bits_.at_eol()) {
            bits_.skip(fax::eol_length);
            eols_ = std::min(eols_ + 1, return_to_control_eols);
            if (options_.k > 0)
                read_tag();
        } else if (options_.k > 0 && a0_ < 0) {
            read_tag();
        } else {
            eols_ = 0;
            decode_code(ctx);
        }
    }

    void read_tag()
    {
        a0_ = std::max(a0_, 0);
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
        const fax::RunCode code = fax::find_run(bits_.window(), black_);
        bits_.skip(code.length);
        a0_ = std::max(a0_, 0);
        if (code.run == fax::uncompressed_run)
            kx_throw(ctx, KX_ERROR_GENERIC, "uncompressed data in faxd");
        if (code.run < 0)
            kx_throw(ctx, KX_ERROR_GENERIC, two_dimensional_ ? "negative code in 2d faxd" : "negative code in 1d faxd");
        if (code.run > options_.columns - a0_)
            kx_throw(ctx, KX_ERROR_GENERIC, two_dimensional_ ? "overflow in 2d faxd" : "overflow in 1d faxd");

        move_to(a0_ + code.run);
        if (code.run >= fax::make_up_step)
            return false;
        black_ = !black_;
        return true;
    }

    void decode_mode(kx_context *ctx)
    {
        const fax::ModeCode code = fax::find_mode(bits_.window());
        bits_.skip(code.length);
        switch (code.mode) {
        case fax::Mode::vertical:
            move_to(std::clamp(find_b1() + code.offset, 0, options_.columns));
            black_ = !black_;
            break;
        case fax::Mode::pass:
            move_to(fax::find_b2(reference_, options_.columns, find_b1(), black_));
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

    int find_b1() const
    {
        // A tag bit leaves a0 at 0 although the row has not started.
        const bool at_row_start = a0_ <= 0 && !black_;
        return fax::find_b1(reference_, options_.columns, at_row_start ? -1 : a0_, black_);
    }

    void move_to(int a1)
    {
        if (black_)
            fax::paint_black(row_, a0_, a1);
        a0_ = a1;
    }

    kx::Bytes deliver_row()
    {
        const uint8_t flip = options_.black_is_1 ? 0x00 : 0xFF;
        std::transform(row_, row_ + stride_, delivered_, [flip](uint8_t byte) { return byte ^ flip; });
        return {delivered_, stride_};
    }

    void start_next_row()
    {
        std::swap(row_, reference_);
        std::fill_n(row_, stride_, 0);
        a0_ = -1;
        black_ = false;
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
    bool black_ = false; // The colour of the next run.
    int a0_ = -1;
    int eols_ = 0; // Since the last code.
    int64_t rows_done_ = 0;
    uint8_t *row_ = nullptr, *reference_ = nullptr, *delivered_ = nullptr;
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

/*
 * Decodes fax-coded rows into a bitmap, each row described by its differences from the one above.
 * The reader keeps the current position and colour, and each mode code moves the position on,
 * painting when the colour is black. A code that is no known mode ends the picture without an
 * error, while a bad run code within a horizontal mode is a failure. Both entry points run the
 * same reader; the one for planes also moves the caller's data past the bytes used.
 */
#include "jbig2/coding/mmr.h"

#include "support/cursor.h"
#include "support/fax_codes.h"
#include "support/fax_rows.h"

using namespace kx::jbig2;
namespace fax = kx::fax;

namespace {

class Jbig2MmrReader {
public:
    Jbig2MmrReader(const Host &host, kx::Bytes data, Jbig2Bitmap &bitmap)
        : host_{host}, bits_{data}, bitmap_{bitmap}, width_{bitmap.width}
    {
    }

    bool decode_rows()
    {
        for (int y = 0; y < bitmap_.height && !ended_; ++y) {
            // A requested stop is not a failure: the rows decoded so far are kept.
            if (host_.heap.stop_requested())
                return true;
            // The row just finished becomes the reference for the next. The first row has none,
            // and the code then takes the row's end for b1 and b2, as if the row above were white.
            reference_ = std::exchange(row_, bitmap_.row(y));
            if (!decode_row())
                return false;
        }
        // The end mark is optional after the last row, but has to be consumed if present, or the
        // next plane would start at it. When `ended_` is set, decode_row has already looked for
        // it.
        if (!ended_)
            skip_end_of_block();
        return true;
    }

    // Rounded up to whole bytes, so 13 bits use 2. The position is capped because reading may have
    // gone past the end.
    uint64_t bytes_used() const { return kx::divide_up(std::min(bits_.position(), bits_.size()), 8); }

private:
    void skip_end_of_block()
    {
        constexpr int length = 2 * fax::eol_length;
        if (bits_.peek(length) == (fax::eol_code << fax::eol_length | fax::eol_code))
            bits_.skip(length);
    }

    bool decode_row()
    {
        a0_ = -1;
        black_ = false;
        while (a0_ < width_) {
            const fax::ModeCode code = fax::find_mode(bits_.peek(32));
            if (code.mode == fax::Mode::invalid || code.mode == fax::Mode::extension) {
                skip_end_of_block();
                ended_ = true;
                break;
            }
            bits_.skip(code.length);
            // A pass moves on to b2 and keeps the colour, so the run continues there.
            if (code.mode == fax::Mode::pass)
                paint_to(reference_ ? fax::find_b2(reference_, width_, b1(), black_) : width_);
            else if (code.mode == fax::Mode::vertical)
                decode_vertical(code.offset);
            else if (!decode_run() || !decode_run())
                return false;
        }
        return true;
    }

    int b1() const { return reference_ ? fax::find_b1(reference_, width_, a0_, black_) : width_; }

    void paint_to(int end)
    {
        // White runs need no painting, as the bitmap starts out white.
        if (black_)
            fax::paint_black(row_, std::max(a0_, 0), end);
        a0_ = end;
    }

    void decode_vertical(int offset)
    {
        int a1 = b1();
        // An offset that would leave the row is ignored: at width 8 with b1 at 8, an offset of 2
        // leaves a1 at 8.
        if (offset >= -a1 && offset <= width_ - a1)
            a1 += offset;
        if (black_ && a1 < a0_) {
            host_.warn("ignoring negative V%s(%d) run", offset < 0 ? "L" : offset > 0 ? "R" : "", std::abs(offset));
            a1 = a0_;
        }
        paint_to(a1);
        black_ = !black_;
    }

    // Reads one run of the current colour and then flips it. Horizontal mode calls this twice,
    // which restores the colour it started with.
    bool decode_run()
    {
        int64_t end = std::max(a0_, 0);
        fax::RunCode code;
        // Long runs are sums: 70 pixels are a make-up code for 64 and then a terminating code for
        // 6, which ends the loop.
        do {
            code = fax::find_run(bits_.peek(32), black_);
            if (code.run < 0)
                return report_bad_run(code.run);
            bits_.skip(code.length);
            end += code.run;
        } while (code.run >= fax::make_up_step);
        // Runs that add up to more than the row holds are cut at its end.
        paint_to(static_cast<int>(std::min<int64_t>(end, width_)));
        black_ = !black_;
        return true;
    }

    Failure report_bad_run(int run) const
    {
        if (run == fax::invalid_run)
            host_.fatal("invalid code detected in MMR-coded data");
        else
            host_.fatal("%s code in MMR-coded data", run == fax::zeros_run ? "zeroes" : "uncompressed");
        return host_.warn("failed to decode %s H run", black_ ? "black" : "white");
    }

    const Host &host_;
    kx::BitCursor bits_;
    Jbig2Bitmap &bitmap_;
    const int width_;
    const uint8_t *reference_ = nullptr;
    uint8_t *row_ = nullptr;
    int a0_ = -1; // Where the current run starts; -1 is just before the row.
    bool black_ = false;
    bool ended_ = false;
};

} // namespace

bool jbig2_mmr_decode_region(const Host &host, kx::Bytes data, Jbig2Bitmap &bitmap)
{
    if (!Jbig2MmrReader{host, data, bitmap}.decode_rows())
        return host.warn("failed to decode mmr line");
    return true;
}

bool jbig2_mmr_decode_plane(const Host &host, kx::Bytes &data, Jbig2Bitmap &bitmap)
{
    Jbig2MmrReader reader{host, data, bitmap};
    if (!reader.decode_rows())
        return host.about(-1).warn("failed to decode halftone mmr line");
    // Reached only on success; after a failure the caller's data stays where it was.
    data = data.subspan(static_cast<size_t>(reader.bytes_used()));
    return true;
}

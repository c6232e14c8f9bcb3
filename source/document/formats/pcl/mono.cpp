// One-bit pages in PCL: blank rows are skipped and the others compressed, as far as the printer can.

#include "document/formats/pcl/pcl.h"
#include "document/formats/runs.h"

namespace {

constexpr int any_spacing = KX_PCL_SPACING_1 | KX_PCL_SPACING_2 | KX_PCL_SPACING_3;

// Apart from `unknown_mode`, the values are the method numbers that `enter` puts into its command.
// `unknown_mode` equals no wanted mode, so the next `enter` is sure to send one.
enum Mode { unknown_mode = -1, plain_mode = 0, run_length_mode = 2, delta_mode = 3 };

// Each stretch becomes a count byte and its data: 1 - length and one byte for a run, length - 1
// and all the bytes for a literal. A A A B C packs to 0xFE A, 0x01 B C.
void kx_pcl_mode2_compress(kx_context *ctx, kx::Bytes bytes, kx::Array<uint8_t> &packed)
{
    // Runs then give count bytes down to 0x82 and literals up to 0x7E, so the two ranges stay
    // apart and 0x80 does not occur.
    constexpr size_t longest_run = 127;
    const kx::UnitRow row{bytes.data(), bytes.size()};
    packed.clear();
    for (size_t x = 0, length = 0; x < row.count; x += length) {
        length = row.run(x, true, longest_run);
        if (length > 1) {
            packed.push(ctx, static_cast<uint8_t>(1 - length));
            packed.push(ctx, bytes[x]);
            continue;
        }
        const size_t limit = std::min(longest_run, row.count - x);
        // A literal goes on through a lone repeat and stops before two in a row. Packing a pair as
        // a run would save nothing, since it takes two bytes either way, and the literal after it
        // would need another count byte.
        while (length < limit && !(row.repeats(x + length) && row.repeats(x + length + 1)))
            ++length;
        packed.push(ctx, static_cast<uint8_t>(length - 1));
        packed.append(ctx, bytes.subspan(x, length));
    }
}

struct kx_mono_pcl_band_writer : kx::PclBandWriter {
    kx::Array<uint8_t> packed;
    Mode mode;
    bool top_of_page;
    int blank; // Rows that have not been sent yet.

    bool is_blank(kx::Bytes row) const
    {
        // The low bits of the last byte lie beyond the page's width and are ignored. For a width
        // of 10, -10 & 7 is 6, so the two bits that remain are tested. The check for an empty row
        // comes first because `size() - 1` would wrap.
        return row.empty() || (kx::kx_pcl_line_is_blank(row.first(row.size() - 1)) && row.back() >> (-w & 7) == 0);
    }

    void enter(kx_context *ctx, Mode wanted)
    {
        // Records the mode as well as sending it, so asking again for the current mode costs
        // nothing.
        if (std::exchange(mode, wanted) != wanted)
            command(ctx, "\033*b%dM", wanted);
    }

    void send_blank_rows(kx_context *ctx, const char *each)
    {
        for (; blank > 0; --blank)
            command(ctx, each);
    }

    // Runs once per page, before the first row with content; the blank rows above that row are
    // dealt with here and not in `skip_blank_rows`.
    void start_graphics(kx_context *ctx)
    {
        if (!has(KX_PCL_MODE_3)) { // No row will choose a mode then, so it has to be right from here on.
            // The init string may have chosen method 2 already, as in the "lj2" preset, and then
            // `enter` sends nothing. `configure` makes sure that the string is not null.
            mode = std::strstr(options.page_init, "\033*b2M") ? run_length_mode : plain_mode;
            enter(ctx, has(KX_PCL_MODE_2) ? run_length_mode : plain_mode);
        }
        // The move takes all the blank rows at once and sets the count to zero, so nothing is left
        // for `send_blank_rows` below.
        if (has(any_spacing) && blank > 0)
            command(ctx, "\033*p+%dY", std::exchange(blank, 0));
        command(ctx, "\033*r1A");
        send_blank_rows(ctx, has(KX_PCL_MODE_3) ? "\033*b0W" : "\033*bW");
    }

    void skip_blank_rows(kx_context *ctx)
    {
        constexpr int worth_a_move = 7;
        // The printer's seed row is blank after a skip. Ours must match it, or the next delta
        // would be taken against a row that the printer no longer holds.
        std::ranges::fill(seed, 0);
        // With spacing, seven blank rows or more are one move, and so is any number of them in
        // delta mode. Three blank rows in run-length mode go on to the code below.
        if (has(any_spacing) && (blank >= worth_a_move || mode == delta_mode))
            return command(ctx, has(KX_PCL_SPACING_1) ? "\033*p+%dY" : "\033*b%dY", std::exchange(blank, 0));

        const bool delta_without_spacing = has(KX_PCL_MODE_3) && !has(any_spacing);
        if (delta_without_spacing)
            enter(ctx, run_length_mode);
        // The one-row move stands for one of the blank rows, so the count drops by one. The caller
        // has made sure that there is at least one.
        if (has(KX_PCL_MODE_3)) { // This also clears the printer's seed row.
            command(ctx, "\033*b1Y");
            --blank;
        }
        send_blank_rows(ctx, delta_without_spacing ? "\033*b0W" : "\033*bW");
    }

    void send_row(kx_context *ctx, kx::Bytes row)
    {
        if (!has(KX_PCL_MODE_2 | KX_PCL_MODE_3))
            return transfer(ctx, row);
        kx_pcl_mode2_compress(ctx, row, packed);
        if (has(KX_PCL_MODE_3)) {
            constexpr size_t mode_change_size = 5;
            // Called for every row, even if run-length wins, so that the seed stays equal to the
            // row last sent.
            kx_pcl_mode3_compress(ctx, row);
            // A mode change is the five bytes of "\033*b3M" and is charged to the method not in
            // use. In run-length mode, a delta of 40 bytes costs 45 and loses to 44 packed bytes.
            const size_t delta_cost = delta.size() + (mode == delta_mode ? 0 : mode_change_size);
            const size_t packed_cost = packed.size() + (mode == run_length_mode ? 0 : mode_change_size);
            // Equal costs go to run-length.
            enter(ctx, delta_cost < packed_cost ? delta_mode : run_length_mode);
        }
        // Without method 3 the mode is not `delta_mode`, so the packed row is sent.
        transfer(ctx, mode == delta_mode ? delta : packed);
    }
};

void kx_mono_pcl_write_header(kx_context *ctx, kx_mono_pcl_band_writer &writer, kx_colorspace *)
{
    kx::require(ctx, !writer.alpha, "mono PCL cannot write alpha channel");
    kx::require(ctx, writer.s == 0, "mono PCL cannot write spot colors");
    kx::require(ctx, writer.n == 1, "mono PCL must be grayscale");
    writer.seed.clear();
    writer.seed.resize(ctx, kx::bitmap_row_size(ctx, writer));
    // Starting afresh drops blank rows left from the foot of an earlier page.
    writer.blank = 0;
    writer.top_of_page = true;
    if (writer.has(KX_PCL_IS_OCE9050))
        kx_write_string(ctx, writer.out, "\033%1BBPIN;\033%1A");
    kx::kx_pcl_page_header(ctx, writer);
}

void kx_mono_pcl_write_band(kx_context *ctx, kx_mono_pcl_band_writer &writer, const kx::Band &band)
{
    // Forgetting the mode makes the first row that calls `enter` in this band send its mode again,
    // even if it is unchanged.
    writer.mode = unknown_mode;
    for (int y = 0; y < band.height; ++y) {
        const kx::Bytes row{band.row(y), writer.seed.size()};
        // Blank rows are held back until a row with content follows. Those at the foot of the page
        // are thus not sent, and a page with nothing but blank rows gets no graphics start.
        if (writer.is_blank(row)) {
            ++writer.blank;
            continue;
        }
        if (std::exchange(writer.top_of_page, false))
            writer.start_graphics(ctx);
        else if (writer.blank > 0)
            writer.skip_blank_rows(ctx);
        writer.send_row(ctx, row);
    }
}

void kx_mono_pcl_write_trailer(kx_context *ctx, kx_mono_pcl_band_writer &writer)
{
    writer.command(ctx, "\033*rB\f");
    if (writer.has(KX_PCL_IS_OCE9050))
        kx_write_string(ctx, writer.out, "\033%1BPUSP0PG;\033E");
}

void kx_mono_pcl_drop(kx_context *ctx, kx_mono_pcl_band_writer &writer)
{
    writer.packed.release(ctx);
    writer.release(ctx);
}

} // namespace

kx_band_writer *kx_new_mono_pcl_band_writer(kx_context *ctx, kx_output *out, const kx_pcl_options *options)
{
    auto *writer = kx::new_band_writer<kx_mono_pcl_band_writer, kx_mono_pcl_write_header, kx_mono_pcl_write_band,
                                       kx_mono_pcl_write_trailer, kx_mono_pcl_drop>(ctx, out);
    writer->configure(ctx, options);
    return writer;
}

void kx_write_bitmap_as_pcl(kx_context *ctx, kx_output *out, const kx_bitmap *bitmap, const kx_pcl_options *options)
{
    if (bitmap)
        kx::write_only_page(ctx, kx_new_mono_pcl_band_writer(ctx, out, options), *bitmap);
}

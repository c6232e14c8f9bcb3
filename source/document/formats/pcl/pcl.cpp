/*
 * Builds the opening commands of a PCL page and encodes and sends rows for the writers derived
 * from `PclBandWriter`. `configure` has to run first, since the page header takes the features,
 * the init string and the paper from the options. A writer then sizes `seed` to one row, and
 * `kx_pcl_mode3_compress` compares each row with it and leaves the result in `delta`. `transfer`
 * sends whatever bytes the writer settles on, be they a delta, a row packed some other way or a
 * whole block.
 */
#include "document/formats/pcl/pcl.h"

#include "kelvo/format.h"

namespace kx {
namespace {

constexpr int custom_paper = 101;
// The unit of the table below: letter is 8.5 by 11 inches, thus 2550 by 3300.
constexpr int paper_units_per_inch = 300;
constexpr int decipoints_per_inch = 720;

constexpr struct kx_pcl_paper_size {
    int code, width, height;
} papers[] = {
    {0, 2550, 3300},  // letter
    {1, 2550, 4200},  // legal
    {2, 2480, 3507},  // a4
    {3, 2175, 3150},  // executive
    {4, 3300, 5100},  // ledger
    {5, 3507, 4960},  // a3
    {6, 1237, 2850},  // com10
    {7, 1162, 2250},  // monarch
    {8, 1913, 2704},  // c5
    {9, 1299, 2598},  // dl
    {10, 3035, 4299}, // jis b4
    {11, 2150, 3035}, // jis b5
    {12, 2078, 2952}, // b5
    {13, 2150, 3035}, // b5paper
    {14, 1181, 1748}, // jpost
    {15, 2362, 1748}, // jpostd
    {16, 1748, 2480}, // a5
    {17, 1240, 1748}, // a6
    {18, 1512, 2150}, // jisb6
    {19, 3154, 4606}, // jis8K
    {20, 2303, 3154}, // jis16K
    {21, 2551, 3898}, // jisexec
};

/// The paper of exactly the page's size; else a custom size if the printer has them; else the smallest that will do.
int kx_pcl_guess_paper_size(const PclBandWriter &writer)
{
    const Sheet sheet{writer};
    // Cutting off fractions is what lets a4 match. At 600 dots per inch it is 7015 pixels high,
    // which makes 3507.5 units, and the table has 3507.
    const int width = sheet.x.truncated(paper_units_per_inch), height = sheet.y.truncated(paper_units_per_inch);
    const kx_pcl_paper_size *best = nullptr;
    for (const kx_pcl_paper_size &paper : papers) {
        if (paper.width == width && paper.height == height)
            return paper.code;
        const bool fits = paper.width >= width && paper.height >= height;
        // Pages are not turned to fit: letter on its side, 3300 by 2550, gets ledger. Of two
        // papers with equal areas the later one wins, so a page slightly smaller than b5paper gets
        // code 13 and not 11.
        if (fits && (!best || paper.width * paper.height <= best->width * best->height))
            best = &paper;
    }
    return best && !writer.has(KX_PCL_HAS_CUSTOM_PAPER) ? best->code : custom_paper;
}

void kx_pcl_make_init(kx_context *ctx, PclBandWriter &writer)
{
    char init[80];
    kx_snprintf(init, sizeof init, writer.options.page_init, Sheet{writer}.x.resolution);
    // The finished string is passed as an argument and not as the format, so a percent sign in it
    // is not read a second time.
    writer.command(ctx, "%s\033&l%dX", init, /* copies */ 1);
}

} // namespace

void kx_pcl_page_header(kx_context *ctx, PclBandWriter &writer)
{
    const Sheet sheet{writer};
    // A paper size of zero asks for a guess.
    const int paper = writer.options.paper_size ? writer.options.paper_size : kx_pcl_guess_paper_size(writer);
    // This switches the printer's language to PCL, so it must precede the first PCL command.
    if (writer.has(KX_PCL_IS_LJET4PJL))
        kx_write_string(ctx, writer.out, "\033%-12345X@PJL\r\n@PJL ENTER LANGUAGE = PCL\r\n");
    // The reset drops earlier settings, so everything that sets up the page has to follow it.
    writer.command(ctx, "\033E");
    if (writer.has(KX_PCL_HAS_PAPER_SIZE)) {
        writer.command(ctx, "\033&f%dI\033&f%dJ\033&l%dA", sheet.x.rounded(decipoints_per_inch),
                       sheet.y.rounded(decipoints_per_inch), paper);
    }
    if (writer.has(KX_PCL_HAS_DUPLEX))
        writer.command(ctx, "\033&l1S");
    if (writer.has(KX_PCL_HAS_PAPER_SIZE))
        writer.command(ctx, "\033&l%dA", paper);
    writer.command(ctx, "\033&l0o0l0E");
    kx_pcl_make_init(ctx, writer);
    writer.command(ctx, "\033*rB\033*p0x0Y");
    // Printers with this flag get the init string again, after the "\033*rB" above.
    if (writer.has(KX_PCL_EOG_RESET))
        kx_pcl_make_init(ctx, writer);
    writer.command(ctx, "\033*t%dR", sheet.x.resolution);
}

void PclBandWriter::configure(kx_context *ctx, const kx_pcl_options *given)
{
    // The struct is copied but the text of `page_init` is not, so that string must outlive the
    // writer.
    if (given)
        options = *given;
    else
        kx_pcl_select_preset(ctx, &options, nullptr);
    // Later code formats and searches this string without a check for null.
    if (!options.page_init)
        options.page_init = "";
}

void PclBandWriter::kx_pcl_mode3_compress(kx_context *ctx, Bytes row)
{
    // The command byte holds the count less one in its top three bits and the offset in the low
    // five. An offset field of 31 says that more offset bytes follow.
    constexpr size_t most_bytes = 8, offset_escape = 31;
    delta.clear();
    for (size_t done = 0;;) {
        // The seed must be at least as long as the row, since this reads both in step.
        const size_t start = std::mismatch(row.begin() + done, row.end(), seed.begin() + done).first - row.begin();
        // Equal bytes at the end need no command, so a row that equals the seed leaves `delta`
        // empty.
        if (start == row.size())
            break;
        size_t count = 1;
        while (count < most_bytes && start + count < row.size() && row[start + count] != seed[start + count])
            ++count;

        const size_t offset = start - done;
        delta.push(ctx, static_cast<uint8_t>((count - 1) << 5 | std::min(offset, offset_escape)));
        // An offset of 300 gives 31 in the command byte, then 255 and 14. A byte of 255 promises
        // another, so the loop also runs for a rest of 0: an offset of 31 is followed by a zero
        // byte.
        for (auto rest = static_cast<ptrdiff_t>(offset - offset_escape); rest >= 0; rest -= 255)
            delta.push(ctx, saturate<uint8_t>(rest));
        delta.append(ctx, row.subspan(start, count));
        done = start + count;
    }
    // Must wait until the end, because the loop compares with the old seed.
    std::ranges::copy(row, seed.begin());
}

void PclBandWriter::transfer(kx_context *ctx, Bytes data)
{
    command(ctx, "\033*b%zdW", data.size());
    kx_write_data(ctx, out, data.data(), data.size());
}

void PclBandWriter::release(kx_context *ctx)
{
    seed.release(ctx);
    delta.release(ctx);
}

} // namespace kx

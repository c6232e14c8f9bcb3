/*
 * Decodes what the printer formats produce and compares it with the source pixmap. PWG pages go
 * through decode_pwg and PCL jobs through PclPrinter, a small model of a printer that keeps the
 * last row as the seed for the next; PostScript data is inflated, and PCLm strips are extracted by
 * qpdf. Because the decoders rebuild rows, a writer may choose another packing without breaking
 * those tests. The other tests fix exact bytes for page setup, rounding, option errors and the
 * Tavlet file.
 */
#include "kelvo/print_formats.h"

#include "document/formats.h"
#include "runtime/buffer.h"
#include "support/ascii.h"
#include "support/cursor.h"

namespace kx::test {
namespace {

/// The rows of a PWG page, by PWG 5102.4.
std::string decode_pwg(const std::string &page)
{
    const auto field = [&](size_t offset) { return load_be<uint32_t>(as_bytes(page).data() + offset); };
    // A unit is one whole pixel, or one byte when a pixel is smaller than that, as in mono pages
    // where 1 / 8 would give 0.
    const size_t unit = std::max(field(388) / 8, 1u), row_size = field(392), height = field(376);
    // The text given here starts at the page header itself, with no sync word in front, so the
    // rows begin at 1796.
    ByteCursor data{as_bytes(page).subspan(1796)};
    std::string rows;
    // Both loops also stop when the data runs out. A file cut short then gives too few rows and
    // fails the comparison instead of looping on.
    while (rows.size() < row_size * height && !data.at_end()) {
        const int copies = data.byte() + 1;
        std::string row;
        while (row.size() < row_size && !data.at_end()) {
            const int code = data.byte();
            // Codes below 128 repeat one unit code + 1 times; higher ones announce 257 - code
            // literal units. So 63 stands for 100 equal pixels and fe for 3 different ones.
            const auto units = as_text(data.take(code < 128 ? unit : (257 - code) * unit));
            for (int i = 0; i < (code < 128 ? code + 1 : 1); ++i)
                row += units;
        }
        for (int i = 0; i < copies; ++i)
            rows += row;
    }
    // Bytes behind the last row are an error of the writer. This text can't equal the samples, so
    // the comparison fails and names the reason.
    return data.at_end() ? rows : "data is left over";
}

/// The raster commands of PCL 5, as a printer follows them.
class PclPrinter {
public:
    PclPrinter(std::string_view job, size_t row_size) : seed_(row_size, '\0')
    {
        // Walks from one "ESC *" command to the next and ignores everything in between. Of a
        // combined command such as "ESC *p0x0Y" it sees the first part, which ends at x, so the Y
        // there skips nothing.
        for (size_t at = 0; (at = job.find("\033*", at)) != job.npos;) {
            const char group = job[at + 2];
            const size_t end = job.find_first_not_of("+0123456789", at + 3);
            const int value = std::atoi(std::string{job.substr(at + 3, end - at - 3)}.c_str());
            // Raster data is jumped over by its length, as it may itself contain the bytes of an
            // escape sequence.
            at = end + 1 + (job[end] == 'W' ? value : 0);
            // The group is left open, so "ESC *b3Y" and "ESC *p+3Y" both move down three rows.
            if (job[end] == 'Y')
                skip_rows(value);
            else if (group == 'b' && job[end] == 'M')
                mode_ = value;
            else if (group == 'b' && job[end] == 'W')
                transfer(mode_, ByteCursor{as_bytes(job.substr(end + 1, value))});
        }
    }

    std::string page(size_t size) const
    {
        // A writer may leave out blank rows at the end, so the page is filled up with zeros to the
        // given size. Surplus rows are kept: with size 10, 6 bytes grow to 10 but 12 stay 12 and
        // fail the comparison. A size of 0 returns the rows as printed.
        return (rows_ + std::string(size, '\0')).substr(0, std::max(size, rows_.size()));
    }

private:
    void skip_rows(int count)
    {
        // Moving down also blanks the seed, so a delta row that follows starts from zeros, even
        // after a move of 0 rows.
        std::ranges::fill(seed_, 0);
        rows_.append(count * seed_.size(), '\0');
    }

    void transfer(int mode, ByteCursor data)
    {
        // A block holds rows of its own, and each of them comes back through this method with its
        // own mode.
        if (mode == 5)
            return unpack_block(data);
        // Taken before the seed is replaced, because a row may be sent without its trailing zeros.
        // It is filled up again below, while a row that is too long stays so and shows up as a
        // difference.
        const size_t size = seed_.size();
        if (mode == 3)
            apply_delta(data);
        else
            seed_ = mode == 2 ? unpack_runs(data) : std::string{as_text(data.rest())};
        seed_.resize(std::max(size, seed_.size()));
        rows_ += seed_;
    }

    static std::string unpack_runs(ByteCursor data)
    {
        std::string row;
        while (!data.at_end()) {
            const int code = data.be<int8_t>();
            // A code of 0 or more takes code + 1 literal bytes; a negative one repeats the next
            // byte, so -3 gives 4 copies.
            row += code >= 0 ? std::string{as_text(data.take(code + 1))} : std::string(1 - code, char(data.byte()));
        }
        return row;
    }

    // Changes the seed in place and leaves the bytes that no command names as they were in the row
    // above.
    void apply_delta(ByteCursor data)
    {
        for (size_t x = 0; !data.at_end();) {
            const int command = data.byte();
            // The low 5 bits are the distance from the end of the last change, the high 3 the
            // number of new bytes less one. A distance of 31 goes on in the next bytes until one
            // is not 255: 3f 05 skips 36 bytes and replaces 2.
            x += command & 31;
            for (int more = (command & 31) == 31 ? 255 : 0; more == 255;)
                x += more = data.byte();
            // at() throws if a change reaches past the row, where plain indexing would write out
            // of bounds.
            for (const uint8_t byte : data.take((command >> 5) + 1))
                seed_.at(x++) = char(byte);
        }
    }

    void unpack_block(ByteCursor block)
    {
        EXPECT_LE(block.remaining(), 32767u);
        while (!block.at_end()) {
            // For kinds 0 to 3 the count is a number of bytes, for 4 a number of blank rows and
            // for 5 how often the last row is repeated.
            const int kind = block.byte(), count = block.be<uint16_t>();
            if (kind < 4)
                transfer(kind, ByteCursor{block.take(count)});
            else if (kind == 4)
                skip_rows(count);
            for (int i = 0; kind == 5 && i < count; ++i)
                rows_ += seed_;
        }
    }

    // The seed is the row printed last. It keeps the full row size between transfers, which blank
    // rows and deltas depend on.
    std::string seed_, rows_;
    // Stays in force for later transfers until the job sets another mode. The kinds inside a block
    // don't change it.
    int mode_ = 0;
};

class PrintFormatsTest : public FormatsTest {
protected:
    /// The samples of a gray pixmap, taken as the bytes of a bitmap eight times as wide.
    std::string mono_in_bands(auto new_writer, kx_pixmap pix, auto options)
    {
        // The pixmap came by value, so the caller's width is untouched. The samples are still
        // shared.
        pix.w *= 8;
        return file_in_bands(new_writer, pix, options);
    }

    kx_pcl_options pcl_options(const char *text)
    {
        kx_pcl_options options;
        // Copies the result, since the options filled in here are gone after the return.
        return *kx_parse_pcl_options(ctx, &options, text);
    }

    std::string inflated(std::string_view data)
    {
        const auto source = own(kx_open_memory(ctx, as_bytes(data).data(), data.size()));
        // Reading ends with the compressed stream, so text that follows it does no harm. The
        // string is copied while the buffer still lives.
        return std::string{text_of(own(kx_read_all(ctx, own(kx_open_flated(ctx, source.get(), 15)).get(), 0)).get())};
    }
};

TEST_F(PrintFormatsTest, PwgDecodesToThePixmap)
{
    for (kx_colorspace *colorspace : {gray, rgb, cmyk}) {
        const auto pix = mixed_runs(colorspace);
        EXPECT_TRUE(decode_pwg(file_in_bands(kx_new_pwg_band_writer, *pix, nullptr)) == samples_of(*pix));
    }
    const auto bits = mixed_runs(gray);
    EXPECT_TRUE(decode_pwg(mono_in_bands(kx_new_mono_pwg_band_writer, *bits, nullptr)) == samples_of(*bits));

    const auto tall = own(kx_new_pixmap(ctx, rgb, 100, 300, nullptr, false));
    kx_clear_pixmap_with_value(ctx, tall.get(), 255);
    tall->xres = 300;
    // A resolution of 0 counts as 96. The page size in points is therefore 100 * 72 / 300 = 24 by
    // 300 * 72 / 96 = 225, or 18 and e1 in hex.
    tall->yres = 0;
    const std::string page =
        output_of([&](kx_output *out) { kx_write_pixmap_as_pwg_page(ctx, out, tall.get(), nullptr); });
    EXPECT_EQ(to_hex(page.substr(352, 8)), "00000018000000e1");
    // One row can be repeated 256 times at most, so 300 equal rows split into ff for 256 and 2b
    // for 44.
    EXPECT_EQ(to_hex(page.substr(1796)), "ff63ffffff2b63ffffff");
}

TEST_F(PrintFormatsTest, PclDecodesToThePixmapOnEveryPrinter)
{
    const auto colour = mixed_runs(rgb), bits = mixed_runs(gray);
    const std::string job = file_in_bands(kx_new_color_pcl_band_writer, *colour, nullptr);
    EXPECT_TRUE(PclPrinter(job, colour->stride).page(0) == samples_of(*colour));

    for (const std::string preset : {"generic", "ljet4", "dj500", "fs600", "lj", "lj2", "lj3", "lj3d", "lj4", "lj4pl",
                                     "lj4d", "lp2563b", "oce9050"}) {
        // Each change switches compression modes or the way of skipping rows on top of the preset,
        // so that the writer's fallbacks run as well.
        for (const char *change : {"", ",mode2=no", ",mode3=no,mode2", ",mode3,spacing=0"}) {
            const kx_pcl_options options = pcl_options(("preset=" + preset + change).c_str());
            const PclPrinter printer(mono_in_bands(kx_new_mono_pcl_band_writer, *bits, &options), bits->stride);
            // Rows 80 to 89 of the pixmap are blank, so the size is passed for writers that don't
            // send them.
            EXPECT_TRUE(printer.page(bits->h * bits->stride) == samples_of(*bits)) << preset << change;
        }
    }
}

TEST_F(PrintFormatsTest, PclChoosesThePaperForEachPage)
{
    // Two headers on one writer are enough, as the paper is chosen before any band is written.
    const auto set_up = [&](const char *text) {
        return output_of([&](kx_output *out) {
            const kx_pcl_options options = pcl_options(text);
            const auto writer = own(kx_new_mono_pcl_band_writer(ctx, out, &options));
            kx_write_header(ctx, writer.get(), 4960, 7014, 1, false, 600, 600, 0, nullptr, nullptr);
            kx_write_header(ctx, writer.get(), 2000, 2000, 1, false, 300, 300, 1, nullptr, nullptr);
        });
    };
    // The sizes are in tenths of a point: 4960 * 720 / 600 = 5952, and 7014 * 720 / 600 = 8416.8,
    // rounded to 8417.
    EXPECT_THAT(set_up("preset=lj4d"),
                AllOf(StartsWith("\033E\033&f5952I\033&f8417J\033&l2A\033&l1S\033&l2A\033&l0o0l0E"
                                 "\033&l-180u36Z\033*r0F\033&u600D\033&l1X\033*rB\033*p0x0Y\033*t600R\033E"),
                      HasSubstr("\033&l12A")));
    EXPECT_THAT(set_up(""), HasSubstr("\033&l101A"));
}

TEST_F(PrintFormatsTest, PostScriptCarriesTheDeflatedSamples)
{
    const auto pix = mixed_runs(cmyk);
    const std::string page = file_in_bands(kx_new_ps_band_writer, *pix);

    // At 96 dpi, 700 by 90 pixels are 525 by 67.5 points, and the box is rounded up to hold the
    // half point.
    EXPECT_THAT(page, AllOf(HasSubstr("%%PageBoundingBox: 0 0 525 68\n"), HasSubstr("/Decode [0 1 0 1 0 1 0 1]\n"),
                            EndsWith("\nshowpage\n%%PageTrailer\n%%EndPageTrailer\n\n")));
    EXPECT_TRUE(inflated(page.substr(page.find("\nimage\n") + 7)) == samples_of(*pix));

    write_file(folder / "out.ps", "before");
    // The last argument asks for appending, so the old content has to survive in front.
    kx_save_pixmap_as_ps(ctx, pix.get(), (folder / "out.ps").c_str(), true);
    EXPECT_THAT(read_file(folder / "out.ps"), AllOf(StartsWith("before%!PS"), EndsWith("%%Pages: 1\n%%EOF\n")));
}

TEST_F(PrintFormatsTest, PclmStripsJoinUpToThePixmap)
{
    const auto pix = mixed_runs(rgb);
    // Both heights cut 90 rows into three strips, 40 + 40 + 10 and 31 + 31 + 28, which are the
    // objects 5 to 7 read below. Another count of strips would need another list. The first option
    // turns compression off and on.
    for (const kx_pclm_options options : {kx_pclm_options{0, 40}, kx_pclm_options{1, 31}}) {
        write_file(folder / "in.pdf", file_in_bands(kx_new_pclm_band_writer, *pix, &options));
        const auto strips = folder.run("qpdf --check in.pdf >/dev/null && for object in 5 6 7; do "
                                       "qpdf --show-object=$object --filtered-stream-data in.pdf; done");
        EXPECT_TRUE(strips.output == samples_of(*pix));
    }
}

TEST_F(PrintFormatsTest, RefusesBadOptionsAndPixmapsThatDoNotFit)
{
    const auto open = [&](const char *format, const char *options) {
        return error_of([&] { kx_new_document_writer(ctx, (folder / "never").c_str(), format, options); });
    };
    EXPECT_EQ(open("pcl", "preset=lj5,mode2"), "Unknown preset 'lj5'");
    EXPECT_EQ(open("pcl", "spacing=4"), "Unsupported PCL spacing 4 (0-3 only)");
    EXPECT_EQ(open("pcl", "eog_reset=1"), "Expected 'yes' or 'no' for eog_reset value");
    EXPECT_EQ(open("pclm", "compression=lzw,alpha"), "Unsupported PCLm compression lzw (none, or flate only)");
    EXPECT_EQ(open("pclm", "strip-height=0"), "Unsupported PCLm strip height 0 (suggest 16)");
    // The options must be refused before the output is opened, or a failed call would leave a file
    // behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "never"));

    const auto write = [&](auto function, const auto &image) {
        return error_of([&] { output_of([&](kx_output *out) { function(ctx, out, image.get(), nullptr); }); });
    };
    const auto inks = own(kx_new_bitmap(ctx, 8, 1, 4, 96, 96));
    EXPECT_EQ(write(kx_write_bitmap_as_pcl, inks), "mono PCL must be grayscale");
    EXPECT_EQ(write(kx_write_bitmap_as_pwg_page, inks), "mono PWG must be grayscale");
    // Such a row takes 32766 bytes. With three more for its kind and count it exceeds the 32767
    // that unpack_block accepts.
    EXPECT_EQ(write(kx_write_pixmap_as_pcl, noise(rgb, 10922, 1)), "page is too wide for color PCL");
    EXPECT_EQ(write(kx_write_pixmap_as_pclm, noise(cmyk, 1, 1)), "PCLm expected to be Grayscale or RGB");
}

TEST_F(PrintFormatsTest, TavletListsThePageSizes)
{
    // A bare document without any callbacks, which counts as having no pages.
    const auto doc = own(static_cast<kx_document *>(kx_new_document_of_size(ctx, sizeof(kx_document))));
    const auto save = [&] { kx_save_tavlet(ctx, "in", doc.get(), (folder / "out").c_str(), 144, "press", ""); };
    EXPECT_EQ(error_of(save), "Cannot write a 0 page Tavlet skeleton file");

    doc->count_pages = [](kx_context *, kx_document *) { return 1; };
    doc->load_page = [](kx_context *ctx, kx_document *, int) {
        auto *page = static_cast<kx_page *>(kx_new_page_of_size(ctx, sizeof(kx_page)));
        // At 144 dpi a point is two pixels: 100.9 points give 201.8, cut to 201 or c9, and 8 give
        // 16. The left edge at 10 must not add to the width.
        page->bound_page = [](kx_context *, kx_page *) { return kx_rect{10, 0, 110.9f, 8}; };
        return page;
    };
    save();
    // Numbers are stored with the low byte first. The s suffix keeps the zero bytes that end the
    // strings, where a plain literal would stop at the first.
    EXPECT_EQ(read_file(folder / "out"),
              "TAVL" + from_hex("0100 90000000 01000000 c9000000 10000000") + "in\0press\0\0"s);
}

} // namespace
} // namespace kx::test

// PCLm: a PDF file whose pages are stacks of image strips.

#include "document/formats/printing.h"
#include "kelvo/deflate.h"
#include "kelvo/strings.h"
#include "runtime/buffer.h"
#include "runtime/vector.h"

namespace {

constexpr int default_strip_height = 16;

/// The catalog and the page tree, which are written last.
constexpr int reserved_objects = 2;

// Objects 1 and 2 are the reserved ones. After them each page takes a run of numbers: the page
// itself, its contents, then its strips from top to bottom.
struct kx_pclm_band_writer : kx_band_writer {
    kx_pclm_options options;
    kx::Array<int64_t> offsets; // Of the objects after the reserved ones.
    // Object numbers for the page tree. An empty list also tells that the file's opening lines are
    // still to be written.
    kx::Array<int> page_objects;
    kx::Array<uint8_t> strip;
    bool finished;

    // Gives 3 for an empty file. At the end of the file it is also the size of the cross-reference
    // table, which counts object 0.
    int next_object() const { return reserved_objects + offsets.count() + 1; }
    // Rounds up for a short last strip: 100 rows in strips of 16 make 7 strips, the last with 4
    // rows.
    int strip_count() const { return kx::divide_up(h, options.strip_height); }
};

struct kx_pclm_writer : kx::PrintWriter {
    kx_pclm_band_writer *pages;
};

int check_strip_height(kx_context *ctx, int height)
{
    // Strip heights divide row numbers later on, so zero must not get through.
    if (height < 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "Unsupported PCLm strip height %d (suggest 16)", height);
    return height;
}

void kx_pclm_new_object(kx_context *ctx, kx_pclm_band_writer &writer)
{
    // Taken before the push, which moves `next_object` on. The dictionary is left open for the
    // caller to fill and close.
    const int number = writer.next_object();
    writer.offsets.push(ctx, kx_tell_output(ctx, writer.out));
    kx_write_printf(ctx, writer.out, "%d 0 obj\n<<\n", number);
}

// Closes the dictionary begun by `kx_pclm_new_object`. The caller must already have written a
// `/Length` equal to the size of `data`; the line break before "endstream" is not part of it.
void end_object_with_stream(kx_context *ctx, kx_output *out, kx::Bytes data)
{
    kx_write_string(ctx, out, ">>\nstream\n");
    kx_write_data(ctx, out, data.data(), data.size());
    kx_write_string(ctx, out, "\nendstream\nendobj\n");
}

void write_page_object(kx_context *ctx, kx_pclm_band_writer &writer)
{
    const kx::Sheet sheet{writer};
    const auto points = [](kx::Extent extent) {
        return float(extent.pixels) * kx::points_per_inch / extent.resolution;
    };
    // The page refers to objects that do not exist yet: the contents as `page + 1` and the strips
    // from `page + 2`. For a first page these are 3, 4 and 5 onwards. The numbers hold as long as
    // nothing else creates an object in between.
    const int page = writer.page_objects.push(ctx, writer.next_object());
    kx_pclm_new_object(ctx, writer);
    kx_write_string(ctx, writer.out, "/Type /Page\n/Parent 2 0 R\n/Resources <<\n/XObject <<\n");
    for (int i = 0; i < writer.strip_count(); ++i)
        kx_write_printf(ctx, writer.out, "/Image%d %d 0 R\n", i, page + 2 + i);
    kx_write_printf(ctx, writer.out, ">>\n>>\n/MediaBox[ 0 0 %g %g ]\n/Contents [ %d 0 R ]\n>>\nendobj\n",
                    points(sheet.x), points(sheet.y), page + 1);
}

void write_contents(kx_context *ctx, kx_pclm_band_writer &writer)
{
    const kx::Sheet sheet{writer};
    // Collected in a buffer first, because the length goes into the dictionary ahead of the
    // stream.
    const kx::Ref contents{ctx, kx_new_buffer(ctx, 0)};
    // Makes one unit a pixel, so the strips below can be placed in whole pixels. At 300 dots per
    // inch the scale is 0.24.
    kx_append_printf(ctx, contents.get(), "%g 0 0 %g 0 0 cm\n", float{kx::points_per_inch} / sheet.x.resolution,
                     float{kx::points_per_inch} / sheet.y.resolution);
    // PDF's vertical axis points up, so the top strip has the highest position. A page of 40 rows
    // with strips of 16 gets heights of 16, 16 and 8 at 24, 8 and 0.
    for (int i = 0, bottom = writer.h; bottom > 0; ++i) {
        const int height = std::min(writer.options.strip_height, bottom);
        bottom -= height;
        // An image fills a unit square, which this matrix stretches to the strip's size.
        // `/Image%d` must count as in the page object.
        kx_append_printf(ctx, contents.get(), "/P <</MCID 0>> BDC q\n%d 0 0 %d 0 %d cm\n/Image%d Do Q\n", writer.w,
                         height, bottom, i);
    }
    kx_pclm_new_object(ctx, writer);
    kx_write_printf(ctx, writer.out, "/Length %zd\n", contents->len);
    end_object_with_stream(ctx, writer.out, kx::bytes_of(contents.get()));
}

void kx_pclm_write_header(kx_context *ctx, kx_pclm_band_writer &writer, kx_colorspace *)
{
    kx::require(ctx, !writer.alpha, "PCLm cannot write alpha channel");
    kx::require(ctx, writer.s == 0, "PCLm cannot write spot colors");
    kx::require(ctx, writer.n == 1 || writer.n == 3, "PCLm expected to be Grayscale or RGB");
    // Drops rows that an unfinished page may have left behind.
    writer.strip.clear();
    if (writer.page_objects.empty())
        kx_write_string(ctx, writer.out, "%PDF-1.4\n%PCLm-1.0\n");
    write_page_object(ctx, writer);
    write_contents(ctx, writer);
}

void kx_pclm_flush_strip(kx_context *ctx, kx_pclm_band_writer &writer, int rows)
{
    kx::Bytes data = writer.strip;
    // Declared outside the `if` because `data` may point into it until the stream is written.
    kx::Owned<uint8_t> deflated;
    if (writer.options.compress) {
        size_t size = 0;
        deflated = kx::own(ctx, kx_new_deflated_data(ctx, &size, data.data(), data.size(), KX_DEFLATE_DEFAULT));
        data = {deflated.get(), size};
    }
    kx_pclm_new_object(ctx, writer);
    kx_write_printf(ctx, writer.out,
                    "/Width %d\n/ColorSpace /Device%s\n/Height %d\n%s/Subtype /Image\n"
                    "/Length %zd\n/Type /XObject\n/BitsPerComponent 8\n",
                    writer.w, writer.n == 1 ? "Gray" : "RGB", rows,
                    writer.options.compress ? "/Filter /FlateDecode\n" : "", data.size());
    end_object_with_stream(ctx, writer.out, data);
    // Has to come after the write: without compression, `data` is a view of this very array.
    writer.strip.clear();
}

void kx_pclm_write_band(kx_context *ctx, kx_pclm_band_writer &writer, const kx::Band &band)
{
    const size_t size = kx::pixmap_row_size(ctx, writer);
    for (int y = 0; y < band.height; ++y) {
        writer.strip.append(ctx, {band.row(y), size});
        // Counted from the top of the page and not of the band, so a strip can span bands. With
        // strips of 16 and bands of 10 rows, the first strip is complete at row 5 of the second
        // band.
        const int rows = (band.start + y) % writer.options.strip_height + 1;
        // The page's last row also ends a strip, however short. This is why the writer needs no
        // trailer function.
        if (rows == writer.options.strip_height || band.start + y + 1 == writer.h)
            kx_pclm_flush_strip(ctx, writer, rows);
    }
}

/// Writes the end of the file, but tries only once.
void finish_file(kx_context *ctx, kx_pclm_band_writer &writer)
{
    // The flag is set before anything is written, so if a write throws, dropping the writer does
    // not begin the ending again. Without a page there are no offsets and nothing is written.
    if (std::exchange(writer.finished, true) || writer.offsets.empty())
        return;
    kx_output *out = writer.out;
    const int64_t catalog = kx_tell_output(ctx, out);
    kx_write_string(ctx, out, "1 0 obj\n<<\n/Type /Catalog\n/Pages 2 0 R\n>>\nendobj\n");
    const int64_t page_tree = kx_tell_output(ctx, out);
    kx_write_printf(ctx, out, "2 0 obj\n<<\n/Count %d\n/Kids [ ", writer.page_objects.count());
    for (const int page : writer.page_objects)
        kx_write_printf(ctx, out, "%d 0 R ", page);
    kx_write_string(ctx, out, "]\n/Type /Pages\n>>\nendobj\n");

    const int64_t table = kx_tell_output(ctx, out);
    // Entries of a cross-reference table are 20 bytes long, which is why there is a space before
    // the line break.
    const auto write_entry = [&](int64_t offset) { kx_write_printf(ctx, out, "%010ld 00000 n \n", offset); };
    // The entries follow in order of object number: the free entry 0, catalog, page tree, then the
    // rest as created. One page with three strips has five offsets, so the table has 8 entries.
    kx_write_printf(ctx, out, "xref\n0 %d\n0000000000 65535 f \n", writer.next_object());
    write_entry(catalog);
    write_entry(page_tree);
    std::ranges::for_each(writer.offsets, write_entry);
    kx_write_printf(ctx, out, "trailer\n<<\n/Size %d\n/Root 1 0 R\n>>\nstartxref\n%ld\n%%%%EOF\n", writer.next_object(),
                    table);
}

void kx_pclm_drop_band_writer(kx_context *ctx, kx_pclm_band_writer &writer)
{
    // For a writer dropped without `finish_file`, this is where the file gets its ending. A
    // failure becomes a warning, so the arrays below are still released.
    kx::attempt_cleanup(ctx, [&] {
        if (kx::attempt(ctx, [&] { finish_file(ctx, writer); }))
            kx_warn(ctx, "cannot write the end of the PCLm file");
    });
    writer.offsets.release(ctx);
    writer.page_objects.release(ctx);
    writer.strip.release(ctx);
}

kx_pclm_band_writer *new_file(kx_context *ctx, kx_output *out, const kx_pclm_options *given)
{
    kx_pclm_options options = given ? *given : kx_pclm_options{};
    // Zero stands for the default height and a negative one throws, which happens before there is
    // a writer to clean up.
    options.strip_height = check_strip_height(ctx, options.strip_height ? options.strip_height : default_strip_height);
    auto *writer = kx::new_band_writer<kx_pclm_band_writer, kx_pclm_write_header, kx_pclm_write_band, nullptr,
                                       kx_pclm_drop_band_writer>(ctx, out);
    writer->options = options;
    return writer;
}

void kx_pclm_writer_end_page(kx_context *ctx, kx_pclm_writer &writer, kx_pixmap *pixmap)
{
    kx::write_page(ctx, writer.pages, *pixmap, writer.pages->options.page_count++);
}

void kx_pclm_writer_close(kx_context *ctx, kx_pclm_writer &writer)
{
    // The ending must be written while the output is still open.
    finish_file(ctx, *writer.pages);
    kx::close_print_writer(ctx, writer);
}

void kx_pclm_writer_drop(kx_context *ctx, kx_pclm_writer &writer)
{
    // Comes first because dropping the band writer may still write to the output, which belongs to
    // the print writer.
    kx_drop_band_writer(ctx, writer.pages);
    kx::drop_print_writer(ctx, writer);
}

// A compression that is not known is an error of its own.
constexpr kx::OptionKey pclm_keys[] = {
    {"compression", kx::any_value},
    {"strip-height", kx::whole_number},
};

} // namespace

constinit const kx::OptionKeys kx::pclm_option_keys{pclm_keys};

kx_pclm_options *kx_parse_pclm_options(kx_context *ctx, kx_pclm_options *options, const char *text)
{
    *options = {};
    // Without this option the strips stay uncompressed, as the struct has just been reset.
    if (const auto method = kx::find_option(text, "compression")) {
        if (method != "none" && method != "flate") {
            kx_throw(ctx, KX_ERROR_GENERIC, "Unsupported PCLm compression %s (none, or flate only)",
                     kx::OptionText{*method}.c_str());
        }
        options->compress = method == "flate";
    }
    // A zero in the text is an error here, while an absent option leaves zero in the struct, which
    // `new_file` turns into the default.
    if (const auto height = kx::find_option(text, "strip-height"))
        options->strip_height = check_strip_height(ctx, kx_atoi(kx::OptionText{*height}.c_str()));
    return options;
}

kx_band_writer *kx_new_pclm_band_writer(kx_context *ctx, kx_output *out, const kx_pclm_options *options)
{
    return new_file(ctx, out, options);
}

void kx_write_pixmap_as_pclm(kx_context *ctx, kx_output *out, const kx_pixmap *pixmap, const kx_pclm_options *options)
{
    if (!pixmap)
        return;
    const kx::Ref writer{ctx, new_file(ctx, out, options)};
    kx::write_page(ctx, writer.get(), *pixmap);
    // Called here so that a failure reaches the caller; the drop at the end of the scope would
    // only warn.
    finish_file(ctx, *writer);
}

void kx_save_pixmap_as_pclm(kx_context *ctx, kx_pixmap *pixmap, const char *filename, int append,
                            const kx_pclm_options *options)
{
    kx::save_or_append(ctx, filename, append, kx_write_pixmap_as_pclm, pixmap, options);
}

kx_document_writer *kx_new_pclm_writer(kx_context *ctx, const char *path, const char *options)
{
    const auto open = [&](kx_pclm_writer &writer) {
        kx_pclm_options parsed;
        kx_parse_pclm_options(ctx, &parsed, options);
        writer.open(ctx, path, "out.pclm", options);
        // Needs the output that `open` has just set up, and shares it with the print writer.
        writer.pages = new_file(ctx, writer.out, &parsed);
    };
    return kx::new_raster_writer<kx_pclm_writer, kx_pclm_writer_end_page, kx_pclm_writer_close, kx_pclm_writer_drop>(
        ctx, options, open, kx::pclm_option_keys);
}

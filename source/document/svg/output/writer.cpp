// The document writer that puts each page into an SVG file of its own.

#include "document/writers/writer.h"

#include "document/options.h"
#include "kelvo/strings.h"
#include "kelvo/svg.h"

namespace {

struct kx_svg_writer : kx_document_writer {
    // Owned. A pattern for the page number: the default "out-%04d.svg" gives "out-0001.svg" for
    // the first page.
    char *path;
    int count;      // Pages begun.
    // Owned from the beginning of a page to its end, and null in between.
    kx_output *out; // Of the open page.
    kx_svg_text_format text_format;
    bool reuse_images;
};

kx_device *svg_writer_begin_page(kx_context *ctx, kx_svg_writer &writer, kx_rect mediabox)
{
    char path[kx::max_path_size];
    kx_format_output_path(ctx, path, sizeof path, writer.path, ++writer.count);
    // The device only borrows the output. The local reference releases it if making the device
    // throws, and the writer takes it over once the device exists.
    kx::Ref out{ctx, kx_new_output_with_path(ctx, path, 0)};
    kx_device *dev = kx_new_svg_device(ctx, out.get(), mediabox.x1 - mediabox.x0, mediabox.y1 - mediabox.y0,
                                       writer.text_format, writer.reuse_images);
    writer.out = out.release();
    return dev;
}

void svg_writer_end_page(kx_context *ctx, kx_svg_writer &writer, kx_device *dev)
{
    // Taken out of the writer first, so that it is released exactly once even if a step below
    // throws. The device must be closed before the output, because it writes to that output until
    // then.
    const kx::Ref out{ctx, std::exchange(writer.out, nullptr)};
    kx::close_and_drop(ctx, dev);
    kx_close_output(ctx, out.get());
}

void svg_writer_drop(kx_context *ctx, kx_svg_writer &writer)
{
    // There is still an output here if a page was begun and never ended.
    kx_drop_output(ctx, writer.out);
    kx_free(ctx, writer.path);
}

bool is_text_or_path(std::string_view value)
{
    return value == "text" || value == "path";
}

constexpr kx::OptionKey svg_keys[] = {
    {"text", {"text or path", is_text_or_path}},
    {"no-reuse-images", kx::yes_or_no},
};

} // namespace

const char *const kx_svg_write_options_usage = "SVG output options:\n"
                                               "\ttext=text: Emit text as <text> elements (inaccurate fonts).\n"
                                               "\ttext=path: Emit text as <path> elements (accurate fonts).\n"
                                               "\tno-reuse-images: Do not reuse images using <symbol> definitions.\n"
                                               "\n";

constinit const kx::OptionKeys kx::svg_option_keys{svg_keys};

kx_document_writer *kx_new_svg_writer(kx_context *ctx, const char *path, const char *options)
{
    kx::warn_of_strange_options(ctx, options, {kx::svg_option_keys});
    const auto open = [&](kx_svg_writer &writer) {
        // Anything but "text", including no option at all, selects paths.
        writer.text_format = kx::find_option(options, "text") == "text" ? KX_SVG_TEXT_AS_TEXT : KX_SVG_TEXT_AS_PATH;
        writer.reuse_images = !kx::is_option_on(options, "no-reuse-images");
        // A copy, since the writer opens files by this pattern long after the caller's string may
        // be gone.
        writer.path = kx_strdup(ctx, path ? path : "out-%04d.svg");
    };
    return kx::new_writer<kx_svg_writer, svg_writer_begin_page, svg_writer_end_page, nullptr, svg_writer_drop>(ctx,
                                                                                                               open);
}

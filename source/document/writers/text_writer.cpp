// The document writer that prints the text of its pages.

#include "document/options.h"
#include "document/writers/writer.h"
#include "kelvo/strings.h"
#include "runtime/io/output.h"

#include <array>

namespace {

enum kx_text_out { KX_TEXT_OUT_TEXT, KX_TEXT_OUT_HTML, KX_TEXT_OUT_XHTML, KX_TEXT_OUT_XML };

struct TextFormat {
    const char *name;
    void (*print_header)(kx_context *ctx, kx_output *out);
    void (*print_page)(kx_context *ctx, kx_output *out, const kx_stext_page *page);
    void (*print_trailer)(kx_context *ctx, kx_output *out);
};

void print_nothing(kx_context *, kx_output *) {}

void print_xml_header(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out, "<?xml version=\"1.0\"?>\n<document>\n");
}

void print_xml_trailer(kx_context *ctx, kx_output *out)
{
    kx_write_string(ctx, out, "</document>\n");
}

/// In the order of kx_text_out.
constexpr TextFormat text_formats[] = {
    {"text", print_nothing, kx_print_stext_page_as_text, print_nothing},
    {"html", kx_print_stext_header_as_html, kx_print_stext_page_as_html, kx_print_stext_trailer_as_html},
    {"xhtml", kx_print_stext_header_as_xhtml, kx_print_stext_page_as_xhtml, kx_print_stext_trailer_as_xhtml},
    {"stext", print_xml_header, kx_print_stext_page_as_xml, print_xml_trailer},
};

const TextFormat &format_named(const char *name)
{
    for (const kx_text_out format : {KX_TEXT_OUT_HTML, KX_TEXT_OUT_XHTML, KX_TEXT_OUT_XML}) {
        if (name && kx_strcasecmp(name, text_formats[format].name) == 0)
            return text_formats[format];
    }
    return text_formats[KX_TEXT_OUT_TEXT];
}

struct kx_text_writer : kx_document_writer {
    const TextFormat *format;
    kx_stext_options options;
    kx_stext_page *page; // Of the open page.
    kx_output *out;
};

kx_device *kx_text_writer_begin_page(kx_context *ctx, kx_text_writer &writer, kx_rect mediabox)
{
    kx::replace_ref(ctx, writer.page, kx_new_stext_page(ctx, mediabox));
    return kx_new_stext_device(ctx, writer.page, &writer.options);
}

void kx_text_writer_end_page(kx_context *ctx, kx_text_writer &writer, kx_device *dev)
{
    const kx::Ref page{ctx, std::exchange(writer.page, nullptr)};
    kx::close_and_drop(ctx, dev);
    writer.format->print_page(ctx, writer.out, page.get());
}

void kx_text_writer_close(kx_context *ctx, kx_text_writer &writer)
{
    writer.format->print_trailer(ctx, writer.out);
    kx_close_output(ctx, writer.out);
}

void kx_text_writer_drop(kx_context *ctx, kx_text_writer &writer)
{
    kx_drop_stext_page(ctx, writer.page);
    if (kx::last_call_failed(ctx, writer))
        kx::abandon(writer.out);
    kx_drop_output(ctx, writer.out);
}

} // namespace

kx_document_writer *kx_new_text_writer(kx_context *ctx, const char *format, const char *path, const char *options)
{
    kx::warn_of_strange_options(ctx, options, {kx::stext_option_keys});
    const auto open = [&](kx_text_writer &writer) {
        kx_parse_stext_options(ctx, &writer.options, options);
        writer.format = &format_named(format);
        writer.out = kx_new_output_with_path(ctx, path ? path : "out.txt", 0);
        writer.format->print_header(ctx, writer.out);
    };
    return kx::new_writer<kx_text_writer, kx_text_writer_begin_page, kx_text_writer_end_page, kx_text_writer_close,
                          kx_text_writer_drop>(ctx, open);
}

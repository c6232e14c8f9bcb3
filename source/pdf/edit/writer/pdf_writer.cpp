// The document writer that makes a new PDF file, one recorded page at a time.

#include "document/writers/writer.h"
#include "kelvo/pdf/device.h"
#include "kelvo/pdf/document.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/save.h"
#include "kelvo/strings.h"
#include "pdf/file/objects.h"

namespace {

struct pdf_file_writer : kx_document_writer {
    pdf_document *doc;
    pdf_write_options options;
    char *filename;
    kx_rect mediabox;
    pdf_obj *resources; // Held while a page is open.
    kx_buffer *contents;
};

/// The page is drawn in device space, from the top left corner; its box in PDF space starts at the origin.
kx_device *pdf_writer_begin_page(kx_context *ctx, pdf_file_writer &writer, kx_rect mediabox)
{
    writer.mediabox = {0, 0, mediabox.x1 - mediabox.x0, mediabox.y1 - mediabox.y0};
    return pdf_page_write(ctx, writer.doc, mediabox, &writer.resources, &writer.contents);
}

void pdf_writer_end_page(kx_context *ctx, pdf_file_writer &writer, kx_device *dev)
{
    const kx::Ref device{ctx, dev};
    const pdf::Obj resources{ctx, std::exchange(writer.resources, nullptr)};
    const kx::Ref contents{ctx, std::exchange(writer.contents, nullptr)};
    kx_close_device(ctx, dev);
    const pdf::Obj page{ctx, pdf_add_page(ctx, writer.doc, writer.mediabox, 0, resources.get(), contents.get())};
    pdf_insert_page(ctx, writer.doc, -1, page.get());
}

void pdf_writer_close(kx_context *ctx, pdf_file_writer &writer)
{
    pdf_save_document(ctx, writer.doc, writer.filename, &writer.options);
}

void pdf_writer_drop(kx_context *ctx, pdf_file_writer &writer)
{
    kx_drop_buffer(ctx, writer.contents);
    pdf_drop_obj(ctx, writer.resources);
    pdf_drop_document(ctx, writer.doc);
    kx_free(ctx, writer.filename);
}

} // namespace

kx_document_writer *kx_new_pdf_writer(kx_context *ctx, const char *path, const char *options)
{
    return kx::new_writer<pdf_file_writer, pdf_writer_begin_page, pdf_writer_end_page, pdf_writer_close,
                          pdf_writer_drop>(ctx, [&](pdf_file_writer &writer) {
        pdf_parse_write_options(ctx, &writer.options, options);
        writer.filename = kx_strdup(ctx, path ? path : "out.pdf");
        writer.doc = pdf_create_document(ctx);
    });
}

/* A document type and a device written by a C host without unwind tables, whose slots throw. */

#include "check.h"

#include <string.h>

/* A document with a page for each byte of its file. The page for 'x' cannot be loaded. */
typedef struct byte_document {
    /* Stands first, so that the slots can cast a pointer to the base back to the whole struct. The
       page and the device below depend on the same. */
    kx_document base;
    kx_buffer *bytes;
} byte_document;

typedef struct byte_page {
    kx_page base;
    kx_document *doc;
    char name[2];
} byte_page;

/* Logs the layers that it is sent, and throws for the one named "!". */
typedef struct log_device {
    kx_device base;
    /* Room for seven letters and the terminating zero; the pages that main draws log four in all. */
    char log[8];
} log_device;

static void run_page(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    (void)ctm, (void)progress;
    kx_begin_layer(ctx, dev, ((byte_page *)page)->name);
}

static void drop_page(kx_context *ctx, kx_page *page)
{
    kx_drop_document(ctx, ((byte_page *)page)->doc);
}

static kx_page *load_page(kx_context *ctx, kx_document *doc, int number)
{
    const char name = (char)((byte_document *)doc)->bytes->data[number];
    byte_page *page;
    /* Thrown before the page is made and the document kept, so this path has nothing to release. */
    if (name == 'x')
        kx_throw(ctx, KX_ERROR_NOT_YET, "page %d is missing", number);

    page = (byte_page *)kx_new_page_of_size(ctx, sizeof *page);
    page->base.run_page_contents = run_page;
    page->base.drop_page = drop_page;
    /* The page's own reference keeps the document alive as long as the page; drop_page gives it
       back. */
    page->doc = kx_keep_document(ctx, doc);
    page->name[0] = name;
    return &page->base;
}

static void drop_document(kx_context *ctx, kx_document *doc)
{
    /* The buffer goes first, since the throw leaves the function and the bytes would otherwise
       stay counted in live_blocks. */
    kx_drop_buffer(ctx, ((byte_document *)doc)->bytes);
    kx_throw(ctx, KX_ERROR_GENERIC, "a drop slot should not throw, but this one does");
}

static kx_document *open_with_stream(kx_context *ctx, kx_stream *stream)
{
    kx_buffer *bytes = kx_read_all(ctx, stream, 0);
    byte_document *doc;
    if (bytes->len == 0) {
        /* No document owns the bytes yet, so they must be dropped here before the throw. Further
           down the document takes them over, and drop_document releases them. */
        kx_drop_buffer(ctx, bytes);
        kx_throw(ctx, KX_ERROR_SYNTAX, "empty file");
    }

    doc = (byte_document *)kx_new_document_of_size(ctx, sizeof *doc);
    doc->base.load_page = load_page;
    doc->base.drop_document = drop_document;
    doc->bytes = bytes;
    return &doc->base;
}

static void log_layer(kx_context *ctx, kx_device *dev, const char *name)
{
    /* Refuses before it appends, so a refused layer leaves no trace in the log. */
    if (name[0] == '!')
        kx_throw(ctx, KX_ERROR_SYNTAX, "refused");
    strcat(((log_device *)dev)->log, name);
}

/* Sends a page to the device through a list, then directly. Answers the code of the error, if there is one. */
static int draw_twice(kx_context *ctx, kx_document *doc, int number, kx_device *dev)
{
    /* Both are changed inside kx_try and read after a throw may have cut it short, hence volatile.
       For page 2 the first call throws, and kx_always then hands two null pointers to the drops. */
    kx_display_list *volatile list = NULL;
    kx_page *volatile page = NULL;
    kx_try(ctx) {
        list = kx_new_display_list_from_page_number(ctx, doc, number);
        kx_run_display_list(ctx, list, dev, kx_identity, kx_infinite_rect, NULL);
        page = kx_load_page(ctx, doc, number);
        kx_run_page(ctx, page, dev, kx_identity, NULL);
    }
    kx_always(ctx) {
        kx_drop_page(ctx, page);
        kx_drop_display_list(ctx, list);
    }
    kx_catch(ctx) {
        return kx_caught(ctx);
    }
    return KX_ERROR_NONE;
}

static int error_of_opening(kx_context *ctx, const char *filename)
{
    kx_try(ctx) {
        kx_drop_document(ctx, kx_open_document(ctx, filename));
    }
    kx_catch(ctx) {
        return kx_caught(ctx);
    }
    return KX_ERROR_NONE;
}

static int recognize_everything(kx_context *ctx, const char *magic)
{
    (void)ctx, (void)magic;
    /* Claims whatever it is asked about, so both "/dev/null" and "anything" reach
       open_with_stream. */
    return 1;
}

int main(void)
{
    static const char *const no_names[] = {NULL};
    static const kx_document_handler handler = {recognize_everything, NULL, open_with_stream, no_names, no_names};

    kx_context *ctx = start_host();
    kx_stream *file = kx_open_memory(ctx, (const unsigned char *)"a!xb", 4);
    log_device *dev = (log_device *)kx_new_device_of_size(ctx, sizeof *dev);
    kx_document *doc;

    dev->base.begin_layer = log_layer;
    kx_register_document_handler(ctx, &handler);
    /* The device file reads as empty, which open_with_stream answers with a syntax error. */
    CHECK(error_of_opening(ctx, "/dev/null") == KX_ERROR_SYNTAX);

    doc = kx_open_document_with_stream(ctx, "anything", file);
    CHECK(draw_twice(ctx, doc, 0, &dev->base) == KX_ERROR_NONE);
    /* The "!" layer can be recorded in the list, since log_layer sees it only when the list is
       run; that throw skips the direct run. */
    CHECK(draw_twice(ctx, doc, 1, &dev->base) == KX_ERROR_SYNTAX);
    CHECK(draw_twice(ctx, doc, 2, &dev->base) == KX_ERROR_NOT_YET);
    CHECK(draw_twice(ctx, doc, 3, &dev->base) == KX_ERROR_NONE);
    /* Pages 0 and 3 are each logged once through the list and once directly; pages 1 and 2 add
       nothing. */
    CHECK(strcmp(dev->log, "aabb") == 0);

    /* Runs the slot that throws, with no try around it: were the error to get out, the drops below
       and the count of blocks in end_host would be skipped. */
    kx_drop_document(ctx, doc);
    kx_drop_device(ctx, &dev->base);
    kx_drop_stream(ctx, file);
    return end_host(ctx);
}

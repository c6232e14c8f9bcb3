/*
 * kx-convert: runs the pages of a PDF file, an SVG drawing or an image through a document writer.
 *
 * It shows the bones of a host: make a context, do the work inside kx_try, and drop what was made whatever happens.
 */
#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>
#include <stdlib.h>
#include <string.h>

static const char program[] = "kx-convert";

static const char usage[] =
    "usage: kx-convert [-p PASSWORD] [-O OPTIONS] [-m MEGABYTES] INPUT OUTPUT [PAGES]\n"
    "\n"
    "  INPUT    a PDF file, an SVG drawing or an image (BMP, GIF, JPEG, JPEG 2000, PNG, PNM, TIFF)\n"
    "  OUTPUT   its extension selects the format:\n"
    "             a file for each page, numbered at %d: png pnm pgm ppm pam pbm pkm tga svg\n"
    "             one file: pdf cbz ps pcl pclm pwg txt html xhtml stext\n"
    "  PAGES    numbers and ranges such as 1,4-6,N (N is the last page); all by default\n"
    "  -p       the password of an encrypted PDF file\n"
    "  -O       options for the writer, separated by commas:\n"
    "             resolution=DPI width=PIXELS height=PIXELS rotate=DEGREES colorspace=gray|rgb|cmyk alpha\n"
    "             preserve-ligatures preserve-whitespace preserve-images\n"
    "  -m       the most memory that the conversion may take, in megabytes; 4096 by default\n"
    "\n"
    "examples:\n"
    "  kx-convert -O resolution=150 report.pdf page-%d.png 1-3\n"
    "  kx-convert -p secret report.pdf report.txt\n"
    "  kx-convert -O width=512,alpha logo.svg logo-%d.png\n";

/*
 * A memory ceiling, as a host that is fed strangers' files needs: a few bytes can claim an image of gigabytes. Each
 * block carries its size in front of it. The program has one thread, so the count needs no lock.
 */
typedef struct ceiling {
    size_t limit;
    size_t used;
} ceiling;

enum { BLOCK_HEADER = 16 }; /* Keeps the blocks as aligned as malloc's. */

/* Megabytes in bytes; where the system's sizes cannot hold them, as 4096 on 32 bits, as much as they hold. */
static size_t bytes_of_megabytes(size_t megabytes)
{
    return megabytes > (size_t)-1 >> MEGABYTE_SHIFT ? (size_t)-1 : megabytes << MEGABYTE_SHIFT;
}

static void *ceiling_malloc(void *user, size_t size)
{
    ceiling *memory = user;
    unsigned char *block;
    if (memory->used > memory->limit || size > memory->limit - memory->used || size > (size_t)-1 - BLOCK_HEADER)
        return NULL;
    block = malloc(size + BLOCK_HEADER);
    if (!block)
        return NULL;
    memcpy(block, &size, sizeof size);
    memory->used += size;
    return block + BLOCK_HEADER;
}

static void ceiling_free(void *user, void *pointer)
{
    ceiling *memory = user;
    size_t size;
    if (!pointer)
        return;
    memcpy(&size, (unsigned char *)pointer - BLOCK_HEADER, sizeof size);
    memory->used -= size;
    free((unsigned char *)pointer - BLOCK_HEADER);
}

static void *ceiling_realloc(void *user, void *old, size_t size)
{
    size_t old_size = 0;
    void *block;
    if (old)
        memcpy(&old_size, (unsigned char *)old - BLOCK_HEADER, sizeof old_size);
    block = ceiling_malloc(user, size);
    if (block && old)
        memcpy(block, old, old_size < size ? old_size : size);
    if (block || size == 0)
        ceiling_free(user, old);
    return block;
}

/* Everything that has to be dropped at the end. Only one of the three kinds of input is set. */
typedef struct job {
    kx_document *document;
    kx_display_list *drawing;
    kx_image *image;
    kx_page *page;
    kx_document_writer *writer;
    int strange_options; /* Items of the writer's options that it would not take. */
} job;

static int is_drawing(const char *path)
{
    const char *extension = strrchr(path, '.');
    return extension && kx_strcasecmp(extension, ".svg") == 0;
}

static int is_image(kx_context *ctx, const char *path)
{
    unsigned char start[8] = {0};
    kx_stream *file = kx_open_file(ctx, path);
    kx_try(ctx)
        kx_read(ctx, file, start, sizeof start);
    kx_always(ctx)
        kx_drop_stream(ctx, file);
    kx_catch(ctx)
        kx_rethrow(ctx);
    return kx_recognize_image_format(ctx, start) != KX_IMAGE_TYPE_UNKNOWN;
}

static void open_drawing(kx_context *ctx, job *work, const char *path)
{
    float width, height;
    kx_buffer *file = kx_read_file(ctx, path);
    kx_try(ctx)
        work->drawing = kx_new_display_list_from_svg(ctx, file, &width, &height);
    kx_always(ctx)
        kx_drop_buffer(ctx, file);
    kx_catch(ctx)
        kx_rethrow(ctx);
}

static void open_pdf(kx_context *ctx, job *work, const char *path, const char *password)
{
    work->document = (kx_document *)pdf_open_document(ctx, path);
    if (!kx_needs_password(ctx, work->document))
        return;
    if (!*password)
        kx_throw(ctx, KX_ERROR_GENERIC, "'%s' needs a password", path);
    if (!kx_authenticate_password(ctx, work->document, password))
        kx_throw(ctx, KX_ERROR_GENERIC, "wrong password for '%s'", path);
}

/* `number` counts from 1, as page ranges do. */
static void write_page(kx_context *ctx, job *work, int number)
{
    kx_device *device;
    if (work->image) {
        const kx_matrix ctm = kx_scale((float)work->image->w, (float)work->image->h);
        device = kx_begin_page(ctx, work->writer, kx_transform_rect(kx_unit_rect, ctm));
        kx_fill_image(ctx, device, work->image, ctm, 1, kx_default_color_params(ctx));
    } else if (work->drawing) {
        device = kx_begin_page(ctx, work->writer, kx_bound_display_list(ctx, work->drawing));
        kx_run_display_list(ctx, work->drawing, device, kx_identity, kx_infinite_rect, NULL);
    } else {
        /* The whole page, its annotations included, for the text formats as for the pictures. */
        work->page = kx_load_page(ctx, work->document, number - 1);
        device = kx_begin_page(ctx, work->writer, kx_bound_page(ctx, work->page));
        kx_run_page(ctx, work->page, device, kx_identity, NULL);
    }
    kx_end_page(ctx, work->writer);

    kx_drop_page(ctx, work->page);
    work->page = NULL;
}

static void write_pages(kx_context *ctx, job *work, const char *pages, int count)
{
    int first, last;
    while ((pages = kx_parse_page_range(ctx, pages, &first, &last, count)) != NULL) {
        const int step = first <= last ? 1 : -1;
        for (int number = first; number != last; number += step)
            write_page(ctx, work, number);
        write_page(ctx, work, last);
    }
}

static void convert(kx_context *ctx, job *work, const page_job_arguments *args)
{
    int count;
    /* The writer would go on without them; this host stops before anything is written. */
    work->strange_options = kx_check_document_writer_options(ctx, args->output, NULL, args->options);
    if (work->strange_options)
        return;
    if (is_drawing(args->input))
        open_drawing(ctx, work, args->input);
    else if (is_image(ctx, args->input))
        work->image = kx_new_image_from_file(ctx, args->input);
    else
        open_pdf(ctx, work, args->input, args->password);

    /* Checked before the writer exists, so that nothing is written for a document without pages. */
    count = work->document ? kx_count_pages(ctx, work->document) : 1;
    if (count < 1)
        kx_throw(ctx, KX_ERROR_GENERIC, "the document has no pages");

    work->writer = kx_new_document_writer(ctx, args->output, NULL, args->options);
    write_pages(ctx, work, args->pages, count);
    kx_close_document_writer(ctx, work->writer);
}

/* The job lives in the caller: a local variable that changes inside kx_try would be indeterminate after a throw. */
static int run(kx_context *ctx, job *work, const page_job_arguments *args)
{
    kx_try(ctx)
        convert(ctx, work, args);
    kx_always(ctx) {
        kx_drop_document_writer(ctx, work->writer);
        kx_drop_page(ctx, work->page);
        kx_drop_image(ctx, work->image);
        kx_drop_display_list(ctx, work->drawing);
        kx_drop_document(ctx, work->document);
    }
    kx_catch(ctx)
        return STATUS_ERROR; /* The library has printed the message. */
    if (work->strange_options)
        return options_refused(program, args->options);
    return STATUS_OK;
}

int main(int argc, char **argv)
{
    size_t megabytes = 4096;
    page_job_arguments args = {"", NULL, "", NULL, NULL, "1-N", &megabytes};
    job work = {0};
    ceiling memory = {bytes_of_megabytes(megabytes), 0};
    kx_alloc_context alloc = {&memory, ceiling_malloc, ceiling_realloc, ceiling_free};
    int status;

    argv = utf8_arguments(argc, argv);
    kx_context *ctx = kx_new_context(&alloc, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return STATUS_ERROR;

    status = parse_page_job_arguments(ctx, program, usage, &args, argc, argv);
    memory.limit = bytes_of_megabytes(megabytes);
    if (status < 0)
        status = run(ctx, &work, &args);
    kx_drop_context(ctx);
    free_page_job_arguments(&args);
    return status;
}

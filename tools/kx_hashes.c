/*
 * kx-hashes: prints a digest of the pixels and of the text of every page of a document, one line a page, so that two
 * builds can be compared page by page.
 *
 *     kx-hashes [-p PASSWORD] [-r DPI] [-n PAGES] FILE
 *
 * FILE is a PDF file. Each line is "PAGE PIXELS TEXT", the two MD5 digests in hex; a page that fails prints "error" in
 * place of its digests. With -n only the first PAGES pages are done.
 */
#include "../examples/arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void print_digest(const unsigned char digest[16])
{
    int i;
    for (i = 0; i < 16; i++)
        printf("%02x", digest[i]);
}

static void hash_pixels(kx_context *ctx, kx_page *page, float dpi)
{
    kx_pixmap *pixmap = NULL;
    kx_var(pixmap);
    kx_try(ctx) {
        const kx_matrix ctm = kx_scale(dpi / 72, dpi / 72);
        kx_md5 md5;
        unsigned char digest[16];
        int y, width, height, stride;
        unsigned char *samples;
        pixmap = kx_new_pixmap_from_page(ctx, page, ctm, kx_device_rgb(ctx), 0);
        width = kx_pixmap_width(ctx, pixmap);
        height = kx_pixmap_height(ctx, pixmap);
        stride = kx_pixmap_stride(ctx, pixmap);
        samples = kx_pixmap_samples(ctx, pixmap);
        kx_md5_init(&md5);
        kx_md5_update(&md5, (const unsigned char *)&width, sizeof width);
        kx_md5_update(&md5, (const unsigned char *)&height, sizeof height);
        for (y = 0; y < height; y++)
            kx_md5_update(&md5, samples + (size_t)y * stride, (size_t)width * 3);
        kx_md5_final(&md5, digest);
        print_digest(digest);
    }
    kx_always(ctx) {
        kx_drop_pixmap(ctx, pixmap);
    }
    kx_catch(ctx) {
        printf("error");
    }
}

static void hash_text(kx_context *ctx, kx_page *page)
{
    kx_buffer *text = NULL;
    kx_var(text);
    kx_try(ctx) {
        unsigned char *data;
        size_t size;
        kx_md5 md5;
        unsigned char digest[16];
        text = kx_new_buffer_from_page(ctx, page, NULL);
        size = kx_buffer_storage(ctx, text, &data);
        kx_md5_init(&md5);
        kx_md5_update(&md5, data, size);
        kx_md5_final(&md5, digest);
        print_digest(digest);
    }
    kx_always(ctx) {
        kx_drop_buffer(ctx, text);
    }
    kx_catch(ctx) {
        printf("error");
    }
}

static void hash_page(kx_context *ctx, kx_document *doc, int number, float dpi)
{
    kx_page *page = NULL;
    kx_var(page);
    printf("%d ", number + 1);
    kx_try(ctx) {
        page = kx_load_page(ctx, doc, number);
        hash_pixels(ctx, page, dpi);
        printf(" ");
        hash_text(ctx, page);
    }
    kx_always(ctx) {
        kx_drop_page(ctx, page);
    }
    kx_catch(ctx) {
        printf("error");
    }
    printf("\n");
}

typedef struct options {
    const char *password;
    float dpi;
    int most;
} options;

/* The document lives in the caller: a local variable that changes inside kx_try would be indeterminate after a throw.
 */
static int hash_document(kx_context *ctx, kx_document **doc, const char *path, const options *opts)
{
    kx_try(ctx) {
        int count, number;
        *doc = (kx_document *)pdf_open_document(ctx, path);
        if (opts->password && kx_needs_password(ctx, *doc))
            kx_authenticate_password(ctx, *doc, opts->password);
        count = kx_count_pages(ctx, *doc);
        if (opts->most >= 0 && opts->most < count)
            count = opts->most;
        for (number = 0; number < count; number++)
            hash_page(ctx, *doc, number, opts->dpi);
    }
    kx_always(ctx) {
        kx_drop_document(ctx, *doc);
    }
    kx_catch(ctx) {
        printf("open error\n");
        return 1;
    }
    return 0;
}

static const char usage[] =
    "usage: kx-hashes [-p PASSWORD] [-r DPI] [-n PAGES] FILE\n"
    "\n"
    "  prints PAGE PIXELS TEXT for each page, the digests of its pixels at DPI (72 by default)\n"
    "  and of its text; with -n, for the first PAGES pages only\n";

static const char program[] = "kx-hashes";

/* A resolution above 0, with nothing after it. */
static int parse_dpi(float *dpi, const char *text)
{
    char *end;
    *dpi = strtof(text, &end);
    return end != text && !*end && *dpi > 0;
}

/* A whole number, with nothing after it; one below 0 leaves no page out. */
static int parse_page_count(int *most, const char *text)
{
    char *end;
    *most = (int)strtol(text, &end, 10);
    return end != text && !*end;
}

/* Answers -1 when the work can go on, else the status to end with. */
static int parse_arguments(options *opts, int argc, char **argv, const char **file)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        const char *value;
        if (asks_for_help(argv[i]))
            return show_help(usage);
        if (strcmp(argv[i], "-p") != 0 && strcmp(argv[i], "-r") != 0 && strcmp(argv[i], "-n") != 0)
            return usage_error(program, usage, "unknown option", argv[i]);
        if (i + 1 == argc)
            return usage_error(program, usage, "no value for", argv[i]);
        value = argv[i + 1];
        if (argv[i][1] == 'p')
            opts->password = value;
        else if (!(argv[i][1] == 'r' ? parse_dpi(&opts->dpi, value) : parse_page_count(&opts->most, value)))
            return usage_error(program, usage, "not a number that will do:", value);
    }
    if (argc - i != 1)
        return usage_error(program, usage,
                           argc == i ? "FILE is needed" : "one argument too many:", argc == i ? NULL : argv[i + 1]);
    *file = argv[i];
    return -1;
}

int main(int argc, char **argv)
{
    options opts = {NULL, 72, -1};
    kx_document *doc = NULL;
    kx_context *ctx;
    const char *file = NULL;
    int status;

    argv = utf8_arguments(argc, argv);
    status = parse_arguments(&opts, argc, argv, &file);
    if (status >= 0)
        return status;
    ctx = kx_new_context(NULL, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return 1;
    status = hash_document(ctx, &doc, file, &opts);
    kx_drop_context(ctx);
    return status;
}

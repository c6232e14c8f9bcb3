/*
 * kx-clean: rewrites a PDF file, or some of its pages, with the library's write options.
 *
 * pdf_clean_file throws nothing, so this host needs no kx_try at all.
 */
#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

#include <stdio.h>
#include <string.h>

enum { STATUS_OK = 0, STATUS_ERROR = 1, STATUS_USAGE = 2 };

static const char usage[] =
    "usage: kx-clean [-p PASSWORD] [-O OPTIONS] INPUT OUTPUT [PAGES]\n"
    "\n"
    "  PAGES    numbers and ranges such as 1,4-6,N (N is the last page); all by default\n"
    "  -p       the password of an encrypted file; the output is encrypted in the same way\n"
    "  -O       write options, separated by commas:\n"
    "             garbage=1..4       drop unused objects; renumber; merge equal objects; merge equal streams\n"
    "             compress compress-images compress-fonts decompress ascii pretty\n"
    "             linearize          order the file for reading as it arrives\n"
    "             clean sanitize     rewrite content streams; also drop what they do not need\n"
    "             incremental        append to OUTPUT, which must be INPUT or a copy of it\n"
    "             continue-on-error  write null for broken objects (the exit status is still 1)\n"
    "\n"
    "examples:\n"
    "  kx-clean -O garbage=4,compress report.pdf small.pdf\n"
    "  kx-clean -O decompress,pretty report.pdf readable.pdf\n"
    "  kx-clean -O garbage report.pdf reversed.pdf N-1\n";

int main(int argc, char **argv)
{
    const char *password = "";
    const char *options = "";
    const char *pages;
    pdf_write_options opts;
    int errors = 0;
    int i = 1;

    argv = utf8_arguments(argc, argv);
    kx_context *ctx = kx_new_context(NULL, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return STATUS_ERROR;

    for (; i + 1 < argc; i += 2) {
        if (strcmp(argv[i], "-p") == 0)
            password = argv[i + 1];
        else if (strcmp(argv[i], "-O") == 0)
            options = argv[i + 1];
        else
            break;
    }
    pages = argc - i == 3 ? argv[i + 2] : NULL;
    if (argc - i < 2 || argc - i > 3 || argv[i][0] == '-' || (pages && !kx_is_page_range(ctx, pages))) {
        fputs(usage, stderr);
        kx_drop_context(ctx);
        return STATUS_USAGE;
    }

    pdf_parse_write_options(ctx, &opts, options);
    opts.errors = &errors;
    pdf_clean_file(ctx, argv[i], argv[i + 1], password, &opts, 1, pages ? &pages : NULL);
    kx_drop_context(ctx);
    return errors == 0 ? STATUS_OK : STATUS_ERROR; /* The library has printed the messages. */
}

/*
 * kx-clean: rewrites a PDF file, or some of its pages, with the library's write options.
 *
 * pdf_clean_file throws nothing, so this host needs kx_try only around the check of its options.
 */
#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

static const char program[] = "kx-clean";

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

/* Whether the library would take every item of the write options: it warns of each one that it would not. */
static int options_are_usable(kx_context *ctx, const char *options)
{
    volatile int strange = 0;
    kx_try(ctx)
        strange = kx_check_document_writer_options(ctx, NULL, "pdf", options);
    kx_catch(ctx)
        strange = 1;
    return strange == 0;
}

int main(int argc, char **argv)
{
    page_job_arguments args = {"", NULL, "", NULL, NULL, NULL};
    pdf_write_options opts;
    int errors = 0;
    int status;

    argv = utf8_arguments(argc, argv);
    kx_context *ctx = kx_new_context(NULL, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return STATUS_ERROR;

    status = parse_page_job_arguments(ctx, program, usage, &args, argc, argv);
    if (status < 0 && !options_are_usable(ctx, args.options))
        status = options_refused(program, args.options);
    if (status < 0) {
        pdf_parse_write_options(ctx, &opts, args.options);
        opts.errors = &errors;
        pdf_clean_file(ctx, args.input, args.output, args.password, &opts, 1, args.pages ? &args.pages : NULL);
        status = errors == 0 ? STATUS_OK : STATUS_ERROR; /* The library has printed the messages. */
    }
    kx_drop_context(ctx);
    free_page_job_arguments(&args);
    return status;
}

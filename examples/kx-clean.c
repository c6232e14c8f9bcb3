/*
 * kx-clean: rewrites a PDF file, or some of its pages, with the library's write options.
 *
 * pdf_clean_file throws nothing, so this host needs kx_try only around the check of its options.
 */
#include "arguments.h"
#include <kelvo/kelvo.h>
#include <kelvo/pdf.h>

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

typedef struct arguments {
    const char *password;
    const char *options;
    const char *input;
    const char *output;
    const char *pages; /* NULL for all of them */
} arguments;

/* Answers -1 when the work can go on, else the status to end with. */
static int parse_arguments(kx_context *ctx, arguments *args, int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        if (asks_for_help(argv[i]))
            return show_help(usage);
        if (strcmp(argv[i], "-p") != 0 && strcmp(argv[i], "-O") != 0)
            return usage_error("kx-clean", usage, "unknown option", argv[i]);
        if (i + 1 == argc)
            return usage_error("kx-clean", usage, "no value for", argv[i]);
        *(argv[i][1] == 'p' ? &args->password : &args->options) = argv[i + 1];
    }
    if (argc - i < 2)
        return usage_error("kx-clean", usage, "INPUT and OUTPUT are needed", NULL);
    if (argc - i > 3)
        return usage_error("kx-clean", usage, "one argument too many:", argv[i + 3]);
    args->input = argv[i];
    args->output = argv[i + 1];
    args->pages = argc - i == 3 ? argv[i + 2] : NULL;
    /* An empty list would keep no page at all, and so is most likely a variable that was never set. */
    if (args->pages && !*args->pages)
        return usage_error("kx-clean", usage, "the page list is empty:", args->pages);
    if (args->pages && !kx_is_page_range(ctx, args->pages))
        return usage_error("kx-clean", usage, "not a page list:", args->pages);
    return -1;
}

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
    arguments args = {"", "", NULL, NULL, NULL};
    pdf_write_options opts;
    int errors = 0;
    int status;

    argv = utf8_arguments(argc, argv);
    kx_context *ctx = kx_new_context(NULL, NULL, KX_STORE_DEFAULT);
    if (!ctx)
        return STATUS_ERROR;

    status = parse_arguments(ctx, &args, argc, argv);
    if (status < 0 && !options_are_usable(ctx, args.options)) {
        fprintf(stderr, "kx-clean: nothing written for the options '%s'\n", args.options);
        status = STATUS_USAGE;
    }
    if (status < 0) {
        pdf_parse_write_options(ctx, &opts, args.options);
        opts.errors = &errors;
        pdf_clean_file(ctx, args.input, args.output, args.password, &opts, 1, args.pages ? &args.pages : NULL);
        status = errors == 0 ? STATUS_OK : STATUS_ERROR; /* The library has printed the messages. */
    }
    kx_drop_context(ctx);
    return status;
}

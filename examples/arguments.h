/* What the example hosts share in reading their command lines.
 *
 * They take their command lines in UTF-8, as the library takes file names and passwords. Windows hands main its
 * arguments in the ANSI code page, which has no room for most characters, so there they are read again from the wide
 * command line.
 *
 * --help (and -h) prints the usage on standard output and ends with status 0. A command line that is wrong is named on
 * standard error, with the usage after it, and ends with status 2. */
#ifndef KX_EXAMPLES_ARGUMENTS_H
#define KX_EXAMPLES_ARGUMENTS_H

#include <errno.h>
#include <kelvo/strings.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { STATUS_OK = 0, STATUS_ERROR = 1, STATUS_USAGE = 2 };

/* A megabyte is 1 << MEGABYTE_SHIFT bytes. */
enum { MEGABYTE_SHIFT = 20 };

static inline int asks_for_help(const char *argument)
{
    return strcmp(argument, "--help") == 0 || strcmp(argument, "-h") == 0;
}

static inline int show_help(const char *usage)
{
    fputs(usage, stdout);
    return STATUS_OK;
}

/* Says what is wrong, and with which argument when there is one. Answers the status to end with. */
static inline int usage_error(const char *program, const char *usage, const char *problem, const char *argument)
{
    if (argument)
        fprintf(stderr, "%s: %s '%s'\n\n%s", program, problem, argument, usage);
    else
        fprintf(stderr, "%s: %s\n\n%s", program, problem, usage);
    return STATUS_USAGE;
}

/* For a program that checks its writer's options before it starts: the library has named each item it would not take,
 * and this says that nothing was written for them. Answers the status to end with. */
static inline int options_refused(const char *program, const char *options)
{
    fprintf(stderr, "%s: nothing written for the options '%s'\n", program, options);
    return STATUS_USAGE;
}

/* A password from the command line, copied for the program, with the bytes of the argument itself cleared: while a
 * program runs, other users of the machine can read its command line (on Linux, from /proc). NULL when no memory is
 * left, and then the argument is left as it is. The caller frees the copy. */
static inline char *take_secret(char *argument)
{
    const size_t size = strlen(argument) + 1;
    char *copy = (char *)malloc(size);
    if (copy) {
        memcpy(copy, argument, size);
        memset(argument, 0, size - 1);
    }
    return copy;
}

/* The command line of kx-convert and kx-clean: [-p PASSWORD] [-O OPTIONS] INPUT OUTPUT [PAGES], and for kx-convert
 * [-m MEGABYTES] among the options. */
typedef struct page_job_arguments {
    const char *password;
    char *taken_password; /* The copy that -p made with take_secret, freed by free_page_job_arguments. */
    const char *options;
    const char *input;
    const char *output;
    const char *pages; /* Left as it was when none are given. */
    size_t *megabytes; /* Where -m MEGABYTES goes, for a program that takes it; NULL for one that does not. */
} page_job_arguments;

/* A whole number of megabytes, at least one, that a size_t can count in bytes. */
static inline int parse_megabytes(size_t *megabytes, const char *text)
{
    char *end;
    unsigned long long value;
    if (*text < '0' || *text > '9')
        return 0;
    errno = 0;
    value = strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value == 0 || value > (size_t)-1 >> MEGABYTE_SHIFT)
        return 0;
    *megabytes = (size_t)value;
    return 1;
}

/* INPUT OUTPUT [PAGES]: the `count` arguments after the options. Answers -1 when they will do, else the status to end
 * with. */
static inline int take_page_job_operands(kx_context *ctx, const char *program, const char *usage,
                                         page_job_arguments *args, int count, char **operands)
{
    if (count < 2)
        return usage_error(program, usage, "INPUT and OUTPUT are needed", NULL);
    if (count > 3)
        return usage_error(program, usage, "one argument too many:", operands[3]);
    args->input = operands[0];
    args->output = operands[1];
    if (count == 3)
        args->pages = operands[2];
    /* An empty list would leave out every page, and so is most likely a variable that was never set. */
    if (args->pages && !*args->pages)
        return usage_error(program, usage, "the page list is empty:", args->pages);
    if (args->pages && !kx_is_page_range(ctx, args->pages))
        return usage_error(program, usage, "not a page list:", args->pages);
    return -1;
}

/* Answers -1 when the work can go on, else the status to end with. */
static inline int parse_page_job_arguments(kx_context *ctx, const char *program, const char *usage,
                                           page_job_arguments *args, int argc, char **argv)
{
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i += 2) {
        if (asks_for_help(argv[i]))
            return show_help(usage);
        const int takes_megabytes = args->megabytes && strcmp(argv[i], "-m") == 0;
        if (strcmp(argv[i], "-p") != 0 && strcmp(argv[i], "-O") != 0 && !takes_megabytes)
            return usage_error(program, usage, "unknown option", argv[i]);
        if (i + 1 == argc)
            return usage_error(program, usage, "no value for", argv[i]);
        if (strcmp(argv[i], "-O") == 0)
            args->options = argv[i + 1];
        else if (!takes_megabytes) {
            free(args->taken_password);
            args->taken_password = take_secret(argv[i + 1]);
            args->password = args->taken_password ? args->taken_password : argv[i + 1];
        } else if (!parse_megabytes(args->megabytes, argv[i + 1]))
            return usage_error(program, usage, "not a number of megabytes above 0:", argv[i + 1]);
    }
    return take_page_job_operands(ctx, program, usage, args, argc - i, argv + i);
}

static inline void free_page_job_arguments(page_job_arguments *args)
{
    free(args->taken_password);
}

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <kelvo/os.h>
#include <stdlib.h>
#include <windows.h>

#include <shellapi.h> /* After windows.h, which it needs. */

/* The arguments in UTF-8, for as long as the program runs; argv itself if they cannot be had. */
static inline char **utf8_arguments(int argc, char **argv)
{
    int count = 0;
    int i;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    char **utf8 = wide && count == argc ? (char **)calloc((size_t)count + 1, sizeof *utf8) : NULL;
    for (i = 0; utf8 && i < count; ++i) {
        utf8[i] = kx_utf8_from_wchar(wide[i]);
        if (!utf8[i])
            utf8 = NULL;
    }
    LocalFree(wide);
    return utf8 ? utf8 : argv;
}
#else
static inline char **utf8_arguments(int argc, char **argv)
{
    (void)argc;
    return argv;
}
#endif

#endif

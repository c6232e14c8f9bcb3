/*
 * Returns one option letter per call, keeping its place between calls in kx_optind and in a
 * pointer into the current argument, so a single parse can run at a time. Setting kx_optind to 0
 * starts a new parse.
 */
#include "kelvo/os.h"

#include <cstring>

int kx_optind = 0;
char *kx_optarg = nullptr;

namespace {

/// The letters of an argument such as "-abc" that are still to be returned.
char *cluster = nullptr;

/// Moves to the next argument if it holds options.
bool start_cluster(int argc, char *const *argv)
{
    if (kx_optind >= argc || argv[kx_optind][0] != '-' || argv[kx_optind][1] == '\0')
        return false;
    char *argument = argv[kx_optind++];
    if (std::strcmp(argument, "--") == 0)
        return false;
    cluster = argument + 1;
    return true;
}

} // namespace

int kx_getopt(int argc, char *const *argv, const char *options)
{
    kx_optarg = nullptr;
    if (kx_optind == 0) {
        kx_optind = 1;
        cluster = nullptr;
    }
    if (!cluster && !start_cluster(argc, argv))
        return -1;

    // Being unsigned, the letter can't come back negative and be taken for the -1 that ends the
    // options.
    const auto letter = static_cast<unsigned char>(*cluster++);
    if (*cluster == '\0')
        cluster = nullptr;
    const char *option = std::strchr(options, letter);
    if (!option || letter == ':') {
        fprintf(stderr, "%s: unknown option -%c\n", argv[0], letter);
        return '?';
    }
    if (option[1] != ':')
        return letter;

    if (!cluster && kx_optind >= argc) {
        fprintf(stderr, "%s: option requires argument -%c\n", argv[0], letter);
        return ':';
    }
    // With "o:", "-ofile" yields "file" from the same argument, while "-o file" takes the next
    // one.
    kx_optarg = cluster ? cluster : argv[kx_optind++];
    cluster = nullptr;
    return letter;
}

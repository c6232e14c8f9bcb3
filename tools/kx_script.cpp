// kx-script FILE...
//
// Runs the files in order in one interpreter that has a global print function. The first error goes to standard error
// and ends the run with status 1.
#include "../examples/arguments.h"
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace {

// Writes the arguments from index 1 up with one space between them, so print(1, 2) gives "1 2"; a
// call with none gives an empty line.
void print(scr_state *state)
{
    for (int i = 1; i <= scr_argument_count(state); ++i)
        std::printf(i > 1 ? " %s" : "%s", scr_to_text(state, i));
    std::putchar('\n');
    scr_push_undefined(state);
}

std::optional<std::string> read_file(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (!file)
        return std::nullopt;
    std::string contents;
    char block[4096];
    // A read of 0 bytes ends the loop both at the end of the file and on an error, so only ferror,
    // asked before the file is closed, tells them apart.
    while (const std::size_t size = std::fread(block, 1, sizeof block, file))
        contents.append(block, size);
    const bool failed = std::ferror(file);
    std::fclose(file);
    return failed ? std::nullopt : std::optional{std::move(contents)};
}

void run_file(scr_state *state, const char *path)
{
    const std::optional<std::string> source = read_file(path);
    if (!source)
        scr_raise_error(state, "cannot read '%s'", path);
    // The compiler gets a bare C string, which would end at the first NUL and silently lose the
    // rest of the script.
    if (source->find('\0') != std::string::npos)
        scr_raise_syntax_error(state, "%s: the text holds a NUL character", path);
    if (scr_compile_protected(state, path, source->c_str()))
        scr_throw(state);
    scr_push_global(state);
    scr_call(state, 0);
    // Drops the result of the call, so that nothing piles up on the stack from file to file.
    scr_pop(state, 1);
}

int fail(const char *message)
{
    // Puts what the scripts printed ahead of the message when both streams go to the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", message);
    return EXIT_FAILURE;
}

constexpr char usage[] = "usage: kx-script FILE...\n"
                         "\n"
                         "  runs the script files in order in one interpreter, which has a global print function\n";

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && asks_for_help(argv[1]))
        return show_help(usage);
    if (argc < 2)
        return usage_error("kx-script", usage, "FILE is needed", nullptr);
    const std::unique_ptr<scr_state, decltype(&scr_destroy)> owner{scr_create(nullptr, nullptr, 0), scr_destroy};
    scr_state *state = owner.get();
    if (!state)
        return fail("out of memory");

    // An error raised in run_file leaves this whole function, so the files after it do not run.
    const int failed = scr_run_protected(state, [&] {
        scr_push_native_function(state, print, "print", 1);
        scr_define_global(state, "print", SCR_NOT_ENUMERABLE);
        for (const char *path : std::span{argv + 1, argv + argc})
            run_file(state, path);
    });
    return failed ? fail(scr_to_text_or_default(state, -1, "Error")) : EXIT_SUCCESS;
}

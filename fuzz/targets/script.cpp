// The input is a script. One that starts with "/" is also a regular expression: its first line is the pattern, which
// is tried on the other lines.
#include "script/script.h"
#include "harness.h"
#include "targets.h"

#include <string>

namespace kx::fuzz {
namespace {

constexpr const char *pattern_script = R"(
    var end = input.indexOf("\n"), text = input.slice(end + 1);
    var pattern = new RegExp(input.slice(1, end), ["", "g", "gi", "m"][text.length % 4]);
    text.match(pattern), text.replace(pattern, "$1$`"), text.split(pattern);
)";

void run(scr_state *state, const char *source)
{
    const int failed = scr_run_protected(state, [&] {
        if (scr_compile_protected(state, "input", source))
            scr_throw(state);
        scr_push_global(state);
        scr_call(state, 0);
    });
    scr_to_text_or_default(state, -1, failed ? "error" : "result");
    scr_pop(state, 1);
}

bool define_input(scr_state *state, const char *text)
{
    return !scr_run_protected(state, [&] {
        scr_push_text(state, text);
        scr_set_global(state, "input");
    });
}

} // namespace

void targets::script(Bytes input)
{
    // Collecting at every instruction finds values that nothing keeps alive, but is slow.
    constexpr int eager_one_in = 16;
    const int flags = Choices{input}.below(eager_one_in) == 0 ? SCR_CREATE_COLLECT_EAGERLY : 0;
    Memory memory;
    scr_state *state = scr_create(Memory::resize, &memory, flags);
    require(state, "an interpreter can be made");

    const std::string source(input.begin(), input.end());
    if (source.starts_with('/') && define_input(state, source.c_str()))
        run(state, pattern_script);
    run(state, source.c_str());
    scr_destroy(state);
}

} // namespace kx::fuzz

/*
 * Drives the interpreter through its host interface: tests push values, call functions and
 * scripts, and compare the texts that come back. thrown_by and stack_contents turn an error or the
 * whole value stack into a string, so one comparison covers both content and order. Within a test
 * the steps build on each other, because values left on the stack and globals set by one script
 * are still there for the next. Native functions are lambdas without captures that reach their
 * state only through the parameter they are given.
 */
#include "script/interpreter.h"

#include <cstring>
#include <gmock/gmock.h>
#include <tuple>

namespace kx::test {
namespace {

// The text of what the body throws.
template <class Body>
std::string thrown_by(scr_state *state, Body body)
{
    // A true result means that the body threw and that the thrown value is on top of the stack.
    if (!scr_run_protected(state, body))
        return "nothing";
    // Copied into a std::string first, since the pop lets go of the value that the characters
    // belong to.
    std::string text = scr_to_text(state, -1);
    scr_pop(state, 1);
    return text;
}

std::string stack_contents(scr_state *state)
{
    std::string contents;
    // Starts at the bottom of the stack, so the texts join in the order in which the values were
    // pushed.
    for (int index = 0; scr_is_defined(state, index); ++index)
        contents += scr_to_text(state, index);
    return contents;
}

// The length is the least number of arguments the body finds on its stack; a call with fewer is
// padded with undefined.
void define_function(scr_state *state, const char *name, scr_native_fn body, int length)
{
    scr_push_native_function(state, body, name, length);
    scr_define_global(state, name, SCR_LOCKED);
}

// A host object whose data counts how often it was finalised.
void push_counter(scr_state *state, int &count)
{
    scr_push_new_object(state);
    // The object keeps the address of count, so the counter must outlive the state: destroying the
    // state can still run the finaliser. The tag "Counter" is what scr_get_userdata checks, and it
    // also shows in "[object Counter]".
    scr_push_userdata(state, "Counter", &count, [](scr_state *, void *data) { ++*static_cast<int *>(data); });
}

TEST(Host, MovesValuesOnTheStack)
{
    Interpreter run;
    scr_state *state = run.state;
    for (const char16_t letter : {u'a', u'b', u'c', u'\u00e9'})
        scr_push_char(state, letter);
    // Takes 15 of the 17 characters, up to and including the e.
    scr_push_text_n(state, "0123456789abcdefg", 15);
    // With T for that text, the stack goes from a b c é T to a b T c é here. Removing index 0
    // leaves b T c é, the copy of -2 adds a second c on top, and moving that to index 0 overwrites
    // the b: c T c é.
    scr_rotate(state, 3);
    scr_remove(state, 0);
    scr_push_copy(state, -2);
    scr_move_top_to(state, 0);
    EXPECT_EQ(stack_contents(state), "c0123456789abcdec\xC3\xA9");

    // Four values are left, at 0 to 3 or -4 to -1, so 4 and -5 lie just beyond either end. Reading
    // there gives undefined, while removing or popping that far throws.
    EXPECT_STREQ(scr_to_text(state, 4), "undefined");
    EXPECT_TRUE(scr_is_undefined(state, -5));
    EXPECT_EQ(thrown_by(state, [&] { scr_remove(state, 4); }), "Error: stack error!");
    EXPECT_EQ(thrown_by(state, [&] { scr_pop(state, 5); }), "Error: stack underflow!");
}

TEST(Host, HostTextsAreUtf8AndScriptsSeeACharacterAboveFFFFAsTwoUnits)
{
    // U+1F600 shows the split: less 0x10000 it is 0xF600, whose upper ten bits give 0xD83D (55357)
    // and lower ten 0xDE00 (56832). A sequence beyond U+10FFFF becomes one U+FFFD, a cut-off one
    // becomes one for each byte. A lone half stays visible to scripts as 55357 but goes back to
    // the host as U+FFFD.
    Interpreter run;
    scr_state *state = run.state;
    // Bytes from the host, the units that scripts see in them, and what the host gets back.
    const std::tuple<std::string, const char *, std::string> cases[] = {
        {"a\xC3\xA9\xE2\x82\xAC", "97,233,8364", "a\xC3\xA9\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80!", "55357,56832,33", "\xF0\x9F\x98\x80!"},
        {"\xF4\x8F\xBF\xBF", "56319,57343", "\xF4\x8F\xBF\xBF"},
        {"\xF4\x90\x80\x80", "65533", "\xEF\xBF\xBD"},
        {"\xF0\x9F\x98", "65533,65533,65533", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF\xED\xA0\xBD", "65533,55357", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const auto &[bytes, units, back] : cases) {
        scr_push_utf8(state, bytes.c_str());
        scr_set_global(state, "t");
        EXPECT_EQ(run("var u = []; for (var i = 0; i < t.length; ++i) u.push(t.charCodeAt(i)); u.join()"), units)
            << bytes;
        scr_push_utf8(state, bytes.c_str());
        EXPECT_EQ(scr_to_utf8(state, -1), back) << bytes;
        scr_pop(state, 1);
    }
    // In a text of the interpreter's own, a pair joins; halves alone, or out of order, do not.
    scr_push_text(state, "\xED\xA0\xBD\xED\xB8\x80|\xED\xB8\x80\xED\xA0\xBD|\xED\xA0\xBD");
    EXPECT_STREQ(scr_to_utf8(state, -1), "\xF0\x9F\x98\x80|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD");
    scr_pop(state, 1);
}

TEST(Host, TheStackHolds255Values)
{
    Interpreter run;
    int pushed = 0;
    // The loop ends only by the throw. The count goes up after a push has succeeded, so it is the
    // number of values that fitted.
    const auto fill = [&] {
        for (;; ++pushed)
            scr_push_null(run.state);
    };
    EXPECT_EQ(thrown_by(run.state, fill), "stack overflow");
    EXPECT_EQ(pushed, 255);
    // The failed call has unwound its 255 nulls along with the error.
    EXPECT_EQ(stack_contents(run.state), "");
}

TEST(Host, AProtectedCallLeavesOneValueWhereTheFunctionWas)
{
    Interpreter run;
    run("function f(a, b) { if (b) throw a; return a + this }");
    // The first round leaves 1 + "this", the second leaves the thrown 1. Both stay on the stack,
    // hence "1this1".
    for (const bool fails : {false, true}) {
        scr_push_global(run.state);
        scr_get_property(run.state, -1, "f");
        // Takes away the global object from under the function, since a call expects the function,
        // then its this value, then the arguments.
        scr_remove(run.state, -2);
        scr_push_literal(run.state, "this");
        scr_push_number(run.state, 1);
        scr_push_boolean(run.state, fails);
        EXPECT_EQ(scr_call_protected(run.state, 2), fails);
    }
    EXPECT_EQ(stack_contents(run.state), "1this1");
}

TEST(Host, NativeFunctionsSeePaddedArgumentsAndRaiseErrors)
{
    Interpreter run;
    define_function(
        run.state, "silent", [](scr_state *) {}, 2);
    define_function(
        run.state, "refuse",
        [](scr_state *state) {
            // Long enough to need a heap block in the usual libraries, so a raise that skipped
            // destructors would show up under a leak checker.
            const std::string leaks_unless_unwound(100, 'x');
            // Index 0 is the this value and 1 the first argument. The count is of the arguments
            // really passed: 1 here, although the length of 3 pads the stack.
            scr_raise_range_error(state, "%d of %s", scr_argument_count(state), scr_to_text(state, 1));
        },
        3);

    // What is on top when a native function returns is its result: the padding for silent(1),
    // which joins as an empty text, and the third argument for silent(1, 2, 3).
    EXPECT_EQ(run("[silent(1), silent(1, 2, 3)].join()"), ",3");
    EXPECT_EQ(run("refuse('it')"), "throws RangeError: 1 of it");
    // The message would have 5 + 998 characters; it is cut to 255.
    EXPECT_EQ(run("try { refuse(Array(999).join('x')) } catch (e) { e.message.length }"), "255");
}

TEST(Host, ProtectedCallsHoldEvenAtTheLimits)
{
    Interpreter run;
    define_function(
        run.state, "nested", [](scr_state *state) { scr_push_text(state, evaluate(state, "1").c_str()); }, 0);
    define_function(
        run.state, "crowded",
        [](scr_state *state) {
            // Five values are in use already: the script, its this value, 'got ', the function and
            // its this value. The nulls fill the stack to exactly 255.
            for (int used = 5; used < 255; ++used)
                scr_push_null(state);
            const std::string result = evaluate(state, "1");
            // evaluate has left the stack as full as it was, so one null must go before the result
            // can be pushed.
            scr_pop(state, 1);
            scr_push_text(state, result.c_str());
        },
        0);

    // Each level holds three try blocks, so f(19) enters nested with 60 of them open and f(20)
    // with 63. At 63 the evaluate inside has no room left for protection of its own and ends in
    // its fallback text "?".
    run("function f(n) { try { try { try { return n ? f(n - 1) : nested() } finally {} } finally {} } finally {} }");
    EXPECT_EQ(run("'got ' + f(19)"), "got 1");
    EXPECT_EQ(run("'got ' + f(20)"), "got throws ?");
    EXPECT_EQ(run("'got ' + crowded()"), "got throws stack overflow");
}

TEST(Host, ObjectsCarryDataAccessorsAndOneFinalisation)
{
    // Declared outside the block because the finalisers write to them while the interpreter is
    // destroyed.
    int dropped = 0, registered = 0;
    {
        Interpreter run;
        scr_state *state = run.state;
        push_counter(state, registered);
        // The getter finds its object at index 0. The accessor takes a getter and a setter from
        // the top of the stack, here this function and null, which puts the object at -3.
        scr_push_native_function(
            state, [](scr_state *s) { scr_push_number(s, *static_cast<int *>(scr_get_userdata(s, 0, "Counter"))); },
            "count", 0);
        scr_push_null(state);
        scr_define_accessor(state, -3, "count", SCR_LOCKED);
        scr_set_registry(state, "kept");
        define_function(
            state, "kept", [](scr_state *s) { scr_get_registry(s, "kept"); }, 0);
        push_counter(state, dropped);
        scr_set_global(state, "cyclic");

        EXPECT_EQ(run("kept().count + String(kept())"), "0[object Counter]");
        // The getter is inherited, but its this value is then the new object, which carries no
        // Counter data.
        EXPECT_EQ(run("Object.create(kept()).count"), "throws TypeError: not a Counter");
        // The object refers to itself, so only a collector that follows references can free it.
        // The 10001 arrays are there to bring a collection on.
        run("cyclic.self = cyclic; cyclic = null; for (var i = 0; i <= 10000; i++) [];");
        EXPECT_EQ(dropped, 1);
        EXPECT_EQ(registered, 0);
    }
    // Still 1: destroying the state does not finalise an object a second time, but does finalise
    // the one that the registry kept.
    EXPECT_EQ(dropped, 1);
    EXPECT_EQ(registered, 1);
}

TEST(Host, AStrictStateCompilesEverythingAsStrict)
{
    Interpreter run{SCR_CREATE_STRICT};
    // In sloppy code both functions would see the global object as this. Neither text contains a
    // "use strict" of its own.
    EXPECT_EQ(run("Function('return this')() + eval('typeof function () { return this }()')"), "undefinedundefined");
}

TEST(Host, ErrorsAndWarningsOfRunTextGoToStandardError)
{
    Interpreter run;
    testing::internal::CaptureStderr();
    EXPECT_EQ(scr_run_text(run.state, "if (1) function f() { throw 'up' }"), 0);
    EXPECT_EQ(scr_run_text(run.state, "f()"), 1);
    // Turning this value into text calls f, which throws again, so the plain "Error" is printed in
    // place of a message.
    EXPECT_EQ(scr_run_text(run.state, "throw {toString: f}"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[string]:1: warning: function statements are not standard\nup\nError\n");
    EXPECT_EQ(stack_contents(run.state), "");
}

TEST(Host, TheDebuggerStatementPrintsCodeStackScopesAndTrace)
{
    Interpreter run;
    testing::internal::CaptureStdout();
    run("(function f(a) { debugger; a.b(0.5, -2, '\\t\\u00e9', /x/gm) })(1.25)");
    std::string dump = testing::internal::GetCapturedStdout();
    // Addresses print as %p does: 0x5555d00db630 on Linux, 00DB63E0 on Windows.
    for (size_t address = 0; (address = dump.find("[Function ", address)) != dump.npos;) {
        address += std::strlen("[Function");
        dump.erase(address, dump.find(',', address) - address);
    }

    // The mark > is at the this value of the running function. Its locals follow, so local 1, a,
    // is slot 4 and local 2, the function's own name, is slot 5. The trap address 5 is that of the
    // debugger instruction in the listing.
    EXPECT_THAT(dump, testing::StartsWith(R"(trap at 5 in function f(1)
	lightweight
	source t:1
	local 1 a
	local 2 f
{
    0: current
    1: initlocal 2
    3: line 1
    5: debugger
    6: getlocal 1
    8: dup
    9: getprop_s b
   11: rot2
   12: number 0.5
   14: number_neg 2
   16: string "\t\u00E9"
   18: newregexp /x/gm
   21: call 4
   23: pop
   24: undef
   25: return
}
stack {
    0: [Script t]
    1: [Global]
    2: [Function, f, t:1]
>   3: undefined
    4: 1.25
    5: [Function, f, t:1]
}
scope 0 {
	Array: [CFunction Array],
)"));
    EXPECT_THAT(dump, testing::EndsWith("}\nstack trace:\n\tat f (t:1)\n\tat t:1\n\tat -top- (native)\n"));
}

} // namespace
} // namespace kx::test

// Hostile scripts end in a result or an error, and leave the interpreter usable.
#include "helpers/small_stack.h"
#include "helpers/strings.h"
#include "script/interpreter.h"

#include <gmock/gmock.h>
#include <pthread.h>

#include <functional>

namespace kx::test {
namespace {

// nest("(", "1", ")", 2) gives "((1))".
std::string nest(std::string_view open, std::string_view core, std::string_view close, int depth)
{
    return repeated(open, depth) + std::string{core} + repeated(close, depth);
}

// Each case gets a fresh interpreter, on a stack small enough to show recursion that is not
// bounded. The second run proves that the state still works after the error. Only the ending is
// compared, so a case need not spell out the type of the error.
void expect_endings(std::initializer_list<std::pair<std::string, std::string>> cases)
{
    on_a_one_megabyte_stack([&] {
        for (const auto &[source, ending] : cases) {
            Interpreter run;
            EXPECT_THAT(run(source), testing::EndsWith(ending)) << source.substr(0, 100);
            EXPECT_EQ(run("[3, 1, 2].sort().join('')"), "123");
        }
    });
}

const std::string too_deep = "too much recursion";

TEST(Limits, NestingInTheSourceIsBounded)
{
    // Each level wraps the last in brackets and adds x 40 times, so chains(24) is 1 + 24 * 40 =
    // 961. Brackets alone may go 97 deep; 25 levels fail here because the long sums inside count
    // towards the depth too.
    const auto chains = [](int depth) { return "var x = 1;" + nest("(", "x", repeated("+x", 40) + ")", depth); };
    // Built from the inside out: 40 try blocks around one return, each with a finally block that
    // returns from within 45 braces. Neither number exceeds 97, but together they must be refused.
    std::string finally_blocks = "return 1";
    for (int level = 40; level > 0; --level)
        finally_blocks = "try {" + finally_blocks + "} finally {" + nest("{", "return 2", "}", 45) + "}";

    expect_endings({
        {nest("(", "1", ")", 97), "1"},
        {nest("(", "1", ")", 98), too_deep},
        {nest("{", "1", "}", 97), "1"},
        {nest("{", "1", "}", 98), too_deep},
        {"var a = {}; a.a = a; a" + repeated(".a", 97), "[object Object]"},
        {"a" + repeated(".a", 98), too_deep},
        {nest("[", "", "]", 100000), too_deep},
        {nest("function f() {", "", "}", 100000), too_deep},
        {repeated("new ", 100000) + "f", too_deep},
        {repeated("a = ", 100000) + "1", too_deep},
        {repeated("a || ", 100000) + "1", too_deep},
        {repeated("a: ", 100000) + "1", too_deep},
        {chains(24), "961"},
        {chains(25), too_deep},
        {"(function () {" + finally_blocks + "})", too_deep},
        {nest("try {} finally { (function () {", "", "}) }", 22) + "; 1", "1"},
    });
}

TEST(Limits, LongSourcesCompileOrExceedTheCoding)
{
    expect_endings({
        {"var n = 0;" + repeated("n++;", 200000) + "n", "200000"},
        {nest("[", repeated("1,", 100000), "].length", 1), "100000"},
        {"if (1) {" + repeated("1;", 40000) + "}", "SyntaxError: jump address integer overflow"},
        {repeated("\n", 65535) + "1", "SyntaxError: integer overflow in instruction coding"},
    });
}

TEST(Limits, RunawayRecursionIsAnError)
{
    const std::string too_many_calls = "Error: call stack overflow";
    // Which limit is met first depends on what a level costs. A plain call reaches the call limit
    // after 62 levels. With three arguments a call holds at least five values, so the 255 of the
    // value stack are gone after about 51. Two try blocks a level use up the exception stack
    // instead. The reviver case never runs out of work, since it keeps putting a new array where
    // the walk goes next.
    expect_endings({
        {"var n = 0; function f() { n++; f() } try { f() } catch (e) { n + e.message }", "62call stack overflow"},
        {"function f(a, b, c) { f(1, 2, 3) } f()", "throws stack overflow"},
        {"var s = 'eval(s)'; eval(s)", too_many_calls},
        {"({get x() { return this.x }}).x", too_many_calls},
        {"var a = []; a[0] = a; a.join()", "overflow"},
        {"function f() { try { try { f() } finally {} } finally {} } f()", "Error: try: exception stack overflow"},
        {"Math.max.apply(null, Array(1e9))", "throws stack overflow"},
        {"function f(n) { return n ? f(n - 1) : eval('" + nest("(", "1", ")", 97) + "') } f(59)", "1"},
        {"JSON.parse(Array(1e5).join('['))", "throws stack overflow"},
        {"for (var a = [], i = 0; i < 1e4; i++) a = [a]; JSON.stringify(a)", "throws stack overflow"},
        {"JSON.parse('[1, 1]', function (k, v) { this[1] = [1, 1]; return v })", "throws stack overflow"},
    });
}

TEST(Limits, LongChainsOfObjectsCostNoStack)
{
    // One megabyte shared among 100000 links is about 10 bytes each, less than any call needs, so
    // collection, property lookup and for-in must follow such chains without recursion.
    expect_endings({
        {"for (var o = null, i = 0; i < 1e5; i++) o = [o]; i", "100000"},
        {"for (var o = {p: 1}, i = 0; i < 2e5; i++) o = Object.create(o); for (var k in o) k + o.p", "p1"},
    });
}

TEST(Limits, RegularExpressionsAreBounded)
{
    // Answers for the subject 'b', so a pattern that is too large fails while it is compiled,
    // before matching matters.
    const auto search = [](const std::string &pattern) { return "/" + pattern + "/.test('b')"; };
    expect_endings({
        {"/a*/.exec(Array(1e6 + 1).join('a'))[0].length", "1000000"},
        {"/(a)*b/.test(Array(3e6).join('a'))", "throws stack overflow"},
        {"var r = /a/g, s = Array(70001).join('a'), n = 0; while (r.test(s)) n++; n", "70000"},
        {search(nest("(?=a|", "b", ")?", 256)), "true"},
        {search(nest("(?:", "a", ")", 100000)), "program too large"},
        {search(repeated("a|", 100000)), "program too large"},
        {search(repeated("b", 30000)), "false"},
    });
}

TEST(Limits, HugeTextsRunOutOfMemory)
{
    // The heap refuses a single block above 2^26 bytes, so these scripts fail long before the
    // machine's own memory is short.
    const std::string out_of_memory = "throws out of memory";
    expect_endings({
        {"for (var s = 'x';;) s += s", out_of_memory},
        {"Array(2e9).join('separator')", out_of_memory},
        {"for (var a = [];;) a.push(0)", out_of_memory},
    });
}

TEST(Limits, EachRunHasABudgetOfStepsAndOfHeap)
{
    // Neither a catch clause nor a finally block carries a run on past its steps, and the next run has them all again.
    const std::string too_long = "throws script took too many steps";
    // Matching counts as steps too: 59 letters can be split into a and aa in over 10^12 ways, all
    // tried before the pattern fails for want of a b. The loop to 1000000 shows that the budget
    // leaves room for honest work.
    expect_endings({
        {"for (;;) {}", too_long},
        {"for (;;) try { for (;;) {} } catch (e) {}", too_long},
        {"function f() { try { for (;;) {} } finally { return 1 } } f()", too_long},
        {"/(a|aa)*b/.test(Array(60).join('a'))", too_long},
        {"for (var i = 0; i < 1e6; i++) {} i", "1000000"},
        {"for (var a = [];;) a.push(Array(1000).join('x') + a.length)", "throws out of memory"},
        {"var a = []; for (;;) try { a.push(Array(1000).join('x') + a.length) } catch (e) {}", too_long},
    });
}

TEST(Limits, ARunStopsWhenTheHostAsks)
{
    Interpreter run;
    int polls = 0;
    // Answers false three times and true at the fourth poll. The count of 4 then proves that the
    // catch clause did not carry the loop on to another poll.
    scr_set_stop_function(
        run.state, [](void *count) { return ++*static_cast<int *>(count) > 3; }, &polls);
    EXPECT_EQ(run("for (;;) try { for (;;) {} } catch (e) {}"), "throws script stopped");
    EXPECT_EQ(polls, 4);
    // Without this the next run could be stopped too, as the count is already past 3.
    scr_set_stop_function(run.state, nullptr, nullptr);
    EXPECT_EQ(run("[3, 1, 2].sort().join('')"), "123");
}

TEST(Limits, GarbageThatFillsTheMemoryGivesWayToTheNextScript)
{
    Interpreter run;
    // Set relative to what the new state already holds, so the script gets 1000 blocks whatever
    // creation costs.
    run.heap.most_blocks = run.heap.live_blocks + 1000;
    // The chain hangs on a local variable: it is all reachable while it grows, so nothing can be
    // freed, and all garbage once the function has thrown.
    EXPECT_EQ(run("(function () { for (var chain;;) chain = [chain] })()"), "throws out of memory");
    EXPECT_EQ(run("1 + 1"), "2");
}

TEST(Limits, GarbageIsCollectedByItsSize)
{
    Interpreter run;
    const size_t before = run.heap.live_blocks;
    // About 200 million characters in only some 2000 texts. Fewer than 100 extra blocks may
    // remain, so a collector that went by the number of objects alone could wait too long.
    run("for (var s = Array(1e5).join('x'), i = 0; i < 2000; i++) (s + i).charAt(0)");
    EXPECT_LT(run.heap.live_blocks, before + 100);
}

TEST(Limits, CreationFailsCleanlyAtEveryAllocation)
{
    // Each round grants one request more, so every allocation of the creation is the refused one
    // once. The first round that succeeds ends the test.
    for (size_t granted = 0;; ++granted) {
        ScriptHeap heap{.requests_left = granted};
        scr_state *state = scr_create(ScriptHeap::resize, &heap, 0);
        ASSERT_EQ(!state, heap.refused);
        // Also called for a null state. The heap of the round then checks that a half-made state
        // has left no block behind.
        scr_destroy(state);
        if (state)
            return;
    }
}

TEST(Limits, AScriptFailsCleanlyAtEveryAllocation)
{
    // Goes through closures, regular expressions, sorting, JSON, eval and finally, so that
    // refusals strike in many places. The text "21" is split and sorted to 1,2, and the keys come
    // back in sorted order with 99 first: "99,b,count,extra,first1,2".
    const std::string source = R"js(
        "use strict";
        function collect(text) {
            var found = {count: arguments.length};
            text.replace(/(\w+)=([^,]*)/g, function (all, key, value) { found[key] = value.split(""); });
            for (var key in found) switch (key) { case "count": continue; default: found[key].sort(); }
            return found;
        }
        var copy = JSON.parse(JSON.stringify(collect.bind(null, "first=a value with many letters,b=21")()),
                              function (key, value) { return value; });
        try { copy.extra = Function("a", "return eval(a)")("0.1 + 0.2 + new Error('made')"); } finally { copy[99] = 1; }
        Object.keys(copy) + copy.b;
    )js";
    for (size_t granted = 0;; ++granted) {
        Interpreter run;
        // Set after creation, so that only the script's own requests are counted.
        run.heap.requests_left = granted;
        const std::string result = run(source);
        // The same state must then run the whole script properly, with memory to spare.
        run.heap.requests_left = SIZE_MAX;
        ASSERT_EQ(run(source), "99,b,count,extra,first1,2");
        if (!run.heap.refused)
            return;
        // "?" stands where there was not even the memory to turn the error into text.
        ASSERT_THAT(result, testing::AnyOf("throws out of memory", "throws ?")) << granted;
    }
}

} // namespace
} // namespace kx::test

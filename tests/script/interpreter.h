// An interpreter on an allocator that counts and can fail.
#pragma once

#include "script/script.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kx::test {

// The context of the allocation callback. The limits are off by default except for the block size,
// and a test may change them while a state is alive. The destructor demands that every block has
// been given back, so the state must be destroyed first.
struct ScriptHeap {
    size_t live_blocks = 0;
    size_t requests_left = SIZE_MAX;
    size_t most_blocks = SIZE_MAX;
    size_t largest_block = size_t{1} << 26;
    bool refused = false;

    ~ScriptHeap() { EXPECT_EQ(live_blocks, 0u); }

    static void *resize(void *context, void *block, size_t size)
    {
        auto &heap = *static_cast<ScriptHeap *>(context);
        if (size == 0) {
            --heap.live_blocks;
            std::free(block);
            return nullptr;
        }
        // A refusal leaves the old block as it was, and the flag stays set for the tests to read
        // afterwards.
        if (heap.requests_left == 0 || heap.live_blocks >= heap.most_blocks || size > heap.largest_block) {
            heap.refused = true;
            return nullptr;
        }
        --heap.requests_left;
        // Only a null block adds one; a resize keeps the count.
        heap.live_blocks += !block;
        return std::realloc(block, size);
    }
};

/// The text of a script's completion value, or "throws " and the text of what it threw.
inline std::string evaluate(scr_state *state, const std::string &source)
{
    // Compiling leaves either the function or the error on the stack, and the call replaces the
    // function by its result or error. One value is therefore there to pop on each path.
    bool failed = scr_compile_protected(state, "t", source.c_str());
    if (!failed) {
        scr_push_global(state);
        failed = scr_call_protected(state, 0);
    }
    const std::string text = scr_to_text_or_default(state, -1, "?");
    scr_pop(state, 1);
    return failed ? "throws " + text : text;
}

class Interpreter {
public:
    explicit Interpreter(int flags = 0) : state(scr_create(ScriptHeap::resize, &heap, flags)) {}
    Interpreter(const Interpreter &) = delete;
    ~Interpreter() { scr_destroy(state); }

    std::string operator()(const std::string &source) const { return evaluate(state, source); }

    // Declared before the state, which is created on it; it is destroyed after scr_destroy has
    // run.
    ScriptHeap heap;
    scr_state *const state;
};

} // namespace kx::test

// Recently compiled programs. Each evaluation of a literal makes a new object, but need not compile the pattern again.
#pragma once

#include "script/core/value.h"
#include "script/regex/regex.h"

class scr_regex_cache {
public:
    // As scr_regex_compile. `name` is the pattern's key; without one nothing is cached.
    scr_regex *compile(scr_allocator &memory, scr_key name, const char *pattern, int flags, const char *&error)
    {
        if (name == scr_key::none)
            return scr_regex_compile(memory, pattern, flags, error);

        Entry &entry = entries_[static_cast<std::size_t>(name) % entries_.size()];
        if (!entry.program || entry.name != name || entry.flags != flags) {
            scr_regex_drop(memory, entry.program);
            entry = {name, flags, scr_regex_compile(memory, pattern, flags, error)};
        }
        return entry.program ? scr_regex_keep(entry.program) : nullptr;
    }

    void release(scr_allocator &memory)
    {
        for (Entry &entry : entries_)
            scr_regex_drop(memory, std::exchange(entry.program, nullptr));
    }

private:
    struct Entry {
        scr_key name;
        int flags;
        scr_regex *program;
    };

    std::array<Entry, 61> entries_{};
};

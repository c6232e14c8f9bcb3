// The caller's allocator and message function, as the decoder uses them.
#pragma once

#include "jbig2/jbig2.h"
#include "support/fallible.h"

#include <cstdarg>

extern const Jbig2MemoryHooks jbig2_default_hooks;
void jbig2_stderr_message(void *data, const char *text, Jbig2MessageLevel level, int32_t segment);

namespace kx::jbig2 {

struct Heap {
    const Jbig2MemoryHooks *hooks = nullptr;

    void *allocate(size_t size) const { return hooks->alloc(hooks, size); }
    void deallocate(void *block) const { hooks->free(hooks, block); }
    bool stop_requested() const { return hooks->stop_requested && hooks->stop_requested(hooks); }
};

template <class T>
using List = FallibleVector<T, Heap>;

/// What reporting a problem gives, so that a function can return it as its own kind of failure: false, null or empty.
struct Failure {
    template <class T>
    operator T() const
    {
        return T{};
    }
};

struct Host {
    Heap heap;
    Jbig2MessageFunc on_message;
    void *message_data;
    Jbig2MessageLevel least_level;
    int32_t segment_number = -1; // What the messages are about.

    Host about(uint32_t number) const { return {heap, on_message, message_data, least_level, int32_t(number)}; }

    // The formats are those of printf.
    void debug(const char *format, auto... values) const { report(JBIG2_MSG_DEBUG, format, values...); }
    void info(const char *format, auto... values) const { report(JBIG2_MSG_INFO, format, values...); }
    Failure warn(const char *format, auto... values) const { return report(JBIG2_MSG_WARNING, format, values...); }
    Failure fatal(const char *format, auto... values) const { return report(JBIG2_MSG_FATAL, format, values...); }

private:
    Failure report(Jbig2MessageLevel level, const char *format, auto... values) const
    {
        static_assert(((std::is_pointer_v<decltype(values)> || sizeof values <= sizeof(int)) && ...));
        if (level >= least_level)
            jbig2_report(level, format, values...);
        return {};
    }

    void jbig2_report(Jbig2MessageLevel level, const char *format, ...) const;
};

} // namespace kx::jbig2

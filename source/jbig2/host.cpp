/*
 * Supplies the default allocator and message printer, and formats messages for whichever function
 * the host holds; the default printer drops everything below fatal.
 */
#include "jbig2/host.h"

#include <cstdio>
#include <cstdlib>

const Jbig2MemoryHooks jbig2_default_hooks{
    .alloc = [](const Jbig2MemoryHooks *, size_t size) { return std::malloc(size); },
    .free = [](const Jbig2MemoryHooks *, void *block) { std::free(block); },
};

void jbig2_stderr_message(void *, const char *text, Jbig2MessageLevel level, int32_t segment)
{
    if (level != JBIG2_MSG_FATAL)
        return;
    std::fprintf(stderr, "jbig2 decoder FATAL ERROR: %s", text);
    if (segment != -1)
        std::fprintf(stderr, " (segment 0x%02x)", static_cast<unsigned>(segment));
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

void kx::jbig2::Host::jbig2_report(Jbig2MessageLevel level, const char *format, ...) const
{
    char text[1024];
    va_list values;
    va_start(values, format);
    const int length = std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    // vsnprintf answers the length that the whole text needs, so 1024 or more means that it was
    // cut, and a fixed text goes out instead.
    const bool fits = length >= 0 && std::cmp_less(length, sizeof text);
    on_message(message_data, fits ? text : "failed to generate error string", level, segment_number);
}

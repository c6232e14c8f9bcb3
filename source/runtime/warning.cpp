#include "kelvo/format.h"
#include "runtime/error.h"
#include "support/checked.h"

#include <array>
#include <cstdio>
#include <cstring>

struct kx_warn_context {
    std::array<char, kx::message_size> message;
    int count;
};

bool kx_new_warn_context(kx_context *ctx)
{
    ctx->warn = static_cast<kx_warn_context *>(kx_calloc_no_throw(ctx, 1, sizeof(kx_warn_context)));
    return ctx->warn != nullptr;
}

void kx_drop_warn_context(kx_context *ctx)
{
    if (ctx->warn)
        kx_flush_warnings(ctx);
    kx_free(ctx, std::exchange(ctx->warn, nullptr));
}

void kx_vwarn(kx_context *ctx, const char *format, va_list arguments)
{
    kx_warn_context &last = *ctx->warn;
    const auto repeats_last = [&](const char *text) {
        if (std::strcmp(text, last.message.data()) != 0)
            return false;
        last.count = kx::saturating_add(last.count, 1);
        return true;
    };
    // A decoder may give the same warning for every code of a long stretch of damaged data: a warning with nothing
    // to format, which fits, is told from the last one without being formatted.
    const bool plain = std::strchr(format, '%') == nullptr && std::strlen(format) < last.message.size();
    if (plain && repeats_last(format))
        return;
    kx_warn_context warning{.message = {}, .count = 1};
    kx_vsnprintf(warning.message.data(), warning.message.size(), format, arguments);
    if (repeats_last(warning.message.data()))
        return;
    kx_flush_warnings(ctx);
    std::fprintf(stderr, "warning: %s\n", warning.message.data());
    last = warning;
}

void kx_warn(kx_context *ctx, const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    kx_vwarn(ctx, format, arguments);
    va_end(arguments);
}

void kx_flush_warnings(kx_context *ctx)
{
    if (ctx->warn->count > 1)
        std::fprintf(stderr, "warning: ... repeated %d times ...\n", ctx->warn->count);
    *ctx->warn = {};
}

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
    const auto fold = [&] { last.count = kx::saturating_add(last.count, 1); };
    // A decoder may give the same warning for every code of a long stretch of damaged data: a format with nothing to
    // format that is the last text itself is that text again, and needs no formatting to tell.
    if (std::strcmp(format, last.message.data()) == 0 && std::strchr(format, '%') == nullptr)
        return fold();
    kx_warn_context warning{.message = {}, .count = 1};
    kx_vsnprintf(warning.message.data(), warning.message.size(), format, arguments);
    if (std::strcmp(warning.message.data(), last.message.data()) == 0)
        return fold();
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

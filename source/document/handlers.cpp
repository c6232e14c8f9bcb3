// The registry of document types, and opening a document through it.

#include "document/handlers.h"

#include "document/refs.h"
#include "kelvo/pdf/document.h"
#include "kelvo/strings.h"
#include "runtime/error.h"
#include "runtime/memory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

// Keeps up to ten handler pointers in the context and picks the one that scores best for a file
// name or type string. Registration fills the array from the front, and both ways of opening go
// through the same scoring. What no handler claims goes to the PDF handler. The registry is
// counted, and it must exist before a handler is registered or looked up.
struct kx_document_handler_context {
    static constexpr int capacity = 10;

    int refs = 1;
    int handler_count = 0;
    // Borrowed pointers: just the address is stored, so a handler has to outlive the registry.
    std::array<const kx_document_handler *, capacity> handler{};
};

namespace {

// A listed name lifts a score to this, but a recogniser that returns more keeps its higher score.
constexpr int certain = 100;

std::span<const kx_document_handler *const> registered_handlers(kx_context *ctx)
{
    if (!ctx->handler)
        kx_throw(ctx, KX_ERROR_GENERIC, "Document handler list not found");
    return std::span{ctx->handler->handler}.first(ctx->handler->handler_count);
}

bool is_listed(const char *const *names, const char *name)
{
    for (; names && *names; ++names) {
        if (kx_strcasecmp(*names, name) == 0)
            return true;
    }
    return false;
}

// For "report.PDF" the part after the last dot, "PDF", is looked up among the extensions
// regardless of case; "application/pdf" has no dot and is looked up whole. `magic` must not be
// null.
int score_of(kx_context *ctx, const kx_document_handler &handler, const char *magic)
{
    const int score = handler.recognize ? kx::call_slot(ctx, handler.recognize, ctx, magic) : 0;
    const char *dot = std::strrchr(magic, '.');
    const bool matches = dot ? is_listed(handler.extensions, dot + 1)
                             : is_listed(handler.mimetypes, magic) || is_listed(handler.extensions, magic);
    return matches ? std::max(score, certain) : score;
}

const kx_document_handler &handler_for(kx_context *ctx, const char *magic)
{
    const kx_document_handler *handler = kx_recognize_document(ctx, magic);
    // Covers a score of zero from every handler; an empty registry has already thrown by now.
    return handler ? *handler : pdf_document_handler;
}

[[noreturn]] void throw_nothing_to_open(kx_context *ctx)
{
    kx_throw(ctx, KX_ERROR_GENERIC, "no document to open");
}

} // namespace

void kx_new_document_handler_context(kx_context *ctx)
{
    ctx->handler = kx::make<kx_document_handler_context>(ctx);
}

kx_document_handler_context *kx_keep_document_handler_context(kx_context *ctx)
{
    return ctx ? kx::keep_counted(ctx, ctx->handler) : nullptr;
}

void kx_drop_document_handler_context(kx_context *ctx)
{
    if (ctx && kx::drop_counted(ctx, ctx->handler))
        kx::destroy(ctx, std::exchange(ctx->handler, nullptr));
}

void kx_register_document_handler(kx_context *ctx, const kx_document_handler *handler)
{
    // `registered_handlers` throws when the registry is missing, so `ctx->handler` is not null
    // below. A duplicate returns here even when all ten places are taken.
    if (!handler || std::ranges::count(registered_handlers(ctx), handler) != 0)
        return;
    kx_document_handler_context &registry = *ctx->handler;
    if (registry.handler_count == registry.capacity)
        kx_throw(ctx, KX_ERROR_GENERIC, "Too many document handlers");
    registry.handler[registry.handler_count++] = handler;
}

const kx_document_handler *kx_recognize_document(kx_context *ctx, const char *magic)
{
    const auto handlers = registered_handlers(ctx);
    if (handlers.empty())
        kx_throw(ctx, KX_ERROR_GENERIC, "No document handlers registered");

    const kx_document_handler *best = nullptr;
    int best_score = 0;
    for (const kx_document_handler *handler : handlers) {
        const int score = score_of(ctx, *handler, magic);
        // Strictly greater, so a tie goes to the handler registered first and a score of 0 never
        // wins: 0, 100, 100 picks the second.
        if (score > best_score) {
            best = handler;
            best_score = score;
        }
    }
    return best;
}

kx_document *kx_open_document(kx_context *ctx, const char *filename)
{
    if (!filename)
        throw_nothing_to_open(ctx);
    const kx_document_handler &handler = handler_for(ctx, filename);
    if (handler.open)
        return kx::call_slot(ctx, handler.open, ctx, filename);

    const kx::Ref file{ctx, kx_open_file(ctx, filename)};
    return kx::call_slot(ctx, handler.open_with_stream, ctx, file.get());
}

kx_document *kx_open_document_with_stream(kx_context *ctx, const char *magic, kx_stream *stream)
{
    if (!magic || !stream)
        throw_nothing_to_open(ctx);
    return kx::call_slot(ctx, handler_for(ctx, magic).open_with_stream, ctx, stream);
}

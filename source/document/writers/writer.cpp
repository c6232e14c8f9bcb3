// The calls that reach a document writer through its slots.

#include "kelvo/writer.h"

#include "document/slots.h"
#include "document/writers/writer.h"

namespace {

/// Calls a slot of the writer, and notes in the context whether it threw.
template <class Result, class... Parameters, class... Args>
Result call_writer_slot(kx_context *ctx, kx_document_writer *writer, Result (*slot)(Parameters...), Args... args)
{
    ctx->failed_writer = writer;
    if constexpr (std::is_void_v<Result>) {
        kx::call_slot(ctx, slot, ctx, writer, args...);
        ctx->failed_writer = nullptr;
    } else {
        Result result = kx::call_slot(ctx, slot, ctx, writer, args...);
        ctx->failed_writer = nullptr;
        return result;
    }
}

} // namespace

bool kx::last_call_failed(const kx_context *ctx, const kx_document_writer &writer)
{
    return ctx->failed_writer == &writer;
}

kx_document_writer *kx_new_document_writer_of_size(kx_context *ctx, size_t size,
                                                   kx_document_writer_begin_page_fn *begin_page,
                                                   kx_document_writer_end_page_fn *end_page,
                                                   kx_document_writer_close_fn *close_writer,
                                                   kx_document_writer_drop_fn *drop_writer)
{
    auto *writer = kx::new_record_of_size<kx_document_writer>(ctx, size);
    *writer = {begin_page, end_page, close_writer, drop_writer, nullptr};
    return writer;
}

kx_device *kx_begin_page(kx_context *ctx, kx_document_writer *writer, kx_rect mediabox)
{
    if (!writer)
        return nullptr;
    if (writer->dev)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot begin a page while another is open");
    writer->dev = call_writer_slot(ctx, writer, writer->begin_page, mediabox);
    return writer->dev;
}

void kx_end_page(kx_context *ctx, kx_document_writer *writer)
{
    if (!writer)
        return;
    if (!writer->dev)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot end a page when none is open");
    call_writer_slot(ctx, writer, writer->end_page, std::exchange(writer->dev, nullptr));
}

void kx_close_document_writer(kx_context *ctx, kx_document_writer *writer)
{
    if (!writer)
        return;
    if (writer->close_writer) {
        call_writer_slot(ctx, writer, writer->close_writer);
        writer->close_writer = nullptr;
    }
}

void kx_drop_document_writer(kx_context *ctx, kx_document_writer *writer)
{
    if (!writer)
        return;
    if (writer->close_writer && !kx::last_call_failed(ctx, *writer))
        kx_warn(ctx, "dropping unclosed document writer");
    // The device goes first, because it borrows from the writer.
    kx_drop_device(ctx, std::exchange(writer->dev, nullptr));
    kx::call_drop_slot(ctx, writer, writer->drop_writer);
    if (kx::last_call_failed(ctx, *writer))
        ctx->failed_writer = nullptr;
    kx_free(ctx, writer);
}

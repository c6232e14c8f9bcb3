// What the library's own document writers share.
#pragma once

#include "document/refs.h"
#include "document/slots.h"

#include <concepts>

namespace kx {

/// The room for the name of a page's file.
inline constexpr size_t max_path_size = 4096;

/// Whether a slot of this writer is what threw last among the writers of the context: that error has said what was
/// lost, so a drop slot then gives up what it holds without warning that it was not closed.
bool last_call_failed(const kx_context *ctx, const kx_document_writer &writer);

/// Makes a writer from functions that take it as a `Writer &`. `close` may be null. `open` fills in the zeroed record;
/// if it throws, `drop` gets what there is.
template <std::derived_from<kx_document_writer> Writer, auto begin_page, auto end_page, auto close, auto drop>
kx_document_writer *new_writer(kx_context *ctx, std::invocable<Writer &> auto open)
{
    using Base = kx_document_writer;
    Ref writer{ctx, kx_new_document_writer_of_size(ctx, sizeof(Writer), slot_for<Writer, Base, begin_page, kx_rect>(),
                                                   slot_for<Writer, Base, end_page, kx_device *>(), nullptr,
                                                   slot_for<Writer, Base, drop>())};
    open(static_cast<Writer &>(*writer));
    // Only now, or a writer that failed to open would be reported as unclosed.
    writer->close_writer = slot_for<Writer, Base, close>();
    return writer.release();
}

/// What an end_page slot does with the device that it is given.
inline void close_and_drop(kx_context *ctx, kx_device *dev)
{
    const Ref owner{ctx, dev};
    kx_close_device(ctx, dev);
}

} // namespace kx

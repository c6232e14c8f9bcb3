// The frame of every document writer that renders its pages: a format only says what to do with each finished pixmap.
#pragma once

#include "document/options.h"
#include "document/writers/writer.h"
#include "kelvo/draw.h"

namespace kx {

struct RasterWriter : kx_document_writer {
    kx_draw_options options;
    kx_pixmap *pixmap; // Of the open page.
    int page_count;    // The pages rendered, including the one being written.
};

inline kx_device *kx_raster_writer_begin_page(kx_context *ctx, RasterWriter &writer, kx_rect mediabox)
{
    return kx_new_draw_device_with_options(ctx, &writer.options, mediabox, &writer.pixmap);
}

template <class Writer, auto write_page>
void end_raster_page(kx_context *ctx, Writer &writer, kx_device *dev)
{
    const Ref pixmap{ctx, std::exchange(writer.pixmap, nullptr)};
    close_and_drop(ctx, dev);
    ++writer.page_count;
    write_page(ctx, writer, pixmap.get());
}

template <class Writer, auto drop>
void drop_raster_writer(kx_context *ctx, Writer &writer)
{
    kx_drop_pixmap(ctx, std::exchange(writer.pixmap, nullptr));
    drop(ctx, writer);
}

/// Like new_writer. The draw options are parsed before `open` runs, and `write_page` borrows each page's pixmap.
/// `own_keys` are the keys that the format takes beside the draw options.
template <std::derived_from<RasterWriter> Writer, auto write_page, auto close, auto drop>
kx_document_writer *new_raster_writer(kx_context *ctx, const char *options, std::invocable<Writer &> auto open,
                                      OptionKeys own_keys = {})
{
    warn_of_strange_options(ctx, options, {draw_option_keys, own_keys});
    return new_writer<Writer, kx_raster_writer_begin_page, end_raster_page<Writer, write_page>, close,
                      drop_raster_writer<Writer, drop>>(ctx, [&](Writer &writer) {
        read_draw_options(ctx, &writer.options, options);
        open(writer);
    });
}

} // namespace kx

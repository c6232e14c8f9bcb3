// One-call jobs: each pairs a source (a page, its contents, an annotation, a list) with a device.

#include "kelvo/convenience.h"

#include "document/devices/draw_on_white.h"
#include "document/refs.h"
#include "kelvo/draw.h"

namespace {

constexpr size_t first_text_capacity = 256;

/// A page without its annotations.
struct Contents {
    kx_page *page;
};

kx_rect bounds_of(kx_context *ctx, kx_page *page)
{
    return kx_bound_page(ctx, page);
}

kx_rect bounds_of(kx_context *ctx, Contents contents)
{
    return kx_bound_page(ctx, contents.page);
}

kx_rect bounds_of(kx_context *ctx, kx_annot *annot)
{
    return kx_bound_annot(ctx, annot);
}

kx_rect bounds_of(kx_context *ctx, kx_display_list *list)
{
    return kx_bound_display_list(ctx, list);
}

void run(kx_context *ctx, kx_page *page, kx_device *dev)
{
    kx_run_page(ctx, page, dev, kx_identity, nullptr);
}

void run(kx_context *ctx, Contents contents, kx_device *dev)
{
    kx_run_page_contents(ctx, contents.page, dev, kx_identity, nullptr);
}

void run(kx_context *ctx, kx_annot *annot, kx_device *dev)
{
    kx_run_annot(ctx, annot, dev, kx_identity, nullptr);
}

void run(kx_context *ctx, kx_display_list *list, kx_device *dev)
{
    kx_run_display_list(ctx, list, dev, kx_identity, kx_infinite_rect, nullptr);
}

/// Takes over the device.
void run_and_close(kx_context *ctx, auto source, kx_device *dev)
{
    const kx::Ref owner{ctx, dev};
    run(ctx, source, dev);
    kx_close_device(ctx, dev);
}

kx_display_list *record(kx_context *ctx, auto source)
{
    kx::Ref list{ctx, kx_new_display_list(ctx, bounds_of(ctx, source))};
    run_and_close(ctx, source, kx_new_list_device(ctx, list.get()));
    return list.release();
}

kx_pixmap *render(kx_context *ctx, auto source, kx_matrix ctm, kx_colorspace *colorspace, int alpha)
{
    const kx_irect box = kx_round_rect(kx_transform_rect(bounds_of(ctx, source), ctm));
    kx::Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, colorspace, box, nullptr, alpha)};
    if (alpha) {
        kx_clear_pixmap(ctx, pixmap.get());
        run_and_close(ctx, source, kx_new_draw_device(ctx, ctm, pixmap.get()));
    } else {
        run_and_close(ctx, source, kx_new_draw_device_on_white(ctx, ctm, pixmap.get()));
    }
    return pixmap.release();
}

kx_stext_page *extract(kx_context *ctx, auto source, const kx_stext_options *options)
{
    kx::Ref text{ctx, kx_new_stext_page(ctx, bounds_of(ctx, source))};
    run_and_close(ctx, source, kx_new_stext_device(ctx, text.get(), options));
    return text.release();
}

kx::Ref<kx_page> load(kx_context *ctx, kx_document *doc, int number)
{
    return {ctx, kx_load_page(ctx, doc, number)};
}

} // namespace

kx_display_list *kx_new_display_list_from_page(kx_context *ctx, kx_page *page)
{
    return record(ctx, page);
}

kx_display_list *kx_new_display_list_from_page_number(kx_context *ctx, kx_document *doc, int number)
{
    return record(ctx, load(ctx, doc, number).get());
}

kx_display_list *kx_new_display_list_from_page_contents(kx_context *ctx, kx_page *page)
{
    return record(ctx, Contents{page});
}

kx_display_list *kx_new_display_list_from_annot(kx_context *ctx, kx_annot *annot)
{
    return record(ctx, annot);
}

kx_pixmap *kx_new_pixmap_from_page(kx_context *ctx, kx_page *page, kx_matrix ctm, kx_colorspace *colorspace, int alpha)
{
    return render(ctx, page, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_page_number(kx_context *ctx, kx_document *doc, int number, kx_matrix ctm,
                                          kx_colorspace *colorspace, int alpha)
{
    return render(ctx, load(ctx, doc, number).get(), ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_page_contents(kx_context *ctx, kx_page *page, kx_matrix ctm, kx_colorspace *colorspace,
                                            int alpha)
{
    return render(ctx, Contents{page}, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_annot(kx_context *ctx, kx_annot *annot, kx_matrix ctm, kx_colorspace *colorspace,
                                    int alpha)
{
    return render(ctx, annot, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_display_list(kx_context *ctx, kx_display_list *list, kx_matrix ctm,
                                           kx_colorspace *colorspace, int alpha)
{
    return render(ctx, list, ctm, colorspace, alpha);
}

kx_stext_page *kx_new_stext_page_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options)
{
    return page ? extract(ctx, Contents{page}, options) : nullptr;
}

kx_stext_page *kx_new_stext_page_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                                  const kx_stext_options *options)
{
    return kx_new_stext_page_from_page(ctx, load(ctx, doc, number).get(), options);
}

kx_stext_page *kx_new_stext_page_from_display_list(kx_context *ctx, kx_display_list *list,
                                                   const kx_stext_options *options)
{
    return list ? extract(ctx, list, options) : nullptr;
}

int kx_search_page(kx_context *ctx, kx_page *page, const char *needle, kx_quad *quads, int max_quads)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_page(ctx, page, nullptr)};
    return text ? kx_search_stext_page(ctx, text.get(), needle, quads, max_quads) : 0;
}

int kx_search_page_number(kx_context *ctx, kx_document *doc, int number, const char *needle, kx_quad *quads,
                          int max_quads)
{
    return kx_search_page(ctx, load(ctx, doc, number).get(), needle, quads, max_quads);
}

int kx_search_display_list(kx_context *ctx, kx_display_list *list, const char *needle, kx_quad *quads, int max_quads)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_display_list(ctx, list, nullptr)};
    return text ? kx_search_stext_page(ctx, text.get(), needle, quads, max_quads) : 0;
}

kx_buffer *kx_new_buffer_from_stext_page(kx_context *ctx, const kx_stext_page *page)
{
    kx::Ref buffer{ctx, kx_new_buffer(ctx, first_text_capacity)};
    if (page) {
        const kx::Ref out{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
        kx_print_stext_page_as_text(ctx, out.get(), page);
        kx_close_output(ctx, out.get());
    }
    return buffer.release();
}

kx_buffer *kx_new_buffer_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_page(ctx, page, options)};
    return kx_new_buffer_from_stext_page(ctx, text.get());
}

kx_buffer *kx_new_buffer_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                          const kx_stext_options *options)
{
    return kx_new_buffer_from_page(ctx, load(ctx, doc, number).get(), options);
}

kx_buffer *kx_new_buffer_from_display_list(kx_context *ctx, kx_display_list *list, const kx_stext_options *options)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_display_list(ctx, list, options)};
    return kx_new_buffer_from_stext_page(ctx, text.get());
}

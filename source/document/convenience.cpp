// One-call jobs that record or read a source (a page, its contents, an annotation, a list); those that draw one into a
// pixmap belong to the render layer.

#include "kelvo/convenience.h"

#include "document/job_sources.h"

namespace {

using kx::Contents;

constexpr size_t first_text_capacity = 256;

// Runs any source that kx::bounds_of and kx::run_and_close accept into a fresh display list. The
// Ref owns the list while the source runs, so an error on the way drops it, and release then hands
// the reference to the caller.
kx_display_list *record(kx_context *ctx, auto source)
{
    kx::Ref list{ctx, kx_new_display_list(ctx, kx::bounds_of(ctx, source))};
    kx::run_and_close(ctx, source, kx_new_list_device(ctx, list.get()));
    return list.release();
}

// The same steps as record, with a structured text page as the target. The options go to the text
// device unchanged, and the search functions below pass null for them.
kx_stext_page *extract(kx_context *ctx, auto source, const kx_stext_options *options)
{
    kx::Ref text{ctx, kx_new_stext_page(ctx, kx::bounds_of(ctx, source))};
    kx::run_and_close(ctx, source, kx_new_stext_device(ctx, text.get(), options));
    return text.release();
}

} // namespace

kx_display_list *kx_new_display_list_from_page(kx_context *ctx, kx_page *page)
{
    return record(ctx, page);
}

kx_display_list *kx_new_display_list_from_page_number(kx_context *ctx, kx_document *doc, int number)
{
    // The loaded page is a temporary that lives to the end of this statement, so it outlasts the
    // recording and is dropped before the caller gets the list.
    return record(ctx, kx::load_page(ctx, doc, number).get());
}

kx_display_list *kx_new_display_list_from_page_contents(kx_context *ctx, kx_page *page)
{
    // Wrapping the page in Contents picks a different source from the bare page that
    // kx_new_display_list_from_page records.
    return record(ctx, Contents{page});
}

kx_display_list *kx_new_display_list_from_annot(kx_context *ctx, kx_annot *annot)
{
    return record(ctx, annot);
}

kx_stext_page *kx_new_stext_page_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options)
{
    // Text comes from the page's Contents, not from the bare page. A null page gives null, which
    // the callers below turn into no hits or an empty buffer.
    return page ? extract(ctx, Contents{page}, options) : nullptr;
}

kx_stext_page *kx_new_stext_page_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                                  const kx_stext_options *options)
{
    return kx_new_stext_page_from_page(ctx, kx::load_page(ctx, doc, number).get(), options);
}

kx_stext_page *kx_new_stext_page_from_display_list(kx_context *ctx, kx_display_list *list,
                                                   const kx_stext_options *options)
{
    return list ? extract(ctx, list, options) : nullptr;
}

// Extracts the text afresh for this one search and drops it on return. A null page gives 0 and
// leaves `quads` untouched.
int kx_search_page(kx_context *ctx, kx_page *page, const char *needle, kx_quad *quads, int max_quads)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_page(ctx, page, nullptr)};
    return text ? kx_search_stext_page(ctx, text.get(), needle, quads, max_quads) : 0;
}

int kx_search_page_number(kx_context *ctx, kx_document *doc, int number, const char *needle, kx_quad *quads,
                          int max_quads)
{
    return kx_search_page(ctx, kx::load_page(ctx, doc, number).get(), needle, quads, max_quads);
}

int kx_search_display_list(kx_context *ctx, kx_display_list *list, const char *needle, kx_quad *quads, int max_quads)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_display_list(ctx, list, nullptr)};
    return text ? kx_search_stext_page(ctx, text.get(), needle, quads, max_quads) : 0;
}

// The result is a buffer even for a null page, in which case nothing is written to it.
kx_buffer *kx_new_buffer_from_stext_page(kx_context *ctx, const kx_stext_page *page)
{
    kx::Ref buffer{ctx, kx_new_buffer(ctx, first_text_capacity)};
    if (page) {
        const kx::Ref out{ctx, kx_new_output_with_buffer(ctx, buffer.get())};
        kx_print_stext_page_as_text(ctx, out.get(), page);
        // The output is closed before its Ref drops it at the end of this block, and both happen
        // before the buffer is released to the caller.
        kx_close_output(ctx, out.get());
    }
    return buffer.release();
}

kx_buffer *kx_new_buffer_from_page(kx_context *ctx, kx_page *page, const kx_stext_options *options)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_page(ctx, page, options)};
    // A null page makes `text` null, so the caller gets an empty buffer, not null.
    return kx_new_buffer_from_stext_page(ctx, text.get());
}

kx_buffer *kx_new_buffer_from_page_number(kx_context *ctx, kx_document *doc, int number,
                                          const kx_stext_options *options)
{
    return kx_new_buffer_from_page(ctx, kx::load_page(ctx, doc, number).get(), options);
}

kx_buffer *kx_new_buffer_from_display_list(kx_context *ctx, kx_display_list *list, const kx_stext_options *options)
{
    const kx::Ref text{ctx, kx_new_stext_page_from_display_list(ctx, list, options)};
    return kx_new_buffer_from_stext_page(ctx, text.get());
}

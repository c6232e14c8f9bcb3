// The calls that reach a document, a page or an annotation through its slots.

#include "kelvo/document.h"

#include "document/progress.h"
#include "document/slots.h"

namespace {

// Forwards public calls on documents, pages and annotations to the function pointers in their
// records, mostly through kx::call_or with a fallback answer. Around those slots it adds reference
// counting, a default layout, and the handling of progress and aborts. Calls that depend on
// pagination go through ensure_layout first, and did_layout records that a layout has been done.
// Running a page draws its contents and then walks its annotations, with one progress record
// shared by all the steps.
constexpr float default_page_width = 450;
constexpr float default_page_height = 600;
constexpr float default_font_size = 12;

// A caller that wants another page size must call kx_layout_document before it counts or loads
// pages, or these defaults apply. A document without a layout slot never gets the flag, and the
// call then returns at once.
void ensure_layout(kx_context *ctx, kx_document *doc)
{
    if (doc && !doc->did_layout)
        kx_layout_document(ctx, doc, default_page_width, default_page_height, default_font_size);
}

// Goes on only when drop_counted says that the record is to be destroyed. The slot runs before
// kx_free because it still needs the record's fields.
template <class Record>
void drop_record(kx_context *ctx, Record *record, void (*Record::*drop)(kx_context *, Record *))
{
    if (!kx::drop_counted(ctx, record))
        return;
    kx::call_drop_slot(ctx, record, record->*drop);
    kx_free(ctx, record);
}

// Treats KX_ERROR_ABORT as a normal end, so a cancelled run returns quietly and the caller has to
// look at the progress record to notice. Other errors are thrown again.
template <class Record, class Slot>
void run_until_abort(kx_context *ctx, Record *record, Slot Record::*run, kx_device *dev, kx_matrix ctm,
                     kx_progress *progress)
{
    if (!record || !(record->*run))
        return;
    // A run without a progress record leaves the one already in the context in place, so a nested
    // run stays under the outer one. The slot still receives the caller's own pointer, even when
    // it is null.
    const kx::ScopedValue watched{ctx->run_progress, progress ? progress : ctx->run_progress};
    const auto error = kx::attempt(ctx, [&] { (record->*run)(ctx, record, dev, ctm, progress); });
    if (error && error.code() != KX_ERROR_ABORT)
        error.rethrow();
}

int count_annots(kx_context *ctx, kx_page *page)
{
    int count = 0;
    for (kx_annot *annot = kx_first_annot(ctx, page); annot; annot = kx_next_annot(ctx, annot))
        ++count;
    return count;
}

} // namespace

kx_document *kx_new_document_of_size(kx_context *ctx, size_t size)
{
    return kx::new_counted_of_size<kx_document>(ctx, size);
}

kx_document *kx_keep_document(kx_context *ctx, kx_document *doc)
{
    return kx::keep_counted(ctx, doc);
}

void kx_drop_document(kx_context *ctx, kx_document *doc)
{
    drop_record(ctx, doc, &kx_document::drop_document);
}

int kx_needs_password(kx_context *ctx, kx_document *doc)
{
    return kx::call_or(ctx, 0, doc, &kx_document::needs_password);
}

// The fallback is 1 where kx_needs_password has 0: a document without password handling needs none
// and accepts whatever it is given. Permissions likewise default to granted.
int kx_authenticate_password(kx_context *ctx, kx_document *doc, const char *password)
{
    return kx::call_or(ctx, 1, doc, &kx_document::authenticate_password, password);
}

int kx_has_permission(kx_context *ctx, kx_document *doc, kx_permission permission)
{
    return kx::call_or(ctx, 1, doc, &kx_document::has_permission, permission);
}

kx_outline *kx_load_outline(kx_context *ctx, kx_document *doc)
{
    ensure_layout(ctx, doc);
    return kx::call_or(ctx, nullptr, doc, &kx_document::load_outline);
}

int kx_is_document_reflowable(kx_context *, kx_document *doc)
{
    return doc ? doc->is_reflowable : 0;
}

// The flag is set after the slot returns, so a layout that throws is tried again by the next
// ensure_layout. Calling this directly lays the document out anew even if the flag is set.
void kx_layout_document(kx_context *ctx, kx_document *doc, float width, float height, float em)
{
    if (!doc || !doc->layout)
        return;
    kx::call_slot(ctx, doc->layout, ctx, doc, width, height, em);
    doc->did_layout = 1;
}

// The fallback bookmark is the page number itself, and kx_lookup_bookmark casts it back, so page 7
// gives bookmark 7 and returns as 7. The two fallbacks must stay in step.
kx_bookmark kx_make_bookmark(kx_context *ctx, kx_document *doc, int number)
{
    return kx::call_or(ctx, number, doc, &kx_document::make_bookmark, number);
}

int kx_lookup_bookmark(kx_context *ctx, kx_document *doc, kx_bookmark bookmark)
{
    return kx::call_or(ctx, static_cast<int>(bookmark), doc, &kx_document::lookup_bookmark, bookmark);
}

int kx_resolve_link(kx_context *ctx, kx_document *doc, const char *uri, float *x, float *y)
{
    ensure_layout(ctx, doc);
    // Zeroed before the slot is called, so the caller reads defined values even if the slot sets
    // none. Either pointer may be null.
    if (x)
        *x = 0;
    if (y)
        *y = 0;
    return kx::call_or(ctx, -1, doc, &kx_document::resolve_link, uri, x, y);
}

int kx_count_pages(kx_context *ctx, kx_document *doc)
{
    ensure_layout(ctx, doc);
    return kx::call_or(ctx, 0, doc, &kx_document::count_pages);
}

kx_page *kx_load_page(kx_context *ctx, kx_document *doc, int number)
{
    ensure_layout(ctx, doc);
    return kx::call_or(ctx, nullptr, doc, &kx_document::load_page, number);
}

int kx_lookup_metadata(kx_context *ctx, kx_document *doc, kx_metadata_key key, char *buffer, int size)
{
    // Leaves an empty string in the buffer when the lookup writes nothing. With a size of 0 the
    // buffer is not touched.
    if (buffer && size > 0)
        buffer[0] = '\0';
    return kx::call_or(ctx, -1, doc, &kx_document::lookup_metadata, key, buffer, size);
}

kx_colorspace *kx_document_output_intent(kx_context *ctx, kx_document *doc)
{
    return kx::call_or(ctx, nullptr, doc, &kx_document::output_intent);
}

kx_page *kx_new_page_of_size(kx_context *ctx, size_t size)
{
    return kx::new_counted_of_size<kx_page>(ctx, size);
}

kx_page *kx_keep_page(kx_context *ctx, kx_page *page)
{
    return kx::keep_counted(ctx, page);
}

void kx_drop_page(kx_context *ctx, kx_page *page)
{
    drop_record(ctx, page, &kx_page::drop_page);
}

kx_rect kx_bound_page(kx_context *ctx, kx_page *page)
{
    return kx::call_or(ctx, kx_empty_rect, page, &kx_page::bound_page);
}

void kx_run_page_contents(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    run_until_abort(ctx, page, &kx_page::run_page_contents, dev, ctm, progress);
}

void kx_run_page(kx_context *ctx, kx_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    kx_run_page_contents(ctx, page, dev, ctm, progress);

    // The maximum grows by one more than the number of annotations, so 3 annotations add 4. A
    // maximum of -1 is left as it is.
    if (progress && progress->progress_max != -1)
        kx::add_to_count(progress->progress_max, 1 + count_annots(ctx, page));
    for (kx_annot *annot = kx_first_annot(ctx, page); annot; annot = kx_next_annot(ctx, annot)) {
        if (progress) {
            // An abort during the contents or an earlier annotation was swallowed by
            // run_until_abort, so it has to be checked here or the remaining annotations would
            // still run.
            if (kx::abort_requested(*progress))
                return;
            kx::add_to_count(progress->progress);
        }
        kx_run_annot(ctx, annot, dev, ctm, progress);
    }
}

kx_link *kx_load_links(kx_context *ctx, kx_page *page)
{
    return kx::call_or(ctx, nullptr, page, &kx_page::load_links);
}

kx_transition *kx_page_presentation(kx_context *ctx, kx_page *page, kx_transition *transition, float *duration)
{
    float unwanted;
    // A local stands in for a missing pointer, so the slot can store a duration without a test.
    // The 0 remains if it stores none.
    if (!duration)
        duration = &unwanted;
    *duration = 0;
    return kx::call_or(ctx, nullptr, page, &kx_page::page_presentation, transition, duration);
}

kx_separations *kx_page_separations(kx_context *ctx, kx_page *page)
{
    return kx::call_or(ctx, nullptr, page, &kx_page::separations);
}

int kx_page_uses_overprint(kx_context *ctx, kx_page *page)
{
    return kx::call_or(ctx, 0, page, &kx_page::overprint);
}

kx_annot *kx_new_annot_of_size(kx_context *ctx, size_t size)
{
    return kx::new_counted_of_size<kx_annot>(ctx, size);
}

kx_annot *kx_keep_annot(kx_context *ctx, kx_annot *annot)
{
    return kx::keep_counted(ctx, annot);
}

void kx_drop_annot(kx_context *ctx, kx_annot *annot)
{
    drop_record(ctx, annot, &kx_annot::drop_annot);
}

kx_annot *kx_first_annot(kx_context *ctx, kx_page *page)
{
    return kx::call_or(ctx, nullptr, page, &kx_page::first_annot);
}

kx_annot *kx_next_annot(kx_context *ctx, kx_annot *annot)
{
    return kx::call_or(ctx, nullptr, annot, &kx_annot::next_annot);
}

kx_rect kx_bound_annot(kx_context *ctx, kx_annot *annot)
{
    return kx::call_or(ctx, kx_empty_rect, annot, &kx_annot::bound_annot);
}

void kx_run_annot(kx_context *ctx, kx_annot *annot, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    run_until_abort(ctx, annot, &kx_annot::run_annot, dev, ctm, progress);
}

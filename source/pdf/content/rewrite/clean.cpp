// Rewriting the content streams of pages and annotations in place.
#include "kelvo/pdf/stream.h"
#include "pdf/content/interpret/interpreter.h"
#include "pdf/content/rewrite/filter_processor.h"
#include "pdf/file/page/annot.h"

using namespace pdf;

namespace {

constexpr size_t first_text_capacity = 1024;

/// What in a resource dictionary has content of its own.
enum class Part { form, pattern, type3_font };

// Passes to `visit` what these resources name that has a content stream: the group of a soft mask,
// tiling patterns, forms and Type 3 fonts. Shading patterns have no stream and are passed over. It
// looks one level deep and doesn't remove duplicates, so an object with two names is visited
// twice.
void for_each_part(kx_context *ctx, pdf_obj *resources, auto visit)
{
    const auto category = [&](pdf_obj *name) { return entries(ctx, pdf_dict_get(ctx, resources, name)); };
    for (const auto [name, gstate] : category(PDF_NAME(ExtGState))) {
        if (pdf_obj *group = get(ctx, gstate, PDF_NAME(SMask), PDF_NAME(G)))
            visit(Part::form, group);
    }
    for (const auto [name, pattern] : category(PDF_NAME(Pattern))) {
        if (pdf_dict_get_int(ctx, pattern, PDF_NAME(PatternType)) == tiling_pattern)
            visit(Part::pattern, pattern);
    }
    for (const auto [name, xobject] : category(PDF_NAME(XObject))) {
        if (has_name(ctx, xobject, PDF_NAME(Subtype), PDF_NAME(Form)))
            visit(Part::form, xobject);
    }
    for (const auto [name, font] : category(PDF_NAME(Font))) {
        if (has_name(ctx, font, PDF_NAME(Subtype), PDF_NAME(Type3)))
            visit(Part::type3_font, font);
    }
}

// The fallback is used for an owner that has no Resources entry. Passing null as the fallback
// turns this into a test for such an entry.
pdf_obj *resources_of(kx_context *ctx, pdf_obj *owner, pdf_obj *fallback)
{
    pdf_obj *own = pdf_dict_get(ctx, owner, PDF_NAME(Resources));
    return own ? own : fallback;
}

/// Adds to the resources that a stream names those that it needs without naming them.
void add_implied_resources(kx_context *ctx, pdf_obj *all, pdf_obj *used)
{
    // A colour set with g, rg or k is remapped through these spaces when they exist, though the
    // stream never names them. Without this copy the filtered stream could show other colours.
    for (const char *name : {"DefaultGray", "DefaultRGB", "DefaultCMYK"})
        pdf_filter_copy_resource(ctx, all, used, PDF_NAME(ColorSpace), name);

    // A form or a font without resources of its own may name any of those of the stream that uses it.
    bool are_borrowed = false;
    // Patterns don't count here, because clean_part never replaces the Resources of a pattern.
    for_each_part(ctx, used, [&](Part part, pdf_obj *obj) {
        are_borrowed = are_borrowed || (part != Part::pattern && !resources_of(ctx, obj, nullptr));
    });
    // What a borrower needs isn't known here, so whole categories go in, in place of the filtered
    // ones. If one form lacks Resources, every font of `all` stays, even those that the stream
    // never names.
    if (are_borrowed) {
        for (const auto [category, dict] : entries(ctx, all))
            pdf_dict_put(ctx, used, category, dict);
    }
}

// ProcSet is an entry that no operator names, so the filter never carries it over.
void copy_proc_set(kx_context *ctx, pdf_obj *from, pdf_obj *to)
{
    if (pdf_obj *proc_set = pdf_dict_get(ctx, from, PDF_NAME(ProcSet)))
        pdf_dict_put(ctx, to, PDF_NAME(ProcSet), proc_set);
}

// Rewrites a page or an annotation's appearances. The page's own text goes first, then the parts
// that its resources lead to. Each stream is run through an optional filter into a buffer, which
// replaces the old data only if the whole stream could be read. While filtering, the names met are
// gathered in a new dictionary, which then becomes the Resources of the owner.
class Cleaner {
public:
    struct Options {
        kx_progress *progress;
        TextCallbacks callbacks;
        // Decides for the page's own text and for Type 3 glyphs. Forms and patterns are filtered
        // whatever it says.
        bool sanitize;
        bool ascii;
    };

    Cleaner(kx_context *ctx, pdf_document *doc, Options options) : ctx_{ctx}, doc_{doc}, options_{options}, done_{ctx}
    {
    }

    // Rewrites the page's text, then its parts, then its resources. If the text can't be rewritten
    // whole, nothing is changed and `done` isn't called.
    void clean_page(pdf_page &page, pdf_content_done_fn *done)
    {
        if (!pdf_is_dict(ctx_, page.obj)) // A damaged page tree can lead to anything, which shows as a blank page.
            return;
        // Held for the whole method, since the parts fall back on this dictionary and the last
        // step puts another in its place.
        const Obj resources = kx::share(ctx_, pdf_page_resources(ctx_, &page));
        // Null when not sanitizing, which makes rewrite leave out the filter and keeps the page's
        // Resources as they are.
        const Obj used = options_.sanitize ? new_dict() : Obj{};
        pdf_obj *contents = pdf_page_contents(ctx_, &page);
        const kx::Ref text = rewrite(pdf_is_null(ctx_, contents) ? nullptr : contents,
                                     {resources.get(), used.get(), options_.callbacks, StartState::defaults});
        if (!text)
            return;
        replace_contents(page, text.get());

        // After filtering, a part that the page lists but never names isn't visited at all.
        pdf_obj *in_use = used ? used.get() : resources.get();
        for_each_part(ctx_, in_use, [&](Part part, pdf_obj *obj) { clean_part(part, obj, resources.get()); });
        // This comes after the parts on purpose. A form that had no Resources has been given its
        // own by now if it was rewritten, so it no longer counts as borrowing, and the page need
        // not keep everything for it.
        if (used) {
            add_implied_resources(ctx_, resources.get(), used.get());
            copy_proc_set(ctx_, resources.get(), used.get());
        }
        // `done` gets the dictionary once it is complete, but before the page refers to it.
        if (done)
            kx::call_slot(ctx_, done, ctx_, text.get(), in_use, options_.callbacks.opaque);
        if (used)
            pdf_dict_put(ctx_, page.obj, PDF_NAME(Resources), used.get());
    }

    // An entry of AP is either a stream or a dictionary with a stream for each state. With N
    // holding On and Off, both forms are cleaned. Forms without resources use those of the page.
    void clean_annot(const pdf_annot &annot)
    {
        pdf_obj *resources = pdf_page_resources(ctx_, annot.page);
        for (const auto [kind, appearance] : entries(ctx_, pdf_dict_get(ctx_, annot.obj, PDF_NAME(AP)))) {
            if (pdf_is_stream(ctx_, appearance)) {
                clean_part(Part::form, appearance, resources);
                continue;
            }
            for (const auto [state, form] : entries(ctx_, appearance))
                clean_part(Part::form, form, resources);
        }
    }

private:
    /// How to rewrite one stream.
    struct Job {
        // Where the names in the stream are looked up. The stream's owner may have no such
        // dictionary itself.
        pdf_obj *resources;
        pdf_obj *used; ///< Receives the resources that the stream names. Null to rewrite it without filtering.
        TextCallbacks callbacks = {};
        StartState start = StartState::inherited;
    };

    Obj new_dict() const { return {ctx_, pdf_new_dict(ctx_, doc_, 1)}; }

    /// The new text of a stream, or null if that would lack a part of the old one.
    kx::Ref<kx_buffer> rewrite(pdf_obj *contents, const Job &job) const
    {
        kx::Ref text{ctx_, kx_new_buffer(ctx_, first_text_capacity)};
        const kx::Ref output{ctx_, pdf_new_buffer_processor(ctx_, text.get(), options_.ascii)};
        // After an error the text is thrown away, but dropping the processor unclosed would add a warning.
        const kx::Defer close{[&] { kx::attempt_cleanup(ctx_, [&] { pdf_close_processor(ctx_, output.get()); }); }};
        // Declared after the output so that it is dropped before it, since the filter only borrows
        // the processor that it sends to.
        kx::Ref<pdf_processor> filter;
        if (job.used)
            filter = new_filter_processor(ctx_, doc_, output.get(), job.resources, job.used, job.callbacks, job.start);

        pdf_processor *first = filter ? filter.get() : output.get();
        // The filter stands in front of the output when there is one. Otherwise the operators go
        // straight to the output and are merely written anew.
        const bool is_whole = process_contents(ctx_, first, doc_, job.resources, contents, options_.progress);
        pdf_close_processor(ctx_, filter.get());
        pdf_close_processor(ctx_, output.get());
        if (is_whole)
            return text;

        // A caller who filters text must not take it for gone.
        if (options_.callbacks.text_filter)
            kx_throw(ctx_, KX_ERROR_GENERIC, "cannot filter the whole of a content stream");
        // Reached when no text filter was given. The null result tells the callers to keep the old
        // stream together with its old resources.
        kx_warn(ctx_, "cannot rewrite the whole of a content stream; leaving it as it is");
        return {};
    }

    /// Answers false if the stream has been left as it was.
    bool rewrite_in_place(pdf_obj *stream, const Job &job) const
    {
        // The text is complete before the stream is touched, so an error on the way leaves the old
        // data in place.
        const kx::Ref text = rewrite(stream, job);
        if (text)
            pdf_update_stream(ctx_, doc_, stream, text.get(), false);
        return static_cast<bool>(text);
    }

    // A single stream is updated in place. If Contents is anything else, such as an array of
    // streams, one new stream with the whole text takes its place.
    void replace_contents(pdf_page &page, kx_buffer *text) const
    {
        if (pdf_obj *stream = pdf_page_contents(ctx_, &page); pdf_is_stream(ctx_, stream))
            pdf_update_stream(ctx_, doc_, stream, text, false);
        else
            pdf_dict_put_drop(ctx_, page.obj, PDF_NAME(Contents), pdf_add_stream(ctx_, doc_, text, nullptr, false));
    }

    // Call this only after the owner's streams have been rewritten, and with `job.used` set: the
    // old text may name resources that aren't in it.
    void replace_resources(pdf_obj *owner, const Job &job) const
    {
        add_implied_resources(ctx_, job.resources, job.used);
        pdf_dict_put_drop(ctx_, owner, PDF_NAME(Resources), pdf_add_object(ctx_, doc_, job.used));
    }

    void clean_part(Part part, pdf_obj *obj, pdf_obj *page_resources)
    {
        // If Fm0 and Fm1 are both object 12, it is rewritten once, and the text filter doesn't see
        // its text twice. A direct object has no number to remember and is handled each time it is
        // met.
        if (pdf_is_indirect(ctx_, obj) && !done_.insert(pdf_to_num(ctx_, obj)))
            return;
        // Held because replace_resources may overwrite the owner's reference to this dictionary.
        const Obj resources = kx::share(ctx_, resources_of(ctx_, obj, page_resources));
        if (part == Part::type3_font)
            pdf_filter_type3_glyphs(obj, resources.get());
        else
            pdf_filter_xobject(obj, resources.get(), part == Part::form);
    }

    void pdf_filter_xobject(pdf_obj *stream, pdf_obj *resources, bool own_resources) const
    {
        const Obj used = new_dict();
        const Job job{resources, used.get(), options_.callbacks};
        // The order matters: the resources are replaced only once the stream has been rewritten.
        // For a pattern `own_resources` is false, so its stream changes but its dictionary stays.
        if (pdf_is_stream(ctx_, stream) && rewrite_in_place(stream, job) && own_resources)
            replace_resources(stream, job);
    }

    void pdf_filter_type3_glyphs(pdf_obj *font, pdf_obj *resources) const
    {
        // One dictionary serves all glyphs of the font and so gathers what any of them names.
        const Obj used = options_.sanitize ? new_dict() : Obj{};
        // No callbacks are given, so the text filter isn't called for text within glyphs.
        const Job job{resources, used.get()};
        bool are_all_rewritten = true;
        for (const auto [name, glyph] : entries(ctx_, pdf_dict_get(ctx_, font, PDF_NAME(CharProcs)))) {
            if (pdf_is_stream(ctx_, glyph) && !rewrite_in_place(glyph, job))
                are_all_rewritten = false;
        }
        // One glyph left as it was is enough to keep the old resources. If two of three were
        // rewritten, the third may still name something that `used` lacks.
        if (used && are_all_rewritten) {
            copy_proc_set(ctx_, resources, used.get());
            replace_resources(font, job);
        }
    }

    kx_context *ctx_;
    pdf_document *doc_;
    Options options_;
    kx::Set<int> done_; // The numbers of the parts met so far, since one may go by several names.
};

} // namespace

void pdf_filter_page_contents(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_progress *progress,
                              pdf_content_done_fn *done, pdf_text_filter_fn *text_filter, pdf_after_text_fn *after_text,
                              void *arg, int sanitize, int ascii)
{
    // `arg` reaches the text callbacks and `done` alike.
    Cleaner{ctx, doc, {progress, {text_filter, after_text, arg}, sanitize != 0, ascii != 0}}.clean_page(*page, done);
}

void pdf_clean_page_contents(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_progress *progress,
                             pdf_content_done_fn *done, void *arg, int sanitize, int ascii)
{
    // With no text filter, a stream that can't be read whole gives a warning instead of an error.
    pdf_filter_page_contents(ctx, doc, page, progress, done, nullptr, nullptr, arg, sanitize, ascii);
}

void pdf_filter_annot_contents(kx_context *ctx, pdf_document *doc, pdf_annot *annot, kx_progress *progress,
                               pdf_content_done_fn *, pdf_text_filter_fn *text_filter, pdf_after_text_fn *after_text,
                               void *arg, int, int ascii)
{
    Cleaner{ctx, doc, {progress, {text_filter, after_text, arg}, true, ascii != 0}}.clean_annot(*annot);
}

void pdf_clean_annot_contents(kx_context *ctx, pdf_document *doc, pdf_annot *annot, kx_progress *progress,
                              pdf_content_done_fn *done, void *arg, int sanitize, int ascii)
{
    pdf_filter_annot_contents(ctx, doc, annot, progress, done, nullptr, nullptr, arg, sanitize, ascii);
}

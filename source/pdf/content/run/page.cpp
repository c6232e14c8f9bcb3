// The entry points that draw a page, an annotation or a Type 3 glyph, each through a run processor of its own.
#include "document/progress.h"
#include "kelvo/pdf/resources.h"
#include "pdf/content/run/scopes.h"
#include "pdf/file/page/annot.h"

namespace {

constexpr int max_glyph_nesting = 10;
constexpr const char *view_usage = "View";

// Borrows everything it points to. `progress` may be null. PageSetup keeps a reference to this
// struct, which therefore has to outlive it.
struct PageRun {
    kx_context *ctx;
    pdf_document *doc;
    pdf_page *page;
    kx_device *dev;
    kx_matrix ctm;
    const char *usage;
    kx_progress *progress;
};

/// A page's coordinates and default colour spaces, which it announces to the device.
class PageSetup {
public:
    explicit PageSetup(const PageRun &run)
        : run_{run}, defaults_{run.ctx, pdf_load_default_colorspaces(run.ctx, run.doc, run.page)}
    {
        if (defaults_)
            kx_set_default_colorspaces(run.ctx, run.dev, defaults_.get());
        pdf_page_transform(run.ctx, run.page, &mediabox_, &ctm_);
        // The page's own transform applies first and the caller's matrix second, so bounds()
        // yields the media box in the caller's device space.
        ctm_ = kx_concat(ctm_, run.ctm);
    }

    kx_rect bounds() const { return kx_transform_rect(mediabox_, ctm_); }

    /// Null for a group that names none, or a broken one.
    kx::Ref<kx_colorspace> group_colorspace() const
    {
        kx_context *ctx = run_.ctx;
        pdf_obj *group = pdf_page_group(ctx, run_.page);
        // A page without a group is composited in the output intent of its default colour spaces.
        // That reference is shared, whereas the one loaded below is handed over to the result.
        if (!group)
            return kx::share(ctx, kx_default_output_intent(ctx, defaults_.get()));
        kx_colorspace *colorspace = nullptr;
        // Damage in the colour space is contained here, so the page is still drawn, in a group
        // without a colour space of its own.
        if (pdf_obj *description = pdf_dict_get(ctx, group, PDF_NAME(CS)))
            kx::contain_damage(ctx, [&] { colorspace = pdf_load_colorspace(ctx, description); });
        return {ctx, colorspace};
    }

    kx::Ref<pdf_processor> new_processor() const
    {
        // There is no parent state and the nesting depth is 0, so the contents and each annotation
        // start afresh and inherit nothing from one another.
        return {run_.ctx, pdf_new_run_processor(run_.ctx, run_.dev, ctm_, run_.usage, nullptr, 0, defaults_.get())};
    }

private:
    const PageRun &run_;
    kx::Ref<kx_default_colorspaces> defaults_;
    kx_rect mediabox_;
    kx_matrix ctm_;
};

void pdf_run_page_contents_with_usage(const PageRun &run)
{
    kx_context *ctx = run.ctx;
    const PageSetup setup{run};
    pdf_obj *resources = pdf_page_resources(ctx, run.page);
    pdf_obj *contents = pdf_page_contents(ctx, run.page);

    pdf::DeviceScope group{ctx, run.dev};
    // Gives blending pages one isolated group without knockout, so that their blend modes work on
    // the page's own content and not on what the device already holds.
    if (run.page->uses_blending)
        group.begin_group(setup.bounds(), setup.group_colorspace().get(), true, false, KX_BLEND_NORMAL, 1);
    kx::Ref proc = setup.new_processor();
    pdf_process_contents(ctx, proc.get(), run.doc, resources, contents, run.progress);
    pdf_close_processor(ctx, proc.get());
    // The processor goes before the group is closed. Being declared after `group`, it is also
    // destroyed first when something throws.
    proc.reset();
    group.close();
}

void pdf_run_annot_with_usage(const PageRun &run, pdf_annot *annot)
{
    // The setup is built anew for each annotation, which also announces the page's default colour
    // spaces to the device again.
    const kx::Ref proc = PageSetup{run}.new_processor();
    pdf_process_annot(run.ctx, proc.get(), run.doc, run.page, annot, run.progress);
    pdf_close_processor(run.ctx, proc.get());
}

void pdf_run_page_annots_with_usage(const PageRun &run)
{
    kx_progress *progress = run.progress;
    // A maximum of -1 is left alone; any other grows by the number of annotations plus one, so
    // three annotations add 4.
    if (progress && progress->progress_max != -1) {
        int steps = 1;
        for (const pdf_annot *annot = run.page->annots; annot; annot = annot->next)
            ++steps;
        kx::add_to_count(progress->progress_max, steps);
    }
    for (pdf_annot *annot = run.page->annots; annot; annot = annot->next) {
        if (progress) {
            // Stops quietly between two annotations. What was drawn stays, and run_parts still
            // checks for incomplete parts.
            if (kx::abort_requested(*progress))
                return;
            kx::add_to_count(progress->progress);
        }
        pdf_run_annot_with_usage(run, annot);
    }
}

/// Calls `draw`, and afterwards reports whether one of `parts` of the page was incomplete.
void run_parts(const PageRun &run, int parts, auto draw)
{
    // Forms, appearances, patterns and glyphs watch the record of the run that reaches them.
    const kx::ScopedValue watched{run.ctx->run_progress, run.progress ? run.progress : run.ctx->run_progress};
    const bool forgets_objects = run.dev->hints & KX_DEVHINT_NO_CACHE;
    if (forgets_objects)
        pdf_mark_xref(run.ctx, run.doc);
    // Runs when `draw` throws as well, so objects loaded since the mark are forgotten on either
    // way out.
    const kx::Defer forget{[&] {
        if (forgets_objects)
            pdf_clear_xref_to_mark(run.ctx, run.doc);
    }};
    draw(run);
    // Thrown after drawing, so the device already has what was available. Only the requested parts
    // count: incomplete annotations do not fail pdf_run_page_contents.
    if (run.page->incomplete & parts)
        kx_throw(run.ctx, KX_ERROR_NOT_YET, "incomplete rendering");
}

} // namespace

void pdf_run_page(kx_context *ctx, pdf_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    pdf_run_page_with_usage(ctx, page->doc, page, dev, ctm, view_usage, progress);
}

void pdf_run_page_with_usage(kx_context *ctx, pdf_document *doc, pdf_page *page, kx_device *dev, kx_matrix ctm,
                             const char *usage, kx_progress *progress)
{
    constexpr int everything = PDF_PAGE_INCOMPLETE_CONTENTS | PDF_PAGE_INCOMPLETE_ANNOTS;
    // Annotations come second, as they are painted over the contents.
    run_parts({ctx, doc, page, dev, ctm, usage, progress}, everything, [](const PageRun &run) {
        pdf_run_page_contents_with_usage(run);
        pdf_run_page_annots_with_usage(run);
    });
}

void pdf_run_page_contents(kx_context *ctx, pdf_page *page, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    run_parts({ctx, page->doc, page, dev, ctm, view_usage, progress}, PDF_PAGE_INCOMPLETE_CONTENTS,
              pdf_run_page_contents_with_usage);
}

void pdf_run_annot(kx_context *ctx, pdf_annot *annot, kx_device *dev, kx_matrix ctm, kx_progress *progress)
{
    run_parts({ctx, annot->page->doc, annot->page, dev, ctm, view_usage, progress}, PDF_PAGE_INCOMPLETE_ANNOTS,
              [&](const PageRun &run) { pdf_run_annot_with_usage(run, annot); });
}

void pdf_run_glyph(kx_context *ctx, pdf_document *doc, pdf_obj *resources, kx_buffer *contents, kx_device *dev,
                   kx_matrix ctm, const pdf_gstate *gstate, int nested_depth, kx_default_colorspaces *default_cs)
{
    // A depth of 10 still runs and gives its processor 11; a glyph called with 11 is refused. This
    // ends the recursion of glyphs that show themselves.
    if (nested_depth > max_glyph_nesting)
        kx_throw(ctx, KX_ERROR_GENERIC, "Too many nestings of Type3 glyphs");
    // Unlike a page, a glyph starts from the caller's state and default colour spaces. It does not
    // pass through run_parts, so the progress record of the surrounding run stays in force.
    const kx::Ref proc{ctx, pdf_new_run_processor(ctx, dev, ctm, view_usage, gstate, nested_depth + 1, default_cs)};
    pdf_process_glyph(ctx, proc.get(), doc, resources, contents);
    pdf_close_processor(ctx, proc.get());
}

// Loading a page, and its geometry and presentation.
#include "pdf/file/page/page.h"

#include "kelvo/pdf/navigation.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/pdf/run.h"
#include "kelvo/pdf/xobject.h"
#include "pdf/file/crypt/crypt.h"
#include "pdf/file/later_layers.h"
#include "pdf/file/page/annot.h"
#include "pdf/file/slot.h"
#include "runtime/error.h"

namespace {

// Loads a page by its number and answers what viewers ask of it: bounds, links, transition and
// transform. Loading allocates the record and binds its slots, then reads links and annotations,
// then scans resources; the scan comes last because it also walks the annotation list. A step that
// runs into data still to arrive sets a bit in `incomplete` instead of failing the load. The
// geometry is not stored: each call works it out from the page object and its ancestors.
constexpr kx_rect letter_paper = {0, 0, 612, 792};
constexpr kx_rect smallest_page = {0, 0, 1, 1};
constexpr auto bound_page_slot = pdf::slot<kx_page, pdf_bound_page>;

// Gives back what pdf_page_alloc and load_annotations took. The page's own reference keeps the
// document alive until the last step, so it can still be used while the annotations and the object
// go.
void pdf_page_destroy(kx_context *ctx, pdf_page *page)
{
    kx_drop_link(ctx, page->links);
    if (page->annots)
        pdf_drop_annots(ctx, page->annots);
    page->doc->focus = nullptr;
    pdf_drop_obj(ctx, page->obj);
    pdf_drop_document(ctx, page->doc);
}

// The cast holds because only pdf_page_alloc installs this function, on records that it has made
// as pdf_page.
kx_annot *first_annot_slot(kx_context *ctx, kx_page *page)
{
    return pdf_first_annot(ctx, static_cast<pdf_page *>(page));
}

// Reports the flag that scan_resources left at load time, without looking at the resources again;
// a null page gives 0.
int pdf_page_overprint_slot(kx_context *, kx_page *page)
{
    return page && static_cast<pdf_page *>(page)->uses_overprint;
}

// The record takes references of its own to the document and the object, which pdf_page_destroy
// drops. Until pdf_load_page releases the Ref, a throw drops the half-loaded page.
kx::Ref<pdf_page> pdf_page_alloc(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    kx::Ref page{ctx, static_cast<pdf_page *>(kx_new_page_of_size(ctx, sizeof(pdf_page)))};
    page->drop_page = pdf::slot<kx_page, pdf_page_destroy>;
    // Doubles as the mark of a PDF page: pdf_page_from_kx_page compares against this very pointer.
    page->bound_page = bound_page_slot;
    page->run_page_contents = pdf::slot<kx_page, pdf_run_page_contents>;
    page->load_links = pdf::slot<kx_page, pdf_load_links>;
    page->first_annot = first_annot_slot;
    page->page_presentation = pdf::slot<kx_page, pdf_page_presentation>;
    page->separations = pdf::slot<kx_page, pdf_page_separations>;
    page->overprint = pdf_page_overprint_slot;
    page->doc = pdf_keep_document(ctx, doc);
    page->obj = pdf_keep_obj(ctx, obj);
    // Points into the record itself, so the first annotation linked through it sets `annots`, and
    // the record must stay where it is.
    page->annot_tail = &page->annots;
    return page;
}

pdf_obj *find_page_object(kx_context *ctx, pdf_document *doc, int number)
{
    if (doc->progressive && doc->is_arriving()) {
        pdf_obj *ref = nullptr;
        const auto error = kx::attempt(ctx, [&] { ref = pdf_progressive_advance(ctx, doc, number); });
        // Thrown anew to name the page; the code stays the same, so a caller can still tell
        // waiting from failure.
        if (error.code() == KX_ERROR_NOT_YET)
            kx_throw(ctx, KX_ERROR_NOT_YET, "page %d not available yet", number);
        if (error)
            error.rethrow();
        // Asked a second time because the advance can bring in the last of the data. Once nothing
        // is arriving, `ref` is passed over and the page tree decides.
        if (doc->is_arriving())
            return ref;
    }
    return pdf_lookup_page_obj(ctx, doc, number);
}

void load_annotations(kx_context *ctx, pdf_page &page, int number)
{
    pdf_obj *annots = pdf_dict_get(ctx, page.obj, PDF_NAME(Annots));
    if (!annots)
        return;
    kx_matrix ctm;
    pdf_page_transform(ctx, &page, nullptr, &ctm);
    // The Ref holds the links until the annotations are in as well. If pdf_load_annots throws,
    // they are dropped and page.links is not set.
    kx::Ref links{ctx, pdf_load_link_annots(ctx, page.doc, annots, number, ctm)};
    pdf_load_annots(ctx, &page, annots);
    page.links = links.release();
}

/// Whether the resources of the page or of an annotation's appearance pass a test.
bool any_resources(kx_context *ctx, pdf_page &page, bool test(kx_context *, pdf_obj *))
{
    if (test(ctx, pdf_page_resources(ctx, &page)))
        return true;
    // Finds something only after load_annotations has filled the list. An annotation without an
    // appearance stream brings no resources.
    for (const pdf_annot *annot = page.annots; annot; annot = annot->next) {
        if (annot->ap && test(ctx, pdf_xobject_resources(ctx, annot->ap)))
            return true;
    }
    return false;
}

void scan_resources(kx_context *ctx, pdf_page &page)
{
    // A transparency group on the page settles blending without a look at the resources. Overprint
    // has no such shortcut.
    page.uses_blending = pdf::has_name(ctx, pdf_page_group(ctx, &page), PDF_NAME(S), PDF_NAME(Transparency)) ||
                         any_resources(ctx, page, pdf_resources_need_blending);
    page.uses_overprint = any_resources(ctx, page, pdf_resources_need_overprint);
}

/// Runs a step of loading that missing data leaves incomplete, rather than failing the page.
void load_if_arrived(kx_context *ctx, pdf_page &page, pdf_page_incomplete part, kx::FunctionRef<void()> step)
{
    // Errors other than missing data go on to the caller and fail the whole load.
    const auto error = kx::attempt(ctx, step);
    if (error.code() == KX_ERROR_NOT_YET)
        page.incomplete |= part;
    else if (error)
        error.rethrow();
}

// A box that is flat in either direction counts as absent for visible_box.
bool has_area(kx_rect box)
{
    return box.x0 != box.x1 && box.y0 != box.y1;
}

// The MediaBox, or letter paper in its place, cut down to the CropBox. A MediaBox of 0 0 612 792
// with a CropBox of 10 10 600 800 gives 10 10 600 792.
kx_rect visible_box(kx_context *ctx, pdf_obj *page)
{
    const kx_rect media = pdf_to_rect(ctx, pdf_inherited_page_item(ctx, page, PDF_NAME(MediaBox)));
    const kx_rect crop = pdf_to_rect(ctx, pdf_inherited_page_item(ctx, page, PDF_NAME(CropBox)));
    kx_rect box = has_area(media) ? media : letter_paper;
    if (has_area(crop))
        box = kx_intersect_rect(box, crop);
    return box.x1 - box.x0 < 1 || box.y1 - box.y0 < 1 ? smallest_page : box;
}

/// The nearest of 0, 90, 180 and 270.
int rotation_of(kx_context *ctx, pdf_obj *page)
{
    const int degrees = pdf_to_int(ctx, pdf_inherited_page_item(ctx, page, PDF_NAME(Rotate))) % 360;
    // The remainder keeps its sign, so 360 is added to make it positive, and 45 turns the division
    // into rounding. -90 gives 315 / 90 = 3, so 270; 350 gives 755 / 90 = 8, so 720 and then 0.
    return (degrees + 360 + 45) / 90 * 90 % 360;
}

kx_transition_type transition_type_of(kx_context *ctx, pdf_obj *style)
{
    // In the order of kx_transition_type.
    constexpr int styles[] = {PDF_INDEX_NULL, PDF_NAME_Split,    PDF_NAME_Blinds,  PDF_NAME_Box,
                              PDF_NAME_Wipe,  PDF_NAME_Dissolve, PDF_NAME_Glitter, PDF_NAME_Fly,
                              PDF_NAME_Push,  PDF_NAME_Cover,    PDF_NAME_Uncover, PDF_NAME_Fade};
    // The place in the table is the value of the enum, so Blinds, at place 2, becomes 2. An
    // unknown style ends as no transition.
    const int *found = std::ranges::find(styles, pdf::name_index(ctx, style));
    return found == std::end(styles) ? KX_TRANSITION_NONE : static_cast<kx_transition_type>(found - styles);
}

} // namespace

pdf_page *pdf_load_page(kx_context *ctx, pdf_document *doc, int number)
{
    // Without the key its streams cannot be decrypted, and a blank page would pass for the real one.
    if (doc->crypt && !doc->crypt->authenticated && doc->crypt->hides_content())
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot load page %d: the document needs a password", number);
    kx::Ref page = pdf_page_alloc(ctx, doc, find_page_object(ctx, doc, number));
    // Each step has its own bit, so a page whose annotations have yet to arrive still has its
    // resources scanned.
    load_if_arrived(ctx, *page, PDF_PAGE_INCOMPLETE_ANNOTS, [&] { load_annotations(ctx, *page, number); });
    load_if_arrived(ctx, *page, PDF_PAGE_INCOMPLETE_CONTENTS, [&] { scan_resources(ctx, *page); });
    return page.release();
}

pdf_page *pdf_page_from_kx_page(kx_context *, kx_page *page)
{
    // The comparison comes before the cast, so a page of another document type gives null, as does
    // a null page.
    return page && page->bound_page == bound_page_slot ? static_cast<pdf_page *>(page) : nullptr;
}

// Maps the visible box to the origin with y pointing down. For 0 0 612 792 unrotated, the flip
// gives 0 -792 612 0, and moving by 792 puts the top left corner at 0,0. `mediabox` gets the box
// before any of this; either result may be null when it is not wanted.
void pdf_page_obj_transform(kx_context *ctx, pdf_obj *page, kx_rect *mediabox, kx_matrix *ctm)
{
    const float user_unit = pdf_dict_get_real(ctx, page, PDF_NAME(UserUnit));
    // A missing, zero or negative UserUnit counts as 1, which keeps the matrix invertible.
    const float scale = user_unit > 0 ? user_unit : 1;
    const kx_rect box = visible_box(ctx, page);
    const kx_matrix upright = kx_pre_rotate(kx_scale(scale, -scale), static_cast<float>(-rotation_of(ctx, page)));
    const kx_rect placed = kx_transform_rect(box, upright);
    if (mediabox)
        *mediabox = box;
    if (ctm)
        *ctm = kx_concat(upright, kx_translate(-placed.x0, -placed.y0));
}

void pdf_page_transform(kx_context *ctx, pdf_page *page, kx_rect *mediabox, kx_matrix *ctm)
{
    pdf_page_obj_transform(ctx, page->obj, mediabox, ctm);
}

// The result starts at 0,0 and has its sides swapped by a quarter turn: 612 by 792 with a Rotate
// of 90 gives 792 by 612.
kx_rect pdf_bound_page(kx_context *ctx, pdf_page *page)
{
    kx_rect mediabox;
    kx_matrix ctm;
    pdf_page_transform(ctx, page, &mediabox, &ctm);
    return kx_transform_rect(mediabox, ctm);
}

pdf_obj *pdf_page_resources(kx_context *ctx, pdf_page *page)
{
    return pdf_inherited_page_item(ctx, page->obj, PDF_NAME(Resources));
}

// Looked up in the page object alone, as Group is: unlike Resources, neither is inherited through
// the page tree.
pdf_obj *pdf_page_contents(kx_context *ctx, pdf_page *page)
{
    return pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
}

pdf_obj *pdf_page_group(kx_context *ctx, pdf_page *page)
{
    return pdf_dict_get(ctx, page->obj, PDF_NAME(Group));
}

// Loads nothing by now: hands out another reference to the list from load_annotations, which the
// caller has to drop.
kx_link *pdf_load_links(kx_context *ctx, pdf_page *page)
{
    return kx_keep_link(ctx, page->links);
}

// Returns null when the page has no transition, leaving `transition` untouched. The duration is
// written before that test, so it is valid either way.
kx_transition *pdf_page_presentation(kx_context *ctx, pdf_page *page, kx_transition *transition, float *duration)
{
    if (duration)
        *duration = pdf_dict_get_real(ctx, page->obj, PDF_NAME(Dur));
    pdf_obj *dict = pdf_dict_get(ctx, page->obj, PDF_NAME(Trans));
    if (!dict || !transition)
        return nullptr;
    *transition = {
        .type = transition_type_of(ctx, pdf_dict_get(ctx, dict, PDF_NAME(S))),
        .duration = pdf::real_or(ctx, dict, PDF_NAME(D), 1),
        .vertical = pdf::has_name(ctx, dict, PDF_NAME(Dm), PDF_NAME(V)),
        .outwards = pdf::has_name(ctx, dict, PDF_NAME(M), PDF_NAME(O)),
        .direction = pdf_dict_get_int(ctx, dict, PDF_NAME(Di)),
    };
    return transition;
}

// An annotation's appearance as a content stream of four operators (ISO 32000-1, 12.5.5).
#include "document/slots.h"
#include "kelvo/pdf/processor.h"
#include "pdf/file/layers/layers.h"
#include "pdf/file/page/annot.h"

namespace {

bool flags_allow(int flags, std::string_view usage)
{
    if (flags & (PDF_ANNOT_IS_INVISIBLE | PDF_ANNOT_IS_HIDDEN))
        return false;
    // Printing turns on the print flag alone, so an annotation flagged as not for viewing can
    // still be printed, and one without any flags is viewed but not printed.
    if (usage == "Print")
        return flags & PDF_ANNOT_IS_PRINT;
    return usage != "View" || !(flags & PDF_ANNOT_IS_NO_VIEW);
}

bool is_shown(kx_context *ctx, pdf_document *doc, pdf_annot *annot, const char *usage)
{
    // A string_view must not be made from null, so a missing usage becomes empty text, which is
    // neither "Print" nor "View": then just the invisible and hidden flags count here.
    return flags_allow(pdf_dict_get_int(ctx, annot->obj, PDF_NAME(F)), usage ? usage : "") &&
           pdf_annot_type(ctx, annot) != PDF_ANNOT_POPUP &&
           !pdf_oc_is_hidden(ctx, doc->oc, nullptr, usage, pdf_dict_get(ctx, annot->obj, PDF_NAME(OC)));
}

} // namespace

void pdf_process_annot(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_page *page, pdf_annot *annot,
                       kx_progress *)
{
    // The four slots are needed as a set: without op_cm the form would land in the wrong place,
    // and without op_Q the transform would leak into what follows.
    const bool can_draw = proc->op_q && proc->op_cm && proc->op_Do_form && proc->op_Q;
    if (!is_shown(ctx, doc, annot, proc->usage) || !can_draw || !annot->ap)
        return;
    const kx_matrix m = pdf_annot_transform(ctx, annot);
    kx::call_if_set(ctx, proc, proc->op_q);
    kx::call_if_set(ctx, proc, proc->op_cm, m.a, m.b, m.c, m.d, m.e, m.f);
    kx::call_if_set(ctx, proc, proc->op_Do_form, nullptr, annot->ap, pdf_page_resources(ctx, page));
    kx::call_if_set(ctx, proc, proc->op_Q);
}

#include "pdf/edit/form/actions.h"

#include "kelvo/pdf/form.h"
#include "pdf/edit/form/events.h"
#include "pdf/edit/script/bridge.h"

namespace {

/// In the Flags of a ResetForm action.
constexpr int reset_excludes_fields = 1;

} // namespace

void pdf_form_run_action(kx_context *ctx, pdf_document *doc, pdf_obj *, pdf_obj *action)
{
    switch (pdf::name_index(ctx, pdf_dict_get(ctx, action, PDF_NAME(S)))) {
    case PDF_NAME_JavaScript:
        pdf::run_script_action(ctx, doc, action);
        break;
    case PDF_NAME_ResetForm:
        pdf_form_apply_reset(ctx, doc, pdf_dict_get(ctx, action, PDF_NAME(Fields)),
                             pdf_dict_get_int(ctx, action, PDF_NAME(Flags)) & reset_excludes_fields);
        break;
    case PDF_NAME_Named:
        if (pdf::has_name(ctx, action, PDF_NAME(N), PDF_NAME(Print)))
            pdf_send_print_event(ctx, doc);
        break;
    default:
        break;
    }
}

namespace pdf {

pdf_obj *field_action(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *trigger)
{
    return doc->js ? get(ctx, field, PDF_NAME(AA), trigger) : nullptr;
}

ActionOutcome run_field_action(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *action, const char *value)
{
    const ScopedEvent scope{ctx, doc->js, field, value};
    pdf_form_run_action(ctx, doc, field, action);
    return {scope.event().rc != 0, kx::own(ctx, kx::copy_string(ctx, scope.event().value))};
}

kx::Owned<char> formatted_field_value(kx_context *ctx, pdf_document *doc, pdf_obj *field)
{
    auto value = kx::own(ctx, pdf_field_value(ctx, doc, field));
    pdf_obj *format = field_action(ctx, doc, field, PDF_NAME(F));
    if (!format)
        return value;

    ActionOutcome outcome = run_field_action(ctx, doc, field, format, value.get());
    return outcome.accepted ? std::move(outcome.value) : kx::own(ctx, pdf_field_value(ctx, doc, field));
}

} // namespace pdf

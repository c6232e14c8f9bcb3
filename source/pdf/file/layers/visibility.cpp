// Deciding whether optional content is shown (ISO 32000-1, 8.11.2).
#include "kelvo/format.h"
#include "pdf/file/layers/layers.h"

namespace {

bool pdf_oc_intent_matches(kx_context *ctx, const pdf_oc_state &state, pdf_obj *intent)
{
    return pdf_name_eq(ctx, intent, PDF_NAME(All)) ||
           pdf::any_name(ctx, state.intent ? state.intent : PDF_NAME(View), [=](pdf_obj *configured) {
               return pdf_name_eq(ctx, configured, PDF_NAME(All)) || pdf_name_eq(ctx, configured, intent);
           });
}

class VisibilityQuery {
public:
    VisibilityQuery(kx_context *ctx, const pdf_oc_state &state, pdf_obj *resources, const char *usage)
        : ctx_{ctx}, state_{state}, resources_{resources}, usage_{usage}, shown_memberships_{ctx}
    {
    }

    bool is_shown(pdf_obj *oc, int depth)
    {
        if (pdf_is_name(ctx_, oc))
            oc = pdf::get(ctx_, resources_, PDF_NAME(Properties), pdf::resolve(ctx_, oc));
        oc = pdf::resolve(ctx_, oc);
        switch (pdf::name_index(ctx_, pdf_dict_get(ctx_, oc, PDF_NAME(Type)))) {
        case PDF_NAME_OCG:
            return is_group_shown(oc);
        case PDF_NAME_OCMD:
            return depth == pdf::max_nesting || is_membership_shown(oc, depth);
        default:
            return true;
        }
    }

private:
    bool is_intended(pdf_obj *ocg) const
    {
        pdf_obj *intent = pdf_dict_get(ctx_, ocg, PDF_NAME(Intent));
        if (!pdf_is_name(ctx_, intent) && !pdf_is_array(ctx_, intent))
            intent = PDF_NAME(View);
        return pdf::any_name(ctx_, intent, [this](pdf_obj *name) { return pdf_oc_intent_matches(ctx_, state_, name); });
    }

    bool is_group_shown(pdf_obj *ocg) const
    {
        if (!is_intended(ocg))
            return false;
        if (pdf_obj *for_usage = pdf_dict_gets(ctx_, pdf_dict_get(ctx_, ocg, PDF_NAME(Usage)), usage_)) {
            char key[16];
            kx_snprintf(key, sizeof key, "%sState", usage_);
            const int recommended = pdf::name_index(ctx_, pdf_dict_gets(ctx_, for_usage, key));
            if (recommended == PDF_NAME_ON || recommended == PDF_NAME_OFF)
                return recommended == PDF_NAME_ON;
        }
        const int group = state_.find_group(ctx_, ocg);
        return group < 0 || state_.groups[group].on;
    }

    /// While it is being worked out, a dictionary counts as shown for any member that leads back to it.
    bool is_membership_shown(pdf_obj *ocmd, int depth)
    {
        if (pdf_is_array(ctx_, pdf_dict_get(ctx_, ocmd, PDF_NAME(VE))))
            return true;
        if (shown_memberships_.insert(ocmd, true)) {
            const bool shown = meets_policy(ocmd, depth);
            *shown_memberships_.find(ocmd) = shown;
        }
        return *shown_memberships_.find(ocmd);
    }

    bool meets_policy(pdf_obj *ocmd, int depth)
    {
        bool any_on = false;
        bool any_off = false;
        const auto count = [&](pdf_obj *member) { (is_shown(member, depth + 1) ? any_on : any_off) = true; };
        pdf_obj *members = pdf::resolve(ctx_, pdf_dict_get(ctx_, ocmd, PDF_NAME(OCGs)));
        if (members && !pdf_is_array(ctx_, members))
            count(members);
        for (pdf_obj *member : pdf::items(ctx_, members))
            count(member);
        if (!any_on && !any_off)
            return true;

        switch (pdf::name_index(ctx_, pdf_dict_get(ctx_, ocmd, PDF_NAME(P)))) {
        case PDF_NAME_AllOn:
            return !any_off;
        case PDF_NAME_AnyOff:
            return any_off;
        case PDF_NAME_AllOff:
            return !any_on;
        default:
            return any_on;
        }
    }

    kx_context *ctx_;
    const pdf_oc_state &state_;
    pdf_obj *resources_;
    const char *usage_;
    kx::Map<pdf_obj *, bool> shown_memberships_;
};

} // namespace

bool pdf_oc_is_hidden(kx_context *ctx, const pdf_oc_state *state, pdf_obj *resources, const char *usage, pdf_obj *oc)
{
    return state && usage && oc && !VisibilityQuery{ctx, *state, resources, usage}.is_shown(oc, 0);
}

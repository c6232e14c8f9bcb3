// Finding out whether resources call for blending or overprint.
#include "pdf/file/page/page.h"

namespace {

using Test = bool(kx_context *ctx, pdf_obj *dict);

/// Something that resources may use, and how it shows in a graphics state and in an XObject.
struct Feature {
    pdf_memo_slot memo;
    Test *in_graphics_state;
    Test *in_xobject;
};

bool sets_blend_mode(kx_context *ctx, pdf_obj *state)
{
    // A state without BM leaves the blend mode alone and doesn't count. Any value other than the
    // name Normal does.
    pdf_obj *mode = pdf_dict_get(ctx, state, PDF_NAME(BM));
    return mode && !pdf_name_eq(ctx, mode, PDF_NAME(Normal));
}

bool is_transparency_group(kx_context *ctx, pdf_obj *xobject)
{
    return pdf::has_name(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Group)), PDF_NAME(S), PDF_NAME(Transparency));
}

bool sets_overprint(kx_context *ctx, pdf_obj *state)
{
    return pdf_dict_get_bool(ctx, state, PDF_NAME(OP));
}

// Empty when nothing has been noted yet, which is not the same as a noted false: the latter spares
// the caller a scan.
std::optional<bool> remembered(kx_context *ctx, pdf_obj *resources, pdf_memo_slot memo)
{
    int value = 0;
    return pdf_obj_memo(ctx, resources, memo, &value) ? std::optional{value != 0} : std::nullopt;
}

/// Goes through all the resource dictionaries that one leads to, each once.
class FeatureScan {
public:
    FeatureScan(kx_context *ctx, Feature feature) : ctx_{ctx}, feature_{feature}, seen_{ctx}, queue_{ctx} {}

    bool scan(pdf_obj *resources)
    {
        enqueue(resources);
        // Goes by index because uses_feature_itself() appends nested resources to the queue while
        // the loop runs.
        for (size_t i = 0; i < queue_.size(); ++i) {
            // A noted false settles the whole subtree, so the resources nested in such a
            // dictionary are not queued from here.
            const std::optional<bool> known = remembered(ctx_, queue_[i], feature_.memo);
            if (known ? *known : uses_feature_itself(queue_[i])) {
                // Noted for the starting dictionary alone. If A leads to B and C, and C has the
                // feature, that says nothing about B.
                pdf_set_obj_memo(ctx_, resources, feature_.memo, true);
                return true;
            }
        }

        // Only now is it certain for any of them, since they may lead to each other.
        for (pdf_obj *dict : queue_)
            pdf_set_obj_memo(ctx_, dict, feature_.memo, false);
        return false;
    }

private:
    void enqueue(pdf_obj *resources)
    {
        if (pdf_is_dict(ctx_, resources) && seen_.first_visit(resources))
            queue_.push(pdf::resolve(ctx_, resources));
    }

    // Tells whether a resource in the category `kind` passes the test. A category dictionary that
    // several resources share is gone through once. Answering false the next time is right, since
    // a hit the first time would have ended the scan.
    bool any_of_kind(pdf_obj *resources, pdf_obj *kind, auto test)
    {
        pdf_obj *dict = pdf_dict_get(ctx_, resources, kind);
        if (!seen_.first_visit(dict))
            return false;
        for (const auto [name, resource] : pdf::entries(ctx_, dict)) {
            if (test(pdf::resolve(ctx_, resource)))
                return true;
        }
        return false;
    }

    bool uses_feature_itself(pdf_obj *resources)
    {
        const auto in_state = [this](pdf_obj *state) { return feature_.in_graphics_state(ctx_, state); };
        const auto in_pattern = [&](pdf_obj *pattern) {
            enqueue(pdf_dict_get(ctx_, pattern, PDF_NAME(Resources)));
            // In a pattern, ExtGState is a single graphics state, not a dictionary of named ones
            // as in resources.
            return in_state(pdf_dict_get(ctx_, pattern, PDF_NAME(ExtGState)));
        };
        const auto in_xobject = [this](pdf_obj *xobject) {
            enqueue(pdf_dict_get(ctx_, xobject, PDF_NAME(Resources)));
            // Overprint has no test for XObjects, but the resources of a form are queued all the
            // same, so a state inside it is still found.
            return feature_.in_xobject && feature_.in_xobject(ctx_, xobject);
        };
        // A hit skips the remaining categories and whatever they would have queued. Nothing is
        // lost, since scan() then returns at once.
        return any_of_kind(resources, PDF_NAME(ExtGState), in_state) ||
               any_of_kind(resources, PDF_NAME(Pattern), in_pattern) ||
               any_of_kind(resources, PDF_NAME(XObject), in_xobject);
    }

    kx_context *ctx_;
    Feature feature_;
    pdf::Visited seen_;
    kx::Vector<pdf_obj *> queue_;
};

bool resources_use(kx_context *ctx, pdf_obj *resources, Feature feature)
{
    // The memo belongs to the dictionary itself, so a reference is resolved before looking it up
    // or setting it.
    resources = pdf::resolve(ctx, resources);
    const std::optional<bool> known = remembered(ctx, resources, feature.memo);
    return known ? *known : FeatureScan{ctx, feature}.scan(resources);
}

} // namespace

bool pdf_resources_need_blending(kx_context *ctx, pdf_obj *resources)
{
    return resources_use(ctx, resources, {PDF_MEMO_BLENDING, sets_blend_mode, is_transparency_group});
}

bool pdf_resources_need_overprint(kx_context *ctx, pdf_obj *resources)
{
    return resources_use(ctx, resources, {PDF_MEMO_OVERPRINT, sets_overprint, nullptr});
}

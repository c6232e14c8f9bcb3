// The spot colours and the default colour spaces of a page.
#include "kelvo/pdf/resources.h"
#include "pdf/file/page/page.h"
#include "runtime/error.h"

namespace {

using Separations = kx::Ref<kx_separations>;

/// One pass over a page's colour spaces, which adds the colorants of one family to a list.
class SpotScan {
public:
    // The list is held by reference, so a later scan sees the names that an earlier one added.
    // `seen_` belongs to one scan, since the next has to visit the same arrays again for its own
    // family.
    SpotScan(kx_context *ctx, Separations &list, pdf_obj *family) : ctx_{ctx}, list_{list}, family_{family}, seen_{ctx}
    {
    }

    // Goes into the resources of nested forms as well. The depth limit bounds the recursion, and
    // `seen_` stops forms that lead back to themselves.
    void pdf_scan_resources_for_spots(pdf_obj *resources, int depth)
    {
        if (depth == pdf::max_nesting || !seen_.first_visit(resources))
            return;
        pdf_scan_colorspace_values(resources);
        for (const auto [name, shading] : unseen_entries(resources, PDF_NAME(Shading)))
            collect(pdf_dict_get(ctx_, shading, PDF_NAME(ColorSpace)), 0);
        for (const auto [name, xobject] : unseen_entries(resources, PDF_NAME(XObject))) {
            if (pdf_obj *own_resources = pdf_dict_get(ctx_, xobject, PDF_NAME(Resources)))
                pdf_scan_resources_for_spots(own_resources, depth + 1);
            // For an image this is its own space. Where the entry is missing or a plain name,
            // collect passes over it.
            collect(pdf_dict_get(ctx_, xobject, PDF_NAME(ColorSpace)), 0);
        }
    }

private:
    // Resource dictionaries often share a sub-dictionary; each is walked once in a scan, and a
    // repeat yields an empty walk.
    pdf::Entries unseen_entries(pdf_obj *dict, pdf_obj *key)
    {
        pdf_obj *value = pdf_dict_get(ctx_, dict, key);
        return pdf::entries(ctx_, seen_.first_visit(value) ? value : nullptr);
    }

    /// The page need not use these, so a broken one is passed over.
    void pdf_scan_colorspace_values(pdf_obj *resources)
    {
        for (const pdf_dict_entry space : unseen_entries(resources, PDF_NAME(ColorSpace)))
            kx::contain_damage(ctx_, [&] { collect(space.value, 0); });
    }

    // Device spaces given by name are not arrays and drop out here, as nothing in them can hold a
    // spot colour. The depth is counted apart from that of the resources.
    void collect(pdf_obj *space, int depth)
    {
        if (depth == pdf::max_nesting || !pdf_is_array(ctx_, space) || !seen_.first_visit(space))
            return;
        if (family_ == PDF_NAME(Separation))
            pdf_collect_separation_spots(space, depth);
        else
            pdf_collect_devicen_spots(space);
    }

    void pdf_collect_separation_spots(pdf_obj *space, int depth)
    {
        switch (pdf::name_index(ctx_, pdf_array_get(ctx_, space, 0))) {
        case PDF_NAME_Separation:
            // A Separation has a single colorant, hence the 0.
            return add_spot(pdf_array_get(ctx_, space, 1), space, 0);
        case PDF_NAME_Indexed:
            // Element 1 of an Indexed space is its base: for [Indexed [Separation Gold ...] ...]
            // the second round adds Gold.
            return collect(pdf_array_get(ctx_, space, 1), depth + 1);
        case PDF_NAME_DeviceN:
            // Element 4 holds the optional attributes of a DeviceN space, whose Colorants describe
            // single inks as Separation spaces. Names without such an entry are left to the
            // DeviceN pass.
            for (const auto [name, colorant] : unseen_entries(pdf_array_get(ctx_, space, 4), PDF_NAME(Colorants)))
                collect(colorant, depth + 1);
        }
    }

    void pdf_collect_devicen_spots(pdf_obj *space)
    {
        if (!pdf_name_eq(ctx_, pdf_array_get(ctx_, space, 0), PDF_NAME(DeviceN)))
            return;
        pdf_obj *names = pdf_array_get(ctx_, space, 1);
        // The index is the place within this space, not within the list. For the names Cyan and
        // Gold, Cyan is refused as a process colour and Gold is added with colorant 1.
        for (int i = 0; i < pdf_array_len(ctx_, names); ++i)
            add_spot(pdf_array_get(ctx_, names, i), space, i);
    }

    // Process colours and the special names All and None are no spots, and a name already listed
    // keeps its first description.
    bool is_new_spot(std::string_view name) const
    {
        constexpr std::string_view not_spots[] = {"Black", "Cyan", "Magenta", "Yellow", "All", "None"};
        for (int i = 0; i < kx_count_separations(ctx_, list_.get()); ++i) {
            if (name == kx_separation_name(ctx_, list_.get(), i))
                return false;
        }
        return std::ranges::find(not_spots, name) == std::end(not_spots);
    }

    void add_spot(pdf_obj *name, pdf_obj *space, int colorant)
    {
        // Tested before the space is loaded, so a colorant met many times costs one load.
        if (!is_new_spot(pdf::name_of(ctx_, name)))
            return;
        const kx::Ref colorspace{ctx_, pdf_load_colorspace(ctx_, space)};
        // Made for the first spot only, so a page without spots ends with a null list.
        if (!list_)
            list_ = {ctx_, kx_new_separations(ctx_, 0)};
        kx_add_separation(ctx_, list_.get(), pdf_to_name(ctx_, name), colorspace.get(), colorant);
    }

    kx_context *ctx_;
    Separations &list_;
    pdf_obj *family_;
    pdf::Visited seen_;
};

void apply_default(kx_context *ctx, kx_default_colorspaces *defaults, pdf_obj *spaces, pdf_obj *key,
                   void set(kx_context *, kx_default_colorspaces *, kx_colorspace *))
{
    // Contained here so that one broken default leaves its own setting alone and the other two are
    // still applied.
    const auto failure = kx::contain(ctx, [&] {
        if (pdf_obj *space = pdf_dict_get(ctx, spaces, key))
            set(ctx, defaults, kx::Ref{ctx, pdf_load_colorspace(ctx, space)}.get());
    });
    // Data still to arrive is no damage and passes without a warning.
    if (failure && failure.code() != KX_ERROR_NOT_YET)
        kx_warn(ctx, "Error while reading %s: %s", pdf_to_name(ctx, key), failure.message());
}

void pdf_apply_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults, pdf_obj *spaces)
{
    apply_default(ctx, defaults, spaces, PDF_NAME(DefaultGray), kx_set_default_gray);
    apply_default(ctx, defaults, spaces, PDF_NAME(DefaultRGB), kx_set_default_rgb);
    apply_default(ctx, defaults, spaces, PDF_NAME(DefaultCMYK), kx_set_default_cmyk);
}

} // namespace

kx_separations *pdf_page_separations(kx_context *ctx, pdf_page *page)
{
    // A Separation space describes its colorant better than a DeviceN space does, so those come first.
    Separations list;
    // Both passes fill the same list. A colorant added from a Separation space is refused by
    // is_new_spot when the DeviceN pass meets its name again.
    for (pdf_obj *family : {PDF_NAME(Separation), PDF_NAME(DeviceN)})
        SpotScan{ctx, list, family}.pdf_scan_resources_for_spots(pdf_page_resources(ctx, page), 0);
    return list.release();
}

// The caller owns the result. A page without a ColorSpace dictionary keeps the defaults as they
// were made, apart from the output intent.
kx_default_colorspaces *pdf_load_default_colorspaces(kx_context *ctx, pdf_document *doc, pdf_page *page)
{
    kx::Ref defaults{ctx, kx_new_default_colorspaces(ctx)};
    if (pdf_obj *spaces = pdf_dict_get(ctx, pdf_page_resources(ctx, page), PDF_NAME(ColorSpace)))
        pdf_apply_default_colorspaces(ctx, defaults.get(), spaces);
    if (kx_colorspace *intent = pdf_document_output_intent(ctx, doc))
        kx_set_default_output_intent(ctx, defaults.get(), intent);
    return defaults.release();
}

// Returns a reference that the caller has to drop in either case: the same object when there are
// no colour spaces, else a changed copy.
kx_default_colorspaces *pdf_update_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults,
                                                       pdf_obj *resources)
{
    pdf_obj *spaces = pdf_dict_get(ctx, resources, PDF_NAME(ColorSpace));
    if (!spaces)
        return kx_keep_default_colorspaces(ctx, defaults);
    // Changes go to a clone, because others may still hold `defaults` and must not see them.
    kx::Ref updated{ctx, kx_clone_default_colorspaces(ctx, defaults)};
    pdf_apply_default_colorspaces(ctx, updated.get(), spaces);
    return updated.release();
}

// Layer configurations and the list that a user interface shows for them (ISO 32000-1, 8.11.4).
#include "pdf/file/document.h"
#include "pdf/file/layers/layers.h"

namespace {

pdf_obj *properties_of(kx_context *ctx, pdf_document *doc)
{
    return pdf::catalog(ctx, doc, PDF_NAME(OCProperties));
}

pdf_oc_state *state_of(pdf_document *doc)
{
    return doc ? doc->oc : nullptr;
}

void free_ui(kx_context *ctx, pdf_oc_state &state)
{
    for (const pdf_oc_ui_entry &entry : state.ui)
        pdf_drop_obj(ctx, entry.text);
    state.ui.release(ctx);
}

/// Calls `visit` with the index of each known group that an array names.
void for_each_group(kx_context *ctx, const pdf_oc_state &state, pdf_obj *ocgs, auto visit)
{
    for (pdf_obj *ocg : pdf::items(ctx, ocgs)) {
        if (const int group = state.find_group(ctx, ocg); group >= 0)
            visit(group);
    }
}

/// Calls `visit` with each array of radio buttons, once however often it is listed.
void for_each_radio_group(kx_context *ctx, const pdf_oc_state &state, auto visit)
{
    pdf::Visited seen{ctx};
    for (pdf_obj *radio_group : pdf::items(ctx, state.radio_groups)) {
        if (seen.first_visit(radio_group))
            visit(radio_group);
    }
}

void switch_groups(kx_context *ctx, pdf_oc_state &state, pdf_obj *ocgs, bool on)
{
    for_each_group(ctx, state, ocgs, [&](int group) { state.groups[group].on = on; });
}

/// Turns an Order array into the entries of the list.
class UiBuilder {
public:
    UiBuilder(kx_context *ctx, pdf_oc_state &state, pdf_obj *locked)
        : ctx_{ctx}, state_{state}, kinds_(ctx, state.groups.size()), seen_{ctx}
    {
        for_each_group(ctx, state, locked, [&](int group) { kinds_[group].locked = true; });
        for_each_radio_group(ctx, state, [&](pdf_obj *ocgs) {
            for_each_group(ctx, state, ocgs, [&](int group) { kinds_[group].radio = true; });
        });
    }

    void pdf_oc_fill_ui_entries(pdf_obj *order, int depth)
    {
        if (depth == pdf::max_nesting || !seen_.first_visit(order))
            return;
        for (pdf_obj *item : pdf::items(ctx_, order)) {
            if (pdf_is_array(ctx_, item))
                pdf_oc_fill_ui_entries(item, depth + 1);
            else if (pdf_is_string(ctx_, item))
                add({-1, item, depth, PDF_UI_ENTRY_LABEL, true});
            else if (const int group = state_.find_group(ctx_, item); group >= 0)
                add({group, pdf_dict_get(ctx_, item, PDF_NAME(Name)), depth,
                     kinds_[group].radio ? PDF_UI_ENTRY_RADIO : PDF_UI_ENTRY_CHECK, kinds_[group].locked});
        }
    }

private:
    struct Kind {
        bool radio;
        bool locked;
    };

    void add(pdf_oc_ui_entry entry)
    {
        entry.text = pdf::resolve(ctx_, entry.text);
        pdf_keep_obj(ctx_, state_.ui.push(ctx_, entry).text);
    }

    kx_context *ctx_;
    pdf_oc_state &state_;
    kx::Vector<Kind> kinds_;
    pdf::Visited seen_;
};

void pdf_oc_build_ui(kx_context *ctx, pdf_oc_state &state, pdf_obj *properties, pdf_obj *config)
{
    const auto own_or_default = [=](pdf_obj *key) {
        pdf_obj *own = pdf_dict_get(ctx, config, key);
        return own ? own : pdf::get(ctx, properties, PDF_NAME(D), key);
    };
    free_ui(ctx, state);
    kx::replace_ref(ctx, state.radio_groups, pdf_keep_obj(ctx, pdf::resolve(ctx, own_or_default(PDF_NAME(RBGroups)))));
    kx::Defer undo{[&] { free_ui(ctx, state); }};
    UiBuilder{ctx, state, pdf_dict_get(ctx, config, PDF_NAME(Locked))}.pdf_oc_fill_ui_entries(
        own_or_default(PDF_NAME(Order)), 0);
    undo.dismiss();
}

void apply_config(kx_context *ctx, pdf_oc_state &state, pdf_obj *properties, pdf_obj *config)
{
    kx::replace_ref(ctx, state.intent,
                    pdf_keep_obj(ctx, pdf::resolve(ctx, pdf_dict_get(ctx, config, PDF_NAME(Intent)))));
    const int base_state = pdf::name_index(ctx, pdf_dict_get(ctx, config, PDF_NAME(BaseState)));
    if (base_state != PDF_NAME_Unchanged) {
        for (pdf_oc_group_state &group : state.groups)
            group.on = base_state != PDF_NAME_OFF;
    }
    switch_groups(ctx, state, pdf_dict_get(ctx, config, PDF_NAME(ON)), true);
    switch_groups(ctx, state, pdf_dict_get(ctx, config, PDF_NAME(OFF)), false);
    pdf_oc_build_ui(ctx, state, properties, config);
}

void read_groups(kx_context *ctx, pdf_oc_state &state, pdf_obj *ocgs)
{
    for (pdf_obj *item : pdf::items(ctx, ocgs)) {
        pdf_obj *ocg = pdf::resolve(ctx, item);
        pdf_keep_obj(ctx, state.groups.push(ctx, {ocg, true}).ocg);
        if (ocg)
            state.group_by_ocg.insert(ctx, ocg, state.groups.count() - 1);
    }
}

void pdf_oc_clear_radio_groups(kx_context *ctx, pdf_oc_state &state, int group)
{
    for_each_radio_group(ctx, state, [&](pdf_obj *ocgs) {
        bool is_member = false;
        for_each_group(ctx, state, ocgs, [&](int member) { is_member |= member == group; });
        if (is_member)
            switch_groups(ctx, state, ocgs, false);
    });
}

const pdf_oc_ui_entry &require_entry(kx_context *ctx, const pdf_oc_state &state, int index, const char *action)
{
    if (index < 0 || index >= state.ui.count())
        kx_throw(ctx, KX_ERROR_GENERIC, "Out of range UI entry %s", action);
    return state.ui[index];
}

/// The entry, when it is one that can be switched.
const pdf_oc_ui_entry *switchable_entry(kx_context *ctx, pdf_document *doc, int index, const char *action)
{
    const pdf_oc_ui_entry *entry = state_of(doc) ? &require_entry(ctx, *doc->oc, index, action) : nullptr;
    return entry && !entry->locked ? entry : nullptr;
}

void press(kx_context *ctx, pdf_oc_state &state, const pdf_oc_ui_entry &entry, bool on)
{
    if (entry.type == PDF_UI_ENTRY_RADIO)
        pdf_oc_clear_radio_groups(ctx, state, entry.group);
    state.groups[entry.group].on = on;
}

/// The other configurations fall back on these entries of the default one, which is about to lose them.
void hand_down_defaults(kx_context *ctx, pdf_obj *default_config, pdf_obj *configs)
{
    for (pdf_obj *config : pdf::items(ctx, configs)) {
        for (pdf_obj *key : {PDF_NAME(Order), PDF_NAME(RBGroups)}) {
            pdf_obj *value = pdf_dict_get(ctx, default_config, key);
            if (value && pdf_is_dict(ctx, config) && !pdf_dict_get(ctx, config, key))
                pdf_dict_put(ctx, config, key, value);
        }
    }
}

void write_group_states(kx_context *ctx, const pdf_oc_state &state, pdf_obj *ocgs, pdf_obj *config)
{
    pdf_obj *order = pdf_dict_put_array(ctx, config, PDF_NAME(Order), state.groups.count());
    pdf_obj *on = pdf_dict_put_array(ctx, config, PDF_NAME(ON), 0);
    for (pdf_obj *ocg : pdf::items(ctx, ocgs)) {
        pdf_array_push(ctx, order, ocg);
        if (const int group = state.find_group(ctx, ocg); group < 0 || state.groups[group].on)
            pdf_array_push(ctx, on, ocg);
    }
}

} // namespace

int pdf_oc_state::find_group(kx_context *ctx, pdf_obj *ocg) const
{
    const int *group = group_by_ocg.find(pdf::resolve(ctx, ocg));
    return group ? *group : -1;
}

void pdf_oc_state_load(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *properties = properties_of(ctx, doc);
    pdf_obj *configs = pdf_dict_get(ctx, properties, PDF_NAME(Configs));
    if (configs && !pdf_is_array(ctx, configs))
        kx_throw(ctx, KX_ERROR_GENERIC, "Invalid Configs value");
    pdf_obj *ocgs = pdf_dict_get(ctx, properties, PDF_NAME(OCGs));
    if (!pdf_is_array(ctx, ocgs))
        return;

    auto *state = kx::make<pdf_oc_state>(ctx);
    kx::Defer drop_unused{[&] { pdf_oc_state_free(ctx, state); }};
    state->config_count = configs ? pdf_array_len(ctx, configs) : 1;
    read_groups(ctx, *state, ocgs);
    std::swap(doc->oc, state);

    if (pdf_obj *default_config = pdf_dict_get(ctx, properties, PDF_NAME(D)))
        apply_config(ctx, *doc->oc, properties, default_config);
    else
        pdf_select_layer_config(ctx, doc, 0);
}

void pdf_oc_state_free(kx_context *ctx, pdf_oc_state *state)
{
    if (!state)
        return;
    free_ui(ctx, *state);
    pdf_drop_obj(ctx, state->intent);
    pdf_drop_obj(ctx, state->radio_groups);
    for (const pdf_oc_group_state &group : state->groups)
        pdf_drop_obj(ctx, group.ocg);
    state->groups.release(ctx);
    state->group_by_ocg.release(ctx);
    kx::destroy(ctx, state);
}

int pdf_count_layer_configs(kx_context *, pdf_document *doc)
{
    return state_of(doc) ? doc->oc->config_count : 0;
}

void pdf_layer_config_info(kx_context *ctx, pdf_document *doc, int number, pdf_layer_config *info)
{
    if (!info)
        return;
    *info = {};
    if (!state_of(doc))
        return;
    pdf_obj *properties = properties_of(ctx, doc);
    pdf_obj *configs = pdf::resolve_as<pdf_obj_array>(ctx, pdf_dict_get(ctx, properties, PDF_NAME(Configs)));
    if (number < 0 || number >= doc->oc->config_count || (properties && !configs && number != 0))
        kx_throw(ctx, KX_ERROR_GENERIC, "Invalid layer config number");
    if (!properties)
        return;
    pdf_obj *config = configs ? pdf_array_get(ctx, configs, number) : pdf_dict_get(ctx, properties, PDF_NAME(D));
    info->name = pdf_dict_get_text_string(ctx, config, PDF_NAME(Name));
    info->creator = pdf_dict_get_text_string(ctx, config, PDF_NAME(Creator));
}

void pdf_select_layer_config(kx_context *ctx, pdf_document *doc, int number)
{
    pdf_obj *properties = properties_of(ctx, doc);
    if (!properties && number != 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Unknown Layer config (None known!)");
    if (!properties)
        return;

    pdf_obj *config = pdf_array_get(ctx, pdf_dict_get(ctx, properties, PDF_NAME(Configs)), number);
    if (!config && number != 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Illegal Layer config");
    if (!config)
        config = pdf_dict_get(ctx, properties, PDF_NAME(D));
    if (!config)
        kx_throw(ctx, KX_ERROR_GENERIC, "No default Layer config");
    if (doc->oc)
        apply_config(ctx, *doc->oc, properties, config);
}

void pdf_set_layer_config_as_default(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *properties = state_of(doc) ? properties_of(ctx, doc) : nullptr;
    pdf_obj *config = pdf_dict_get(ctx, properties, PDF_NAME(D));
    if (!config)
        return;

    pdf_dict_put(ctx, config, PDF_NAME(BaseState), PDF_NAME(OFF));
    hand_down_defaults(ctx, config, pdf_dict_get(ctx, properties, PDF_NAME(Configs)));
    write_group_states(ctx, *doc->oc, pdf_dict_get(ctx, properties, PDF_NAME(OCGs)), config);
    for (pdf_obj *key :
         {PDF_NAME(OFF), PDF_NAME(AS), PDF_NAME(Name), PDF_NAME(Creator), PDF_NAME(RBGroups), PDF_NAME(Locked)})
        pdf_dict_del(ctx, config, key);
    pdf_dict_put(ctx, config, PDF_NAME(Intent), PDF_NAME(View));
    pdf_dict_del(ctx, properties, PDF_NAME(Configs));
}

int pdf_count_layer_config_ui(kx_context *, pdf_document *doc)
{
    return state_of(doc) ? doc->oc->ui.count() : 0;
}

void pdf_layer_config_ui_info(kx_context *ctx, pdf_document *doc, int index, pdf_layer_config_ui *info)
{
    if (!info)
        return;
    *info = {};
    if (!state_of(doc))
        return;
    const pdf_oc_ui_entry &entry = require_entry(ctx, *doc->oc, index, "selected");
    const bool selected = entry.group >= 0 && doc->oc->groups[entry.group].on;
    *info = {pdf_to_text_string(ctx, entry.text), entry.depth, entry.type, selected, entry.locked};
}

void pdf_select_layer_config_ui(kx_context *ctx, pdf_document *doc, int index)
{
    if (const pdf_oc_ui_entry *entry = switchable_entry(ctx, doc, index, "selected"))
        press(ctx, *doc->oc, *entry, true);
}

void pdf_toggle_layer_config_ui(kx_context *ctx, pdf_document *doc, int index)
{
    if (const pdf_oc_ui_entry *entry = switchable_entry(ctx, doc, index, "toggled"))
        press(ctx, *doc->oc, *entry, !doc->oc->groups[entry->group].on);
}

void pdf_deselect_layer_config_ui(kx_context *ctx, pdf_document *doc, int index)
{
    if (const pdf_oc_ui_entry *entry = switchable_entry(ctx, doc, index, "deselected"))
        doc->oc->groups[entry->group].on = false;
}

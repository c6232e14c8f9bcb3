// The state of a document's optional content (ISO 32000-1, 8.11).
#pragma once

#include "kelvo/pdf/layers.h"
#include "pdf/file/objects.h"

struct pdf_oc_group_state {
    pdf_obj *ocg; // Resolved and kept, so that it stays the object that references lead to.
    bool on;
};

struct pdf_oc_ui_entry {
    int group;     // Its index in the state's groups; -1 for a label.
    pdf_obj *text; // Kept.
    int depth;
    pdf_layer_config_ui_type type;
    bool locked;
};

struct pdf_oc_state {
    int config_count;
    kx::Array<pdf_oc_group_state> groups;
    kx::Table<pdf_obj *, int> group_by_ocg;

    // Of the configuration that was selected last.
    pdf_obj *intent;
    pdf_obj *radio_groups;
    kx::Array<pdf_oc_ui_entry> ui;

    /// The index of an OCG among the groups, or -1.
    int find_group(kx_context *ctx, pdf_obj *ocg) const;
};

/// Reads the catalog's OCProperties into the document and applies the default configuration.
void pdf_oc_state_load(kx_context *ctx, pdf_document *doc);
void pdf_oc_state_free(kx_context *ctx, pdf_oc_state *state);

/// Whether content is hidden for a usage such as "View". `oc` is an OCG, an OCMD, or the name of one among the
/// Properties of `resources`. Any of the four may be null.
bool pdf_oc_is_hidden(kx_context *ctx, const pdf_oc_state *state, pdf_obj *resources, const char *usage, pdf_obj *oc);

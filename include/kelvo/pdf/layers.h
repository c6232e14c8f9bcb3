/*
 * Optional content: the configurations of a document's layers, and the list that a user interface shows for the one
 * selected. Opening applies the default configuration. A number out of range throws.
 */
#ifndef KELVO_PDF_LAYERS_H
#define KELVO_PDF_LAYERS_H

#include "kelvo/pdf/types.h"

KX_BEGIN_C

/* The texts are UTF-8 and borrowed from the document's objects. */
typedef struct pdf_layer_config {
    const char *name;
    const char *creator;
} pdf_layer_config;

typedef enum pdf_layer_config_ui_type {
    PDF_UI_ENTRY_LABEL,
    PDF_UI_ENTRY_CHECK,
    PDF_UI_ENTRY_RADIO
} pdf_layer_config_ui_type;

typedef struct pdf_layer_config_ui {
    const char *text; /* UTF-8; lasts until another configuration is selected */
    int depth;
    pdf_layer_config_ui_type type;
    int selected;
    int locked;
} pdf_layer_config_ui;

/* The configurations are those of Configs, or the default one alone; 0 for a document without layers. */
KX_API int pdf_count_layer_configs(kx_context *ctx, pdf_document *doc);
KX_API void pdf_layer_config_info(kx_context *ctx, pdf_document *doc, int config, pdf_layer_config *info);

/* Switches the layers as a configuration says, and rebuilds the list. */
KX_API void pdf_select_layer_config(kx_context *ctx, pdf_document *doc, int config);

/* Edits the document so that the layers as they are now become its only configuration. */
KX_API void pdf_set_layer_config_as_default(kx_context *ctx, pdf_document *doc);

/* The entries of the list. */
KX_API int pdf_count_layer_config_ui(kx_context *ctx, pdf_document *doc);
KX_API void pdf_layer_config_ui_info(kx_context *ctx, pdf_document *doc, int entry, pdf_layer_config_ui *info);

/* Switch an entry's layer, unless it is a label or locked. A radio entry switches the rest of its groups off. */
KX_API void pdf_select_layer_config_ui(kx_context *ctx, pdf_document *doc, int entry);
KX_API void pdf_toggle_layer_config_ui(kx_context *ctx, pdf_document *doc, int entry);
KX_API void pdf_deselect_layer_config_ui(kx_context *ctx, pdf_document *doc, int entry);

KX_END_C

#endif

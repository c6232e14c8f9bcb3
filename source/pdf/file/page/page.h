// The record of a loaded PDF page.
#pragma once

#include "kelvo/pdf/page.h"
#include "pdf/file/document.h"

/// What could not be found out when the page was loaded, because the data had not arrived.
enum pdf_page_incomplete { PDF_PAGE_INCOMPLETE_CONTENTS = 1, PDF_PAGE_INCOMPLETE_ANNOTS = 2 };

struct pdf_page : kx_page {
    pdf_document *doc;
    pdf_obj *obj;
    bool uses_blending; // By the page or by an annotation's appearance; likewise overprint.
    bool uses_overprint;
    int incomplete; // pdf_page_incomplete bits.
    kx_link *links;
    pdf_annot *annots;
    pdf_annot **annot_tail; // Where the next annotation is linked in: `annots` at first.
};

/// Whether a resource dictionary, or one that its patterns and forms lead to, uses a blend mode or a transparency
/// group; and whether one turns overprint on. The answers are remembered in the dictionaries.
bool pdf_resources_need_blending(kx_context *ctx, pdf_obj *resources);
bool pdf_resources_need_overprint(kx_context *ctx, pdf_obj *resources);

/// The value (borrowed) in a page object or the nearest of its ancestors. Throws when they form a cycle.
pdf_obj *pdf_inherited_page_item(kx_context *ctx, pdf_obj *page, pdf_obj *key);

/// Whether a kid in the page tree has kids of its own, rather than counting as a page.
bool pdf_is_page_tree_node(kx_context *ctx, pdf_obj *kid);

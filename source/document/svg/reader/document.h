// An SVG drawing as a document of one page.
#pragma once

#include "document/refs.h"

namespace kx {

struct svg_document : kx_document {
    kx_xml_doc *xml;
    kx_tree *id_map;     // From ids to elements of `xml`.
    float width, height; // In points; zero until the page has been bounded or run.
};

/// Sets the document's size from its root, and throws if that is not an svg element.
void svg_read_document_size(kx_context *ctx, svg_document &doc);

void svg_run_document(kx_context *ctx, svg_document &doc, kx_device *dev, kx_matrix ctm);

} // namespace kx

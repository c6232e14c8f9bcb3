// Making pages independent of the tree above them.
#pragma once

#include "pdf/file/document.h"

namespace pdf {

/// The dictionaries of a page tree, borrowed. A node that the tree names more than once is entered only once.
struct FlatPageTree {
    struct Leaf {
        pdf_obj *kids; // The array that has the page,
        int index;     // and where.
        int depth;
    };

    FlatPageTree(kx_context *ctx, pdf_document *doc);

    kx::Vector<pdf_obj *> nodes; // As their parents name them.
    kx::Vector<Leaf> pages;
};

} // namespace pdf

// Linearized files (ISO 32000-1, Annex F).
//
// In the order of their numbers they hold: the later pages, the objects that those share, other objects, the parameter
// dictionary, the catalog's objects, the first page and the hint stream. The file starts at the parameter dictionary
// and wraps around after the hint stream.
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

struct NumberRange {
    int first = 0;
    int end = 0;

    int count() const { return end - first; }
    bool contains(int num) const { return num >= first && num < end; }
};

struct LinearPage {
    NumberRange objects;      // The page object comes first.
    kx::Vector<int> borrowed; // What it uses of the shared objects and of the first page's, in order.
};

/// The parameter dictionary and the hint stream have numbers, but are no objects of the document.
struct LinearOrder {
    kx::Vector<LinearPage> pages;
    NumberRange shared;
    NumberRange outlines; // The objects that only the outline tree has, at the end of the first page or of the others.
    int parameters_num = 0;
    int hint_num = 0;
};

/// Where an object would be in the file if that had no hint stream.
struct Extent {
    int64_t start = 0;
    int64_t end = 0;
};

} // namespace pdf

/// Renumbers a document, all of whose objects are cached, for a linearized file. None when it has no pages.
std::optional<pdf::LinearOrder> pdf_save_linear_order(kx_context *ctx, pdf_document *doc);

namespace pdf {

/// Where the tables after the first start in the hint stream; the outline table is left out when there is no outline.
struct HintOffsets {
    size_t shared_table = 0;
    std::optional<size_t> outline_table;
};

} // namespace pdf

/// Appends the page offset hint table, the shared object hint table and, for a document with an outline tree, the
/// outline hint table.
pdf::HintOffsets pdf_save_hint_tables(kx_context *ctx, kx_buffer *buffer, const pdf::LinearOrder &order,
                                      std::span<const pdf::Extent> extents);

/// Writes everything after the header.
void pdf_save_linear_file(kx_context *ctx, pdf_write_state &state, const pdf::LinearOrder &order);

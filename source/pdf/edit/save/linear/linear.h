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

/// Appends the page offset hint table and the shared object hint table, and returns where the second starts.
size_t pdf_save_hint_tables(kx_context *ctx, kx_buffer *buffer, const pdf::LinearOrder &order,
                            std::span<const pdf::Extent> extents);

/// Writes everything after the header.
void pdf_save_linear_file(kx_context *ctx, pdf_write_state &state, const pdf::LinearOrder &order);

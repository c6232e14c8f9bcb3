// Writing a document as a new file.
#pragma once

#include "pdf/edit/save/linear/linear.h"
#include "pdf/edit/save/numbering/graph.h"

namespace pdf {

/// In two steps, so that most of what is wrong with a document shows before the file that it replaces is touched.
class FullSave {
public:
    /// Loads, selects and orders the objects.
    FullSave(kx_context *ctx, pdf_write_state &state);

    void write();

private:
    void collect_garbage();
    void write_plain_file();
    kx::Vector<XrefRow> pdf_save_emit_objects();

    kx_context *ctx_;
    pdf_write_state &state_;
    pdf_document *doc_;
    std::optional<Numbering> reachable_; // When objects are left out but keep their numbers.
    std::optional<LinearOrder> linear_order_;
};

} // namespace pdf

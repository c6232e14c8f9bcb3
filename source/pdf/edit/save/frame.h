// The body of a file: its header, and its objects from "obj" to "endobj" (ISO 32000-1, 7.3.10 and 7.5.2).
#pragma once

#include "pdf/edit/save/stream_encoding.h"

namespace pdf {

/// One object, ready to be written. Making it first keeps errors of the document apart from errors of the output.
class Frame {
public:
    /// `crypt` encrypts the strings, and may be null.
    Frame(kx_context *ctx, const pdf_write_state &state, int num, int gen, pdf_obj *value, pdf_crypt *crypt);
    Frame(kx_context *ctx, const pdf_write_state &state, int num, int gen, EncodedStream stream, pdf_crypt *crypt);

    /// What stands in for an object that cannot be written.
    static Frame of_null(kx_context *ctx, const pdf_write_state &state, int num, int gen);

    /// An object of the document. None for object streams and cross-reference streams, which describe the old file.
    static std::optional<Frame> of_object(kx_context *ctx, const pdf_write_state &state, int num, int gen);

    int64_t size() const;

    /// Gives back the memory of what can be read from the document again.
    void shrink(kx_context *ctx);

    void write(kx_context *ctx, pdf_write_state &state) const;

private:
    int num_;
    kx::Ref<kx_buffer> head_;
    kx::Ref<kx_buffer> data_;
    size_t data_size_ = 0;
    bool is_verbatim_ = false;
    std::string_view tail_ = "\nendobj\n\n";
};

void write_header(kx_context *ctx, pdf_write_state &state);

/// The row of a number before anything is written for it: free, with the generation that it has.
XrefRow free_row(pdf_document *doc, int num);

} // namespace pdf

/// Writes the document's object with this number, if there is one to write, and returns its row.
pdf::XrefRow pdf_save_emit_numbered(kx_context *ctx, pdf_write_state &state, int num);

/// Writes line feeds up to an offset. Throws when that has been passed.
void pdf_save_pad(kx_context *ctx, pdf_write_state &state, int64_t offset);

// Finding the objects of a file without its cross-reference: for repair, and for files that are still arriving.
#pragma once

#include "pdf/file/document.h"

namespace pdf {

/// What pdf_repair_obj learns about an object.
struct ScannedBody {
    Obj dict;                   // Null when the object is something else or is broken.
    int64_t stream_offset = 0;  // 0 when it is not a stream.
    int64_t stream_length = -1; // As measured, when Length was of no use; else -1.
    pdf_token next_token{};     // Read last, and not dealt with.
    int64_t next_position = 0;  // Where that token is.
};

/// An object's definition in the file.
struct Definition {
    int num;
    int gen;
    int64_t offset;
    int64_t stream_offset;
    int64_t stream_length;

    pdf_xref_entry entry() const
    {
        return {.type = PDF_XREF_INUSE,
                .gen = kx::saturate<unsigned short>(gen),
                .num = num,
                .offset = offset,
                .stream_offset = stream_offset};
    }
};

/// The last two integers that a scan has passed, which the keyword obj would make a number and a generation.
class HeaderCandidate {
public:
    void add_integer(int64_t value, int64_t position)
    {
        num_ = std::exchange(gen_, kx::saturate<int>(value));
        offset_ = std::exchange(gen_offset_, position);
    }

    void reset() { num_ = gen_ = 0; }

    Definition define(const ScannedBody &body) const
    {
        return {num_, gen_, offset_, body.stream_offset, body.stream_length};
    }

private:
    int num_ = 0;
    int gen_ = 0;
    int64_t offset_ = 0;
    int64_t gen_offset_ = 0;
};

/// Everything that a scan of the whole file finds.
struct FileScan {
    kx::Vector<Definition> definitions; // In the order of the file.
    kx::Vector<Obj> roots;
    Obj info, encrypt, id;
};

/// Reads the file and changes nothing in the document.
FileScan scan_file(kx_context *ctx, pdf_document *doc);

/// Moves to the start of the file's next token and returns that position.
int64_t next_token_position(kx_context *ctx, pdf_document *doc);

} // namespace pdf

/// Skims the object whose header has just been read. Resolves no references.
pdf::ScannedBody pdf_repair_obj(kx_context *ctx, pdf_document *doc);

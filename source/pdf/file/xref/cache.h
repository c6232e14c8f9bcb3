// The inner workings of the object cache.
#pragma once

#include "pdf/file/document.h"

namespace pdf {

/// Counts a stream that is being loaded, and throws `message` when the outermost has come to need too many others.
/// Counting all of them, not just the depth, also stops a chain in which each link fails and is tried again and again.
class [[nodiscard]] NestedLoad : kx::Pinned {
public:
    NestedLoad(kx_context *ctx, pdf_document *doc, const char *message) : doc_{doc}
    {
        constexpr int most_nested_loads = 32;
        if (doc->load_depth == 0)
            doc->nested_loads = 0;
        else if (doc->nested_loads == most_nested_loads)
            kx_throw(ctx, KX_ERROR_GENERIC, "%s", message);
        else
            ++doc->nested_loads;
        ++doc->load_depth;
    }

    ~NestedLoad() { --doc_->load_depth; }

private:
    pdf_document *doc_;
};

/// One pair of the header of an object stream (ISO 32000-1, 7.5.7).
struct ObjectStreamMember {
    int num;
    int64_t offset;
};

ObjectStreamMember read_member(kx_context *ctx, kx_stream *header, pdf_lexbuf *buf, int stream_num);

/// Makes the objects that were cached while their strings could not be decrypted load again.
void forget_encrypted_objects(kx_context *ctx, pdf_document *doc);

} // namespace pdf

/// Caches every object that the cross-reference places in an object stream. Returns the entry of the one wanted, or
/// null when that is not among them.
pdf_xref_entry *pdf_load_object_stream(kx_context *ctx, pdf_document *doc, int stream_num, int wanted);

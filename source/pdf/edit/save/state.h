// What the stages of one save share.
#pragma once

#include "kelvo/pdf/save.h"
#include "pdf/file/document.h"
#include "runtime/io/output.h"

struct pdf_write_state {
    pdf_document *doc;
    pdf_write_options options;

    /// Borrowed. The position is counted here because asking a file for it takes a system call.
    kx_output *out = nullptr;
    const char *filename = nullptr; // Of `out`, for messages; null for a host's output.
    int64_t position = 0;

    bool renumbers() const { return options.garbage >= 2 || options.linearize; }

    void write(kx_context *ctx, kx::Bytes bytes)
    {
        kx::write(ctx, out, bytes);
        position += static_cast<int64_t>(bytes.size());
    }

    void write(kx_context *ctx, std::string_view text) { write(ctx, kx::as_bytes(text)); }

    void count_error() const
    {
        if (options.errors)
            ++*options.errors;
    }
};

namespace pdf {

/// What the file's cross-reference says about one number.
struct XrefRow {
    int64_t offset = 0; // For a free number, the next free number.
    int num = 0;
    uint16_t gen = 0;
    bool in_use = false;
};

/// Rows in the order of their numbers.
using XrefRows = std::span<const XrefRow>;

inline constexpr XrefRow head_of_free_list{.gen = last_generation};

} // namespace pdf

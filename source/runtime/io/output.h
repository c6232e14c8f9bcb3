// Writing views to an output, and the context's standard outputs.
#pragma once

#include "kelvo/output.h"
#include "support/bytes.h"

struct kx_output_context;

/// The standard output and error, shared by a context and its clones. All three work on ctx->output.
void kx_new_output_context(kx_context *ctx);
kx_output_context *kx_keep_output_context(kx_context *ctx);
void kx_drop_output_context(kx_context *ctx);

namespace kx {

inline void write(kx_context *ctx, kx_output *out, Bytes bytes)
{
    kx_write_data(ctx, out, bytes.data(), bytes.size());
}

inline void write(kx_context *ctx, kx_output *out, std::string_view text)
{
    write(ctx, out, as_bytes(text));
}

/// Whether this is one of the two static records that write to the process's own streams.
bool is_built_in(const kx_output *out);

/// Writes to a FILE, or throws.
void write_to_file(kx_context *ctx, void *file, const void *data, size_t n);

/// Forgets what was written to a file or buffer output after its first `length` bytes, so that a failed update can
/// leave what was there. Answers false for other outputs, and when the file cannot be cut.
bool cut_back(kx_output *out, int64_t length);

/// Gives up on an output whose writer failed and has said so: dropping it then lets go of what it holds without
/// warning that it was not closed. Does nothing for null.
void abandon(kx_output *out);

/// The buffer that an output from kx_new_output_with_buffer writes into, borrowed; null for any other output.
kx_buffer *buffer_of(kx_output *out);

/// cut_back for an output from kx_new_output_with_buffer, and false for any other.
bool cut_back_buffer(kx_output *out, int64_t length);

} // namespace kx

// The open elements of an SVG file, which stays well-formed in whatever order a device's scopes and layers end.
#pragma once

#include "kelvo/output.h"
#include "runtime/vector.h"
#include "support/function_ref.h"

namespace kx::svg {

enum class Element {
    group,       // A g for a clip, mask or transparency group.
    layer,       // A g for a layer.
    ended_layer, // The same after the layer's end, waiting for the elements inside it to close.
    tile,        // The symbol of a pattern cell.
    mask,        // The definition of a soft mask.
    definition,  // Any other definition.
};

/// A member of the device: it holds no context, and all zeros is empty.
///
/// A definition is written in place, unless it begins inside another: then it is held back until the outermost ends.
class Nesting {
public:
    void start(kx_output *file) { out_file_ = file; }
    void release(kx_context *ctx);

    /// Where markup goes now.
    kx_output *out() const { return def_depth_ > 1 ? defs_out_ : out_file_; }

    /// Notes an element whose start tag the caller is about to write.
    void open(kx_context *ctx, Element kind, const char *end_tag, int number = 0);

    /// Closes the innermost element of a kind with all that is open inside it, and gives its number; 0 without one.
    int close(kx_context *ctx, Element kind);

    /// Closes a group, provided that only layers are open inside it.
    void close_group(kx_context *ctx);
    void close_all(kx_context *ctx) { close_down_to(ctx, 0); }

    /// Writes a whole definition, of which `write` does all but the end tag. It is ended even if that throws.
    void define(kx_context *ctx, const char *end_tag, FunctionRef<void()> write);

    /// Like open; gives the number of layers that have begun and not ended.
    int begin_layer(kx_context *ctx);
    void end_layer(kx_context *ctx);

private:
    struct OpenElement {
        Element kind;
        const char *end_tag;
        int number;
    };

    void svg_dev_start_def(kx_context *ctx);
    void svg_dev_end_def(kx_context *ctx);
    void close_innermost(kx_context *ctx);
    void close_down_to(kx_context *ctx, size_t depth);

    kx_output *out_file_; // Borrowed.
    kx_buffer *defs_buffer_;
    kx_output *defs_out_;
    int def_depth_;
    int layers_;
    Array<OpenElement> elements_;
};

} // namespace kx::svg

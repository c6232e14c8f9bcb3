/*
 * Keeps the stack of open SVG elements, so that each gets its end tag in the right order even when
 * the calls that end things are missing or cross one another. open pushes an element, and the
 * closing functions come down to close_down_to, which pops from the top. Definitions and masks are
 * also counted by depth: a nested one brings in a buffer, which is copied to the file once the
 * outermost has ended. Callers write the start tags themselves, right after open.
 */
#include "document/svg/output/nesting.h"

#include "runtime/error.h"
#include "runtime/refs.h"

namespace kx::svg {
namespace {

constexpr size_t first_defs_capacity = 1024;

bool is_definition(Element kind)
{
    return kind == Element::definition || kind == Element::mask;
}

bool is_layer(Element kind)
{
    return kind == Element::layer || kind == Element::ended_layer;
}

} // namespace

void Nesting::release(kx_context *ctx)
{
    kx_drop_output(ctx, defs_out_);
    kx_drop_buffer(ctx, defs_buffer_);
    elements_.release(ctx);
}

void Nesting::svg_dev_start_def(kx_context *ctx)
{
    if (def_depth_ > 0 && !defs_out_) {
        replace_ref(ctx, defs_buffer_, kx_new_buffer(ctx, first_defs_capacity));
        defs_out_ = kx_new_output_with_buffer(ctx, defs_buffer_);
    }
    ++def_depth_;
}

// Both members are moved into local owners first, so they are dropped even if writing fails, and
// the next nested definition starts with a new buffer.
void Nesting::svg_dev_end_def(kx_context *ctx)
{
    if (--def_depth_ > 0 || !defs_out_)
        return;
    const Ref buffer{ctx, std::exchange(defs_buffer_, nullptr)};
    const Ref held_back{ctx, std::exchange(defs_out_, nullptr)};
    kx_close_output(ctx, held_back.get());
    unsigned char *data;
    const size_t size = kx_buffer_storage(ctx, buffer.get(), &data);
    kx_write_data(ctx, out_file_, data, size);
}

void Nesting::open(kx_context *ctx, Element kind, const char *end_tag, int number)
{
    // Room is made first, so that the push cannot run out of memory after the definition depth has
    // been raised.
    elements_.make_room(ctx, 1);
    if (is_definition(kind))
        svg_dev_start_def(ctx);
    elements_.push(ctx, {kind, end_tag, number});
}

void Nesting::close_innermost(kx_context *ctx)
{
    // The end tag must go out before the pop, because ending a definition can take its output
    // away.
    kx_write_string(ctx, out(), elements_.back().end_tag);
    if (is_definition(elements_.pop().kind))
        svg_dev_end_def(ctx);
}

void Nesting::close_down_to(kx_context *ctx, size_t depth)
{
    // Layers that ended while something inside them was open are closed too, as soon as they come
    // to the top.
    while (elements_.size() > depth || (!elements_.empty() && elements_.back().kind == Element::ended_layer))
        close_innermost(ctx);
}

int Nesting::close(kx_context *ctx, Element kind)
{
    for (size_t depth = elements_.size(); depth-- > 0;) {
        if (const OpenElement element = elements_[depth]; element.kind == kind) {
            close_down_to(ctx, depth);
            return element.number;
        }
    }
    return 0;
}

void Nesting::close_group(kx_context *ctx)
{
    size_t depth = elements_.size();
    // Layers on top do not hide the group; they are closed with it. If a mask or definition lies
    // there instead, nothing is closed, so a stray end cannot break it.
    while (depth > 0 && is_layer(elements_[depth - 1].kind))
        --depth;
    if (depth > 0 && elements_[depth - 1].kind == Element::group)
        close_down_to(ctx, depth - 1);
}

void Nesting::define(kx_context *ctx, const char *end_tag, FunctionRef<void()> write)
{
    const size_t depth = elements_.size();
    open(ctx, Element::definition, end_tag);
    // If `write` throws, this still closes the element and restores the depth. On success it is
    // dismissed, and the closing below may report its own errors.
    Defer end_anyway{[&] { attempt_cleanup(ctx, [&] { close_down_to(ctx, depth); }); }};
    write();
    end_anyway.dismiss();
    close_down_to(ctx, depth);
}

int Nesting::begin_layer(kx_context *ctx)
{
    open(ctx, Element::layer, "</g>\n", layers_ + 1);
    return ++layers_;
}

void Nesting::end_layer(kx_context *ctx)
{
    if (layers_ == 0)
        return;
    // The count falls even if the g is gone. With two layers begun and the inner g closed by its
    // group, the search finds number 1 instead of 2 and leaves the outer layer open.
    const int number = layers_--;
    size_t depth = elements_.size();
    while (depth > 0 && elements_[depth - 1].kind != Element::layer)
        --depth;
    // Otherwise the layer's g is gone already, with the element that was around it.
    if (depth > 0 && elements_[depth - 1].number == number) {
        // Elements opened inside the layer may still be open, so it is only marked here. The call
        // below closes it at once if it is on top.
        elements_[depth - 1].kind = Element::ended_layer;
        close_down_to(ctx, elements_.size());
    }
}

} // namespace kx::svg

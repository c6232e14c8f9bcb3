// The spaces that a document puts in place of the device spaces.

#include "graphics/refs.h"
#include "runtime/memory.h"

// Counted by `refs`. Each non-null member holds a reference of its own; `output_intent` is null
// until one is set.
struct kx_default_colorspaces {
    int refs;
    kx_colorspace *gray;
    kx_colorspace *rgb;
    kx_colorspace *cmyk;
    kx_colorspace *output_intent;
};

namespace {

// Ignores a space with the wrong number of components and leaves the old one in place, without an
// error. The new reference is taken before the old one is given up, so setting the same space
// again is harmless.
void set_default(kx_context *ctx, kx_colorspace *&member, int n, kx_colorspace *cs)
{
    if (kx_colorspace_n(ctx, cs) == n)
        kx::replace_ref(ctx, member, kx_keep_colorspace(ctx, cs));
}

} // namespace

kx_default_colorspaces *kx_new_default_colorspaces(kx_context *ctx)
{
    return kx_clone_default_colorspaces(ctx, nullptr);
}

// Shares the spaces but not the record: setting a space in the clone leaves the original as it
// was. With null `defaults` the getters supply the device spaces and no output intent.
kx_default_colorspaces *kx_clone_default_colorspaces(kx_context *ctx, const kx_default_colorspaces *defaults)
{
    auto *clone = kx::make<kx_default_colorspaces>(ctx);
    clone->refs = 1;
    clone->gray = kx_keep_colorspace(ctx, kx_default_gray(ctx, defaults));
    clone->rgb = kx_keep_colorspace(ctx, kx_default_rgb(ctx, defaults));
    clone->cmyk = kx_keep_colorspace(ctx, kx_default_cmyk(ctx, defaults));
    clone->output_intent = kx_keep_colorspace(ctx, kx_default_output_intent(ctx, defaults));
    return clone;
}

kx_default_colorspaces *kx_keep_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults)
{
    return kx::keep_counted(ctx, defaults);
}

// Only the drop of the last reference gets past the test and releases the four spaces.
void kx_drop_default_colorspaces(kx_context *ctx, kx_default_colorspaces *defaults)
{
    if (!kx::drop_counted(ctx, defaults))
        return;
    for (kx_colorspace *cs : {defaults->gray, defaults->rgb, defaults->cmyk, defaults->output_intent})
        kx_drop_colorspace(ctx, cs);
    kx::destroy(ctx, defaults);
}

// Like the other getters, returns a borrowed pointer; a caller that stores it must keep its own
// reference.
kx_colorspace *kx_default_gray(kx_context *ctx, const kx_default_colorspaces *defaults)
{
    return defaults ? defaults->gray : kx_device_gray(ctx);
}

kx_colorspace *kx_default_rgb(kx_context *ctx, const kx_default_colorspaces *defaults)
{
    return defaults ? defaults->rgb : kx_device_rgb(ctx);
}

kx_colorspace *kx_default_cmyk(kx_context *ctx, const kx_default_colorspaces *defaults)
{
    return defaults ? defaults->cmyk : kx_device_cmyk(ctx);
}

kx_colorspace *kx_default_output_intent(kx_context *, const kx_default_colorspaces *defaults)
{
    return defaults ? defaults->output_intent : nullptr;
}

void kx_set_default_gray(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs)
{
    set_default(ctx, defaults->gray, 1, cs);
}

void kx_set_default_rgb(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs)
{
    set_default(ctx, defaults->rgb, 3, cs);
}

void kx_set_default_cmyk(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs)
{
    set_default(ctx, defaults->cmyk, 4, cs);
}

// Stores the intent whatever its number of components, then offers it to each slot that still
// holds the device space. An intent of four components thus replaces only device CMYK, and a space
// that was set explicitly stays. A slot filled by one intent no longer holds the device space, so
// a later intent leaves it alone.
void kx_set_default_output_intent(kx_context *ctx, kx_default_colorspaces *defaults, kx_colorspace *cs)
{
    kx::replace_ref(ctx, defaults->output_intent, kx_keep_colorspace(ctx, cs));
    if (defaults->gray == kx_device_gray(ctx))
        kx_set_default_gray(ctx, defaults, cs);
    if (defaults->rgb == kx_device_rgb(ctx))
        kx_set_default_rgb(ctx, defaults, cs);
    if (defaults->cmyk == kx_device_cmyk(ctx))
        kx_set_default_cmyk(ctx, defaults, cs);
}

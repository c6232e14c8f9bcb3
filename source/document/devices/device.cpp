// The calls through which producers reach a device: they skip empty slots, track scopes and contain failed ones.

#include "document/devices/device.h"

#include "document/slots.h"
#include "kelvo/strings.h"
#include "runtime/memory.h"

#include <cmath>

namespace {

// The scope array grows from nothing to 4 entries, then doubles: 8, 16 and so on.
constexpr int first_scope_capacity = 4;

bool tracks_scopes(const kx_device *dev)
{
    return dev->hints & KX_DEVHINT_TRACK_SCOPES;
}

bool has_open_scope(const kx_device *dev)
{
    return tracks_scopes(dev) && dev->scope_len > 0;
}

// Stores the part of `bounds` that lies inside the enclosing scope, so the last entry alone gives
// the current scissor. An outer scope spanning 0 to 100 and an inner one spanning 50 to 200 store
// 50 to 100.
void push_scope(kx_context *ctx, kx_device *dev, kx_scope_kind kind, kx_rect bounds)
{
    if (dev->scope_len == dev->scope_cap) {
        const int capacity = dev->scope_cap == 0 ? first_scope_capacity : dev->scope_cap * 2;
        dev->scopes = static_cast<kx_device_scope *>(kx_resize_array(ctx, dev->scopes, capacity, sizeof *dev->scopes));
        // Set after the resize has returned, so that an error there leaves the old array and its
        // capacity in agreement.
        dev->scope_cap = capacity;
    }
    if (dev->scope_len > 0)
        bounds = kx_intersect_rect(dev->scopes[dev->scope_len - 1].scissor, bounds);
    dev->scopes[dev->scope_len++] = {bounds, kind, 0};
}

// Does nothing when the device does not track scopes or none is open, so a surplus closing call
// cannot take the count below zero.
void pop_scope(kx_device *dev)
{
    if (has_open_scope(dev))
        --dev->scope_len;
}

// Drawing inside a failed scope is dropped without a word. Outside one, an error from the slot
// goes straight to the caller, unlike errors from opening a scope.
template <class Slot, class... Args>
void paint(kx_context *ctx, kx_device *dev, Slot slot, Args... args)
{
    if (dev->error_depth == 0)
        kx::call_if_set(ctx, dev, slot, args...);
}

/// Runs a step that belongs to a scope with `outer_scopes` around it. If it throws, the error waits for the scope's
/// end.
template <class Step>
void defer_failure(kx_context *ctx, kx_device *dev, int outer_scopes, Step step)
{
    if (const auto error = kx::attempt(ctx, step)) {
        // The failed scope counts as the first level, so its own closing call brings the depth
        // back to 0.
        dev->error_depth = 1;
        // The length to return to once the scope closes. It leaves out any entry that the step
        // pushed before it failed.
        dev->error_scope_len = outer_scopes;
        kx::hold(ctx, {dev->error_code, dev->error_message}, error);
    }
}

// Inside a failed scope, further openings are counted and not run, so that their closing calls can
// be told from the one that ends the failed scope. If a clip fails, the depth is 1; a group inside
// it makes it 2, its end 1, and the pop of the clip 0, where the error is thrown.
template <class Step>
void open_unless_failed(kx_context *ctx, kx_device *dev, Step step)
{
    if (dev->error_depth > 0)
        ++dev->error_depth;
    else
        defer_failure(ctx, dev, dev->scope_len, step);
}

/// `bound` is only called for a device that tracks scopes, since bounding a shape takes time.
template <class Bound, class Slot, class... Args>
void open_scope(kx_context *ctx, kx_device *dev, kx_scope_kind kind, Bound bound, Slot slot, Args... args)
{
    // Bounding, pushing and the slot call run as one step, so an error in any of them is kept
    // until the scope closes.
    open_unless_failed(ctx, dev, [&] {
        // Pushed before the slot is called, so that a device asking for the current scissor from
        // within its slot already gets the new scope's.
        if (tracks_scopes(dev))
            push_scope(ctx, dev, kind, bound());
        if (slot)
            slot(ctx, dev, args...);
    });
}

/// Counts a closing call inside a failed scope, and throws the kept error at the one that closes that scope.
void close_failed_scope(kx_context *ctx, kx_device *dev)
{
    if (--dev->error_depth > 0)
        return;
    // Restored before the throw, so the device is back at the outer scopes when the caller sees
    // the error. The device's own closing slot is not called for a scope that failed.
    dev->scope_len = dev->error_scope_len;
    kx::throw_if_held(ctx, {dev->error_code, dev->error_message});
}

// Leaves drop_device in place, which kx_drop_device still needs, as well as the slots for layers,
// render flags and default colour spaces. Clearing close_device makes a second close do nothing.
void clear_drawing_slots(kx_device *dev)
{
    dev->close_device = nullptr;
    dev->fill_path = nullptr;
    dev->stroke_path = nullptr;
    dev->clip_path = nullptr;
    dev->clip_stroke_path = nullptr;
    dev->fill_text = nullptr;
    dev->stroke_text = nullptr;
    dev->clip_text = nullptr;
    dev->clip_stroke_text = nullptr;
    dev->ignore_text = nullptr;
    dev->fill_shade = nullptr;
    dev->fill_image = nullptr;
    dev->fill_image_mask = nullptr;
    dev->clip_image_mask = nullptr;
    dev->pop_clip = nullptr;
    dev->begin_mask = nullptr;
    dev->end_mask = nullptr;
    dev->begin_group = nullptr;
    dev->end_group = nullptr;
    dev->begin_tile = nullptr;
    dev->end_tile = nullptr;
}

} // namespace

// `size` is that of the derived record, which has to begin with its kx_device. The zeroed memory
// gives empty slots, no scopes and no pending error.
kx_device *kx_new_device_of_size(kx_context *ctx, size_t size)
{
    return kx::new_counted_of_size<kx_device>(ctx, size);
}

kx_device *kx_keep_device(kx_context *ctx, kx_device *dev)
{
    return kx::keep_counted(ctx, dev);
}

void kx_close_device(kx_context *ctx, kx_device *dev)
{
    if (!dev)
        return;
    // Runs on leaving the function, also when the close slot throws, so a device whose close
    // failed takes no more drawing and is not closed again.
    const kx::Defer make_inert{[&] { clear_drawing_slots(dev); }};
    kx::call_if_set(ctx, dev, dev->close_device);
}

void kx_drop_device(kx_context *ctx, kx_device *dev)
{
    if (!kx::drop_counted(ctx, dev))
        return;
    // A close slot that is still set means kx_close_device was never called. Dropping warns about
    // it but does not close the device, so unfinished output is not completed here.
    if (dev->close_device)
        kx_warn(ctx, "dropping unclosed device");
    // The device's own clean-up comes first, while its record and scope array still exist.
    kx::call_drop_slot(ctx, dev, dev->drop_device);
    kx_free(ctx, dev->scopes);
    kx_free(ctx, dev);
}

// The scope hint should stay as it is while scopes are open, because pushing and popping both
// check it at the time of the call.
void kx_enable_device_hints(kx_context *, kx_device *dev, int hints)
{
    dev->hints |= hints;
}

void kx_disable_device_hints(kx_context *, kx_device *dev, int hints)
{
    dev->hints &= ~hints;
}

// Gives the infinite rectangle, meaning no known limit, when no scope is open or the device does
// not track them.
kx_rect kx_device_current_scissor(kx_context *, kx_device *dev)
{
    return has_open_scope(dev) ? dev->scopes[dev->scope_len - 1].scissor : kx_infinite_rect;
}

void kx_fill_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm,
                  kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    paint(ctx, dev, dev->fill_path, path, even_odd, ctm, colorspace, color, alpha, color_params);
}

void kx_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke, kx_matrix ctm,
                    kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    paint(ctx, dev, dev->stroke_path, path, stroke, ctm, colorspace, color, alpha, color_params);
}

void kx_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_colorspace *colorspace,
                  const float *color, float alpha, const kx_color_params *color_params)
{
    paint(ctx, dev, dev->fill_text, text, ctm, colorspace, color, alpha, color_params);
}

void kx_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke, kx_matrix ctm,
                    kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *color_params)
{
    paint(ctx, dev, dev->stroke_text, text, stroke, ctm, colorspace, color, alpha, color_params);
}

void kx_ignore_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    paint(ctx, dev, dev->ignore_text, text, ctm);
}

void kx_fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                   const kx_color_params *color_params)
{
    paint(ctx, dev, dev->fill_shade, shade, ctm, alpha, color_params);
}

void kx_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                   const kx_color_params *color_params)
{
    paint(ctx, dev, dev->fill_image, image, ctm, alpha, color_params);
}

void kx_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *colorspace,
                        const float *color, float alpha, const kx_color_params *color_params)
{
    paint(ctx, dev, dev->fill_image_mask, image, ctm, colorspace, color, alpha, color_params);
}

void kx_clip_path(kx_context *ctx, kx_device *dev, const kx_path *path, int even_odd, kx_matrix ctm, kx_rect scissor)
{
    // What the scope records is the shape's bounds cut by the caller's scissor. The slot gets the
    // scissor itself and can use it or not.
    const auto bound = [&] { return kx_intersect_rect(kx_bound_path(ctx, path, nullptr, ctm), scissor); };
    open_scope(ctx, dev, KX_SCOPE_CLIP_PATH, bound, dev->clip_path, path, even_odd, ctm, scissor);
}

void kx_clip_stroke_path(kx_context *ctx, kx_device *dev, const kx_path *path, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_rect scissor)
{
    const auto bound = [&] { return kx_intersect_rect(kx_bound_path(ctx, path, stroke, ctm), scissor); };
    open_scope(ctx, dev, KX_SCOPE_CLIP_STROKE_PATH, bound, dev->clip_stroke_path, path, stroke, ctm, scissor);
}

void kx_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, kx_rect scissor)
{
    const auto bound = [&] { return kx_intersect_rect(kx_bound_text(ctx, text, nullptr, ctm), scissor); };
    open_scope(ctx, dev, KX_SCOPE_CLIP_TEXT, bound, dev->clip_text, text, ctm, scissor);
}

void kx_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_rect scissor)
{
    const auto bound = [&] { return kx_intersect_rect(kx_bound_text(ctx, text, stroke, ctm), scissor); };
    open_scope(ctx, dev, KX_SCOPE_CLIP_STROKE_TEXT, bound, dev->clip_stroke_text, text, stroke, ctm, scissor);
}

void kx_clip_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_rect scissor)
{
    // The image fills the unit square, so the matrix alone gives its bounds.
    const auto bound = [&] { return kx_intersect_rect(kx::image_bounds(ctm), scissor); };
    open_scope(ctx, dev, KX_SCOPE_CLIP_IMAGE_MASK, bound, dev->clip_image_mask, image, ctm, scissor);
}

void kx_pop_clip(kx_context *ctx, kx_device *dev)
{
    if (dev->error_depth > 0)
        return close_failed_scope(ctx, dev);
    // The scope goes before the slot is called, so it is gone even if the slot throws, and the
    // slot sees the outer scissor.
    pop_scope(dev);
    kx::call_if_set(ctx, dev, dev->pop_clip);
}

void kx_begin_mask(kx_context *ctx, kx_device *dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                   const float *backdrop, const kx_color_params *color_params)
{
    // The area is recorded as given; no matrix comes with it.
    const auto bound = [&] { return area; };
    open_scope(ctx, dev, KX_SCOPE_MASK_DEFINING, bound, dev->begin_mask, area, luminosity, colorspace, backdrop,
               color_params);
}

void kx_end_mask(kx_context *ctx, kx_device *dev)
{
    // Not counted as a closing call, because the mask's scope lasts until the kx_pop_clip after
    // it, and that is the call that lowers the depth.
    if (dev->error_depth > 0)
        return;
    int outer_scopes = dev->scope_len;
    if (has_open_scope(dev)) {
        // Lowers the local count, not the device's. With three scopes open, entry 2 changes from a
        // mask being defined to a mask in use and scope_len stays 3, while outer_scopes becomes 2,
        // the length to restore should end_mask fail.
        kx_device_scope &mask = dev->scopes[--outer_scopes];
        mask.kind = (mask.kind & ~KX_SCOPE_MASK_DEFINING) | KX_SCOPE_MASK;
    }
    // The clip made by the mask is still open, so an error here waits for its kx_pop_clip.
    if (dev->end_mask)
        defer_failure(ctx, dev, outer_scopes, [&] { dev->end_mask(ctx, dev); });
}

void kx_begin_group(kx_context *ctx, kx_device *dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                    int knockout, int blendmode, float alpha)
{
    const auto bound = [&] { return area; };
    open_scope(ctx, dev, KX_SCOPE_GROUP, bound, dev->begin_group, area, colorspace, isolated, knockout, blendmode,
               alpha);
}

void kx_end_group(kx_context *ctx, kx_device *dev)
{
    if (dev->error_depth > 0)
        return close_failed_scope(ctx, dev);
    // Unlike in kx_pop_clip, the group's scope stays open while the slot runs and is popped
    // afterwards, even if the slot throws.
    const kx::Defer leave{[&] { pop_scope(dev); }};
    kx::call_if_set(ctx, dev, dev->end_group);
}

void kx_begin_tile(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep, kx_matrix ctm)
{
    // Passes 0 as the id and discards the answer about caching.
    kx_begin_tile_id(ctx, dev, area, view, xstep, ystep, ctm, 0);
}

int kx_begin_tile_id(kx_context *ctx, kx_device *dev, kx_rect area, kx_rect view, float xstep, float ystep,
                     kx_matrix ctm, int id)
{
    // Stays 0 when the slot is empty, when it throws and inside a failed scope, so the caller then
    // draws the cell as usual.
    int is_cached = 0;
    // A tile counts towards the depth of a failed scope but pushes no entry, even for a device
    // that tracks scopes, so kx_end_tile has none to pop.
    open_unless_failed(ctx, dev, [&] {
        // The device gets steps without a sign: -20 arrives as 20.
        if (dev->begin_tile)
            is_cached = dev->begin_tile(ctx, dev, area, view, std::abs(xstep), std::abs(ystep), ctm, id);
    });
    return is_cached;
}

void kx_end_tile(kx_context *ctx, kx_device *dev)
{
    if (dev->error_depth > 0)
        return close_failed_scope(ctx, dev);
    kx::call_if_set(ctx, dev, dev->end_tile);
}

// This and the three functions below do not look at error_depth, so they reach the device inside a
// failed scope too. Layers are not scopes: they are neither counted nor pushed.
void kx_render_flags(kx_context *ctx, kx_device *dev, int set, int clear)
{
    kx::call_if_set(ctx, dev, dev->render_flags, set, clear);
}

void kx_set_default_colorspaces(kx_context *ctx, kx_device *dev, kx_default_colorspaces *defaults)
{
    kx::call_if_set(ctx, dev, dev->set_default_colorspaces, defaults);
}

void kx_begin_layer(kx_context *ctx, kx_device *dev, const char *name)
{
    kx::call_if_set(ctx, dev, dev->begin_layer, name);
}

void kx_end_layer(kx_context *ctx, kx_device *dev)
{
    kx::call_if_set(ctx, dev, dev->end_layer);
}

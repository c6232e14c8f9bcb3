// Building, painting and clipping with paths (ISO 32000-1, 8.5).
#include "graphics/font/type3.h"
#include "graphics/path/path.h"
#include "pdf/content/run/painting.h"

using pdf::Side;

namespace {

// Bits that are combined: b* is closed, filled, stroked and by_even_odd, 1 + 2 + 4 + 8 = 15.
enum PathPainting { no_painting = 0, closed = 1, filled = 2, stroked = 4, by_even_odd = 8 };

// Borrows the path, which must outlive the shape and be complete before bounds() is first called,
// as the result is remembered.
class PathShape : public pdf::PlacedShape<PathShape> {
public:
    PathShape(kx_context *ctx, pdf_run_processor &proc, const kx_path *path, int painting)
        : PlacedShape{ctx, proc, (painting & stroked) != 0}, path_{path}, even_odd_{(painting & by_even_odd) != 0}
    {
    }

    kx_rect measure() const { return kx_bound_path(ctx_, path_, pen_, ctm_); }

    void paint(Side side, const pdf_material &m) const
    {
        if (side == Side::fill)
            kx_fill_path(ctx_, dev_, path_, even_odd_, ctm_, m.colorspace, m.v, m.alpha, &m.color_params);
        else
            kx_stroke_path(ctx_, dev_, path_, pen_, ctm_, m.colorspace, m.v, m.alpha, &m.color_params);
    }

    void clip(Side side)
    {
        if (side == Side::fill)
            clip_to_inside(even_odd_);
        else
            kx_clip_stroke_path(ctx_, dev_, path_, pen_, ctm_, bounds());
    }

    // Takes the rule as an argument because W and W* choose it independently of the painting: "W*
    // f" fills by nonzero winding but clips by even-odd.
    void clip_to_inside(bool even_odd) { kx_clip_path(ctx_, dev_, path_, even_odd, ctm_, bounds()); }

private:
    const kx_path *path_;
    bool even_odd_;
};

/// The device flags that, in a Type 3 glyph being recorded, would show this painting to depend on inherited state.
int state_used(const kx_stroke_state &pen, int painting)
{
    // A plain fill uses the fill colour alone. An undashed stroke with mitred joins uses the
    // stroke colour, line join, line width and miter limit, but not the caps.
    int used = painting & filled ? KX_DEVFLAG_FILLCOLOR_UNSET : 0;
    if (!(painting & stroked))
        return used;
    used |= KX_DEVFLAG_STROKECOLOR_UNSET | KX_DEVFLAG_LINEJOIN_UNSET | KX_DEVFLAG_LINEWIDTH_UNSET;
    if (pen.dash_len != 0)
        used |= kx::cap_unset_flags;
    if (pen.line_join == KX_LINEJOIN_MITER)
        used |= KX_DEVFLAG_MITERLIMIT_UNSET;
    return used;
}

kx::Ref<kx_path> take_path(kx_context *ctx, pdf_run_processor &proc)
{
    // The successor is obtained before the exchange, so if creating it fails, proc.path still
    // holds the old path. It is thus never left null.
    kx_path *next = proc.spare_path ? std::exchange(proc.spare_path, nullptr) : kx_new_path(ctx);
    return {ctx, std::exchange(proc.path, next)};
}

void pdf_show_path(kx_context *ctx, pdf_run_processor &proc, int painting)
{
    if (proc.dev->flags & state_used(*proc.top().stroke_state, painting))
        proc.dev->flags |= KX_DEVFLAG_UNCACHEABLE;

    // Taken first, because a pattern or a mask builds paths of its own.
    kx::Ref path = take_path(ctx, proc);
    // A clip request holds for one path only. It is cleared before painting because the content of
    // a pattern or mask reads and sets the same fields.
    const bool clip = std::exchange(proc.clip, false);
    const bool clip_even_odd = std::exchange(proc.clip_even_odd, false);

    // Comes before the shape is built, so that the closing segment is part of what is measured,
    // painted and clipped.
    if (painting & closed)
        kx_closepath(ctx, path.get());
    PathShape shape{ctx, proc, path.get(), painting};
    // Hidden content is not painted, but its path is still used up and its clip still applies,
    // since that affects visible content later on.
    if (proc.hidden == 0)
        pdf::paint_shape(ctx, proc, shape, painting & filled, painting & stroked);
    // The clip follows the painting, which must not be restricted by it. The depth is raised only
    // once the device has taken the clip, so a failure leaves the count right.
    if (clip) {
        shape.clip_to_inside(clip_even_odd);
        ++proc.top().clip_depth;
    }

    // Nested content may have left a spare already. If so, or if the path cannot be cleared, the
    // reference is simply dropped; otherwise ownership passes to the processor.
    if (!proc.spare_path && kx::try_clear_path(ctx, *path))
        proc.spare_path = path.release();
}

template <int painting>
void paint_path(kx_context *ctx, pdf_run_processor &proc)
{
    pdf_show_path(ctx, proc, painting);
}

template <bool even_odd>
void request_clip(kx_context *, pdf_run_processor &proc)
{
    // Nothing is clipped yet: the next painting operator does that, which is why "W n" clips
    // without painting.
    proc.clip = true;
    proc.clip_even_odd = even_odd;
}

/// The slot of an operator that is one call on the current path.
template <auto build, class... Coordinates>
void path_slot(kx_context *ctx, pdf_processor *proc, Coordinates... coordinates)
{
    build(ctx, static_cast<pdf_run_processor *>(proc)->path, coordinates...);
}

void add_rectangle(kx_context *ctx, kx_path *path, float x, float y, float width, float height)
{
    // The size becomes an opposite corner, and may be negative: x = 10 with a width of -4 spans 10
    // to 6.
    kx_rectto(ctx, path, x, y, x + width, y + height);
}

} // namespace

void pdf::clip_to_rect(kx_context *ctx, pdf_run_processor &proc, kx_rect rect)
{
    // The rectangle is built in proc.path, so a path that the content has under construction there
    // must be kept apart.
    const OwnPath own{ctx, proc};
    kx_moveto(ctx, proc.path, rect.x0, rect.y0);
    kx_lineto(ctx, proc.path, rect.x1, rect.y0);
    kx_lineto(ctx, proc.path, rect.x1, rect.y1);
    kx_lineto(ctx, proc.path, rect.x0, rect.y1);
    kx_closepath(ctx, proc.path);
    request_clip<false>(ctx, proc);
    // Takes the same route as "W n", so that clip_depth counts this clip too.
    pdf_show_path(ctx, proc, no_painting);
}

void pdf::set_path_slots(pdf_run_processor &proc)
{
    proc.op_m = path_slot<kx_moveto>;
    proc.op_l = path_slot<kx_lineto>;
    proc.op_c = path_slot<kx_curveto>;
    proc.op_v = path_slot<kx_curvetov>;
    proc.op_y = path_slot<kx_curvetoy>;
    proc.op_h = path_slot<kx_closepath>;
    proc.op_re = path_slot<add_rectangle>;

    proc.op_S = run_slot<paint_path<stroked>>;
    proc.op_s = run_slot<paint_path<closed | stroked>>;
    proc.op_F = proc.op_f = run_slot<paint_path<filled>>;
    proc.op_fstar = run_slot<paint_path<filled | by_even_odd>>;
    proc.op_B = run_slot<paint_path<filled | stroked>>;
    proc.op_Bstar = run_slot<paint_path<filled | stroked | by_even_odd>>;
    proc.op_b = run_slot<paint_path<closed | filled | stroked>>;
    proc.op_bstar = run_slot<paint_path<closed | filled | stroked | by_even_odd>>;
    proc.op_n = run_slot<paint_path<no_painting>>;

    proc.op_W = run_slot<request_clip<false>>;
    proc.op_Wstar = run_slot<request_clip<true>>;
}

/*
 * Draws one frame of the change from an old page to a new one, row by row. Time runs from 0, all
 * old, to 256, all new, and is turned either into a blending weight or into a distance across the
 * page. A frame depends on nothing but its arguments, so frames can be made in any order. Each
 * effect writes a pixel only from the same position in the pages.
 */
#include "kelvo/transition.h"

#include "graphics/pixel.h"
#include "support/bytes.h"
#include "support/checked.h"

namespace kx {
namespace {

constexpr int end_time = 256;
constexpr int blind_count = 8;

/// The part of a length that `time` has reached.
int reached(int length, int time)
{
    // The product needs 64 bits, and the quotient is rounded down: a length of 100 at time 64
    // gives 25, and time 256 gives the full length.
    return static_cast<int>(int64_t{length} * time / end_time);
}

/// One row of the frame and of the two pages.
struct Row {
    uint8_t *frame;
    const uint8_t *old_page, *new_page;
    int width, pixel_size;

    /// Copies the pixels from `begin` to `end`, as far as the row goes. The frame may be that page itself.
    void show(const uint8_t *page, int begin, int end) const
    {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(begin) * pixel_size;
        // Negative when `begin` lies past the end of the row, which the last blinds can cause; the
        // signed type lets the test below catch it.
        const ptrdiff_t size = static_cast<ptrdiff_t>(std::min(end, width) - begin) * pixel_size;
        if (size > 0)
            std::memmove(frame + offset, page + offset, size);
    }

    void show_whole(bool is_new) const { show(is_new ? new_page : old_page, 0, width); }
};

void fade(const Row &row, int time)
{
    const size_t size = static_cast<size_t>(row.width) * row.pixel_size;
    std::transform(row.old_page, row.old_page + size, row.new_page, row.frame, [time](int from, int to) {
        // The weights add up to 256, and the added half rounds to the nearest value. From 100 to
        // 200 at time 64 the sum is 12800 + 19200 + 128, which gives 125. At either end of the
        // time range one weight is zero, so a page comes out unchanged.
        return static_cast<uint8_t>((to * time + from * (end_time - time) + end_time / 2) / end_time);
    });
}

void vertical_blinds(const Row &row, int time)
{
    // Rounded up, so that eight bands always cover the row: a width of 100 gives bands of 13, the
    // last starting at 91 and cut short by `show`.
    const int band = divide_up(row.width, blind_count);
    const int opened = reached(band, time);
    // The additions saturate because a step past the right edge of a very wide row would overflow,
    // and `x` would never reach the end.
    for (int x = 0; x < row.width; x = saturating_add(x, band)) {
        const int edge = saturating_add(x, opened);
        row.show(row.new_page, x, edge);
        row.show(row.old_page, edge, saturating_add(x, band));
    }
}

void horizontal_blinds(const Row &row, int y, int height, int time)
{
    // Cannot be zero, as this is called only for a row that exists, so the height is at least 1.
    const int band = divide_up(height, blind_count);
    row.show_whole(y % band <= reached(band, time));
}

/// The side from which the new page enters.
enum class Side { left, bottom, right, top };

Side wipe_side(int direction)
{
    // Adding 360 makes a negative remainder positive, and adding 45 centres each quarter on its
    // side. So 0 gives left, 45 already gives bottom, and -90 becomes 315 and gives top.
    const int degrees = (direction % 360 + 360 + 45) % 360;
    return static_cast<Side>(degrees / 90);
}

void wipe(const Row &row, int y, int height, int time, Side side)
{
    switch (side) {
    case Side::left:
        row.show(row.new_page, 0, reached(row.width, time));
        row.show(row.old_page, reached(row.width, time), row.width);
        break;
    case Side::right:
        // Here the old page keeps the near part, so the boundary is measured by the time that
        // remains: at time 64 a row of 100 changes at 75.
        row.show(row.old_page, 0, reached(row.width, end_time - time));
        row.show(row.new_page, reached(row.width, end_time - time), row.width);
        break;
    case Side::top:
        row.show_whole(y < reached(height, time));
        break;
    case Side::bottom:
        row.show_whole(y >= reached(height, end_time - time));
        break;
    }
}

bool same_size(const kx_pixmap &a, const kx_pixmap &b)
{
    return a.w == b.w && a.h == b.h && a.n == b.n;
}

} // namespace
} // namespace kx

int kx_generate_transition(kx_context *, kx_pixmap *frame, const kx_pixmap *old_page, const kx_pixmap *new_page,
                           int time, const kx_transition *transition)
{
    using namespace kx;
    if (!frame || !old_page || !new_page || !transition)
        return 0;
    // The effects apply the frame's width and pixel size to all three rows, so a smaller page
    // would be read past its end. On refusal the frame is left untouched.
    if (!same_size(*frame, *old_page) || !same_size(*frame, *new_page))
        return 0;

    // Outside this range a blending weight would turn negative and a boundary would leave the
    // page.
    time = std::clamp(time, 0, end_time);
    for (int y = 0; y < frame->h; ++y) {
        const Row row{row_of(*frame, y), row_of(*old_page, y), row_of(*new_page, y), frame->w, frame->n};
        if (transition->type == KX_TRANSITION_WIPE)
            wipe(row, y, frame->h, time, wipe_side(transition->direction));
        else if (transition->type != KX_TRANSITION_BLINDS)
            fade(row, time);
        else if (transition->vertical)
            vertical_blinds(row, time);
        else
            horizontal_blinds(row, y, frame->h, time);
    }
    return 1;
}

// The text between two points. Characters are numbered through the page, and a point stands for the gap before one.

#include "document/refs.h"
#include "document/stext/highlight.h"
#include "document/stext/page.h"
#include "kelvo/strings.h"
#include "support/function_ref.h"

#include <algorithm>

namespace kx::stext {
namespace {

constexpr float far_away = 1e30f;
constexpr float selection_hfuzz = 0.5f;
constexpr float selection_vfuzz = 0.1f;
constexpr size_t first_copy_capacity = 1024;

/// The characters from `start` up to, but without, `end`.
struct Selection {
    size_t start, end;
};

size_t length_of(const kx_stext_line &line)
{
    size_t length = 0;
    for (const kx_stext_char *ch = line.first_char; ch; ch = ch->next)
        ++length;
    return length;
}

float squared_distance(kx_point a, kx_point b)
{
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

kx_point nearest_in(kx_rect box, kx_point p)
{
    return {std::min(std::max(p.x, box.x0), box.x1), std::min(std::max(p.y, box.y0), box.y1)};
}

kx_point centre_of(const kx_quad &quad)
{
    return {(quad.ul.x + quad.ur.x + quad.ll.x + quad.lr.x) / 4, (quad.ul.y + quad.ur.y + quad.ll.y + quad.lr.y) / 4};
}

/// The gap of the line, counted from its start, that the point stands for.
size_t kx_stext_closest_in_line(const kx_stext_line &line, kx_point p)
{
    const bool runs_across = line.dir.x > line.dir.y;
    if (runs_across ? p.y < line.bbox.y0 : p.x > line.bbox.x1)
        return 0;
    if (runs_across ? p.y > line.bbox.y1 : p.x < line.bbox.x0)
        return length_of(line);

    size_t closest = 0;
    size_t index = 0;
    float least = far_away;
    for (const kx_stext_char &ch : chars_of(line)) {
        const kx_point centre = centre_of(ch.quad);
        if (const float distance = squared_distance(p, centre); distance < least) {
            least = distance;
            const bool is_before = runs_across ? p.x < centre.x : p.y < centre.y;
            closest = is_before ? index : index + 1;
        }
        ++index;
    }
    return closest;
}

size_t kx_stext_closest_in_page(const kx_stext_page &page, kx_point p)
{
    const kx_stext_line *closest = nullptr;
    size_t closest_start = 0;
    size_t start = 0;
    float least = far_away;
    for (const kx_stext_block &block : blocks_of(page)) {
        for (const kx_stext_line &line : lines_of(block)) {
            if (const float distance = squared_distance(p, nearest_in(line.bbox, p)); distance < least) {
                least = distance;
                closest = &line;
                closest_start = start;
            }
            start += length_of(line);
        }
    }
    return closest ? closest_start + kx_stext_closest_in_line(*closest, p) : 0;
}

Selection select(const kx_stext_page &page, kx_point a, kx_point b)
{
    const auto [start, end] = std::minmax({kx_stext_closest_in_page(page, a), kx_stext_closest_in_page(page, b)});
    return {start, end};
}

/// Visits the characters of the page with their numbers, for as long as the visitor answers true.
void walk_chars(const kx_stext_page &page,
                FunctionRef<bool(size_t, const kx_stext_line &, const kx_stext_char &)> visit)
{
    size_t index = 0;
    for (const kx_stext_block &block : blocks_of(page)) {
        for (const kx_stext_line &line : lines_of(block)) {
            for (const kx_stext_char &ch : chars_of(line)) {
                if (!visit(index++, line, ch))
                    return;
            }
        }
    }
}

struct kx_stext_selection_callbacks {
    FunctionRef<void(const kx_stext_line &, const kx_stext_char &)> on_char;
    FunctionRef<void()> on_line; // Between two selected lines.
};

void kx_stext_enumerate_selection(const kx_stext_page &page, kx_point a, kx_point b,
                                  kx_stext_selection_callbacks callbacks)
{
    const Selection selection = select(page, a, b);
    walk_chars(page, [&](size_t index, const kx_stext_line &line, const kx_stext_char &ch) {
        if (index >= selection.end)
            return false;
        if (index > selection.start && &ch == line.first_char)
            callbacks.on_line();
        if (index >= selection.start)
            callbacks.on_char(line, ch);
        return true;
    });
}

bool starts_unit(int mode, int previous)
{
    return mode == KX_SNAP_CHARS || (mode == KX_SNAP_WORDS && (previous == ' ' || previous == '\n')) ||
           (mode == KX_SNAP_LINES && previous == '\n');
}

bool follows_unit(int mode, int c)
{
    return mode == KX_SNAP_CHARS || (mode == KX_SNAP_WORDS && c == ' ');
}

} // namespace
} // namespace kx::stext

using namespace kx::stext;

int kx_highlight_selection(kx_context *, const kx_stext_page *page, kx_point a, kx_point b, kx_quad *quads,
                           int max_quads)
{
    kx_stext_highlight hits{quads, max_quads, selection_hfuzz, selection_vfuzz};
    const auto cover = [&](const kx_stext_line &line, const kx_stext_char &ch) {
        kx_stext_highlight_char(hits, line, ch);
    };
    kx_stext_enumerate_selection(*page, a, b, {cover, [] {}});
    return hits.len;
}

char *kx_copy_selection(kx_context *ctx, const kx_stext_page *page, kx_point a, kx_point b, int crlf)
{
    const kx::Ref buffer{ctx, kx_new_buffer(ctx, first_copy_capacity)};
    const auto copy_char = [&](const kx_stext_line &, const kx_stext_char &ch) {
        kx_append_rune(ctx, buffer.get(), ch.c < ' ' ? int{KX_REPLACEMENT_RUNE} : ch.c);
    };
    const auto end_line = [&] { kx_append_string(ctx, buffer.get(), crlf ? "\r\n" : "\n"); };
    kx_stext_enumerate_selection(*page, a, b, {copy_char, end_line});

    unsigned char *text;
    kx_terminate_buffer(ctx, buffer.get());
    kx_buffer_extract(ctx, buffer.get(), &text);
    return reinterpret_cast<char *>(text);
}

kx_quad kx_snap_selection(kx_context *, const kx_stext_page *page, kx_point *a, kx_point *b, int mode)
{
    const Selection selection = select(*page, *a, *b);
    kx_quad handles{.ul = *a, .ur = *b, .ll = *a, .lr = *b};
    const auto end_at = [&](kx_point top, kx_point bottom, kx_point point) {
        handles.ur = top;
        handles.lr = bottom;
        *b = point;
        return false;
    };

    int previous = '\n';
    walk_chars(*page, [&](size_t index, const kx_stext_line &, const kx_stext_char &ch) {
        if (index <= selection.start && starts_unit(mode, previous)) {
            handles.ul = ch.quad.ul;
            handles.ll = ch.quad.ll;
            *a = ch.origin;
        }
        if (index >= selection.end && follows_unit(mode, ch.c))
            return end_at(ch.quad.ul, ch.quad.ll, ch.origin);
        if (index >= selection.end && !ch.next)
            return end_at(ch.quad.ur, ch.quad.lr, ch.quad.lr);
        previous = ch.next ? ch.c : '\n';
        return true;
    });
    return handles;
}

// Walks the elements of an SVG document and paints its shapes on a device.

#include "document/chain.h"
#include "document/svg/reader/document.h"
#include "document/svg/reader/geometry.h"
#include "document/svg/reader/state.h"
#include "runtime/error.h"
#include "runtime/map.h"
#include "runtime/vector.h"
#include "runtime/xml/tree.h"

#include <cstring>

namespace kx {
namespace {

constexpr size_t max_depth = 256;

/// Uses of uses multiply, so what is drawn through them has a budget, counted in elements. The elements that an
/// outermost use brings in are counted before any of them is drawn, so that a drawing past the budget fails in time
/// in proportion to the budget, not to what the uses would draw.
constexpr int64_t use_budget = 10'000'000;

/// Long attributes count as further elements, or one huge path could be drawn millions of times.
int64_t cost_of(const kx_xml &element)
{
    constexpr size_t bytes_per_element = 64;
    size_t bytes = 0;
    for (const kx_xml_attribute &attribute : Chain{element.atts})
        bytes += std::strlen(attribute.name) + std::strlen(attribute.value);
    return 1 + static_cast<int64_t>(bytes / bytes_per_element);
}

/// Each runner is given a copy of the parent's state, so nothing flows back to the parent or on to siblings.
class Drawing {
public:
    Drawing(kx_context *ctx, svg_document &doc, kx_device *dev)
        : ctx_{ctx}, doc_{doc}, dev_{dev}, open_{ctx}, expansions_{ctx}, targets_{ctx}
    {
    }

    void svg_run_element(kx_xml *node, const svg_state &parent)
    {
        static constexpr std::pair<std::string_view, Runner> runners[] = {
            {"path", &Drawing::svg_run_path},       {"g", &Drawing::svg_run_group},
            {"use", &Drawing::svg_run_use},         {"rect", &Drawing::svg_run_rect},
            {"circle", &Drawing::svg_run_circle},   {"ellipse", &Drawing::svg_run_ellipse},
            {"line", &Drawing::svg_run_line},       {"polyline", &Drawing::svg_run_polyline},
            {"polygon", &Drawing::svg_run_polygon}, {"svg", &Drawing::svg_run_svg},
        };
        const std::string_view tag = node->name;
        for (const auto &[name, runner] : runners) {
            if (tag == name)
                return enter(node, runner, parent);
        }
    }

private:
    using Runner = void (Drawing::*)(kx_xml *, svg_state &);

    void spend(int64_t cost)
    {
        budget_ -= cost;
        if (budget_ < 0)
            kx_throw(ctx_, KX_ERROR_GENERIC, "too many svg elements drawn through use");
    }

    void enter(kx_xml *element, Runner runner, svg_state state)
    {
        if (open_.size() == max_depth)
            kx_throw(ctx_, KX_ERROR_GENERIC, "svg elements nested too deeply");
        const DepthGuard guard{ctx_, "svg elements"};
        open_.push(element);
        (this->*runner)(element, state);
        open_.pop();
    }

    /// What a use's target costs where it is drawn; an element whose subtree holds a circular use is counted afresh
    /// each time, since what is circular depends on the elements open around it.
    struct Expansion {
        int64_t cost;
        size_t height; // How many elements it opens at most, one inside the other.
    };

    /// Spends what drawing `element` through a use spends, walking the elements the drawing would walk.
    void count_element(kx_xml *element)
    {
        spend(cost_of(*element));
        const std::string_view tag = element->name;
        if (tag == "g" || tag == "svg")
            count_entered(element, &Drawing::count_children);
        else if (tag == "use")
            count_entered(element, &Drawing::count_use);
    }

    void count_entered(kx_xml *element, void (Drawing::*counter)(kx_xml *))
    {
        if (open_.size() == max_depth)
            kx_throw(ctx_, KX_ERROR_GENERIC, "svg elements nested too deeply");
        const DepthGuard guard{ctx_, "svg elements"};
        open_.push(element);
        deepest_ = std::max(deepest_, open_.size());
        (this->*counter)(element);
        open_.pop();
    }

    void count_children(kx_xml *element)
    {
        for (kx_xml &child : Chain{element->down})
            count_element(&child);
    }

    void count_use(kx_xml *use)
    {
        kx_xml *target = target_of(use);
        if (!target)
            return;
        if (is_open(target)) {
            ++circular_uses_;
            return;
        }
        count_target(target);
    }

    /// Spends what the target of a use costs, from what it cost before when that holds here.
    void count_target(kx_xml *target)
    {
        if (const Expansion *known = expansions_.find(target); known && open_.size() + known->height <= max_depth)
            return spend(known->cost);
        const int64_t budget = budget_;
        const size_t circular_uses = circular_uses_;
        const size_t deepest = std::exchange(deepest_, open_.size());
        if (kx_xml_is_tag(target, "symbol"))
            count_entered(target, &Drawing::count_children);
        else
            count_element(target);
        const size_t height = deepest_ - open_.size();
        deepest_ = std::max(deepest, deepest_);
        if (circular_uses_ == circular_uses)
            expansions_.insert(target, {budget - budget_, height});
    }

    void run_children(kx_xml *element, svg_state &state)
    {
        for (kx_xml &child : Chain{element->down})
            svg_run_element(&child, state);
    }

    void svg_run_svg(kx_xml *element, svg_state &state)
    {
        svg_read_viewport(ctx_, element, state);
        svg_read_viewbox(ctx_, element);
        svg_run_group(element, state);
    }

    void svg_run_group(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        run_children(element, state);
    }

    void svg_run_use(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const kx_point offset = read_point(element, state, "x", "y");
        state.transform = kx_pre_translate(state.transform, offset.x, offset.y);

        kx_xml *target = target_of(element);
        if (!target)
            return kx_warn(ctx_, "svg: cannot find linked symbol");
        if (is_open(target))
            return kx_warn(ctx_, "svg: ignoring circular use");

        if (!is_in_use_)
            count_target(target);
        const ScopedValue in_use{is_in_use_, true};
        if (kx_xml_is_tag(target, "symbol"))
            svg_run_use_symbol(element, target, state);
        else
            svg_run_element(target, state);
    }

    void svg_run_use_symbol(kx_xml *use, kx_xml *symbol, svg_state &state)
    {
        svg_read_viewport(ctx_, use, state);
        svg_read_viewbox(ctx_, use);
        enter(symbol, &Drawing::run_children, state);
    }

    /// Whether the element is being drawn or counted: a use of it there would be circular.
    bool is_open(const kx_xml *element) const { return std::ranges::find(open_, element) != open_.end(); }

    /// Kept for each use, since a use in a fan-out is met again and again.
    kx_xml *target_of(kx_xml *use)
    {
        if (kx_xml *const *known = targets_.find(use))
            return *known;
        const char *link = kx_xml_att(use, "xlink:href");
        kx_xml *target =
            link && *link == '#' ? static_cast<kx_xml *>(kx_tree_lookup(ctx_, doc_.id_map, link + 1)) : nullptr;
        targets_.insert(use, target);
        return target;
    }

    void svg_run_rect(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const auto [x, y] = read_point(element, state, "x", "y");
        const auto [width, height] = read_point(element, state, "width", "height");
        if (!(width > 0 && height > 0))
            return;
        const float ry_given = state.length(element, "ry", Extent::vertical);
        const float rx = state.length(element, "rx", Extent::horizontal, ry_given);
        const float ry = state.length(element, "ry", Extent::vertical, rx);

        const Ref path{ctx_, kx_new_path(ctx_)};
        const kx_rect rect{x, y, x + width, y + height};
        svg_append_rect(ctx_, path.get(), rect, std::min(rx, width / 2), std::min(ry, height / 2));
        paint(state, path.get());
    }

    void svg_run_circle(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const float radius = state.length(element, "r", Extent::diagonal);
        paint_ellipse(element, state, radius, radius);
    }

    void svg_run_ellipse(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const auto [rx, ry] = read_point(element, state, "rx", "ry");
        paint_ellipse(element, state, rx, ry);
    }

    void svg_run_line(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const kx_point start = read_point(element, state, "x1", "y1");
        const kx_point end = read_point(element, state, "x2", "y2");
        const Ref path{ctx_, kx_new_path(ctx_)};
        kx_moveto(ctx_, path.get(), start.x, start.y);
        kx_lineto(ctx_, path.get(), end.x, end.y);
        svg_stroke_shape(state, path.get());
    }

    void svg_run_polyline(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        if (const char *points = kx_xml_att(element, "points"))
            svg_stroke_shape(state, svg_read_points(ctx_, points).get());
    }

    void svg_run_polygon(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        if (const char *points = kx_xml_att(element, "points")) {
            const auto path = svg_read_points(ctx_, points);
            kx_closepath(ctx_, path.get());
            paint(state, path.get());
        }
    }

    void svg_run_path(kx_xml *element, svg_state &state)
    {
        svg_read_presentation(ctx_, element, state);
        const char *data = kx_xml_att(element, "d");
        if (!data)
            return;
        // Path data in error is ignored whole, as if it were absent.
        Ref<kx_path> path{ctx_, nullptr};
        contain(
            ctx_, [&] { path = svg_read_path_data(ctx_, data); }, ignoring_attribute, "d", what_failed);
        if (path.get())
            paint(state, path.get());
    }

    static kx_point read_point(kx_xml *element, const svg_state &state, const char *x_name, const char *y_name)
    {
        return {state.length(element, x_name, Extent::horizontal), state.length(element, y_name, Extent::vertical)};
    }

    void paint_ellipse(kx_xml *element, const svg_state &state, float rx, float ry)
    {
        if (!(rx > 0 && ry > 0))
            return;
        const Ref path{ctx_, kx_new_path(ctx_)};
        svg_append_ellipse(ctx_, path.get(), read_point(element, state, "cx", "cy"), rx, ry);
        paint(state, path.get());
    }

    void paint(const svg_state &state, const kx_path *path)
    {
        svg_fill_shape(state, path);
        svg_stroke_shape(state, path);
    }

    void svg_fill_shape(const svg_state &state, const kx_path *path)
    {
        if (const SvgPaint &paint = state.fill_paint; paint.is_set)
            kx_fill_path(ctx_, dev_, path, state.fill_even_odd, state.transform, kx_device_rgb(ctx_),
                         paint.color.data(), paint.opacity * state.opacity, kx_default_color_params(ctx_));
    }

    void svg_stroke_shape(const svg_state &state, const kx_path *path)
    {
        if (const SvgPaint &paint = state.stroke_paint; paint.is_set)
            kx_stroke_path(ctx_, dev_, path, &state.stroke, state.transform, kx_device_rgb(ctx_), paint.color.data(),
                           paint.opacity * state.opacity, kx_default_color_params(ctx_));
    }

    kx_context *ctx_;
    svg_document &doc_;
    kx_device *dev_;
    Vector<kx_xml *> open_; // The elements being drawn or counted, outermost first.
    bool is_in_use_ = false;
    int64_t budget_ = use_budget;
    Map<const kx_xml *, Expansion> expansions_;
    Map<const kx_xml *, kx_xml *> targets_;
    size_t circular_uses_ = 0; // Met while counting.
    size_t deepest_ = 0;       // The most elements open at once while counting.
};

} // namespace

void svg_run_document(kx_context *ctx, svg_document &doc, kx_device *dev, kx_matrix ctm)
{
    svg_read_document_size(ctx, doc);
    Drawing{ctx, doc, dev}.svg_run_element(kx_xml_root(doc.xml), {.transform = ctm});
}

} // namespace kx

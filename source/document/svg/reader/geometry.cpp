#include "document/svg/reader/geometry.h"

#include "document/svg/reader/values.h"
#include "kelvo/error.h"
#include "runtime/points.h"
#include "support/checked.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <optional>

namespace kx {
namespace {

void line_to(kx_context *ctx, kx_path *path, kx_point end)
{
    kx_lineto(ctx, path, end.x, end.y);
}

void curve_to(kx_context *ctx, kx_path *path, kx_point first, kx_point second, kx_point end)
{
    kx_curveto(ctx, path, first.x, first.y, second.x, second.y, end.x, end.y);
}

/// A quarter ellipse from the current point to `end`, whose tangents meet at `corner`.
void round_corner(kx_context *ctx, kx_path *path, kx_point corner, kx_point end)
{
    constexpr float control_distance = 0.551915f;
    const kx_point start = kx_currentpoint(ctx, path);
    curve_to(ctx, path, start + (corner - start) * control_distance, end + (corner - end) * control_distance, end);
}

/// Arcs are worked out in double: in float, a nearly full turn and a tiny one cannot be told apart.
using Vector2 = std::complex<double>;

/// The parameters of an arc command.
struct Arc {
    double rx, ry;
    float degrees;
    int large_arc, sweep;
    kx_point end;
};

struct Ellipse {
    Vector2 centre;
    Vector2 rotation; // Of length 1.
    double rx, ry;

    kx_point point_at(double angle) const
    {
        const Vector2 point = centre + rotation * Vector2{rx * std::cos(angle), ry * std::sin(angle)};
        return {static_cast<float>(point.real()), static_cast<float>(point.imag())};
    }

    /// The point at `angle`, moved along the tangent there by `distance` times the tangent's length.
    kx_point point_along(double angle, double distance) const
    {
        const Vector2 local{rx * (std::cos(angle) - distance * std::sin(angle)),
                            ry * (std::sin(angle) + distance * std::cos(angle))};
        const Vector2 point = centre + rotation * local;
        return {static_cast<float>(point.real()), static_cast<float>(point.imag())};
    }
};

/// The signed angle from u to v.
double svg_vector_angle(Vector2 u, Vector2 v)
{
    return std::arg(std::conj(u) * v);
}

/// Cubic curves of at most a quarter turn each, which end at `end`: they are flattened where they are drawn, as any
/// other curve, so a small arc costs what its size asks for.
void svg_append_arc_segments(kx_context *ctx, kx_path *path, const Ellipse &ellipse, double start, double turn,
                             bool sweep, kx_point end)
{
    constexpr double full_turn = 2 * std::numbers::pi;
    constexpr double quarter_turn = full_turn / 4;
    // So that an arc of a whole number of quarter turns, give or take rounding, takes no piece more.
    constexpr double rounding_slack = 1e-9;
    if (turn < 0)
        turn += full_turn;
    const double extent = sweep ? turn : full_turn - turn;
    const int pieces = std::max(1, static_cast<int>(std::ceil(extent / quarter_turn - rounding_slack)));
    const double step = (sweep ? extent : -extent) / pieces;
    // The handles that make a cubic follow the arc of a unit circle over `step`.
    const double handle = 4.0 / 3 * std::tan(step / 4);
    double angle = start;
    for (int i = 1; i <= pieces; ++i) {
        const double next = start + i * step;
        curve_to(ctx, path, ellipse.point_along(angle, handle), ellipse.point_along(next, -handle),
                 i == pieces ? end : ellipse.point_at(next));
        angle = next;
    }
}

/// Finds the centre from the end points, as in SVG 1.1, F.6.5 and F.6.6.
void svg_append_arc(kx_context *ctx, kx_path *path, const Arc &arc)
{
    constexpr double least_radius = 0.001;
    const kx_point current = kx_currentpoint(ctx, path);
    const Vector2 start{current.x, current.y};
    const Vector2 end{arc.end.x, arc.end.y};
    if (arc.rx < least_radius || arc.ry < least_radius || start == end)
        return line_to(ctx, path, arc.end);

    const kx_matrix turned = kx_rotate(arc.degrees);
    Ellipse ellipse{{}, {turned.a, turned.b}, arc.rx, arc.ry};

    // From here on the ellipse is the unit circle, and the chord has its middle at the origin.
    const Vector2 unturned = std::conj(ellipse.rotation) * (start - end) / 2.0;
    Vector2 half_chord{unturned.real() / ellipse.rx, unturned.imag() / ellipse.ry};
    const double reach = std::abs(half_chord);
    Vector2 centre;
    if (reach >= 1) {
        ellipse.rx *= reach;
        ellipse.ry *= reach;
        half_chord /= reach;
    } else {
        const double side = arc.large_arc == arc.sweep ? -1 : 1;
        centre = Vector2{half_chord.imag(), -half_chord.real()} * (side * std::sqrt(1 - reach * reach) / reach);
    }

    const Vector2 offset{centre.real() * ellipse.rx, centre.imag() * ellipse.ry};
    ellipse.centre = (start + end) / 2.0 + ellipse.rotation * offset;
    const Vector2 from = half_chord - centre;
    const Vector2 to = -half_chord - centre;
    svg_append_arc_segments(ctx, path, ellipse, std::arg(from), svg_vector_angle(from, to), arc.sweep != 0, arc.end);
}

constexpr std::optional<int> parameter_count(char command)
{
    constexpr std::string_view commands = "ZHVMLTSQCA";
    constexpr int counts[] = {0, 1, 1, 2, 2, 2, 4, 4, 6, 7};
    const size_t index = commands.find(static_cast<char>(to_upper(command)));
    return index == commands.npos ? std::nullopt : std::optional{counts[index]};
}

/// Takes path data token by token, and carries out a command whenever it has all its numbers.
class PathBuilder {
public:
    PathBuilder(kx_context *ctx, kx_path *path) : ctx_{ctx}, path_{path} {}

    void add_number(float number)
    {
        if (pending_ == max_numbers)
            kx_throw(ctx_, KX_ERROR_GENERIC, "stack overflow in path data");
        if (!command_)
            kx_throw(ctx_, KX_ERROR_GENERIC, "path data must begin with a command");
        numbers_[pending_++] = number;
        run_if_complete();
    }

    void add_command(char letter)
    {
        if (pending_ != 0)
            kx_throw(ctx_, KX_ERROR_GENERIC, "syntax error in path data (wrong number of parameters to '%c')",
                     command_);
        const auto count = parameter_count(letter);
        if (!count)
            kx_throw(ctx_, KX_ERROR_GENERIC, "unrecognized command in path data: '%c'", letter);
        // SVG 1.1, 8.3.2: there is no current point to start from.
        if (!command_ && to_upper(letter) != 'M')
            kx_throw(ctx_, KX_ERROR_GENERIC, "path data must begin with a moveto");
        command_ = letter;
        needed_ = *count;
        run_if_complete();
    }

    bool has_started() const { return command_ != 0; }

private:
    static constexpr int max_numbers = 7;

    /// From the last control point of the previous segment to its end, if that was a curve of the kind.
    struct Reflections {
        kx_point cubic, quadratic;
    };

    void run_if_complete()
    {
        if (pending_ != needed_)
            return;
        pending_ = 0;
        current_ = kx_currentpoint(ctx_, path_);
        run(std::exchange(reflections_, {}));
    }

    void run(Reflections previous)
    {
        switch (to_upper(command_)) {
        case 'M':
            command_ = is_lower(command_) ? 'l' : 'L';
            return kx_moveto(ctx_, path_, x(0), y(1));
        case 'L':
            return line_to(ctx_, path_, point(0));
        case 'H':
            return line_to(ctx_, path_, {x(0), current_.y});
        case 'V':
            return line_to(ctx_, path_, {current_.x, y(0)});
        case 'C':
            return add_cubic(point(0), point(2), point(4));
        case 'S':
            return add_cubic(current_ + previous.cubic, point(0), point(2));
        case 'Q':
            return add_quadratic(point(0), point(2));
        case 'T':
            return add_quadratic(current_ + previous.quadratic, point(0));
        case 'A':
            return svg_append_arc(ctx_, path_, arc());
        default:
            return kx_closepath(ctx_, path_);
        }
    }

    void add_cubic(kx_point first, kx_point second, kx_point end)
    {
        curve_to(ctx_, path_, first, second, end);
        reflections_.cubic = end - second;
    }

    void add_quadratic(kx_point control, kx_point end)
    {
        curve_to(ctx_, path_, (current_ + control * 2) / 3, (end + control * 2) / 3, end);
        reflections_.quadratic = end - control;
    }

    float x(int index) const { return numbers_[index] + (is_lower(command_) ? current_.x : 0); }
    float y(int index) const { return numbers_[index] + (is_lower(command_) ? current_.y : 0); }
    kx_point point(int index) const { return {x(index), y(index + 1)}; }

    Arc arc() const
    {
        return {.rx = std::abs(numbers_[0]),
                .ry = std::abs(numbers_[1]),
                .degrees = numbers_[2],
                .large_arc = saturate<int>(numbers_[3]),
                .sweep = saturate<int>(numbers_[4]),
                .end = point(5)};
    }

    kx_context *ctx_;
    kx_path *path_;
    char command_ = 0;
    int needed_ = 0;
    int pending_ = 0;
    float numbers_[max_numbers]{};
    kx_point current_{};
    Reflections reflections_{};
};

} // namespace

Ref<kx_path> svg_read_path_data(kx_context *ctx, const char *text)
{
    Ref path{ctx, kx_new_path(ctx)};
    PathBuilder builder{ctx, path.get()};
    for (text = skip_while(text, svg_is_separator); *text; text = skip_while(text, svg_is_separator)) {
        if (svg_is_number_char(*text)) {
            float number;
            text = svg_scan_number(number, text);
            builder.add_number(number);
        } else if (svg_is_letter(*text)) {
            builder.add_command(*text++);
        } else {
            kx_throw(ctx, KX_ERROR_GENERIC, "syntax error in path data: '%c'", *text);
        }
    }
    return builder.has_started() ? std::move(path) : Ref<kx_path>{ctx, nullptr};
}

Ref<kx_path> svg_read_points(kx_context *ctx, const char *text)
{
    Ref path{ctx, kx_new_path(ctx)};
    float point[2];
    if (svg_scan_numbers(point, text))
        kx_moveto(ctx, path.get(), point[0], point[1]);
    while (svg_scan_numbers(point, text))
        kx_lineto(ctx, path.get(), point[0], point[1]);
    return path;
}

void svg_append_ellipse(kx_context *ctx, kx_path *path, kx_point centre, float rx, float ry)
{
    const auto [x0, y0, x1, y1] = rect_around(centre, rx, ry);
    kx_moveto(ctx, path, centre.x, y1);
    round_corner(ctx, path, {x1, y1}, {x1, centre.y});
    round_corner(ctx, path, {x1, y0}, {centre.x, y0});
    round_corner(ctx, path, {x0, y0}, {x0, centre.y});
    round_corner(ctx, path, {x0, y1}, {centre.x, y1});
    kx_closepath(ctx, path);
}

void svg_append_rect(kx_context *ctx, kx_path *path, kx_rect rect, float rx, float ry)
{
    const auto [x0, y0, x1, y1] = rect;
    if (rx == 0 || ry == 0) {
        kx_moveto(ctx, path, x0, y0);
        kx_lineto(ctx, path, x1, y0);
        kx_lineto(ctx, path, x1, y1);
        kx_lineto(ctx, path, x0, y1);
    } else {
        kx_moveto(ctx, path, x1 - rx, y0);
        round_corner(ctx, path, {x1, y0}, {x1, y0 + ry});
        kx_lineto(ctx, path, x1, y1 - ry);
        round_corner(ctx, path, {x1, y1}, {x1 - rx, y1});
        kx_lineto(ctx, path, x0 + rx, y1);
        round_corner(ctx, path, {x0, y1}, {x0, y1 - ry});
        kx_lineto(ctx, path, x0, y0 + ry);
        round_corner(ctx, path, {x0, y0}, {x0 + rx, y0});
    }
    kx_closepath(ctx, path);
}

} // namespace kx

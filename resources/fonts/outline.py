"""Glyph outlines in PostScript form.

An outline is a list of contours. A contour is a list of segments, and a segment is a tuple of (x, y) points: one for
the opening move or a line, three for a cubic curve.
"""


def between(a, b, share):
    return a[0] + (b[0] - a[0]) * share, a[1] + (b[1] - a[1]) * share


def from_truetype(contours):
    """Converts quadratic contours, reversing them because the two formats wind in opposite directions."""
    return [cubic_contour(with_implied_points(contour[::-1])) for contour in contours if len(contour) > 2]


def with_implied_points(contour):
    """Spells out the point halfway between two control points, and makes the contour start and end on the curve."""
    points = []
    for point, following in zip(contour, contour[1:] + contour[:1]):
        points.append(point)
        if not point[2] and not following[2]:
            points.append((*between(point, following, 1 / 2), True))
    first = next(index for index, point in enumerate(points) if point[2])
    return points[first:] + points[: first + 1]


def cubic_contour(points):
    segments = [(points[0][:2],)]
    for index, (x, y, on_curve) in enumerate(points[1:], 1):
        if not on_curve:
            start, end = points[index - 1], points[index + 1]
            segments.append((between(start, (x, y), 2 / 3), between(end, (x, y), 2 / 3), end[:2]))
        elif points[index - 1][2]:
            segments.append(((x, y),))
    # A contour closes by itself, so a last line back to its start says nothing.
    return segments[:-1] if len(segments[-1]) == 1 else segments


def bounds(outline):
    """The box (x0, y0, x1, y1) of the points on the curve, which in a well-made font include all extremes."""
    xs, ys = zip(*(segment[-1] for contour in outline for segment in contour))
    return min(xs), min(ys), max(xs), max(ys)


def transformed(outline, x_scale, y_scale, dx=0, dy=0):
    """Scales and moves an outline and rounds it to whole units."""
    return [
        [[(round(x * x_scale + dx), round(y * y_scale + dy)) for x, y in segment] for segment in contour]
        for contour in outline
    ]


def fitted(outline, box):
    """Scales and moves an outline so that it fills a box."""
    if not outline:
        return outline
    x0, y0, x1, y1 = bounds(outline)
    x_scale, y_scale = (box[2] - box[0]) / (x1 - x0), (box[3] - box[1]) / (y1 - y0)
    return transformed(outline, x_scale, y_scale, box[0] - x0 * x_scale, box[1] - y0 * y_scale)

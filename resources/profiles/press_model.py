"""The colours of a four-colour press, and the inks that print a colour.

This is a Yule-Nielsen Neugebauer model fitted to SWOP coated printing (CGATS TR 001). Colours are CIELAB under D50,
relative to the paper and with the darkest overprint at L = 0. Inks are cyan, magenta, yellow and black in 0..1.
"""

import math

D50 = (0.9642, 1.0, 0.8249)
DOT_GAIN = (0.12, 0.08, 0.08, 0.05)
YULE_NIELSEN = 1.47

# The sixteen solid overprints, indexed by the bits CMYK.
OVERPRINTS = (
    (100.0, 0.0, 0.0), (12.3, 2.0, 0.1), (95.0, -6.5, 95.5), (8.5, -5.2, 14.6),
    (52.0, 80.6, -7.1), (0.0, 10.0, 0.0), (51.7, 74.1, 53.8), (0.0, 10.5, 0.0),
    (62.3, -44.2, -50.2), (0.6, -2.5, -20.9), (57.3, -73.9, 29.7), (0.7, -3.0, 1.2),
    (25.3, 25.3, -55.3), (0.0, 0.0, 0.0), (22.8, 0.7, -1.8), (0.0, 0.0, 0.0),
)

# How strongly, in squared delta E per squared unit, each ink is drawn towards its preferred amount. The slight pull
# on the first three only keeps the shadows from taking more ink than they need.
INK_PULL = (0.3, 0.3, 0.3, 30.0)

# Neutrals lighter than this take no black.
BLACK_START = 70.0

_KNEE = 6 / 29


def _lab_curve(t):
    return t ** (1 / 3) if t > _KNEE**3 else t / (3 * _KNEE**2) + 4 / 29


def _inverse_lab_curve(t):
    return t**3 if t > _KNEE else (t - 4 / 29) * 3 * _KNEE**2


def _reflectances(lab):
    """X, Y and Z relative to white, in the domain where the model mixes them linearly."""
    y = (lab[0] + 16) / 116
    return [max(_inverse_lab_curve(t), 0) ** (1 / YULE_NIELSEN) for t in (y + lab[1] / 500, y, y - lab[2] / 200)]


_CORNERS = [_reflectances(lab) for lab in OVERPRINTS]


def color_of(inks):
    c, m, y, k = (ink + 4 * gain * ink * (1 - ink) for ink, gain in zip(inks, DOT_GAIN))
    first = ((1 - c) * (1 - m), (1 - c) * m, c * (1 - m), c * m)
    second = ((1 - y) * (1 - k), (1 - y) * k, y * (1 - k), y * k)
    sum_x = sum_y = sum_z = 0.0
    for weight, corner in zip([a * b for a in first for b in second], _CORNERS):
        sum_x += weight * corner[0]
        sum_y += weight * corner[1]
        sum_z += weight * corner[2]
    fx, fy, fz = (_lab_curve(max(total, 0) ** YULE_NIELSEN) for total in (sum_x, sum_y, sum_z))
    return 116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)


def _preferred_inks(lab):
    darkness = max(0.0, 1 - lab[0] / BLACK_START)
    grayness = max(0.0, 1 - math.hypot(lab[1], lab[2]) / 80)
    return 0.0, 0.0, 0.0, darkness**1.5 * grayness


def _slopes(inks, color):
    """How the colour changes with each ink."""
    slopes = []
    for i, ink in enumerate(inks):
        step = 0.002 if ink < 0.5 else -0.002
        moved = color_of(inks[:i] + [ink + step] + inks[i + 1:])
        slopes.append([(after - before) / step for after, before in zip(moved, color)])
    return slopes


def _improve(inks, lab, preferred):
    """One Gauss-Newton step, solved an ink at a time so that each can be held within its range."""
    color = color_of(inks)
    slopes = _slopes(inks, color)
    miss_l, miss_a, miss_b = (wanted - got for wanted, got in zip(lab, color))
    ranges = [(max(0.0, ink - 0.2), min(1.0, ink + 0.2)) for ink in inks]
    better = list(inks)
    for _ in range(40):
        movement = 0.0
        for i, (dl, da, db) in enumerate(slopes):
            pull = INK_PULL[i]
            gain = dl * miss_l + da * miss_a + db * miss_b + pull * (preferred[i] - better[i])
            amount = min(max(better[i] + gain / (dl * dl + da * da + db * db + pull), ranges[i][0]), ranges[i][1])
            step = amount - better[i]
            better[i] = amount
            miss_l, miss_a, miss_b = miss_l - dl * step, miss_a - da * step, miss_b - db * step
            movement += abs(step)
        if movement < 0.0002:
            break
    return better


def inks_for(lab):
    """The inks that print a colour, or the nearest one that the press can print."""
    preferred = _preferred_inks(lab)
    inks = [min(0.7, max(0.0, 1 - lab[0] / 100))] * 3 + [preferred[3]]
    for _ in range(10):
        previous, inks = inks, _improve(inks, lab, preferred)
        if max(abs(a - b) for a, b in zip(inks, previous)) < 0.004:
            break
    return inks

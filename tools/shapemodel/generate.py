#!/usr/bin/python3
"""Generates hand-drawn-looking strokes as the whiteboard sends them to the recognizer.

Each stroke is a path of length 50 to 5000 units sampled every 2 units of length, relative
to its bounding box. Shapes vary in size, aspect, rotation, start point and direction, with
smooth hand jitter, rounded corners, an overshoot or a gap where they close.

  generate.py OUT --seed S --per-kind N [--set train|clean|noisy]
"""

import argparse
import math

import numpy as np

import strokefile

K = {name: i for i, name in enumerate(strokefile.KINDS)}

MIN_LENGTH, MAX_LENGTH = 50.0, 5000.0

# Noise of each set: jitter as a fraction of the shape's size, the largest gap between the
# ends over the drawn length, and the tilt of shapes that should stay upright (degrees).
SETS = {
    "clean": dict(jitter=0.005, gap=0.03, tilt=0.0),
    "noisy": dict(jitter=0.02, gap=0.15, tilt=10.0),
    "train": dict(jitter=0.025, gap=0.17, tilt=12.0),
    # Ruler-straight strokes, as from a pen tool or a steady hand.
    "exact": dict(jitter=0.0, gap=0.02, tilt=0.0, tremor=False),
}


def rotation(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s], [s, c]])


def densify(vertices, step=0.5):
    """A polyline through the vertices with a point every `step` units."""
    out = [vertices[0]]
    for a, b in zip(vertices[:-1], vertices[1:]):
        n = max(1, int(math.ceil(np.linalg.norm(b - a) / step)))
        t = np.arange(1, n + 1)[:, None] / n
        out.append(a + (b - a) * t)
    return np.vstack([np.atleast_2d(p) for p in out])


def arc_lengths(path):
    seg = np.linalg.norm(np.diff(path, axis=0), axis=1)
    return np.concatenate([[0.0], np.cumsum(seg)])


def at_lengths(path, s):
    cum = arc_lengths(path)
    x = np.interp(s, cum, path[:, 0])
    y = np.interp(s, cum, path[:, 1])
    return np.stack([x, y], axis=1)


def smooth_corners(path, radius):
    """Rounds corners by a moving average over `radius` units of length."""
    if radius < 0.75:
        return path
    cum = arc_lengths(path)
    even = at_lengths(path, np.arange(0.0, cum[-1], 0.5))
    w = max(1, int(radius / 0.5))
    kernel = np.ones(2 * w + 1) / (2 * w + 1)
    padded = np.vstack([np.repeat(even[:1], w, 0), even, np.repeat(even[-1:], w, 0)])
    return np.stack([np.convolve(padded[:, i], kernel, mode="valid") for i in range(2)], axis=1)


def jitter(rng, path, amount, size, tremor=True):
    """Smooth displacement along the stroke, as a hand wavers, plus a little tremor."""
    cum = arc_lengths(path)
    length = max(cum[-1], 1e-9)
    t = cum / length
    out = path.copy()
    if amount > 0:
        for axis in range(2):
            waves = rng.integers(1, 4)
            for _ in range(waves):
                freq = rng.uniform(0.5, 3.0)
                amp = rng.uniform(0.3, 1.0) * amount * size / waves
                out[:, axis] += amp * np.sin(2 * math.pi * freq * t + rng.uniform(0, 2 * math.pi))
    # Tremor: a fraction of a unit over tens of units of length.
    for axis in range(2 if tremor else 0):
        wavelength = rng.uniform(40, 120)
        out[:, axis] += rng.uniform(0, 0.5) * np.sin(2 * math.pi * cum / wavelength + rng.uniform(0, 6.3))
    return out


def cut(path, length):
    """The path up to `length` units along it."""
    cum = arc_lengths(path)
    keep = cum < length
    return np.vstack([path[keep], at_lengths(path, np.array([length]))])


def whiteboard_points(path):
    """Points every 2 units of length, relative to the bounding box, as the board sends them."""
    length = arc_lengths(path)[-1]
    s = np.arange(0, int(math.ceil(length)), 2, dtype=np.float64)
    points = at_lengths(path, s)
    low = path.min(axis=0)
    high = path.max(axis=0)
    return points - low, float(high[0] - low[0]), float(high[1] - low[1]), length


def scale_to_length(path, target):
    length = arc_lengths(path)[-1]
    return path * (target / length)


def log_uniform(rng, low, high):
    return math.exp(rng.uniform(math.log(low), math.log(high)))


def close_polygon(rng, corners, noise):
    """A closed outline from its corners, starting at a corner: ends with a gap or overshoot."""
    outline = densify(np.vstack([corners, corners[:1]]))
    perimeter = arc_lengths(outline)[-1]
    if rng.random() < 0.5:
        ratio = rng.uniform(0, noise["gap"])
        gap = perimeter * ratio / (1 + ratio)
        return cut(outline, perimeter - gap)
    # Overshoot straight on past the start, along the last side.
    last = outline[-1] - outline[-2]
    direction = last / max(np.linalg.norm(last), 1e-9)
    over = rng.uniform(0, 0.04) * perimeter
    return np.vstack([outline, outline[-1] + direction * over])


def start_and_direction(rng, corners):
    k = rng.integers(0, len(corners))
    corners = np.roll(corners, -k, axis=0)
    if rng.random() < 0.5:
        corners = np.vstack([corners[:1], corners[1:][::-1]])
    return corners


def polygon_stroke(rng, corners, noise, length_range, rounding=4.0):
    corners = start_and_direction(rng, corners)
    path = close_polygon(rng, corners, noise)
    path = scale_to_length(path, log_uniform(rng, *length_range))
    path = smooth_corners(path, rng.uniform(0, rounding))
    return path


def triangle(rng, noise, kind_set):
    while True:
        angles = rng.uniform(0, 2 * math.pi, 3)
        radius = rng.uniform(0.6, 1.0, 3)
        pts = np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1)
        inner = []
        for i in range(3):
            a, b, c = pts[i - 1], pts[i], pts[(i + 1) % 3]
            u, v = a - b, c - b
            cos = np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v) + 1e-12)
            inner.append(math.degrees(math.acos(np.clip(cos, -1, 1))))
        if min(inner) >= 25:
            break
    return polygon_stroke(rng, pts, noise, (150, 4500))


def rectangle(rng, noise, rotated):
    w = 1.0
    h = rng.uniform(0.4, 1.0)
    if rng.random() < 0.5:
        w, h = h, w
    corners = np.array([[0, 0], [w, 0], [w, h], [0, h]], dtype=float)
    if rotated:
        angle = rng.uniform(25, 65) * rng.choice([-1, 1])
    else:
        angle = 0.0
    angle += rng.uniform(-noise["tilt"], noise["tilt"])
    corners = corners @ rotation(math.radians(angle)).T
    return polygon_stroke(rng, corners, noise, (240, 4800))


def quadrilateral(rng, noise, kind_set):
    while True:
        angles = np.sort(rng.uniform(0, 2 * math.pi, 4))
        radius = rng.uniform(0.5, 1.0, 4)
        pts = np.stack([radius * np.cos(angles), radius * np.sin(angles)], axis=1)
        inner = []
        for i in range(4):
            u, v = pts[i - 1] - pts[i], pts[(i + 1) % 4] - pts[i]
            cos = np.dot(u, v) / (np.linalg.norm(u) * np.linalg.norm(v) + 1e-12)
            inner.append(math.degrees(math.acos(np.clip(cos, -1, 1))))
        sides = [np.linalg.norm(pts[i] - pts[i - 1]) for i in range(4)]
        if min(inner) >= 45 and max(inner) <= 135 and min(sides) > 0.35 * max(sides):
            break
    return polygon_stroke(rng, pts, noise, (240, 4800))


def round_shape(rng, noise, aspect_range):
    ratio = rng.uniform(*aspect_range)
    a, b = 1.0, ratio
    tilt = rng.uniform(0, math.pi)
    start = rng.uniform(0, 2 * math.pi)
    sign = rng.choice([-1, 1])
    if rng.random() < 0.5:
        c = rng.uniform(0, noise["gap"])
        sweep = 2 * math.pi * (1 - c / (1 + c))
    else:
        sweep = 2 * math.pi * (1 + rng.uniform(0, 0.08))
    theta = start + sign * np.linspace(0, sweep, 2000)
    path = np.stack([a * np.cos(theta), b * np.sin(theta)], axis=1) @ rotation(tilt).T
    return scale_to_length(path, log_uniform(rng, 120, 4500))


def circle(rng, noise, kind_set):
    return round_shape(rng, noise, (0.92, 1.0))


def ellipse(rng, noise, kind_set):
    return round_shape(rng, noise, (0.3, 0.7))


def line(rng, noise, kind_set):
    angle = rng.uniform(0, 2 * math.pi)
    length = log_uniform(rng, 55, 4500)
    path = densify(np.array([[0, 0], [math.cos(angle), math.sin(angle)]]) * length)
    return path


def two_legs(rng, first, second, turn, side):
    angle = rng.uniform(0, 2 * math.pi)
    a = np.zeros(2)
    b = a + first * np.array([math.cos(angle), math.sin(angle)])
    heading = angle + side * turn
    c = b + second * np.array([math.cos(heading), math.sin(heading)])
    return densify(np.array([a, b, c]))


def arrow(rng, noise, kind_set):
    shaft = log_uniform(rng, 70, 3500)
    hook = max(18.0, shaft * rng.uniform(0.12, 0.35))
    hook = min(hook, 0.38 * shaft)
    path = two_legs(rng, shaft, hook, math.radians(rng.uniform(130, 160)), rng.choice([-1, 1]))
    return smooth_corners(path, rng.uniform(0, 3))


def angle(rng, noise, kind_set):
    first = log_uniform(rng, 45, 2200)
    second = max(30.0, first * rng.uniform(0.6, 1.6))
    interior = rng.uniform(30, 125)
    path = two_legs(rng, first, second, math.radians(180 - interior), rng.choice([-1, 1]))
    return smooth_corners(path, rng.uniform(0, 3))


def scribble(rng, noise, kind_set):
    style = rng.integers(0, 3)
    if style == 0:
        # Hatching: back and forth across a patch.
        n = rng.integers(4, 12)
        across = rng.uniform(0.5, 1.0)
        pts = []
        for i in range(n):
            y = i / (n - 1) + rng.uniform(-0.1, 0.1)
            x = (0 if i % 2 == 0 else across) + rng.uniform(-0.15, 0.15)
            pts.append([x, y])
        path = densify(np.array(pts) @ rotation(rng.uniform(0, math.pi)).T)
    elif style == 1:
        # Loops wandering about.
        t = np.linspace(0, 1, 3000)
        path = np.zeros((len(t), 2))
        for k in range(1, 8):
            path[:, 0] += rng.normal(0, 1.0 / k) * np.sin(2 * math.pi * k * t * rng.uniform(1, 3) + rng.uniform(0, 6.3))
            path[:, 1] += rng.normal(0, 1.0 / k) * np.cos(2 * math.pi * k * t * rng.uniform(1, 3) + rng.uniform(0, 6.3))
    else:
        # A random walk of short straight strokes.
        n = rng.integers(6, 16)
        heading = rng.uniform(0, 2 * math.pi)
        pts = [np.zeros(2)]
        for _ in range(n):
            heading += rng.uniform(math.radians(60), math.radians(170)) * rng.choice([-1, 1])
            pts.append(pts[-1] + rng.uniform(0.3, 1.0) * np.array([math.cos(heading), math.sin(heading)]))
        path = densify(np.array(pts))
    path = scale_to_length(path, log_uniform(rng, 250, 5000))
    return smooth_corners(path, rng.uniform(0, 3))


def open_curve(rng, noise, kind_set):
    style = rng.integers(0, 4)
    if style == 0:
        # An arc that stays open.
        sweep = math.radians(rng.uniform(90, 250))
        start = rng.uniform(0, 2 * math.pi)
        ratio = rng.uniform(0.5, 1.0)
        theta = start + rng.choice([-1, 1]) * np.linspace(0, sweep, 1500)
        path = np.stack([np.cos(theta), ratio * np.sin(theta)], axis=1)
    elif style == 1:
        # A wave or an S.
        t = np.linspace(0, 1, 1500)
        path = np.stack([t, rng.uniform(0.1, 0.4) * np.sin(2 * math.pi * rng.uniform(0.7, 2.2) * t)], axis=1)
    elif style == 2:
        # A zigzag of three to five straight legs.
        n = rng.integers(3, 6)
        pts = [[i / (n - 1) * rng.uniform(0.8, 1.2), (i % 2) * rng.uniform(0.3, 1.0)] for i in range(n + 1)]
        path = densify(np.array(pts))
    else:
        # A spiral or a U.
        if rng.random() < 0.5:
            theta = np.linspace(0, rng.uniform(3, 4.5) * math.pi, 2000)
            r = 0.2 + theta / theta[-1]
            path = np.stack([r * np.cos(theta), r * np.sin(theta)], axis=1)
        else:
            depth = rng.uniform(0.6, 1.5)
            theta = np.linspace(math.pi, 2 * math.pi, 600)
            bottom = np.stack([0.5 * np.cos(theta), 0.5 * np.sin(theta) * -1 - depth], axis=1)
            path = np.vstack([densify(np.array([[-0.5, 0.0], [-0.5, -depth]])), bottom[::-1][::-1],
                              densify(np.array([[0.5, -depth], [0.5, 0.0]]))])
    path = path @ rotation(rng.uniform(0, 2 * math.pi)).T
    return scale_to_length(path, log_uniform(rng, 120, 4500))


def cross(rng, noise, kind_set):
    # An X in one stroke: a diagonal, up the side, and the other diagonal across it.
    w, h = 1.0, rng.uniform(0.6, 1.4)
    pts = np.array([[0, 0], [w, h], [w, 0], [0, h]], dtype=float)
    if rng.random() < 0.3:
        # A plus: across, then round to the top, then down.
        pts = np.array([[0, 0.5 * h], [w, 0.5 * h], [0.5 * w, 0], [0.5 * w, h]], dtype=float)
    pts = pts @ rotation(math.radians(rng.uniform(-20, 20))).T
    path = densify(pts)
    path = scale_to_length(path, log_uniform(rng, 150, 4500))
    return smooth_corners(path, rng.uniform(0, 3))


MAKERS = {
    "triangle": triangle,
    "axis_rectangle": lambda rng, noise, s: rectangle(rng, noise, False),
    "rotated_rectangle": lambda rng, noise, s: rectangle(rng, noise, True),
    "circle": circle,
    "ellipse": ellipse,
    "line": line,
    "arrow": arrow,
    "angle": angle,
    "scribble": scribble,
    "open_curve": open_curve,
    "cross": cross,
    "quadrilateral": quadrilateral,
}


def make_stroke(rng, kind, noise, kind_set):
    while True:
        path = MAKERS[kind](rng, noise, kind_set)
        size = float(np.max(path.max(axis=0) - path.min(axis=0)))
        path = jitter(rng, path, rng.uniform(0.5, 1.0) * noise["jitter"], size, noise.get("tremor", True))
        points, width, height, length = whiteboard_points(path)
        if MIN_LENGTH <= length <= MAX_LENGTH:
            return points, width, height


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, required=True)
    parser.add_argument("--per-kind", type=int, required=True)
    parser.add_argument("--set", choices=sorted(SETS), default="train")
    parser.add_argument("--kinds", default=",".join(strokefile.KINDS))
    args = parser.parse_args()

    noise = SETS[args.set]
    strokes = []
    for kind in args.kinds.split(","):
        rng = np.random.default_rng([args.seed, K[kind]])
        for _ in range(args.per_kind):
            points, width, height = make_stroke(rng, kind, noise, args.set)
            strokes.append((K[kind], args.set == "noisy", width, height, points))
    strokefile.write(args.out, strokes)
    print(f"{len(strokes)} strokes written to {args.out}")


if __name__ == "__main__":
    main()

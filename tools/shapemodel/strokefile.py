"""Stroke files shared by the generator, the raster tool, the trainer and the tests.

A file is zlib-compressed behind a 4-byte big-endian length (the layout qUncompress reads):
magic b"OVSTRK01", uint32 count, then per stroke: uint8 kind, uint8 noisy, uint16 0,
float32 width, float32 height, uint32 n, the first point as uint16 x, y in eighths of a
unit, then n - 1 steps as int8 dx, dy in eighths (points lie 2 units apart).
Points are relative to the stroke's bounding box, as the whiteboard sends them.
"""

import struct
import zlib

import numpy as np

MAGIC = b"OVSTRK01"
SCALE = 8.0

KINDS = ["triangle", "axis_rectangle", "rotated_rectangle", "circle", "ellipse", "line",
         "arrow", "angle", "scribble", "open_curve", "cross", "quadrilateral"]


def write(path, strokes):
    """strokes: iterable of (kind, noisy, width, height, points[n, 2] float)."""
    parts = [MAGIC, None]
    count = 0
    for kind, noisy, width, height, points in strokes:
        q = np.clip(np.round(np.asarray(points) * SCALE), 0, 65535).astype(np.int64)
        steps = np.diff(q, axis=0)
        assert np.abs(steps).max(initial=0) <= 127
        parts.append(struct.pack("<BBHffI", kind, 1 if noisy else 0, 0, width, height, len(q)))
        parts.append(q[0].astype("<u2").tobytes())
        parts.append(steps.astype("i1").tobytes())
        count += 1
    parts[1] = struct.pack("<I", count)
    raw = b"".join(parts)
    with open(path, "wb") as f:
        f.write(struct.pack(">I", len(raw)))
        f.write(zlib.compress(raw, 9))


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    raw = zlib.decompress(data[4:])
    assert raw[:8] == MAGIC
    (count,) = struct.unpack_from("<I", raw, 8)
    offset = 12
    strokes = []
    for _ in range(count):
        kind, noisy, _, width, height, n = struct.unpack_from("<BBHffI", raw, offset)
        offset += 16
        first = np.frombuffer(raw, dtype="<u2", count=2, offset=offset).astype(np.int64)
        steps = np.frombuffer(raw, dtype="i1", count=2 * (n - 1), offset=offset + 4).reshape(n - 1, 2)
        offset += 4 + 2 * (n - 1)
        q = np.vstack([first[None, :], first[None, :] + np.cumsum(steps.astype(np.int64), axis=0)])
        strokes.append((kind, bool(noisy), width, height, q.astype(np.float64) / SCALE))
    return strokes

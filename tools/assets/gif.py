"""Writing the project's animated GIF pictures under resources/Image."""

import math
import os
import struct

from svg import RESOURCES


def lzw(indices, min_code_size):
    """GIF image data with a fixed code width: a clear code before the table would grow."""
    clear = 1 << min_code_size
    width = min_code_size + 1
    codes = []
    run = (1 << min_code_size) - 2
    for start in range(0, len(indices), run):
        codes.append(clear)
        codes.extend(indices[start:start + run])
    codes.append(clear + 1)
    out, acc, bits = bytearray(), 0, 0
    for code in codes:
        acc |= code << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc)
    blocks = bytearray([min_code_size])
    for start in range(0, len(out), 255):
        chunk = out[start:start + 255]
        blocks.append(len(chunk))
        blocks.extend(chunk)
    blocks.append(0)
    return bytes(blocks)


def ring_frames(size, dots, radius, dot_area):
    """Frames of a ring of dots whose bright one (index 1) goes round over dim ones (index 2)."""
    centre = (size - 1) / 2.0
    frames = []
    for frame in range(dots):
        pixels = [0] * (size * size)
        for dot in range(dots):
            angle = 2 * math.pi * dot / dots
            cx, cy = centre + radius * math.cos(angle), centre + radius * math.sin(angle)
            colour = 1 if dot == frame else 2
            for y in range(size):
                for x in range(size):
                    if (x - cx) ** 2 + (y - cy) ** 2 <= dot_area:
                        pixels[y * size + x] = colour
        frames.append(pixels)
    return frames


def write_gif(relative, size, palette, frames, delay_cs, graphic_flags):
    """A looping GIF of square frames (128-colour palette); `relative` is below resources/.
    graphic_flags is the packed byte of each frame's graphic control block (disposal and
    transparency of index 0)."""
    palette = list(palette) + [(0, 0, 0)] * (128 - len(palette))
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF6, 0, 0))
    for colour in palette:
        data.extend(bytes(colour))
    data.extend(b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00")
    for pixels in frames:
        data.extend(b"\x21\xF9\x04" + struct.pack("<BHB", graphic_flags, delay_cs, 0) + b"\x00")
        data.extend(b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0))
        data.extend(lzw(pixels, 7))
    data.extend(b"\x3B")
    path = os.path.join(RESOURCES, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(bytes(data))

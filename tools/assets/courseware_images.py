#!/usr/bin/env python3
"""Writes the pictures of the courseware status panels: the loading animation as a GIF, the
load-failure illustration and the failed-conversion mark as SVG (listed in
resources/courseware.qrc under their ".png" names).

Run from the top of the tree.
"""

import math
import os
import struct

from filesystem_images import lzw
from svg import RESOURCES, write

FOLDER = "Image/Common/"


def loading_gif():
    """48 pixels, twelve frames: a ring of twelve dashes whose bright head goes round."""
    size, frames = 48, 12
    # White, the brand blue, and two fading tails towards the background.
    palette = [(255, 255, 255), (51, 129, 255), (133, 179, 255), (204, 224, 255)] + [(0, 0, 0)] * 124
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", size, size, 0xF6, 0, 0))
    for colour in palette:
        data.extend(bytes(colour))
    data.extend(b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00")
    for frame in range(frames):
        pixels = [0] * (size * size)
        for dash in range(frames):
            behind = (frame - dash) % frames
            colour = 1 if behind == 0 else 2 if behind <= 2 else 3
            angle = 2 * math.pi * dash / frames - math.pi / 2
            for step in range(7):
                radius = 13 + step * 1.2
                cx, cy = 23.5 + radius * math.cos(angle), 23.5 + radius * math.sin(angle)
                for y in range(int(cy) - 3, int(cy) + 4):
                    for x in range(int(cx) - 3, int(cx) + 4):
                        if 0 <= x < size and 0 <= y < size and (x - cx) ** 2 + (y - cy) ** 2 <= 4.2:
                            pixels[y * size + x] = colour
        data.extend(b"\x21\xF9\x04\x04\x08\x00\x00\x00")  # 80 ms a frame
        data.extend(b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0))
        data.extend(lzw(pixels, 7))
    data.extend(b"\x3B")
    path = os.path.join(RESOURCES, FOLDER, "loading.gif")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as handle:
        handle.write(bytes(data))


def load_fail():
    """A torn page over a soft shadow, with a small warning mark."""
    write(FOLDER + "load_fail.svg",
          '<ellipse cx="115" cy="160" rx="82" ry="10" fill="#EEF1F5"/>'
          '<path d="M62 24 H138 L168 54 V146 H62 Z" fill="#FFFFFF" stroke="#DCE3EC" stroke-width="4" '
          'stroke-linejoin="round"/>'
          '<path d="M138 24 V54 H168" fill="#EEF1F5" stroke="#DCE3EC" stroke-width="4" stroke-linejoin="round"/>'
          '<path d="M84 78 H146 M84 98 H146 M84 118 H122" stroke="#DCE3EC" stroke-width="6" '
          'stroke-linecap="round"/>'
          '<circle cx="160" cy="128" r="24" fill="#FF8A3D"/>'
          '<path d="M160 114 V132" stroke="#FFFFFF" stroke-width="6" stroke-linecap="round"/>'
          '<circle cx="160" cy="142" r="3.5" fill="#FFFFFF"/>', 230, 177)


def convert_failed():
    """A red disc with a white cross."""
    write(FOLDER + "convert_failed.svg",
          '<circle cx="24" cy="24" r="22" fill="#FF4F4F"/>'
          '<path d="M16 16 L32 32 M32 16 L16 32" stroke="#FFFFFF" stroke-width="5" stroke-linecap="round"/>',
          48, 48)


if __name__ == "__main__":
    loading_gif()
    load_fail()
    convert_failed()

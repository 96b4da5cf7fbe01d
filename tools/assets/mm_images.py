#!/usr/bin/env python3
"""Writes the pictures of the media control overlay as SVG, and its loading animation as a GIF.

Run from anywhere; the files land under resources/Image/Bottombar, Image/Replay, Image/Common
and Image/Main, and are listed in resources/mm.qrc under their ".png" names. The overlay lies
over a picture of any colour, so its glyphs are white on a dark, half-clear ground.
"""

from gif import ring_frames, write_gif
from svg import write

WHITE = "#FFFFFF"
ORANGE = "#FF9A2E"


def bottombar():
    write("Image/Bottombar/play.svg",
          '<path d="M5 2.5 L17 10 L5 17.5 Z" fill="%s" stroke="%s" stroke-width="1.5" '
          'stroke-linejoin="round"/>' % (WHITE, WHITE), 20, 20)
    write("Image/Bottombar/pause.svg",
          '<rect x="4" y="3" width="4" height="14" rx="1" fill="%s"/>'
          '<rect x="12" y="3" width="4" height="14" rx="1" fill="%s"/>' % (WHITE, WHITE), 20, 20)
    # Loop: two arrows chasing each other round a rounded rectangle.
    write("Image/Bottombar/loop.svg",
          '<path d="M9 5 H21 a4 4 0 0 1 4 4 v1 M21 15 H9 a4 4 0 0 1 -4 -4 v-1" fill="none" '
          'stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
          '<path d="M18 2 L21.5 5 L18 8" fill="none" stroke="%s" stroke-width="1.8" '
          'stroke-linecap="round" stroke-linejoin="round"/>'
          '<path d="M12 12 L8.5 15 L12 18" fill="none" stroke="%s" stroke-width="1.8" '
          'stroke-linecap="round" stroke-linejoin="round"/>' % (WHITE, WHITE, WHITE), 30, 20)
    # Single play: one arrow to a bar.
    write("Image/Bottombar/not_loop.svg",
          '<path d="M5 10 H21" fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
          '<path d="M17 6 L21 10 L17 14" fill="none" stroke="%s" stroke-width="1.8" '
          'stroke-linecap="round" stroke-linejoin="round"/>'
          '<path d="M25 4 V16" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
          % (WHITE, WHITE, WHITE), 30, 20)
    write("Image/Bottombar/slider.svg",
          '<circle cx="10" cy="10" r="8" fill="#000000" fill-opacity="0.25"/>'
          '<circle cx="10" cy="10" r="7" fill="%s"/>' % WHITE, 20, 20)


def replay():
    write("Image/Replay/icon_stop.svg",
          '<circle cx="30" cy="30" r="30" fill="#000000" fill-opacity="0.55"/>'
          '<rect x="21" y="18" width="6" height="24" rx="2" fill="%s"/>'
          '<rect x="33" y="18" width="6" height="24" rx="2" fill="%s"/>' % (WHITE, WHITE), 60, 60)
    write("Image/Replay/icon_mark.svg", '<rect width="4" height="14" rx="1" fill="%s"/>' % ORANGE, 4, 14)
    # A tag with a pointer at the bottom and a clock on it.
    write("Image/Replay/icon_course_time.svg",
          '<path d="M5 0.5 H71 a4.5 4.5 0 0 1 4.5 4.5 V22 a4.5 4.5 0 0 1 -4.5 4.5 H43 L38 32.5 '
          'L33 26.5 H5 a4.5 4.5 0 0 1 -4.5 -4.5 V5 a4.5 4.5 0 0 1 4.5 -4.5 Z" fill="%s"/>'
          '<circle cx="38" cy="13.5" r="8" fill="none" stroke="%s" stroke-width="1.8"/>'
          '<path d="M38 9 V13.5 L41.5 15.5" fill="none" stroke="%s" stroke-width="1.8" '
          'stroke-linecap="round"/>' % (ORANGE, WHITE, WHITE), 76, 33)


def common():
    write("Image/Common/loading_bg.svg",
          '<rect width="60" height="60" rx="10" fill="#000000" fill-opacity="0.6"/>', 60, 60)


def reload_gif():
    """48 pixels, twelve frames on a transparent ground, 80 ms a frame; each frame is cleared
    to the ground before the next (disposal 2, index 0 transparent)."""
    write_gif("Image/Main/ReloadIcon.gif", 48, [(0, 0, 0), (255, 255, 255), (150, 150, 150)],
              ring_frames(48, 12, 17, 12), 8, 0x09)


if __name__ == "__main__":
    bottombar()
    replay()
    common()
    reload_gif()

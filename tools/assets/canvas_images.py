#!/usr/bin/env python3
"""Writes the pictures of the camera strip (placeholder, scroll and hide buttons), the praise
ranking (background, empty state, medals, default avatar) and the device pop-up as SVG.

Run from the top of the tree; the files land under resources/Image/{Camera,PraiseRanking,
Content/Nav,DeviceSelection} and are listed in resources/camera.qrc under their ".png" names.
"""

from svg import write

WHITE = "#FFFFFF"
BLUE = "#3381FF"
GREY = "#8A8A8A"

STATES = (("normal", "#000000", 0.35), ("hover", "#000000", 0.55), ("pressed", BLUE, 0.8))


def chevron(direction, w, h):
    cx, cy = w / 2.0, h / 2.0
    d = {"left": "M%g %g L%g %g L%g %g" % (cx + 4, cy - 8, cx - 4, cy, cx + 4, cy + 8),
         "right": "M%g %g L%g %g L%g %g" % (cx - 4, cy - 8, cx + 4, cy, cx - 4, cy + 8),
         "up": "M%g %g L%g %g L%g %g" % (cx - 8, cy + 4, cx, cy - 4, cx + 8, cy + 4),
         "down": "M%g %g L%g %g L%g %g" % (cx - 8, cy - 4, cx, cy + 4, cx + 8, cy - 4)}[direction]
    return '<path d="%s" stroke="%s" stroke-width="2.5" fill="none" stroke-linecap="round"/>' % (d, WHITE)


def person(colour, scale):
    return ('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
            '<path d="M%g %g q%g %g %g 0 v%g h%g Z" fill="%s"/>'
            % (50 * scale, 38 * scale, 16 * scale, colour, 22 * scale, 86 * scale, 28 * scale,
               -40 * scale, 56 * scale, 6 * scale, -56 * scale, colour))


def medal(colour, label):
    return ('<path d="M26 4 L36 30 L28 34 L18 8 Z" fill="#F5455C"/>'
            '<path d="M54 4 L44 30 L52 34 L62 8 Z" fill="#3381FF"/>'
            '<circle cx="40" cy="50" r="24" fill="%s" stroke="#FFFFFF" stroke-width="3"/>'
            '<text x="40" y="60" font-size="28" font-family="sans-serif" font-weight="bold" '
            'text-anchor="middle" fill="#FFFFFF">%s</text>' % (colour, label))


def main():
    write("Image/Camera/placeholder.svg",
          '<rect width="180" height="135" fill="#5A5A5A" fill-opacity="0.5"/>'
          '<rect x="1" y="1" width="178" height="133" fill="none" stroke="#9A9A9A" '
          'stroke-dasharray="6 4"/>'
          '<g transform="translate(62 40)" opacity="0.5">%s</g>' % person("#CFCFCF", 0.56), 180, 135)
    for direction, (w, h) in (("left", (24, 60)), ("right", (24, 60)), ("up", (60, 24)),
                              ("down", (60, 24))):
        for state, colour, opacity in STATES:
            write("Image/Camera/%s_btn_%s.svg" % (direction, state),
                  '<rect width="%d" height="%d" rx="4" fill="%s" fill-opacity="%g"/>%s'
                  % (w, h, colour, opacity, chevron(direction, w, h)), w, h)
    for name, glyph in (("hide", "M7 10 L12 15 L17 10"), ("pop", "M7 14 L12 9 L17 14")):
        for state, colour, opacity in (("nor", "#000000", 0.45), ("hover", "#000000", 0.65),
                                       ("pressed", BLUE, 0.85)):
            write("Image/Camera/btn_%s_%s.svg" % (name, state),
                  '<circle cx="12" cy="12" r="12" fill="%s" fill-opacity="%g"/>'
                  '<path d="%s" stroke="%s" stroke-width="2.2" fill="none" '
                  'stroke-linecap="round"/>' % (colour, opacity, glyph, WHITE), 24, 24)

    write("Image/PraiseRanking/icon_trophy_bg.svg",
          '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
          '<stop offset="0" stop-color="#FFF4D6"/><stop offset="1" stop-color="#FFFFFF"/>'
          '</linearGradient></defs><rect width="400" height="515" fill="url(#g)"/>'
          '<path d="M170 470 h60 v-14 h-16 v-26 q30 -10 34 -48 h-76 q4 38 34 48 v26 h-16 Z" '
          'fill="#FFE29A" opacity="0.6"/>', 400, 515)
    write("Image/PraiseRanking/icon_empty.svg",
          '<ellipse cx="207" cy="222" rx="150" ry="16" fill="#EEF1F5"/>'
          '<rect x="137" y="40" width="140" height="170" rx="10" fill="#E2E7EE"/>'
          '<path d="M207 80 L219 108 L249 110 L226 129 L234 158 L207 142 L180 158 L188 129 '
          'L165 110 L195 108 Z" fill="#FFFFFF"/>', 414, 246)
    for name, colour, label in (("first", "#F5B800", "1"), ("second", "#A8B4C4", "2"),
                                ("third", "#D98A4E", "3")):
        write("Image/PraiseRanking/icon_%s.svg" % name, medal(colour, label), 80, 80)
    write("Image/Content/Nav/default_avatar.svg",
          '<circle cx="34" cy="34" r="34" fill="#C9D3E0"/>'
          '<g transform="translate(0 4) scale(0.68)">%s</g>' % person(WHITE, 1.0), 68, 68)

    write("Image/DeviceSelection/arrow.svg",
          '<path d="M0 10 L10 0 L20 10 Z" fill="#000000" fill-opacity="0.8"/>', 20, 10)
    write("Image/DeviceSelection/mic.svg",
          '<rect x="11" y="4" width="8" height="14" rx="4" fill="%s"/>'
          '<path d="M7 14 a8 8 0 0 0 16 0 M15 22 V26 M10 26 H20" stroke="%s" stroke-width="2" '
          'fill="none" stroke-linecap="round"/>' % (WHITE, WHITE), 30, 30)
    write("Image/DeviceSelection/speaker.svg",
          '<path d="M5 12 H10 L17 6 V24 L10 18 H5 Z" fill="%s"/>'
          '<path d="M21 10 q4 5 0 10 M24 7 q7 8 0 16" stroke="%s" stroke-width="2" fill="none" '
          'stroke-linecap="round"/>' % (WHITE, WHITE), 30, 30)
    write("Image/DeviceSelection/camera.svg",
          '<rect x="3" y="9" width="17" height="13" rx="2.5" fill="%s"/>'
          '<path d="M21 13 L27 9.5 V21.5 L21 18 Z" fill="%s"/>' % (WHITE, WHITE), 30, 30)
    write("Image/DeviceSelection/slider_handle.svg",
          '<circle cx="6" cy="6" r="5.5" fill="%s" stroke="%s"/>' % (WHITE, BLUE), 12, 12)


if __name__ == "__main__":
    main()

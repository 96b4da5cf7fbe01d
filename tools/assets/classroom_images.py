#!/usr/bin/env python3
"""Writes the pictures of the classroom window's title bar (network quality, pen, device and
student count icons) as SVG.

Run from the top of the tree; the files land under resources/Image/Title and are listed in
resources/classroom.qrc under their ".png" names. Drawn at 40 x 40 and shown at 20 x 20.
"""

from svg import write

GREY = "#A9B4C7"
DIM = "#4D5B73"
WHITE = "#FFFFFF"
GREEN = "#3DD68C"
ORANGE = "#FFB340"
RED = "#F5455C"


def bars(lit, colour):
    out = []
    for i in range(4):
        h = 8 + i * 7
        x = 7 + i * 7
        out.append('<rect x="%d" y="%d" width="5" height="%d" rx="1.5" fill="%s"/>'
                   % (x, 33 - h, h, colour if i < lit else DIM))
    return "".join(out)


def pen(colour):
    return ('<g transform="rotate(45 20 20)">'
            '<rect x="16" y="5" width="8" height="22" rx="2" fill="%s"/>'
            '<path d="M16 27 L24 27 L20 35 Z" fill="%s"/>'
            '<rect x="16" y="9" width="8" height="2" fill="#2B3A53"/></g>' % (colour, colour))


def gear(colour):
    teeth = "".join('<rect x="18" y="4" width="4" height="8" rx="1" fill="%s" '
                    'transform="rotate(%d 20 20)"/>' % (colour, a) for a in range(0, 360, 45))
    return ('%s<circle cx="20" cy="20" r="10" fill="%s"/>'
            '<circle cx="20" cy="20" r="4.5" fill="#2B3A53"/>' % (teeth, colour))


def person(colour):
    return ('<circle cx="20" cy="14" r="7" fill="%s"/>'
            '<path d="M7 34 Q7 23 20 23 Q33 23 33 34 Z" fill="%s"/>' % (colour, colour))


def main():
    write("Image/Title/icon_internet_good.svg", bars(4, GREEN), 40, 40)
    write("Image/Title/icon_internet_general.svg", bars(3, ORANGE), 40, 40)
    write("Image/Title/icon_internet_poor.svg", bars(1, RED), 40, 40)
    write("Image/Title/icon_pen_normal.svg", pen(GREY), 40, 40)
    write("Image/Title/icon_pen_hover.svg", pen(WHITE), 40, 40)
    write("Image/Title/icon_pen_connected.svg",
          pen(GREEN) + '<circle cx="33" cy="33" r="5" fill="%s" stroke="#2B3A53" '
          'stroke-width="2"/>' % GREEN, 40, 40)
    write("Image/Title/icon_device_normal.svg", gear(GREY), 40, 40)
    write("Image/Title/icon_device_hover.svg", gear(WHITE), 40, 40)
    write("Image/Title/icon_student_count.svg", person(GREY), 40, 40)


if __name__ == "__main__":
    main()

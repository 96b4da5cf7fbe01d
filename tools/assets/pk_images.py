#!/usr/bin/env python3
"""Writes the pictures of the team competition as SVG: the like icons, the member-list arrows,
the student's team badges, the result banners and the panel's toggle.

Run from the top of the tree; the files land under resources/Image/{PK,Main} and are listed in
resources/pk.qrc under their ".png" names.
"""

from svg import write

RED = "#D0185D"
BLUE = "#2D73E5"
GREY = "#7F899A"


def thumb(colour):
    return ('<path d="M3 9 h3 v9 h-3 Z M7 9 l4 -7 q2 0 2 2 l-1 4 h5 q2 0 1.6 2 l-1.6 6 q-0.4 2 -2.4 2 h-7.6 Z" '
            'fill="%s"/>' % colour)


def badge(colour, label):
    return ('<circle cx="17" cy="17" r="16" fill="%s"/><circle cx="17" cy="17" r="13" fill="none" '
            'stroke="#FFFFFF" stroke-width="2"/><text x="17" y="22" font-size="13" font-weight="bold" '
            'text-anchor="middle" fill="#FFFFFF" font-family="sans-serif">%s</text>' % (colour, label))


def banner(colour, title):
    return ('<rect x="10" y="40" width="440" height="215" rx="24" fill="%s"/>'
            '<rect x="30" y="60" width="400" height="175" rx="16" fill="#FFFFFF" fill-opacity="0.12"/>'
            '<path d="M150 40 L180 0 L200 28 L230 0 L260 28 L280 0 L310 40 Z" fill="#FFC93C"/>'
            '<text x="230" y="118" font-size="34" font-weight="bold" text-anchor="middle" fill="#FFFFFF" '
            'font-family="sans-serif">%s</text>'
            '<circle cx="195" cy="174" r="26" fill="#FFFFFF" fill-opacity="0.2"/>'
            '<circle cx="267" cy="174" r="26" fill="#FFFFFF" fill-opacity="0.2"/>' % (colour, title))


def toggle(colour, up):
    arrow = "M17 15 L24 8 L31 15" if up else "M17 9 L24 16 L31 9"
    return ('<path d="M0 0 H48 V12 Q48 24 36 24 H12 Q0 24 0 12 Z" fill="%s"/>'
            '<path d="%s" fill="none" stroke="#FFFFFF" stroke-width="2.5" stroke-linecap="round"/>'
            % (colour, arrow))


def main():
    write("Image/PK/icon_like_red.svg", thumb(RED), 20, 20)
    write("Image/PK/icon_like_blue.svg", thumb(BLUE), 20, 20)
    write("Image/PK/drop_down.svg", '<path d="M1 1 L6 6 L11 1" fill="none" stroke="%s" stroke-width="2"/>' % GREY,
          12, 7)
    write("Image/PK/drop_up.svg", '<path d="M1 6 L6 1 L11 6" fill="none" stroke="%s" stroke-width="2"/>' % GREY,
          12, 7)
    write("Image/PK/icon_me_red.svg", badge(RED, "ME"), 34, 34)
    write("Image/PK/icon_me_blue.svg", badge(BLUE, "ME"), 34, 34)
    write("Image/PK/red_team_victory.svg", banner(RED, "RED WINS"), 460, 265)
    write("Image/PK/blue_team_victory.svg", banner(BLUE, "BLUE WINS"), 460, 265)
    write("Image/PK/tied.svg", banner("#8E6CEF", "DRAW"), 460, 265)
    for name, up in (("ToggleVIn", True), ("ToggleVOut", False)):
        write("Image/Main/%sButton.svg" % name, toggle("#B9C3D0", up), 48, 24)
        write("Image/Main/%sButtonHovered.svg" % name, toggle("#9AA6B6", up), 48, 24)
        write("Image/Main/%sButtonPressed.svg" % name, toggle("#7F899A", up), 48, 24)


if __name__ == "__main__":
    main()

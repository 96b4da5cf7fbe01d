#!/usr/bin/env python3
"""Writes the pictures of the score cards, the gift chooser, the congratulation banner and
the teacher's gift table as SVG.

Run from the top of the tree; the files land under resources/Image/Score (and the default
avatar under resources/Image/Content/Nav) and are listed in resources/score.qrc under their
".png" names.
"""

from svg import write

BLUE = "#3381FF"
GOLD = "#F6B93B"
ORANGE = "#C17046"


def star(cx, cy, r, colour):
    import math
    points = []
    for i in range(10):
        radius = r if i % 2 == 0 else r * 0.45
        angle = math.pi / 2 + i * math.pi / 5
        points.append("%.1f,%.1f" % (cx + radius * math.cos(angle), cy - radius * math.sin(angle)))
    return '<polygon points="%s" fill="%s"/>' % (" ".join(points), colour)


def cards():
    # Drawn at twice the size the cards show.
    write("Image/Score/card_front.svg",
          '<rect x="2" y="2" width="204" height="286" rx="16" fill="#3381FF" stroke="#FFFFFF" stroke-width="4"/>'
          '<rect x="18" y="18" width="172" height="254" rx="10" fill="none" stroke="#9CC0FF" stroke-width="3"/>'
          + star(104, 145, 46, GOLD), 208, 290)
    write("Image/Score/card_back.svg",
          '<rect x="2" y="2" width="204" height="286" rx="16" fill="#FFF3DC" stroke="#F6B93B" stroke-width="4"/>'
          + star(104, 70, 30, GOLD), 208, 290)


def pictures():
    write("Image/Score/default_img.svg",
          '<rect width="164" height="164" rx="12" fill="#E8EDF3"/>'
          '<rect x="42" y="70" width="80" height="60" rx="4" fill="#F5455C"/>'
          '<rect x="36" y="56" width="92" height="18" rx="4" fill="#FF6B7F"/>'
          '<rect x="76" y="56" width="12" height="74" fill="#FFD166"/>'
          '<path d="M82 56 q-24 -30 -30 -6 q2 8 30 6 q28 2 30 -6 q-6 -24 -30 6 Z" fill="#FFD166"/>',
          164, 164)
    write("Image/Score/prompt_bg.svg",
          '<rect width="235" height="50" rx="25" fill="#000000" fill-opacity="0.6"/>', 235, 50)
    write("Image/Score/progress_bg.svg",
          '<defs><linearGradient id="g" x1="0" x2="1" y1="0" y2="0">'
          '<stop offset="0" stop-color="#FFB347"/><stop offset="1" stop-color="#FF7A45"/></linearGradient></defs>'
          '<rect width="100" height="10" rx="3" fill="url(#g)"/>', 100, 10)
    write("Image/Score/selected.svg",
          '<path d="M2 6 L7 10 L17 1" fill="none" stroke="#3381FF" stroke-width="2.2" '
          'stroke-linecap="round" stroke-linejoin="round"/>', 19, 11)
    write("Image/Score/default_user_list.svg",
          '<rect x="34" y="20" width="110" height="90" rx="8" fill="#E8EDF3"/>'
          '<circle cx="89" cy="55" r="16" fill="#C5CCD4"/>'
          '<path d="M61 100 q28 -34 56 0 Z" fill="#C5CCD4"/>', 177, 129)
    write("Image/Content/Nav/default_avatar.svg",
          '<circle cx="34" cy="34" r="34" fill="#C5CCD4"/>'
          '<circle cx="34" cy="26" r="12" fill="#FFFFFF"/>'
          '<path d="M12 58 q22 -30 44 0 Z" fill="#FFFFFF"/>', 68, 68)


def arrows():
    for suffix, disc, arrow in (("", "#FFFFFF", "#8A96A3"), ("_hover", "#EAF2FF", BLUE),
                                ("_pre", BLUE, "#FFFFFF")):
        for name, path in (("left", "M21 11 L14 18 L21 25"), ("right", "M15 11 L22 18 L15 25")):
            write("Image/Score/switch_%s%s.svg" % (name, suffix),
                  '<circle cx="18" cy="18" r="17" fill="%s" stroke="#DDE2E9"/>'
                  '<path d="%s" fill="none" stroke="%s" stroke-width="2.4" stroke-linecap="round" '
                  'stroke-linejoin="round"/>' % (disc, path, arrow), 36, 36)


def main():
    cards()
    pictures()
    arrows()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the pictures of the raise-hand list and the user list as SVG.

Run from the top of the tree; the files land under resources/Image/Handup and
resources/Image/UserList and are listed in resources/tools.qrc under their ".png" names.
A hovered icon differs from the plain one by its colour only.
"""

from svg import write

PLAIN = "#8A96A3"
ACTIVE = "#3381FF"
HOVER = "#1F6FEB"
OFF = "#C5CCD4"



def hand(colour):
    return ('<path d="M5 14 V7.5 a1 1 0 0 1 2 0 V11 V3.5 a1 1 0 0 1 2 0 V10 V2.5 a1 1 0 0 1 2 0 '
            'V10 V4 a1 1 0 0 1 2 0 V11 q1.5 -2 2.5 -1 l-3 5 H7 Z" fill="%s"/>' % colour)


def handup():
    write("Image/Handup/hand.svg", hand("#FFCC33"), 16, 16)
    for suffix, colour in (("", "#FFFFFF"), ("_hover", "#FFCC33")):
        write("Image/Handup/arrow_up%s.svg" % suffix,
              '<path d="M3 11 L8 5 L13 11" fill="none" stroke="%s" stroke-width="2" '
              'stroke-linecap="round" stroke-linejoin="round"/>' % colour, 16, 16)
        write("Image/Handup/arrow_down%s.svg" % suffix,
              '<path d="M3 5 L8 11 L13 5" fill="none" stroke="%s" stroke-width="2" '
              'stroke-linecap="round" stroke-linejoin="round"/>' % colour, 16, 16)
    for suffix, arrow in (("", "M32 14 L36 18 L40 14"), ("_checked", "M32 18 L36 14 L40 18")):
        write("Image/Handup/dropdown%s.svg" % suffix,
              '<rect width="50" height="32" rx="4" fill="#000000" fill-opacity="0.7"/>'
              '<path d="%s" fill="none" stroke="#FFFFFF" stroke-width="1.8" stroke-linecap="round" '
              'stroke-linejoin="round"/>' % arrow, 50, 32)


# --- user list icons, 40 x 40 drawn at 20 x 20 ---------------------------------------------

def stage(colour, on):
    body = ('<rect x="6" y="26" width="28" height="6" rx="2" fill="%s"/>'
            '<circle cx="20" cy="12" r="5" fill="%s"/><path d="M12 24 q8 -10 16 0 Z" fill="%s"/>'
            % (colour, colour, colour))
    if not on:
        body = body.replace('fill="%s"' % colour, 'fill="none" stroke="%s" stroke-width="2"' % colour)
    return body


def authorised(colour, on):
    pen = ('<path d="M10 30 L12 22 L26 8 L32 14 L18 28 Z" fill="%s"/>' % colour if on else
           '<path d="M10 30 L12 22 L26 8 L32 14 L18 28 Z" fill="none" stroke="%s" stroke-width="2" '
           'stroke-linejoin="round"/>' % colour)
    return pen


def mic(colour, on):
    body = ('<rect x="15" y="6" width="10" height="18" rx="5" fill="%s"/>'
            '<path d="M10 19 a10 10 0 0 0 20 0 M20 29 V34" fill="none" stroke="%s" stroke-width="2" '
            'stroke-linecap="round"/>' % (colour, colour))
    if not on:
        body += '<path d="M9 8 L31 32" stroke="%s" stroke-width="2.5" stroke-linecap="round"/>' % colour
    return body


def chat(colour, on):
    body = ('<path d="M7 9 H33 V27 H19 L12 33 V27 H7 Z" fill="%s"/>' % colour if on else
            '<path d="M7 9 H33 V27 H19 L12 33 V27 H7 Z" fill="none" stroke="%s" stroke-width="2" '
            'stroke-linejoin="round"/><path d="M9 7 L31 31" stroke="%s" stroke-width="2.5" '
            'stroke-linecap="round"/>' % (colour, colour))
    return body


def kickout(colour, _on):
    return ('<path d="M16 8 H8 V32 H16" fill="none" stroke="%s" stroke-width="2.5" '
            'stroke-linejoin="round"/><path d="M15 20 H32 M26 14 L32 20 L26 26" fill="none" '
            'stroke="%s" stroke-width="2.5" stroke-linecap="round" stroke-linejoin="round"/>'
            % (colour, colour))


def userlist():
    icons = (
        ("stage_on", stage, True), ("stage_off", stage, False),
        ("authorized", authorised, True), ("unauthorized", authorised, False),
        ("mic_open", mic, True), ("mic_close", mic, False),
        ("allow_speak", chat, True), ("prohibit_speak", chat, False),
        ("kickout", kickout, True),
    )
    for name, draw, on in icons:
        write("Image/UserList/%s.svg" % name, draw(ACTIVE if on else PLAIN, on), 40, 40)
        write("Image/UserList/%s_hover.svg" % name, draw(HOVER if on else OFF, on), 40, 40)
    write("Image/UserList/closed.svg",
          '<rect x="1" y="1" width="40" height="18" rx="9" fill="#D8DDE3"/>'
          '<circle cx="10" cy="10" r="7" fill="#FFFFFF"/>', 42, 20)
    write("Image/UserList/opened.svg",
          '<rect x="1" y="1" width="40" height="18" rx="9" fill="%s"/>'
          '<circle cx="32" cy="10" r="7" fill="#FFFFFF"/>' % ACTIVE, 42, 20)


if __name__ == "__main__":
    handup()
    userlist()

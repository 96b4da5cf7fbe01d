#!/usr/bin/env python3
"""Writes the pictures of the screen share and the screenshot tool's buttons as SVG.

Run from anywhere; the files land under resources/Image/ScreenShare and are listed in
resources/screenshare.qrc under their ".png" names. The buttons sit on a dark, half-clear
ground over any desktop, so the glyphs are white.
"""

from svg import write

WHITE = "#FFFFFF"


def buttons():
    # Start: a play triangle in a ring.
    write("Image/ScreenShare/btn_start_share.svg",
          '<circle cx="8" cy="8" r="7" fill="none" stroke="%s" stroke-width="1.5"/>'
          '<path d="M6.5 5 L11 8 L6.5 11 Z" fill="%s"/>' % (WHITE, WHITE), 16, 16)
    # Cancel: a cross in a ring.
    write("Image/ScreenShare/btn_cancel_share.svg",
          '<circle cx="8" cy="8" r="7" fill="none" stroke="%s" stroke-width="1.5"/>'
          '<path d="M5.5 5.5 L10.5 10.5 M10.5 5.5 L5.5 10.5" stroke="%s" stroke-width="1.5" '
          'stroke-linecap="round"/>' % (WHITE, WHITE), 16, 16)
    # User list: a head and shoulders.
    write("Image/ScreenShare/btn_user.svg",
          '<circle cx="8" cy="5" r="3" fill="%s"/>'
          '<path d="M2 15 a6 5 0 0 1 12 0 Z" fill="%s"/>' % (WHITE, WHITE), 16, 16)
    # Chat: a speech bubble, plain and lit.
    for name, colour in (("btn_chat", WHITE), ("btn_chat_hover", "#9FD8FF")):
        write("Image/ScreenShare/%s.svg" % name,
              '<path d="M2 3 h15 a1.5 1.5 0 0 1 1.5 1.5 v9 a1.5 1.5 0 0 1 -1.5 1.5 h-9 l-4 3.5 v-3.5 '
              'h-2 a1.5 1.5 0 0 1 -1.5 -1.5 v-9 a1.5 1.5 0 0 1 1.5 -1.5 Z" fill="%s"/>'
              '<circle cx="6" cy="9" r="1.2" fill="#1A1A1A"/><circle cx="10" cy="9" r="1.2" fill="#1A1A1A"/>'
              '<circle cx="14" cy="9" r="1.2" fill="#1A1A1A"/>' % colour, 19, 20)


if __name__ == "__main__":
    buttons()

#!/usr/bin/env python3
"""Writes the pictures of the login windows as SVG: the password field's eye (hidden and
shown, each normal and hovered) and the built-in avatar of the automatic login.

Run from the top of the tree; the files land under resources/Image/Login and are listed in
resources/login.qrc under their ".png" names.
"""

from svg import write

GREY = "#7F899A"
BLUE = "#3381FF"


def eye(colour, shown):
    body = ('<path d="M2 10 Q10 2 18 10 Q10 18 2 10 Z" fill="none" stroke="%s" stroke-width="1.6" '
            'stroke-linejoin="round"/>' % colour)
    if shown:
        body += '<circle cx="10" cy="10" r="3" fill="%s"/>' % colour
    else:
        body += ('<path d="M4 16 L16 4" stroke="%s" stroke-width="1.6" stroke-linecap="round"/>' % colour)
    return body


def avatar():
    return ('<rect width="200" height="200" fill="#E6EFFF"/>'
            '<circle cx="100" cy="78" r="38" fill="#8DB4F7"/>'
            '<path d="M30 200 Q30 128 100 128 Q170 128 170 200 Z" fill="#8DB4F7"/>')


def main():
    write("Image/Login/icon_eye_close.svg", eye(GREY, False), 20, 20)
    write("Image/Login/icon_eye_close_hover.svg", eye(BLUE, False), 20, 20)
    write("Image/Login/icon_eye_open.svg", eye(GREY, True), 20, 20)
    write("Image/Login/icon_eye_open_hover.svg", eye(BLUE, True), 20, 20)
    write("Image/Login/icon_login_avatar.svg", avatar(), 200, 200)


if __name__ == "__main__":
    main()

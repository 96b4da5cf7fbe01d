#!/usr/bin/env python3
"""Writes the pictures of the camera tiles, their function bar and the praise as SVG.

Run from the top of the tree; the files land under resources/Image/{Camera,Peer,PK,Function,
Praise} and are listed in resources/camera.qrc under their ".png" names. A checked function
button is the same picture on a blue disc.
"""

from svg import write

WHITE = "#FFFFFF"
BLUE = "#3381FF"
RED = "#F5455C"


def person(colour, size):
    s = size / 100.0
    return ('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
            '<path d="M%g %g q%g %g %g 0 v%g h%g Z" fill="%s"/>'
            % (50 * s, 38 * s, 16 * s, colour, 22 * s, 86 * s, 28 * s, -40 * s, 56 * s,
               6 * s, -56 * s, colour))


def mic(colour, crossed=False):
    body = ('<rect x="5.5" y="1.5" width="5" height="8" rx="2.5" fill="%s"/>'
            '<path d="M3.5 7.5 a4.5 4.5 0 0 0 9 0 M8 12 V14.5 M5.5 14.5 H10.5" fill="none" '
            'stroke="%s" stroke-width="1.4" stroke-linecap="round"/>' % (colour, colour))
    if crossed:
        body += '<path d="M2.5 2.5 L13.5 13.5" stroke="%s" stroke-width="1.6"/>' % RED
    return body


def camera(colour):
    return ('<rect x="1.5" y="4" width="9" height="8" rx="1.5" fill="%s"/>'
            '<path d="M11 7 L14.5 5 V11 L11 9 Z" fill="%s"/>' % (colour, colour))


def main():
    write("Image/Camera/default_avatar.svg",
          '<rect width="180" height="135" fill="#8A8A8A"/>'
          '<g transform="translate(57 35)">%s</g>' % person("#B8B8B8", 66), 180, 135)
    write("Image/Camera/bg_leave_bg.svg",
          '<rect width="180" height="135" fill="#6E6E6E"/>'
          '<g transform="translate(57 30)" opacity="0.6">%s</g>'
          '<path d="M70 110 H110" stroke="#B8B8B8" stroke-width="3" stroke-linecap="round"/>'
          % person("#B8B8B8", 66), 180, 135)
    write("Image/Camera/user_afk.svg",
          '<rect width="84" height="29" rx="14.5" fill="#000000" fill-opacity="0.6"/>'
          '<circle cx="16" cy="14.5" r="7" fill="none" stroke="#FFCC33" stroke-width="2"/>'
          '<path d="M16 10 V14.5 L19 16.5" stroke="#FFCC33" stroke-width="2" fill="none"/>'
          '<path d="M30 14.5 H74" stroke="#FFFFFF" stroke-width="2" stroke-dasharray="3 3"/>', 84, 29)

    write("Image/Peer/Handup.svg",
          '<circle cx="11" cy="11" r="11" fill="#FFCC33"/>'
          '<path d="M7 17 V10 a1 1 0 0 1 2 0 V6 a1 1 0 0 1 2 0 V9 V5 a1 1 0 0 1 2 0 V9 V6.5 '
          'a1 1 0 0 1 2 0 V13 q0 4 -4 4 Z" fill="%s"/>' % WHITE, 22, 22)
    write("Image/Peer/Authorize.svg",
          '<circle cx="11" cy="11" r="11" fill="%s"/>'
          '<path d="M6 14 L14 6 L16 8 L8 16 H6 Z" fill="%s"/>' % (BLUE, WHITE), 22, 22)
    write("Image/Peer/AuthorizePen.svg",
          '<circle cx="11" cy="11" r="11" fill="#22B573"/>'
          '<path d="M7 15 L13 6 L15.5 7.5 L9.5 16.5 L7 17 Z" fill="%s"/>' % WHITE, 22, 22)
    write("Image/Peer/MicrophoneOn.svg", mic(WHITE), 16, 16)
    write("Image/Peer/MicrophoneOff.svg", mic(WHITE, True), 16, 16)
    for name, width, parts in (("unauth_mic", 104, [mic]), ("unauth_camera", 104, [camera]),
                               ("unauth_mic_camera", 150, [mic, camera])):
        icons = "".join('<g transform="translate(%d 6)">%s</g>' % (10 + 20 * i, part(WHITE))
                        for i, part in enumerate(parts))
        write("Image/Peer/%s.svg" % name,
              '<rect width="%d" height="28" rx="14" fill="%s" fill-opacity="0.85"/>%s'
              '<path d="M%d 14 H%d" stroke="%s" stroke-width="2" stroke-linecap="round"/>'
              % (width, RED, icons, 16 + 20 * len(parts), width - 12, WHITE), width, 28)

    write("Image/PK/icon_team_red.svg",
          '<path d="M11 1 L20 5 V11 Q20 18 11 21 Q2 18 2 11 V5 Z" fill="%s"/>' % RED, 22, 22)
    write("Image/PK/icon_team_blue.svg",
          '<path d="M11 1 L20 5 V11 Q20 18 11 21 Q2 18 2 11 V5 Z" fill="%s"/>' % BLUE, 22, 22)
    write("Image/Praise/PraisedButton.svg",
          '<path d="M8 1 L10 6 L15.5 6.2 L11.2 9.6 L12.8 15 L8 11.9 L3.2 15 L4.8 9.6 L0.5 6.2 '
          'L6 6 Z" fill="#FFCC33"/>', 16, 16)

    glyphs = {
        "Stage": '<path d="M5 17 H19 M8 17 V12 H16 V17" stroke="%s" stroke-width="1.8" fill="none"/>'
                 '<circle cx="12" cy="7.5" r="2.5" fill="%s"/>',
        "Microphone": '<g transform="translate(4 4)">' + mic("%s") + '</g>',
        "ReportEcho": '<path d="M5 12 q3 -5 6 0 q3 5 6 0" stroke="%s" stroke-width="1.8" fill="none"/>'
                      '<circle cx="19" cy="12" r="1.6" fill="%s"/>',
        "AuthorizeAll": '<path d="M6 16 L15 7 L17 9 L8 18 H6 Z" fill="%s"/>'
                        '<circle cx="18" cy="6" r="1.5" fill="%s"/>',
        "AuthorizePen": '<path d="M7 16 L14 6 L17 8 L10 18 L7 18.5 Z" fill="%s"/>'
                        '<path d="M5 20 H19" stroke="%s" stroke-width="1.2"/>',
        "GivePraising": '<g transform="translate(4 4)"><path d="M8 1 L10 6 L15.5 6.2 L11.2 9.6 '
                        'L12.8 15 L8 11.9 L3.2 15 L4.8 9.6 L0.5 6.2 L6 6 Z" fill="%s"/></g>'
                        '<circle cx="12" cy="12" r="0" fill="%s"/>',
        "CloseAllMicrophones": '<g transform="translate(1 4)">' + mic("%s", True) + '</g>'
                               '<circle cx="20" cy="17" r="2.5" fill="%s"/>',
        "OpenAllMicrophones": '<g transform="translate(1 4)">' + mic("%s") + '</g>'
                              '<circle cx="20" cy="17" r="2.5" fill="%s"/>',
    }
    for name, glyph in glyphs.items():
        count = glyph.count("%s")
        for state, colour, disc in (("", WHITE, None), ("_hover", "#FFCC33", None),
                                    ("_on", WHITE, BLUE)):
            back = '<circle cx="12" cy="12" r="12" fill="%s"/>' % disc if disc else ""
            write("Image/Function/%sButton%s.svg" % (name, state),
                  back + glyph % tuple([colour] * count), 24, 24)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the pictures of the board's media cards, the video player and the picture's rotate
button as SVG.

Run from the top of the tree; the files land under resources/Image/Multimedia and
resources/Image/Board and are listed in resources/media.qrc under their ".png" names.
A hovered or pressed button differs from the plain one by its colour only.
"""

from svg import write

BLUE = "#3381FF"
BLUE_HOVER = "#1F6FEB"
BLUE_PRESSED = "#1558C0"
GREY = "#C5CCD4"
WHITE = "#FFFFFF"


def multimedia(name, body, width, height):
    write("Image/Multimedia/%s.svg" % name, body, width, height)


def play_glyph(size, colour, background):
    r = size / 2.0
    s = size / 65.0
    return ('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
            '<path d="M%g %g L%g %g L%g %g Z" fill="%s"/>'
            % (r, r, r, background, 26 * s, 19 * s, 26 * s, 46 * s, 47 * s, 32.5 * s, colour))


def pause_glyph(size, colour, background):
    r = size / 2.0
    s = size / 65.0
    return ('<circle cx="%g" cy="%g" r="%g" fill="%s"/>'
            '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
            '<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
            % (r, r, r, background, 22 * s, 20 * s, 7 * s, 25 * s, 2 * s, colour,
               36 * s, 20 * s, 7 * s, 25 * s, 2 * s, colour))


def audio():
    multimedia("AudioFrame",
               '<rect x="0.5" y="0.5" width="521" height="103" rx="12" fill="#FFFFFF" '
               'stroke="#E3E7EC"/>'
               '<path d="M470 30 v30 a6 6 0 1 1 -3 -5 V36 l14 -3 v22 a6 6 0 1 1 -3 -5 V33 Z" '
               'fill="#E3E7EC"/>', 522, 104)
    multimedia("AudioSliderLeft", '<rect y="8" width="20" height="3" fill="%s"/>' % BLUE, 20, 19)
    multimedia("AudioSliderRight", '<rect y="8" width="20" height="3" fill="#E3E7EC"/>', 20, 19)
    for suffix, colour in (("", BLUE), ("Hovered", BLUE_HOVER), ("Disabled", GREY)):
        multimedia("AudioSliderHandle" + suffix,
                   '<circle cx="14.5" cy="9.5" r="7" fill="#FFFFFF" stroke="%s" '
                   'stroke-width="3"/>' % colour, 29, 19)
    multimedia("AudioPlayButton", play_glyph(65, WHITE, BLUE), 65, 65)
    multimedia("AudioPlayButtonHovered", play_glyph(65, WHITE, BLUE_HOVER), 65, 65)
    multimedia("AudioPauseButton", pause_glyph(65, WHITE, BLUE), 65, 65)


def video():
    multimedia("VideoIcon",
               '<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
               '<stop offset="0" stop-color="#4A5563"/><stop offset="1" stop-color="#2E3D4B"/>'
               '</linearGradient></defs>'
               '<rect width="256" height="144" rx="10" fill="url(#g)"/>'
               '<rect x="88" y="112" width="80" height="6" rx="3" fill="#FFFFFF" '
               'fill-opacity="0.3"/>', 256, 144)
    multimedia("VideoPlayButton", play_glyph(61, WHITE, "#000000\" fill-opacity=\"0.45"), 61, 61)
    multimedia("VideoPlayButtonHovered", play_glyph(61, WHITE, BLUE), 61, 61)


def player():
    multimedia("PlayerSliderLeft", '<rect y="11" width="20" height="4" fill="%s"/>' % BLUE, 20, 26)
    multimedia("PlayerSliderRight", '<rect y="11" width="20" height="4" fill="#FFFFFF" '
               'fill-opacity="0.4"/>', 20, 26)
    for suffix, colour in (("", BLUE), ("Hovered", BLUE_HOVER), ("Disabled", GREY)):
        multimedia("PlayerSliderHandle" + suffix,
                   '<circle cx="20" cy="13" r="9" fill="#FFFFFF" stroke="%s" '
                   'stroke-width="4"/>' % colour, 40, 26)
    for suffix, background in (("", "#000000\" fill-opacity=\"0.5"), ("Hovered", BLUE)):
        multimedia("PlayerPlayButton" + suffix, play_glyph(84, WHITE, background), 84, 84)
        multimedia("PlayerReplayButton" + suffix,
                   '<circle cx="42" cy="42" r="42" fill="%s"/>'
                   '<path d="M58 42 a16 16 0 1 1 -5 -11.6" fill="none" stroke="#FFFFFF" '
                   'stroke-width="5" stroke-linecap="round"/>'
                   '<path d="M55 22 L56 33 L45 32 Z" fill="#FFFFFF"/>' % background, 84, 84)
    for suffix, background in (("", "#000000\" fill-opacity=\"0.4"), ("Hovered", BLUE)):
        circle = '<circle cx="25" cy="25" r="25" fill="%s"/>' % background
        stroke = 'fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"'
        multimedia("PlayerCloseButton" + suffix,
                   circle + '<path d="M17 17 L33 33 M33 17 L17 33" %s/>' % stroke, 50, 50)
        multimedia("PlayerEnterMaxButton" + suffix,
                   circle + '<path d="M15 22 V15 H22 M28 15 H35 V22 M35 28 V35 H28 M22 35 H15 V28" '
                   '%s/>' % stroke, 50, 50)
        multimedia("PlayerLeaveMaxButton" + suffix,
                   circle + '<path d="M22 15 V22 H15 M35 22 H28 V15 M28 35 V28 H35 M15 28 H22 V35" '
                   '%s/>' % stroke, 50, 50)


def board():
    for suffix, colour in (("", BLUE), ("Hovered", BLUE_HOVER), ("Pressed", BLUE_PRESSED)):
        write("Image/Board/RotateButton%s.svg" % suffix,
              '<rect width="32" height="32" rx="6" fill="%s"/>'
              '<path d="M23 16 a7 7 0 1 1 -2.1 -5" fill="none" stroke="#FFFFFF" '
              'stroke-width="2.4" stroke-linecap="round"/>'
              '<path d="M22 6.5 L22.5 12 L17 11.5 Z" fill="#FFFFFF"/>' % colour, 32, 32)


if __name__ == "__main__":
    audio()
    video()
    player()
    board()

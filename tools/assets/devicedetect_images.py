#!/usr/bin/env python3
"""Draws the device check page's pictures as SVG: the cards' device icons, the state icons, the
list arrow, the volume handle, the camera's no-device picture, the beauty switch, the mirror
button and the page title.

Run from the top of the tree; the files land under resources/Image/Content/Dev and are listed
in resources/devicedetect.qrc under their ".png" names.
"""

from svg import write

FOLDER = "Image/Content/Dev/"
WHITE = "#FFFFFF"
BLUE = "#3381FF"
RED = "#F14970"
INK = "#2E3D4B"
GREY = "#C6CACF"


def mic(colour, s):
    """A microphone in a 30 x 30 box, scaled by s."""
    return ('<g transform="scale(%g)"><rect x="11" y="3" width="8" height="15" rx="4" fill="%s"/>'
            '<path d="M7 14 a8 8 0 0 0 16 0 M15 22 V26 M10 26 H20" stroke="%s" stroke-width="2.2" '
            'fill="none" stroke-linecap="round"/></g>' % (s, colour, colour))


def speaker(colour, s):
    return ('<g transform="scale(%g)"><path d="M4 11.5 H9.5 L16.5 5.5 V24.5 L9.5 18.5 H4 Z" fill="%s" '
            'stroke="%s" stroke-width="1" stroke-linejoin="round"/>'
            '<path d="M20.5 10 q4 5 0 10 M23.5 6.5 q7.5 8.5 0 17" stroke="%s" stroke-width="2.2" '
            'fill="none" stroke-linecap="round"/></g>' % (s, colour, colour, colour))


def camera(colour, s):
    return ('<g transform="scale(%g)"><rect x="3" y="8.5" width="17" height="13" rx="2.5" fill="%s"/>'
            '<path d="M21 13 L27 9.5 V20.5 L21 17 Z" fill="%s" stroke="%s" stroke-width="1" '
            'stroke-linejoin="round"/></g>' % (s, colour, colour, colour))


def card_icon(glyph):
    """The 51 x 51 icon at the top of a card: a blue disc with the device in white."""
    return ('<circle cx="25.5" cy="25.5" r="25.5" fill="%s"/>'
            '<g transform="translate(10.5 10.5)">%s</g>' % (BLUE, glyph(WHITE, 1.0)))


def mirror(colour, backdrop):
    """Flip left to right: a solid triangle pointing left and its outline pointing right, either
    side of a dashed axis, on a round backdrop."""
    return ('<circle cx="9" cy="9" r="9" fill="%s" fill-opacity="0.55"/>'
            '<path d="M2.8 9 L7.6 5 V13 Z" fill="%s"/>'
            '<path d="M15.2 9 L10.4 5 V13 Z" fill="none" stroke="%s" stroke-width="1.1" '
            'stroke-linejoin="round"/>'
            '<path d="M9 3.5 V14.5" stroke="%s" stroke-width="0.9" stroke-dasharray="1.6 1.1"/>'
            % (backdrop, colour, colour, colour))


def beauty_switch(on):
    """The beauty switch: a pill with "美颜" and a knob, blue and knob right when on."""
    pill = BLUE if on else GREY
    knob_x = 52 if on else 12
    text_x = 8 if on else 26
    return ('<rect x="0.5" y="0.5" width="63" height="23" rx="11.5" fill="%s"/>'
            '<circle cx="%d" cy="12" r="9" fill="%s"/>'
            '<text x="%d" y="16.5" font-family="Noto Sans CJK SC" font-size="12" fill="%s">美颜</text>'
            % (pill, knob_x, WHITE, text_x, WHITE))


def main():
    write(FOLDER + "icon_detect_suc.svg",
          '<circle cx="6.5" cy="6.5" r="6.5" fill="%s"/>'
          '<path d="M3.6 6.8 L5.7 8.9 L9.6 4.6" fill="none" stroke="%s" stroke-width="1.5" '
          'stroke-linecap="round" stroke-linejoin="round"/>' % (BLUE, WHITE), 13, 13)
    write(FOLDER + "icon_detect_failed.svg",
          '<circle cx="6.5" cy="6.5" r="6.5" fill="%s"/>'
          '<path d="M6.5 3.3 V7.4" stroke="%s" stroke-width="1.6" stroke-linecap="round"/>'
          '<circle cx="6.5" cy="9.6" r="0.95" fill="%s"/>' % (RED, WHITE, WHITE), 13, 13)

    write(FOLDER + "device_icon_microphone.svg", card_icon(mic), 51, 51)
    write(FOLDER + "device_icon_speaker.svg", card_icon(speaker), 51, 51)
    write(FOLDER + "device_icon_camera.svg", card_icon(camera), 51, 51)
    write(FOLDER + "device_icon_microphone_small.svg", mic(INK, 20 / 30.0), 20, 20)
    write(FOLDER + "device_icon_speaker_small.svg", speaker(INK, 20 / 30.0), 20, 20)

    write(FOLDER + "Triangle.svg", '<path d="M0 1.5 H7 L3.5 5.5 Z" fill="%s"/>' % INK, 7, 7)
    write(FOLDER + "Slider.svg",
          '<circle cx="10" cy="10" r="8.5" fill="%s" stroke="%s" stroke-width="1.5"/>'
          '<circle cx="10" cy="10" r="3" fill="%s"/>' % (WHITE, BLUE, BLUE), 20, 20)

    write(FOLDER + "bg_camera_nodev.svg",
          '<rect width="160" height="120" fill="#D8D8D8"/>'
          '<g transform="translate(56 36) scale(1.6)">%s</g>'
          '<path d="M62 86 L98 34" stroke="#D8D8D8" stroke-width="5"/>'
          '<path d="M62 86 L98 34" stroke="#A3A9B0" stroke-width="2.2" stroke-linecap="round"/>'
          % camera("#A3A9B0", 1.0), 160, 120)

    write(FOLDER + "beauty_closed.svg", beauty_switch(False), 64, 24)
    write(FOLDER + "beauty_opened.svg", beauty_switch(True), 64, 24)

    write(FOLDER + "btn_Mirror.svg", mirror(WHITE, "#000000"), 18, 18)
    write(FOLDER + "btn_Mirror_hover.svg", mirror(WHITE, BLUE), 18, 18)
    write(FOLDER + "btn_Mirror_pre.svg", mirror("#DDE9FF", "#1F5FCC"), 18, 18)

    write(FOLDER + "title.svg", '<text x="0" y="20" font-family="Noto Sans CJK SC" font-size="16" '
          'font-weight="bold" fill="%s">设备检测</text>' % INK, 80, 28)


if __name__ == "__main__":
    main()

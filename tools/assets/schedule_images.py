#!/usr/bin/env python3
"""Writes the pictures of the schedule's cards and tip panel as SVG (and its loading GIF):
the courseware type icons, the arrow of the main-courseware button, the replay icons, the
play button's three states and the tip panel's pictures (drawn at twice the size shown).

Run from the top of the tree; the files land under resources/Image/Content/schedule and are
listed in resources/schedule.qrc under their ".png" names.
"""

from gif import ring_frames, write_gif
from svg import write

FOLDER = "Image/Content/schedule/"
BLUE = "#3381FF"
GREY = "#B4BCC8"
LIGHT = "#E8EEF7"
WHITE = "#FFFFFF"


def type_icon(colour, letter):
    """A page with a folded corner and the type's letter."""
    return ('<path d="M3 1.5 H11.5 L15 5 V16.5 H3 Z" fill="%s"/>'
            '<path d="M11.5 1.5 V5 H15" fill="%s" fill-opacity="0.5"/>'
            '<text x="9" y="14" font-family="sans-serif" font-size="7" font-weight="bold" fill="%s" '
            'text-anchor="middle">%s</text>' % (colour, WHITE, WHITE, letter))


def arrow():
    return '<path d="M1 0.5 L5 3.5 L1 6.5" fill="none" stroke="%s" stroke-width="1.3"/>' % BLUE


def replay_icon(colour):
    """A film frame with a play triangle."""
    return ('<rect x="1" y="2" width="28" height="21" rx="3" fill="none" stroke="%s" stroke-width="1.6"/>'
            '<path d="M12 8 L20 12.5 L12 17 Z" fill="%s"/>' % (colour, colour))


def play_button(fill, opacity):
    return ('<circle cx="21" cy="21" r="20" fill="%s" fill-opacity="%s" stroke="%s" stroke-width="1.5"/>'
            '<path d="M17 13 L30 21 L17 29 Z" fill="%s"/>' % (fill, opacity, WHITE, WHITE))


def tip_picture(body):
    """A 320 x 240 picture (shown at 160 x 120): a soft ground with the state's drawing."""
    return ('<ellipse cx="160" cy="205" rx="120" ry="18" fill="%s"/>' % LIGHT) + body


def calendar():
    return ('<rect x="100" y="50" width="120" height="130" rx="10" fill="%s" stroke="%s" stroke-width="4"/>'
            '<path d="M100 85 H220" stroke="%s" stroke-width="4"/>'
            '<path d="M130 38 V62 M190 38 V62" stroke="%s" stroke-width="6" stroke-linecap="round"/>'
            % (WHITE, GREY, GREY, GREY))


def clock():
    return ('<circle cx="160" cy="115" r="65" fill="%s" stroke="%s" stroke-width="4"/>'
            '<path d="M160 75 V115 L190 135" fill="none" stroke="%s" stroke-width="6" stroke-linecap="round"/>'
            % (WHITE, GREY, GREY))


def magnifier(cross):
    body = ('<circle cx="145" cy="105" r="50" fill="%s" stroke="%s" stroke-width="6"/>'
            '<path d="M182 142 L220 180" stroke="%s" stroke-width="12" stroke-linecap="round"/>'
            % (WHITE, GREY, GREY))
    if cross:
        body += ('<path d="M125 85 L165 125 M165 85 L125 125" stroke="%s" stroke-width="6" '
                 'stroke-linecap="round"/>' % GREY)
    else:
        body += '<circle cx="145" cy="105" r="8" fill="%s"/>' % BLUE
    return body


def no_network():
    return ('<path d="M90 110 A100 100 0 0 1 230 110 M115 135 A65 65 0 0 1 205 135 M140 160 A30 30 0 0 1 180 160" '
            'fill="none" stroke="%s" stroke-width="8" stroke-linecap="round"/>'
            '<circle cx="160" cy="182" r="8" fill="%s"/>'
            '<path d="M100 60 L220 190" stroke="#F14970" stroke-width="6" stroke-linecap="round"/>' % (GREY, GREY))


def main():
    write(FOLDER + "icon_mid.svg", arrow(), 6, 7)
    for name, colour, letter in (("pdf", "#F45B5B", "P"), ("word", "#3D7EF5", "W"), ("ppt", "#F5883D", "P"),
                                 ("music", "#9B6BF2", "A"), ("video", "#2EBD85", "V")):
        write(FOLDER + "icon_%s.svg" % name, type_icon(colour, letter), 18, 18)
    write(FOLDER + "histoty_icon.svg", replay_icon(BLUE), 30, 25)
    write(FOLDER + "no_histoty_icon.svg", replay_icon(GREY), 30, 25)
    write(FOLDER + "icon_play_nor.svg", play_button("#000000", "0.3"), 42, 42)
    write(FOLDER + "icon_play_hover.svg", play_button(BLUE, "0.9"), 42, 42)
    write(FOLDER + "icon_play.svg", play_button("#2D73E5", "1"), 42, 42)
    write(FOLDER + "image_no_class.svg", tip_picture(calendar()), 320, 240)
    write(FOLDER + "image_no_history.svg", tip_picture(clock()), 320, 240)
    write(FOLDER + "image_no_result.svg", tip_picture(magnifier(True)), 320, 240)
    write(FOLDER + "image_searching.svg", tip_picture(magnifier(False)), 320, 240)
    write(FOLDER + "image_no_network.svg", tip_picture(no_network()), 320, 240)
    write_gif(FOLDER + "loading.gif", 40, [(247, 248, 249), (51, 129, 255), (190, 214, 255)],
              ring_frames(40, 10, 14, 9), 8, 0x04)  # 80 ms a frame


if __name__ == "__main__":
    main()

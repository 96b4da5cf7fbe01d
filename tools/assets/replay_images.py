#!/usr/bin/env python3
"""Writes the pictures of the replay window (download and failure panels) and the nick-name
dialog's title as SVG.

Run from the top of the tree; the files land under resources/Image/Replay and
resources/Image/Main and are listed in resources/replay.qrc under their ".png" names.
"""

from svg import write

BLUE = "#3381FF"
GREY = "#A9B4C7"
WHITE = "#FFFFFF"
RED = "#F5455C"
DARK = "#2B3A53"


def download_icon():
    # A film strip sheet with an arrow into a tray: 62 x 97.
    return ('<rect x="6" y="2" width="50" height="62" rx="6" fill="none" stroke="%s" stroke-width="4"/>'
            '%s'
            '<path d="M31 22 L31 52" stroke="%s" stroke-width="5" stroke-linecap="round"/>'
            '<path d="M20 42 L31 54 L42 42" fill="none" stroke="%s" stroke-width="5" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            '<path d="M6 78 L6 92 L56 92 L56 78" fill="none" stroke="%s" stroke-width="4" '
            'stroke-linecap="round" stroke-linejoin="round"/>'
            % (GREY, "".join('<rect x="12" y="%d" width="5" height="5" rx="1" fill="%s"/>'
                             '<rect x="45" y="%d" width="5" height="5" rx="1" fill="%s"/>'
                             % (y, GREY, y, GREY) for y in (10, 24, 38, 52)),
               BLUE, BLUE, BLUE))


def fail_icon():
    # A broken cloud with a cross: 96 x 96.
    return ('<path d="M26 70 Q8 70 8 54 Q8 38 26 38 Q30 18 50 18 Q70 18 74 38 Q90 38 90 54 '
            'Q90 70 72 70 Z" fill="none" stroke="%s" stroke-width="5" stroke-linejoin="round"/>'
            '<circle cx="49" cy="72" r="16" fill="%s"/>'
            '<path d="M42 65 L56 79 M56 65 L42 79" stroke="%s" stroke-width="4" '
            'stroke-linecap="round"/>' % (GREY, RED, WHITE))


def nick_title():
    return ('<text x="0" y="16" font-family="Noto Sans CJK SC" font-size="16" font-weight="bold" '
            'fill="#333333">设置昵称</text>')


def main():
    write("Image/Replay/download_icon.svg", download_icon(), 62, 97)
    write("Image/Replay/download_fail_icon.svg", fail_icon(), 96, 96)
    write("Image/Main/nick_setting_title.svg", nick_title(), 64, 20)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the pictures of the main window as SVG: the navigation bar's page and options
buttons (normal, hover, checked, pressed), its first avatar, the options menu with its arrow,
the on/off sub-menu with its check mark, and the user settings pop-up with its pencil.

Run from the top of the tree; the files land under resources/Image/Content/Nav (and the
avatar under resources/Image/Content/schedule) and are listed in resources/mainwindow.qrc
under their ".png" names.
"""

from svg import write

BAR = "#2A3554"
IDLE = "#8E99B0"
WHITE = "#FFFFFF"
BLUE = "#3381FF"
PRESSED = "#2D73E5"
HOVER_FILL = "#36446A"
LINE = "#E6E9EE"


def schedule_icon(colour):
    """A calendar: frame, two rings and a row of days."""
    return ('<rect x="11" y="13" width="18" height="16" rx="2" fill="none" stroke="%s" stroke-width="1.8"/>'
            '<path d="M11 18 H29" stroke="%s" stroke-width="1.8"/>'
            '<path d="M16 10 V15 M24 10 V15" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
            '<rect x="15" y="21" width="3" height="3" fill="%s"/><rect x="21" y="21" width="3" height="3" fill="%s"/>'
            % ((colour,) * 5))


def history_icon(colour):
    """A clock with an arrow turning back."""
    return ('<path d="M12.5 15 A9 9 0 1 1 11 20" fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
            '<path d="M9 12 L12.5 15.5 L16 12.5" fill="none" stroke="%s" stroke-width="1.8" stroke-linejoin="round"/>'
            '<path d="M20 15 V20.5 L24 23" fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
            % ((colour,) * 3))


def cloud_icon(colour):
    return ('<path d="M14 27 H27 A5 5 0 0 0 27 17 A7 7 0 0 0 13.5 16.5 A5.3 5.3 0 0 0 14 27 Z" fill="none" '
            'stroke="%s" stroke-width="1.8" stroke-linejoin="round"/>'
            '<path d="M20 19 V25 M17.5 21.5 L20 19 L22.5 21.5" fill="none" stroke="%s" stroke-width="1.6" '
            'stroke-linecap="round" stroke-linejoin="round"/>' % (colour, colour))


def device_icon(colour):
    """A monitor with a camera dot and a microphone stand."""
    return ('<rect x="10" y="12" width="20" height="13" rx="2" fill="none" stroke="%s" stroke-width="1.8"/>'
            '<circle cx="20" cy="18.5" r="2.6" fill="%s"/>'
            '<path d="M16 29 H24 M20 25 V29" stroke="%s" stroke-width="1.8" stroke-linecap="round"/>'
            % ((colour,) * 3))


def menu_icon(colour):
    """Three lines; the options button is 30 px."""
    return ''.join('<rect x="8" y="%d" width="14" height="2" rx="1" fill="%s"/>' % (y, colour) for y in (9, 14, 19))


def button(icon, state, size):
    """The four states: a plain icon, a lighter one over a soft square, a white one over a blue
    square, and a white one over a darker blue square."""
    if state == "normal":
        return icon(IDLE)
    fill = {"hover": HOVER_FILL, "checked": BLUE, "pressed": PRESSED}[state]
    colour = WHITE
    return '<rect width="%d" height="%d" rx="8" fill="%s"/>%s' % (size, size, fill, icon(colour))


def first_avatar():
    return ('<rect width="80" height="80" fill="#E6EFFF"/>'
            '<circle cx="40" cy="31" r="15" fill="#8DB4F7"/>'
            '<path d="M12 80 Q12 51 40 51 Q68 51 68 80 Z" fill="#8DB4F7"/>')


def menu_background():
    """The options menu: a white card with a faint border and a small arrow to the left."""
    return ('<rect x="0.5" y="0.5" width="105" height="173" rx="4" fill="%s" stroke="%s"/>' % (WHITE, LINE))


def expand_arrow():
    return '<path d="M1 1 L5 5.5 L1 10" fill="none" stroke="#7F899A" stroke-width="1.4" stroke-linecap="round"/>'


def sub_menu_background():
    return '<rect x="0.5" y="0.5" width="79" height="59" rx="4" fill="%s" stroke="%s"/>' % (WHITE, LINE)


def check_mark():
    return ('<path d="M1 5 L4.5 8.5 L11 1.5" fill="none" stroke="%s" stroke-width="1.8" stroke-linecap="round" '
            'stroke-linejoin="round"/>' % BLUE)


def user_setting_background():
    """The user settings card: white, rounded, a faint border, an arrow pointing left at the
    avatar it opens from."""
    return ('<path d="M8 4.5 Q8 0.5 12 0.5 H311.5 Q315.5 0.5 315.5 4.5 V222.5 Q315.5 226.5 311.5 226.5 H12 '
            'Q8 226.5 8 222.5 V26 L0.5 20 L8 14 Z" fill="%s" stroke="%s"/>' % (WHITE, LINE))


def pencil(colour):
    return ('<path d="M4 16 L5 12 L13 4 L16 7 L8 15 Z" fill="none" stroke="%s" stroke-width="1.4" '
            'stroke-linejoin="round"/><path d="M11.5 5.5 L14.5 8.5" stroke="%s" stroke-width="1.4"/>'
            % (colour, colour))


def main():
    icons = {"schedule": schedule_icon, "history": history_icon, "cloud": cloud_icon, "dev": device_icon}
    for name, icon in icons.items():
        for state in ("normal", "hover", "checked", "pressed"):
            suffix = "" if state == "normal" else "_" + state
            write("Image/Content/Nav/nav_%s%s.svg" % (name, suffix), button(icon, state, 40), 40, 40)
    for state in ("normal", "hover", "pressed"):
        suffix = "" if state == "normal" else "_" + state
        write("Image/Content/Nav/nav_menu%s.svg" % suffix, button(menu_icon, state, 30), 30, 30)
    write("Image/Content/schedule/icon_infobox_avatar.svg", first_avatar(), 80, 80)
    write("Image/Content/Nav/menu_bg.svg", menu_background(), 106, 174)
    write("Image/Content/Nav/menu_expand.svg", expand_arrow(), 6, 11)
    write("Image/Content/Nav/mode_bg.svg", sub_menu_background(), 80, 60)
    write("Image/Content/Nav/mode_check.svg", check_mark(), 12, 10)
    write("Image/Content/Nav/usersetting_bg.svg", user_setting_background(), 316, 227)
    write("Image/Content/Nav/usersetting_edit.svg", pencil("#7F899A"), 20, 20)
    write("Image/Content/Nav/usersetting_edit_hover.svg", pencil(BLUE), 20, 20)


if __name__ == "__main__":
    main()

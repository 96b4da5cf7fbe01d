#!/usr/bin/env python3
"""Writes the pictures of the courseware source panel and the HTML5 page bar as SVG (listed in
resources/coursewaresource.qrc under their ".png" names): the empty extension list and the
page bar's previous and next buttons with their "Hovered" and "Pressed" variants.

Run from the top of the tree.
"""

from svg import write


def no_resources():
    """An empty open box over a soft shadow (shown at half size, 250 x 202)."""
    write("Image/Common/no_resources.svg",
          '<ellipse cx="250" cy="370" rx="170" ry="22" fill="#EEF1F5"/>'
          '<path d="M110 170 L250 230 L390 170 L390 330 L250 390 L110 330 Z" fill="#F4F7FB" '
          'stroke="#DCE3EC" stroke-width="8" stroke-linejoin="round"/>'
          '<path d="M250 230 V390" stroke="#DCE3EC" stroke-width="8"/>'
          '<path d="M110 170 L60 120 L200 60 L250 110 L300 60 L440 120 L390 170 L250 230 Z" fill="#FFFFFF" '
          'stroke="#DCE3EC" stroke-width="8" stroke-linejoin="round"/>'
          '<circle cx="250" cy="40" r="10" fill="#B7C9E2"/><circle cx="300" cy="20" r="6" fill="#B7C9E2"/>'
          '<circle cx="205" cy="22" r="5" fill="#B7C9E2"/>', 500, 404)


def arrows():
    """24-pixel round buttons with a chevron, for the HTML5 page bar."""
    fills = {"": "#FFFFFF", "Hovered": "#E6EFFF", "Pressed": "#CFE0FF"}
    for state, fill in fills.items():
        for name, path in (("prev", "M14 7 L9 12 L14 17"), ("next", "M10 7 L15 12 L10 17")):
            write("Image/Courseware/h5_%s%s.svg" % (name, state),
                  '<circle cx="12" cy="12" r="11" fill="%s" stroke="#C8D3E1" stroke-width="1"/>'
                  '<path d="%s" fill="none" stroke="#3381FF" stroke-width="2.2" stroke-linecap="round" '
                  'stroke-linejoin="round"/>' % (fill, path), 24, 24)


if __name__ == "__main__":
    no_resources()
    arrows()

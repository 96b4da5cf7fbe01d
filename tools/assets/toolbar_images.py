#!/usr/bin/env python3
"""Writes the pictures of the main toolbar, its pop-up boxes, the bottom bar and the
courseware tab bar as SVG.

Run from the top of the tree; the files land under resources/Image/{Main,Shape,Color} and are
listed in resources/toolbar.qrc under their ".png" names. Every picture is drawn at twice the
size it is shown at. A button has three forms: plain (grey glyph), "Hovered" (blue glyph on a
light plate) and "Pressed" (white glyph on a blue plate); the current tool shows "Pressed".
The toolbar's toggle handles for a horizontal bar (ToggleV...) come from pk_images.py.
"""

from svg import write

GLYPH = "#5E6C7B"
BLUE = "#3381FF"
PLATE = "#EEF1F5"
WHITE = "#FFFFFF"
LINE = "#DAE2EC"

STATES = (("", GLYPH, None), ("Hovered", BLUE, PLATE), ("Pressed", WHITE, BLUE))


def plate(size, fill, radius):
    if fill is None:
        return ""
    return '<rect width="%d" height="%d" rx="%d" fill="%s"/>' % (size[0], size[1], radius, fill)


def stroke(d, colour, width=3.2):
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="%g" stroke-linecap="round" '
            'stroke-linejoin="round"/>' % (d, colour, width))


# --- toolbar buttons: 52 x 52, shown at 26 x 26 -------------------------------------------

def tool_click(c):
    return ('<path d="M17 11 L17 38 L24 31 L29 42 L33 40 L28 29 L37 29 Z" fill="none" stroke="%s" '
            'stroke-width="3" stroke-linejoin="round"/>' % c)


def tool_select(c):
    return ('<rect x="9" y="9" width="26" height="26" rx="2" fill="none" stroke="%s" stroke-width="3" '
            'stroke-dasharray="5 4"/>' % c +
            '<path d="M27 25 L27 44 L32 39 L36 46 L39 44 L35 37 L41 37 Z" fill="%s"/>' % c)


def tool_pen(c):
    return (stroke("M14 38 L16 30 L34 12 L40 18 L22 36 Z", c) + stroke("M30 16 L36 22", c) +
            stroke("M12 42 H40", c, 2.4))


def tool_text(c):
    return stroke("M14 14 H38 M26 14 V40 M20 40 H32", c, 3.6)


def tool_shape(c):
    return ('<circle cx="20" cy="20" r="9" fill="none" stroke="%s" stroke-width="3"/>'
            '<rect x="24" y="24" width="16" height="16" rx="2" fill="none" stroke="%s" '
            'stroke-width="3"/>' % (c, c))


def tool_eraser(c):
    return (stroke("M12 32 L28 16 L38 26 L26 38 H18 Z", c) + stroke("M20 24 L30 34", c) +
            stroke("M26 40 H40", c, 2.4))


def tool_pointer(c):
    return ('<circle cx="26" cy="26" r="6" fill="%s"/>' % c +
            stroke("M26 9 V14 M26 38 V43 M9 26 H14 M38 26 H43 M14 14 L17.5 17.5 M34.5 34.5 L38 38 "
                   "M38 14 L34.5 17.5 M17.5 34.5 L14 38", c, 2.6))


def tool_screenshot(c):
    return (stroke("M16 8 V36 H44 M8 16 H36 V44", c) +
            '<circle cx="26" cy="26" r="3" fill="%s"/>' % c)


def tool_gadget(c):
    return ''.join('<rect x="%d" y="%d" width="13" height="13" rx="3" fill="none" stroke="%s" '
                   'stroke-width="3"/>' % (x, y, c) for x, y in ((11, 11), (28, 11), (11, 28))) + \
        stroke("M34.5 27 V42 M27 34.5 H42", c)


def tool_praise(c):
    return (stroke("M17 12 H35 V22 Q35 32 26 32 Q17 32 17 22 Z", c) +
            stroke("M17 15 H11 Q11 24 18 25 M35 15 H41 Q41 24 34 25 M26 32 V38 M18 41 H34", c))


TOOLS = (("NoButton", tool_click), ("SelectButton", tool_select), ("PenButton", tool_pen),
         ("TextButton", tool_text), ("ShapeButton", tool_shape), ("EraserButton", tool_eraser),
         ("PointerButton", tool_pointer), ("ScreenshotButton", tool_screenshot),
         ("GadgetButton", tool_gadget), ("PraiseListButton", tool_praise))


def toolbar():
    for base, draw in TOOLS:
        for suffix, colour, fill in STATES:
            write("Image/Main/%s%s.svg" % (base, suffix), plate((52, 52), fill, 8) + draw(colour), 52, 52)
    # Toggle handles of a vertical bar, which sits at the right edge: the handle is the left
    # half of a pill; "In" (expanded) points right, "Out" (collapsed) points left.
    for name, arrow in (("ToggleHIn", "M9 17 L16 24 L9 31"), ("ToggleHOut", "M15 17 L8 24 L15 31")):
        for suffix, fill in (("", "#B9C3D0"), ("Hovered", "#9AA6B6"), ("Pressed", "#7F899A")):
            write("Image/Main/%sButton%s.svg" % (name, suffix),
                  '<path d="M24 0 V48 H12 Q0 48 0 36 V12 Q0 0 12 0 Z" fill="%s"/>%s'
                  % (fill, stroke(arrow, WHITE, 2.5)), 24, 48)
    write("Image/Main/HToolbarSeparator.svg", '<rect width="30" height="2" fill="%s"/>' % LINE, 30, 2)
    write("Image/Main/VToolbarSeparator.svg", '<rect width="2" height="30" fill="%s"/>' % LINE, 2, 30)


# --- gadget box: 80 x 80, shown at 40 x 40 --------------------------------------------------

def gadget_answer_card(c):
    return (stroke("M20 14 H60 V66 H20 Z", c) + stroke("M29 28 H51 M29 40 H51 M29 52 H43", c))


def gadget_clock(c):
    return ('<circle cx="40" cy="42" r="22" fill="none" stroke="%s" stroke-width="3.2"/>' % c +
            stroke("M40 28 V42 L50 48 M33 14 H47", c))


def gadget_dice(c):
    dots = ''.join('<circle cx="%d" cy="%d" r="3.6" fill="%s"/>' % (x, y, c)
                   for x, y in ((30, 30), (50, 30), (40, 40), (30, 50), (50, 50)))
    return stroke("M20 24 Q20 20 24 20 H56 Q60 20 60 24 V56 Q60 60 56 60 H24 Q20 60 20 56 Z", c) + dots


def gadget_race(c):
    return (stroke("M24 52 Q24 26 40 26 Q56 26 56 52 Z", c) + stroke("M18 58 H62 M40 16 V20 "
                                                                     "M24 20 L27 24 M56 20 L53 24", c))


def gadget_answer_sheet(c):
    return (stroke("M22 12 H50 L60 22 V68 H22 Z M50 12 V22 H60", c) +
            stroke("M30 36 H52 M30 46 H52 M30 56 H44", c))


def gadget_screen_share(c):
    return (stroke("M14 18 H66 V54 H14 Z M30 64 H50 M40 54 V64", c) +
            stroke("M32 40 L40 30 L48 40 M40 30 V46", c))


GADGETS = (("AnswerCardButton", gadget_answer_card), ("ClockButton", gadget_clock),
           ("DiceButton", gadget_dice), ("RaceButton", gadget_race),
           ("AnswerSheetButton", gadget_answer_sheet), ("ScreenShareButton", gadget_screen_share))


def gadgets():
    for base, draw in GADGETS:
        for suffix, colour, fill in (("", GLYPH, "#F5F7FA"), ("Hovered", BLUE, PLATE), ("Pressed", WHITE, BLUE)):
            write("Image/Main/%s%s.svg" % (base, suffix), plate((80, 80), fill, 12) + draw(colour), 80, 80)


# --- bottom bar: 88 x 88, shown at 44 x 44 --------------------------------------------------

def bottom_hand(c):
    return ('<path d="M30 60 V36 a3 3 0 0 1 6 0 V46 V26 a3 3 0 0 1 6 0 V44 V24 a3 3 0 0 1 6 0 V44 '
            'V28 a3 3 0 0 1 6 0 V48 q4 -6 7 -3 l-8 15 q-3 6 -10 6 H38 Q30 66 30 60 Z" fill="%s"/>' % c)


def bottom_chat(c):
    return stroke("M24 28 H64 V56 H42 L32 64 V56 H24 Z", c, 4) + \
        ''.join('<circle cx="%d" cy="42" r="3" fill="%s"/>' % (x, c) for x in (34, 44, 54))


def bottom_users(c):
    return ('<circle cx="38" cy="34" r="8" fill="none" stroke="%s" stroke-width="4"/>' % c +
            stroke("M22 62 Q22 48 38 48 Q54 48 54 62", c, 4) +
            stroke("M54 28 a7 7 0 0 1 0 14 M58 50 Q66 52 66 62", c, 4))


BOTTOM = (("HandUpButton", bottom_hand), ("ChatRoomButton", bottom_chat), ("UserListButton", bottom_users))


def bottombar():
    for base, draw in BOTTOM:
        for suffix, colour, fill, border in (("", GLYPH, WHITE, LINE), ("Hovered", BLUE, WHITE, BLUE),
                                             ("Pressed", WHITE, BLUE, BLUE)):
            write("Image/Main/%s%s.svg" % (base, suffix),
                  '<circle cx="44" cy="44" r="42" fill="%s" stroke="%s" stroke-width="2"/>%s'
                  % (fill, border, draw(colour)), 88, 88)


# --- tab bar ---------------------------------------------------------------------------------

def tabbar():
    for suffix, colour, fill in (("", "#9AA6B6", None), ("Hovered", WHITE, "#9AA6B6"), ("Pressed", WHITE, BLUE)):
        disc = '<circle cx="16" cy="16" r="14" fill="%s"/>' % fill if fill else ""
        write("Image/Main/CloseButton%s.svg" % suffix, disc + stroke("M11 11 L21 21 M21 11 L11 21", colour, 3),
              32, 32)
    for suffix, colour, fill in (("", BLUE, WHITE), ("Hovered", WHITE, "#5697FF"), ("Pressed", WHITE, BLUE)):
        write("Image/Main/AddButton%s.svg" % suffix,
              '<circle cx="26" cy="26" r="25" fill="%s"/>%s' % (fill, stroke("M26 15 V37 M15 26 H37", colour, 3.6)),
              52, 52)
    # Scroll arrows at both ends of a tab strip that does not fit: 40 x 52, shown at 20 x 26.
    for name, arrow in (("Left", "M24 16 L14 26 L24 36"), ("Right", "M16 16 L26 26 L16 36")):
        for suffix, colour, fill in (("", GLYPH, WHITE), ("Hovered", BLUE, WHITE), ("Pressed", WHITE, BLUE),
                                     ("Disabled", "#C5CCD4", WHITE)):
            write("Image/Main/TabbarScroll%sButton%s.svg" % (name, suffix),
                  '<rect x="1" y="1" width="38" height="50" rx="12" fill="%s" stroke="%s" stroke-width="2"/>%s'
                  % (fill, LINE, stroke(arrow, colour, 3.4)), 40, 52)


# --- box entries: Image/Shape ----------------------------------------------------------------

def shape_glyph(kind, c):
    return {
        1: stroke("M14 42 L42 14", c, 3.4),
        2: stroke("M14 42 L42 14 M28 14 H42 V28", c, 3.4),
        3: '<circle cx="28" cy="28" r="15" fill="none" stroke="%s" stroke-width="3.4"/>' % c,
        4: stroke("M13 16 H43 V40 H13 Z", c, 3.4),
        5: stroke("M28 12 L44 42 H12 Z", c, 3.4),
        6: stroke("M28 10 L46 28 L28 46 L10 28 Z", c, 3.4),
    }[kind]


def boxes():
    for suffix, colour, fill in STATES:
        for level, radius in ((1, 2.5), (2, 4), (3, 6), (4, 8.5)):
            write("Image/Shape/Width%dButton%s.svg" % (level, suffix),
                  plate((36, 36), fill, 6) + '<circle cx="18" cy="18" r="%g" fill="%s"/>' % (radius, colour), 36, 36)
        for level, size in ((1, 14), (2, 17), (3, 20), (4, 24)):
            write("Image/Shape/Size%dButton%s.svg" % (level, suffix),
                  plate((36, 36), fill, 6) +
                  '<text x="18" y="%g" font-size="%d" font-family="sans-serif" font-weight="bold" '
                  'text-anchor="middle" fill="%s">A</text>' % (18 + size * 0.36, size, colour), 36, 36)
        for kind in range(1, 7):
            write("Image/Shape/Shape%dButton%s.svg" % (kind, suffix),
                  plate((56, 56), fill, 8) + shape_glyph(kind, colour), 56, 56)
        for style, dash in ((1, ""), (2, ' stroke-dasharray="7 5"')):
            write("Image/Shape/Style%dButton%s.svg" % (style, suffix),
                  plate((72, 36), fill, 6) +
                  '<path d="M12 18 H60" stroke="%s" stroke-width="3.4"%s/>' % (colour, dash), 72, 36)
    # The pointer of a box's panel, pointing right at the button, in the left half of a square
    # (so that turned a quarter for a box below its button it still sits at the panel's edge).
    # Its left column is white: it covers the panel's border where the two overlap.
    write("Image/Color/NewArrow.svg",
          '<path d="M0 0 L12 12 L0 24 Z" fill="#FFFFFF"/>'
          '<path d="M0 1 L11 12 L0 23" fill="none" stroke="#E5E5E5" stroke-width="2"/>', 24, 24)


if __name__ == "__main__":
    toolbar()
    gadgets()
    bottombar()
    tabbar()
    boxes()

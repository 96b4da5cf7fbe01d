#!/usr/bin/env python3
"""Writes the chat's pictures as SVG: the 48 emoticons, the panel frames, the role badges,
the new-message button, the emoticon pop-up frame and the tool-bar buttons.

Run from the top of the tree; the files land under resources/ and are listed in
resources/chat.qrc under their ".png" names.
"""

from svg import write

FACE = "#FFCC33"
FEATURE = "#5A3A12"


# --- emoticons: six kinds of eyes times eight mouths -------------------------------------

def eyes(kind):
    if kind == 0:  # dots
        return ('<circle cx="8.5" cy="10" r="1.6" fill="%s"/>'
                '<circle cx="15.5" cy="10" r="1.6" fill="%s"/>' % (FEATURE, FEATURE))
    if kind == 1:  # smiling arcs
        return ('<path d="M6.5 10.5 Q8.5 8 10.5 10.5 M13.5 10.5 Q15.5 8 17.5 10.5" fill="none" '
                'stroke="%s" stroke-width="1.4" stroke-linecap="round"/>' % FEATURE)
    if kind == 2:  # closed lines
        return ('<path d="M6.5 10 H10.5 M13.5 10 H17.5" stroke="%s" stroke-width="1.4" '
                'stroke-linecap="round"/>' % FEATURE)
    if kind == 3:  # wide open
        return ('<circle cx="8.5" cy="10" r="2.4" fill="#FFFFFF" stroke="%s" stroke-width="0.8"/>'
                '<circle cx="8.5" cy="10" r="1.1" fill="%s"/>'
                '<circle cx="15.5" cy="10" r="2.4" fill="#FFFFFF" stroke="%s" stroke-width="0.8"/>'
                '<circle cx="15.5" cy="10" r="1.1" fill="%s"/>' % (FEATURE, FEATURE, FEATURE, FEATURE))
    if kind == 4:  # wink
        return ('<circle cx="8.5" cy="10" r="1.6" fill="%s"/>'
                '<path d="M13.5 10.5 Q15.5 8 17.5 10.5" fill="none" stroke="%s" stroke-width="1.4" '
                'stroke-linecap="round"/>' % (FEATURE, FEATURE))
    return ('<path d="M6.5 8.5 L10.5 10.5 M17.5 8.5 L13.5 10.5" stroke="%s" stroke-width="1.4" '
            'stroke-linecap="round"/>'
            '<circle cx="9" cy="11.2" r="1.1" fill="%s"/><circle cx="15" cy="11.2" r="1.1" fill="%s"/>'
            % (FEATURE, FEATURE, FEATURE))


def mouth(kind):
    stroke = 'fill="none" stroke="%s" stroke-width="1.4" stroke-linecap="round"' % FEATURE
    if kind == 0:
        return '<path d="M8 15 Q12 19 16 15" %s/>' % stroke
    if kind == 1:
        return '<path d="M7.5 14.5 Q12 20.5 16.5 14.5 Z" fill="%s"/>' % FEATURE
    if kind == 2:
        return '<path d="M8.5 16 H15.5" %s/>' % stroke
    if kind == 3:
        return '<path d="M8 17.5 Q12 13.5 16 17.5" %s/>' % stroke
    if kind == 4:
        return '<ellipse cx="12" cy="16" rx="2" ry="2.4" fill="%s"/>' % FEATURE
    if kind == 5:
        return ('<path d="M8 15 Q12 19 16 15" %s/>'
                '<path d="M11 17 Q12 20 13 17 Z" fill="#E8505B"/>' % stroke)
    if kind == 6:
        return '<path d="M8 16 Q10 14.5 12 16 T16 16" %s/>' % stroke
    return ('<path d="M8.5 15.5 Q12 18.5 15.5 15.5" %s/>'
            '<circle cx="6.5" cy="14" r="1.5" fill="#F48A8A" opacity="0.8"/>'
            '<circle cx="17.5" cy="14" r="1.5" fill="#F48A8A" opacity="0.8"/>' % stroke)


def emoticons():
    for number in range(1, 49):
        eye, shape = divmod(number - 1, 8)
        body = ('<circle cx="12" cy="12" r="11" fill="%s" stroke="#E0A21A" stroke-width="1"/>%s%s'
                % (FACE, eyes(eye), mouth(shape)))
        write("Emotion/%d.svg" % number, body, 24, 24)


# --- chat panel ---------------------------------------------------------------------------

def frames():
    write("Image/ChatView/PublicChatFrame2x.svg",
          '<rect x="1" y="1" width="288" height="440" rx="8" fill="#1E2226" fill-opacity="0.88" '
          'stroke="#3A4148"/><path d="M10 36 H280" stroke="#3A4148"/>'
          '<rect x="20" y="358" width="250" height="54" rx="4" fill="#2B3035"/>', 290, 442)
    write("Image/ChatView/PublicChatStandaloneFrame2x.svg",
          '<rect x="0.5" y="0.5" width="271" height="411" rx="8" fill="#1E2226" '
          'stroke="#3A4148"/><rect x="1" y="1" width="270" height="29" rx="8" fill="#2B3035"/>'
          '<path d="M1 30 H271" stroke="#3A4148"/>'
          '<rect x="11" y="348" width="250" height="54" rx="4" fill="#2B3035"/>', 272, 412)
    write("Image/ChatView/ChatEmotionFrame.svg",
          '<rect x="0.5" y="0.5" width="263" height="146" rx="6" fill="#262A2E" stroke="#40474E"/>'
          '<path d="M16 146 L23 153 L30 146 Z" fill="#262A2E" stroke="#40474E"/>', 264, 154)


def badges():
    for name, colour, letters in (("TeacherIcon", "#F5A623", "师"), ("AssistantIcon", "#4A90E2", "助")):
        write("Image/ChatView/%s.svg" % name,
              '<rect width="26" height="14" rx="3" fill="%s"/>'
              '<text x="13" y="11" font-size="10" text-anchor="middle" fill="#FFFFFF" '
              'font-family="Noto Sans CJK SC">%s</text>' % (colour, letters), 26, 14)


def new_message_buttons():
    for suffix, fill in (("", "#188FDC"), ("Hovered", "#37A2E8"), ("Pressed", "#1277B8")):
        write("Image/ChatView/NewMessageButton%s.svg" % suffix,
              '<rect width="69" height="22" rx="11" fill="%s"/>'
              '<path d="M28 8 L34.5 14 L41 8" fill="none" stroke="#FFFFFF" stroke-width="2" '
              'stroke-linecap="round" stroke-linejoin="round"/>' % fill, 69, 22)


def tool_buttons():
    states = (("", "#9AA3AD"), ("Hovered", "#FFFFFF"), ("Pressed", "#188FDC"), ("Disabled", "#4E555C"))
    for suffix, colour in states:
        write("Image/ChatView/ChatEmotionButton%s.svg" % suffix,
              '<circle cx="13" cy="13" r="10" fill="none" stroke="%s" stroke-width="2"/>'
              '<circle cx="9.5" cy="11" r="1.5" fill="%s"/><circle cx="16.5" cy="11" r="1.5" fill="%s"/>'
              '<path d="M8.5 15.5 Q13 19.5 17.5 15.5" fill="none" stroke="%s" stroke-width="2" '
              'stroke-linecap="round"/>' % (colour, colour, colour, colour), 26, 26)
    # Prohibit on: a speech bubble; prohibit off (checked): the bubble struck through.
    for suffix, colour in states[:3]:
        bubble = ('<path d="M5 7 H21 V17 H12 L8 21 V17 H5 Z" fill="none" stroke="%s" '
                  'stroke-width="2" stroke-linejoin="round"/>' % colour)
        write("Image/ChatView/ChatProhibitOn%s.svg" % suffix, bubble, 26, 26)
        write("Image/ChatView/ChatProhibitOff%s.svg" % suffix,
              bubble + '<path d="M4 4 L22 22" stroke="#FF4F4F" stroke-width="2" '
                       'stroke-linecap="round"/>', 26, 26)


if __name__ == "__main__":
    emoticons()
    frames()
    badges()
    new_message_buttons()
    tool_buttons()

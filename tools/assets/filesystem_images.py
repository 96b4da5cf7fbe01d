#!/usr/bin/env python3
"""Writes the cloud disk's pictures: the kind icons and notice icon as SVG (listed in
resources/filesystem.qrc under their ".png" names) and the "converting" animation as a GIF.

Run from the top of the tree.
"""

from gif import ring_frames, write_gif
from svg import write

FOLDER = "Image/Content/Filesystem/"


def sheet(colour, label):
    """A page with a folded corner and a short label of its kind."""
    return ('<path d="M4 1 H15 L20 6 V23 H4 Z" fill="%s"/>'
            '<path d="M15 1 V6 H20" fill="#FFFFFF" fill-opacity="0.55"/>'
            '<text x="12" y="18" font-family="DejaVu Sans" font-size="6.5" font-weight="bold" '
            'fill="#FFFFFF" text-anchor="middle">%s</text>' % (colour, label))


def folder(colour, shared):
    body = ('<path d="M1 5 a1.5 1.5 0 0 1 1.5 -1.5 H9 L11 6 H21.5 a1.5 1.5 0 0 1 1.5 1.5 V19.5 '
            'a1.5 1.5 0 0 1 -1.5 1.5 H2.5 a1.5 1.5 0 0 1 -1.5 -1.5 Z" fill="%s"/>' % colour)
    if shared:
        body += ('<circle cx="8" cy="14" r="2" fill="#FFFFFF"/><circle cx="16" cy="10.5" r="2" fill="#FFFFFF"/>'
                 '<circle cx="16" cy="17.5" r="2" fill="#FFFFFF"/>'
                 '<path d="M8 14 L16 10.5 M8 14 L16 17.5" stroke="#FFFFFF" stroke-width="1.2"/>')
    return body


def icons():
    write(FOLDER + "icon_cloud_folder.svg", folder("#FFC745", False), 24, 24)
    write(FOLDER + "icon_shared.svg", folder("#35B6FF", True), 24, 24)
    for name, colour, label in (("word", "#3381FF", "W"), ("pdf", "#FF4F4F", "PDF"), ("ppt", "#FF8A3D", "P"),
                                ("video", "#8E6CF0", "▶"), ("audio", "#19C29A", "♪"),
                                ("photo", "#2EB8D8", "IMG"), ("html", "#5C6B7F", "&lt;/&gt;"),
                                ("unkown_file", "#B8C0CA", "?")):
        write(FOLDER + "icon_cloud_%s.svg" % name, sheet(colour, label), 24, 24)
    write(FOLDER + "icon_msg_box_trans_failed.svg",
          '<circle cx="20" cy="20" r="19" fill="#FF4F4F"/>'
          '<path d="M13 13 L27 27 M27 13 L13 27" stroke="#FFFFFF" stroke-width="4" stroke-linecap="round"/>',
          40, 40)
    write(FOLDER + "icon_trans_error.svg",
          '<circle cx="8" cy="8" r="7.5" fill="#FF4F4F"/>'
          '<path d="M8 4 V9" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>'
          '<circle cx="8" cy="12" r="1.2" fill="#FFFFFF"/>', 16, 16)



def buttons():
    """The option bar's icons in their normal, hover and disabled colours, and the table's."""
    up = ('<path d="M8 2 L3.5 6.5 H6.5 V11 H9.5 V6.5 H12.5 Z M2.5 12.5 H13.5 V14 H2.5 Z" fill="%s"/>')
    newdir = ('<path d="M1 3.5 a1 1 0 0 1 1 -1 H6 L7.5 4 H14 a1 1 0 0 1 1 1 V13 a1 1 0 0 1 -1 1 H2 a1 1 0 0 1 -1 -1 Z" '
              'fill="none" stroke="%s" stroke-width="1.3"/><path d="M8 6.5 V11.5 M5.5 9 H10.5" stroke="%s" '
              'stroke-width="1.3"/>')
    delete = ('<path d="M2.5 4 H13.5 M6 4 V2.5 H10 V4 M4 4 L5 14 H11 L12 4" fill="none" stroke="%s" '
              'stroke-width="1.3" stroke-linejoin="round"/>')
    write(FOLDER + "icon_cloud_upload.svg", up % "#FFFFFF", 16, 16)
    for suffix, colour in (("", "#5C6B7F"), ("_hover", "#3381FF"), ("_disable", "#C5CCD4")):
        write(FOLDER + "icon_cloud_newdir%s.svg" % suffix, newdir % (colour, colour), 16, 16)
        write(FOLDER + "icon_cloud_delete%s.svg" % suffix, delete % colour, 16, 16)
    write(FOLDER + "icon_forbid.svg", '<circle cx="11" cy="11" r="9" fill="none" stroke="#FF4F4F" stroke-width="2.5"/>'
          '<path d="M4.6 17.4 L17.4 4.6" stroke="#FF4F4F" stroke-width="2.5"/>', 22, 22)
    write(FOLDER + "icon_errmsg.svg", '<circle cx="9" cy="9" r="8" fill="#FF4F4F"/>'
          '<path d="M9 4.5 V10" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>'
          '<circle cx="9" cy="13.2" r="1.2" fill="#FFFFFF"/>', 18, 18)
    write(FOLDER + "icon_cloud_path.svg", '<path d="M4 2 L8 6 L4 10" fill="none" stroke="#9AA5B1" stroke-width="1.5"/>',
          12, 12)
    write(FOLDER + "tooltip_arrow.svg", '<path d="M10 0 L0 7 L10 14 Z" fill="#000000" fill-opacity="0.8"/>', 10, 14)
    write(FOLDER + "icon_empty_folder.svg",
          '<ellipse cx="105" cy="148" rx="80" ry="10" fill="#EEF1F5"/>' + folder("#DCE3EC", False).replace(
              '<path d="', '<path transform="translate(45 40) scale(5)" d="'), 210, 162)
    write(FOLDER + "icon_net_error.svg",
          '<ellipse cx="105" cy="148" rx="80" ry="10" fill="#EEF1F5"/>'
          '<path d="M45 80 a85 85 0 0 1 120 0 M65 100 a56 56 0 0 1 80 0 M85 120 a28 28 0 0 1 40 0" fill="none" '
          'stroke="#DCE3EC" stroke-width="10" stroke-linecap="round"/><circle cx="105" cy="136" r="7" fill="#DCE3EC"/>'
          '<path d="M150 30 L180 60 M180 30 L150 60" stroke="#FF4F4F" stroke-width="7" stroke-linecap="round"/>',
          210, 162)
    write("Image/Common/icon_unchecked.svg", '<rect x="0.5" y="0.5" width="11" height="11" rx="2" fill="#FFFFFF" '
          'stroke="#C5CCD4"/>', 12, 12)
    write("Image/Common/icon_checked.svg", '<rect width="12" height="12" rx="2" fill="#3381FF"/>'
          '<path d="M3 6.2 L5.2 8.4 L9.2 3.8" fill="none" stroke="#FFFFFF" stroke-width="1.6"/>', 12, 12)
    for suffix, colour in (("", "#8A96A3"), ("_hover", "#3381FF"), ("_pressed", "#1F6FEB")):
        write(FOLDER + "icon_refresh%s.svg" % suffix,
              '<path d="M13 8 a5 5 0 1 1 -1.5 -3.6 M13 2.5 V5 H10.5" fill="none" stroke="%s" stroke-width="1.6" '
              'stroke-linecap="round"/>' % colour, 16, 16)
    write(FOLDER + "title.svg", '<text x="0" y="20" font-family="Noto Sans CJK SC" font-size="16" font-weight="bold" '
          'fill="#2E3D4B">云盘</text>', 80, 28)


def spinner_gif():
    """Sixteen pixels, eight frames: a ring of dots whose bright one goes round."""
    write_gif(FOLDER + "file_transing.gif", 16, [(255, 255, 255), (26, 165, 255), (170, 215, 250)],
              ring_frames(16, 8, 5.5, 2.2), 10, 0x04)  # 100 ms a frame


if __name__ == "__main__":
    icons()
    buttons()
    spinner_gif()

"""Writing the project's SVG pictures under resources/Image (and resources/ for the emoticons)."""

import os

RESOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources")


def write(relative, body, width, height):
    """Writes one picture of width x height pixels; `relative` is below resources/."""
    path = os.path.join(RESOURCES, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
                     'viewBox="0 0 %d %d">\n%s\n</svg>\n' % (width, height, width, height, body))

"""The files the sandbox's store holds from the start, made here rather than kept as blobs:
a one-page PDF (the stand-in for every document, converted Word file and cloud file without
a file of its own kind yet), a six-slide deck for the player page (the stand-in for every
converted presentation, and the seeded courses' main courseware) and
the seeded accounts' photos (PNG) and the twelve-page numbered lesson of pdf_files.py. All
come out byte for byte the same on every run, so their MD5s can stand in the fixtures.

    python3 tools/sandbox/seed_files.py      prints each key with its size and MD5
"""

import hashlib
import json
import struct
import zlib

import pdf_files
import presentation_files

PDF_KEY = "seed-lesson.pdf"
# Twelve numbered pages with a colour band each (pdf_files.numbered_pdf).
NUMBERED_PDF_KEY = "seed-numbered.pdf"
PACKAGE_KEY = "seed-package.zip"
# uid -> (store key of the account's photo, background colour, figure colour)
PHOTOS = {
    10001: ("photo_10001.png", (0x33, 0x81, 0xFF), (0xE6, 0xEF, 0xFF)),
    10002: ("photo_10002.png", (0x19, 0xC2, 0x9A), (0xE3, 0xF8, 0xF2)),
}
STORE_PREFIX = "/store/files/"


def lesson_pdf():
    """A 960 x 540 pt page: a blue band with a title and two lines of text."""
    content = (b"0.2 0.506 1 rg 0 440 960 100 re f\n"
               b"BT /F1 40 Tf 1 1 1 rg 60 475 Td (Sandbox lesson) Tj ET\n"
               b"BT /F1 24 Tf 0.18 0.24 0.29 rg 60 360 Td (Page 1: made by tools/sandbox/seed_files.py) Tj ET\n"
               b"BT /F1 24 Tf 0.18 0.24 0.29 rg 60 320 Td (A stand-in for every document of the sandbox.) Tj ET\n")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 960 540] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    ]
    return pdf_files.pdf_bytes(objects)


def _slide(number, colour):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="960" height="540" viewBox="0 0 960 540">'
            '<rect width="960" height="540" fill="#FFFFFF"/><rect width="960" height="90" fill="%s"/>'
            '<text x="48" y="60" font-family="sans-serif" font-size="36" fill="#FFFFFF">Slide %d</text>'
            '</svg>\n' % (colour, number)).encode("utf-8")


def _silence_wav(seconds=5, rate=8000):
    """Mono 8-bit PCM silence."""
    samples = seconds * rate
    return (b"RIFF" + struct.pack("<I", 36 + samples) + b"WAVEfmt "
            + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate, 1, 8)
            + b"data" + struct.pack("<I", samples) + b"\x80" * samples)


# The seeded deck: six slides, steps on 2 and 4, a page trigger on 3, a sound on 5 and two
# HTML triggers on 6 (the player of player/ plays it).
DECK_SLIDES = [
    {"steps": 0},
    {"steps": 2},
    {"steps": 0, "triggers": [1]},
    {"steps": 1},
    {"steps": 0, "media": [{"id": "audio5", "src": "media/audio5.wav"}]},
    {"steps": 0, "html": [{"id": "a", "label": "A"}, {"id": "b", "label": "B"}]},
]
DECK_COLOURS = ("#3381FF", "#19C29A", "#FF9F1A", "#8E6CEF", "#F25C54", "#2BB3C0")


def deck_members():
    """The seeded deck's package members: the player, manifest.json, a picture per slide, its
    sound and an empty notes file (packages may hold empty files)."""
    members = {"data/notes.txt": b"", "media/audio5.wav": _silence_wav()}
    slides = []
    for number, (slide, colour) in enumerate(zip(DECK_SLIDES, DECK_COLOURS), 1):
        image = "slides/%d.svg" % number
        members[image] = _slide(number, colour)
        slides.append(dict({"image": image, "triggers": [], "media": [], "html": []}, **slide))
    members["manifest.json"] = json.dumps({"width": 960, "height": 540, "version": 0, "slides": slides},
                                          sort_keys=True).encode("utf-8")
    members.update(presentation_files.player_files())
    return members


def package_zip():
    """The seeded deck zipped as the converter zips packages."""
    return presentation_files.zip_members(deck_members())


def png(width, height, pixel):
    """An 8-bit RGB PNG; pixel(x, y) gives (r, g, b)."""
    rows = b"".join(b"\x00" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def photo(background, figure, size=120):
    """A head and shoulders in `figure` on `background`."""
    def pixel(x, y):
        head = (x - size / 2) ** 2 + (y - size * 0.4) ** 2 <= (size * 0.19) ** 2
        body = y >= size * 0.66 and (x - size / 2) ** 2 + (y - size * 1.05) ** 2 <= (size * 0.42) ** 2
        return figure if head or body else background
    return png(size, size, pixel)


PACKAGE_SUFFIXES = ("zip", "pptx", "ppt", "pptm")


def is_package_name(name):
    """A presentation or a package: served as the package until presentations have files of
    their own."""
    return "." in name and name.rsplit(".", 1)[1].lower() in PACKAGE_SUFFIXES


def seed_files():
    """Store key -> bytes."""
    files = {PDF_KEY: lesson_pdf(), PACKAGE_KEY: package_zip(), NUMBERED_PDF_KEY: pdf_files.numbered_pdf()}
    for key, background, figure in PHOTOS.values():
        files[key] = photo(background, figure)
    return files


def store_path(key):
    """The store route of a seeded key, as the fixtures write it before the sandbox knows its
    address."""
    return STORE_PREFIX + key


if __name__ == "__main__":
    for key, data in sorted(seed_files().items()):
        print(key, len(data), hashlib.md5(data).hexdigest())

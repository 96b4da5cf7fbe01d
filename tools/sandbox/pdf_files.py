"""PDFs the sandbox makes itself, and its conversion of Word documents into PDFs.

- numbered_pdf(): the lesson of twelve A4 pages, each with a colour band along its top and its
  number in large digits; byte for byte the same on every run.
- convert_document(name, data): a .doc or .docx as PDF. With LibreOffice installed (`soffice`
  on the PATH, which `scripts/run --office` installs) the document itself is converted;
  otherwise a placeholder PDF with as many pages as the document's docProps/app.xml names
  (1 when it names none, or for a .doc).

    python3 tools/sandbox/pdf_files.py numbered OUT.pdf      writes the twelve-page lesson
    python3 tools/sandbox/pdf_files.py convert IN.docx OUT.pdf       prints how: libreoffice or placeholder
    python3 tools/sandbox/pdf_files.py placeholder IN.docx OUT.pdf   the placeholder, even with LibreOffice
"""

import io
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

A4 = (595, 842)
# One hue per page, light enough under the page number's dark digits.
BAND_COLOURS = [
    (0.91, 0.30, 0.24), (0.95, 0.61, 0.07), (0.95, 0.77, 0.06), (0.55, 0.76, 0.29),
    (0.18, 0.80, 0.44), (0.10, 0.74, 0.61), (0.20, 0.60, 0.86), (0.16, 0.50, 0.73),
    (0.56, 0.27, 0.68), (0.91, 0.12, 0.39), (0.47, 0.33, 0.28), (0.50, 0.55, 0.55),
]
BAND_HEIGHT = 120
# Width of a digit of Helvetica-Bold, in thousandths of the font size.
DIGIT_WIDTH = 556
LIBREOFFICE_TIMEOUT_S = 120
MAX_PLACEHOLDER_PAGES = 500


def pdf_bytes(objects):
    """A PDF file of these objects (numbered from 1, the first the catalog), with its
    cross-reference table."""
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, start=1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    return bytes(out)


def pdf_document(pages, size):
    """A PDF of one page per content stream (bytes), every page `size` points, with the
    standard fonts /F1 Helvetica and /F2 Helvetica-Bold."""
    width, height = size
    page_count = len(pages)
    # 1 catalog, 2 pages, 3 and 4 fonts, then a page and its content per page.
    first_page = 5
    kids = b" ".join(b"%d 0 R" % (first_page + 2 * i) for i in range(page_count))
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [" + kids + b"] /Count %d >>" % page_count,
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold >>",
    ]
    for i, content in enumerate(pages):
        objects.append(b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] /Contents %d 0 R "
                       b"/Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> >>"
                       % (width, height, first_page + 2 * i + 1))
        objects.append(b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream")
    return pdf_bytes(objects)


def _text(value):
    """A PDF string literal for ASCII text."""
    return value.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)").encode("ascii", "replace")


def _numbered_page(number, count, caption, size=A4):
    width, height = size
    r, g, b = BAND_COLOURS[(number - 1) % len(BAND_COLOURS)]
    digits = str(number)
    font = 300
    x = (width - len(digits) * DIGIT_WIDTH * font / 1000.0) / 2
    return (b"%.3f %.3f %.3f rg 0 %d %d %d re f\n" % (r, g, b, height - BAND_HEIGHT, width, BAND_HEIGHT)
            + b"BT /F2 %d Tf 0.17 0.24 0.31 rg %.1f %.1f Td (%s) Tj ET\n"
            % (font, x, height / 2 - font * 0.35, digits.encode("ascii"))
            + b"BT /F1 18 Tf 0.17 0.24 0.31 rg 48 48 Td (%s) Tj ET\n"
            % _text("%s - page %d of %d" % (caption, number, count)))


def numbered_pdf(count=12, caption="Sandbox lesson"):
    return pdf_document([_numbered_page(n, count, caption) for n in range(1, count + 1)], A4)


def docx_page_count(data):
    """The page count a .docx names in docProps/app.xml, or None."""
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            info = archive.getinfo("docProps/app.xml")
            if info.file_size > 1024 * 1024:
                return None
            app = archive.read(info).decode("utf-8", "replace")
    except (zipfile.BadZipFile, KeyError, OSError, ValueError, RuntimeError):
        return None
    match = re.search(r"<(?:\w+:)?Pages>\s*(\d+)\s*</(?:\w+:)?Pages>", app)
    return int(match.group(1)) if match else None


def placeholder_pdf(name, data):
    pages = docx_page_count(data) if name.lower().endswith(".docx") else None
    count = min(max(pages or 1, 1), MAX_PLACEHOLDER_PAGES)
    caption = re.sub(r"[^\x20-\x7e]", "?", os.path.basename(name)) or "document"
    return pdf_document([_numbered_page(n, count, caption) for n in range(1, count + 1)], A4)


def libreoffice():
    return shutil.which("soffice") or shutil.which("libreoffice")


def _libreoffice_pdf(program, name, data):
    suffix = ".docx" if name.lower().endswith(".docx") else ".doc"
    with tempfile.TemporaryDirectory(prefix="sandbox-convert-") as folder:
        source = os.path.join(folder, "document" + suffix)
        with open(source, "wb") as out:
            out.write(data)
        # A profile of its own, so a LibreOffice the user has open is neither used nor touched.
        profile = "file://" + os.path.join(folder, "profile")
        try:
            subprocess.run([program, "-env:UserInstallation=" + profile, "--headless", "--norestore",
                            "--convert-to", "pdf", "--outdir", folder, source],
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=LIBREOFFICE_TIMEOUT_S, check=False)
        except (OSError, subprocess.TimeoutExpired):
            return None
        result = os.path.join(folder, "document.pdf")
        if not os.path.isfile(result):
            return None
        with open(result, "rb") as converted:
            pdf = converted.read()
    return pdf if pdf.startswith(b"%PDF-") else None


def convert_document(name, data):
    """(pdf bytes, how) for a Word document: how is "libreoffice" or "placeholder"."""
    program = libreoffice()
    if program:
        pdf = _libreoffice_pdf(program, name, data)
        if pdf:
            return pdf, "libreoffice"
    return placeholder_pdf(name, data), "placeholder"


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "numbered":
        with open(sys.argv[2], "wb") as target:
            target.write(numbered_pdf())
    elif len(sys.argv) == 4 and sys.argv[1] in ("convert", "placeholder"):
        with open(sys.argv[2], "rb") as document:
            data = document.read()
        if sys.argv[1] == "convert":
            pdf, how = convert_document(sys.argv[2], data)
        else:
            pdf, how = placeholder_pdf(sys.argv[2], data), "placeholder"
        with open(sys.argv[3], "wb") as target:
            target.write(pdf)
        print(how)
    else:
        sys.exit(__doc__)

"""A minimal .docx for the conversion tests: a zip whose docProps/app.xml names the page count.

    python3 make_docx.py PAGES OUT.docx      PAGES "-": no docProps/app.xml at all
"""

import sys
import zipfile

APP = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
       '<Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/extended-properties">'
       '<Pages>%d</Pages></Properties>')
DOCUMENT = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            '<w:body><w:p><w:r><w:t>Waves</w:t></w:r></w:p></w:body></w:document>')

if __name__ == "__main__":
    pages, out = sys.argv[1], sys.argv[2]
    parts = [("word/document.xml", DOCUMENT)]
    if pages != "-":
        parts.insert(0, ("docProps/app.xml", APP % int(pages)))
    with zipfile.ZipFile(out, "w") as archive:
        # A fixed date: the same bytes on every build.
        for name, text in parts:
            archive.writestr(zipfile.ZipInfo(name, date_time=(2020, 1, 1, 0, 0, 0)), text)

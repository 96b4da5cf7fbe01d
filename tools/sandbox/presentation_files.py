"""Presentations converted by the sandbox into packages of the player page (player/): the
player, manifest.json {width, height, version, slides: [{image, steps, triggers, media,
html}]} and the slides' pictures.

A zip that holds a manifest.json and every member it names becomes a package; a .pptx (or
.ppt) is rendered by LibreOffice headless when `soffice` and `pdftoppm` are installed (a
picture per slide, the steps counted from each slide's click effects in its XML). Anything
else fails with a code and a text, never with half a package.

    python3 tools/sandbox/presentation_files.py convert IN OUT.zip
"""

import hashlib
import io
import json
import os
import posixpath
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

PLAYER_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "player")
PLAYER_FILES = ("index.html", "player.js", "player.css")
MAX_MEMBERS = 2000
MAX_BYTES = 200 * 1024 * 1024


class ConversionFailed(Exception):
    def __init__(self, code, msg):
        super().__init__(msg)
        self.code = code
        self.msg = msg


NOT_INSTALLED = (3001, "presentation converter not installed")
BAD_ARCHIVE = (3002, "not a presentation package")
MISSING_MEMBER = (3003, "package names a missing member")
MEMBER_OUTSIDE = (3004, "package member leaves its folder")
BAD_MANIFEST = (3005, "package manifest unreadable")
RENDER_FAILED = (3006, "presentation could not be rendered")


def _fail(reason):
    raise ConversionFailed(*reason)


def _member_name(name):
    """The member's path inside the package, or a failure for one that leaves it."""
    if "\\" in name or name.startswith("/") or re.match(r"^[A-Za-z]:", name):
        _fail(MEMBER_OUTSIDE)
    parts = [p for p in name.split("/") if p not in ("", ".")]
    if any(p == ".." for p in parts):
        _fail(MEMBER_OUTSIDE)
    return "/".join(parts)


def player_files():
    files = {}
    for name in PLAYER_FILES:
        with open(os.path.join(PLAYER_DIR, name), "rb") as f:
            files[name] = f.read()
    return files


def _check_manifest(manifest, members):
    if not isinstance(manifest, dict) or not isinstance(manifest.get("slides"), list) or not manifest["slides"]:
        _fail(BAD_MANIFEST)
    for key in ("width", "height", "version"):
        if not isinstance(manifest.get(key, 0), int):
            _fail(BAD_MANIFEST)
    for slide in manifest["slides"]:
        if not isinstance(slide, dict) or not isinstance(slide.get("image"), str):
            _fail(BAD_MANIFEST)
        named = [slide["image"]] + [m.get("src", "") for m in slide.get("media", []) if isinstance(m, dict)]
        for name in named:
            if _member_name(name) not in members:
                _fail(MISSING_MEMBER)
        if not isinstance(slide.get("steps", 0), int) or slide.get("steps", 0) < 0:
            _fail(BAD_MANIFEST)


def package_from_zip(data):
    """The members of the package made from an uploaded zip with a manifest.json."""
    try:
        archive = zipfile.ZipFile(io.BytesIO(data))
        infos = archive.infolist()
    except (zipfile.BadZipFile, ValueError):
        _fail(BAD_ARCHIVE)
    if len(infos) > MAX_MEMBERS or sum(i.file_size for i in infos) > MAX_BYTES:
        _fail(BAD_ARCHIVE)
    members = {}
    for info in infos:
        name = _member_name(info.filename)
        # Links are refused: a package holds files only.
        if (info.external_attr >> 16) & 0o170000 == 0o120000:
            _fail(MEMBER_OUTSIDE)
        if info.is_dir() or not name:
            continue
        members[name] = archive.read(info)
    if "manifest.json" not in members:
        _fail(BAD_ARCHIVE)
    try:
        manifest = json.loads(members["manifest.json"].decode("utf-8"))
    except (ValueError, UnicodeDecodeError):
        _fail(BAD_MANIFEST)
    _check_manifest(manifest, members)
    members.update(player_files())
    return members


def _click_effects(slide_xml):
    """The clicks of one slide: its click-started effects."""
    return len(re.findall(rb'nodeType="clickEffect"', slide_xml))


def _slide_number(name):
    match = re.match(r"^ppt/slides/slide(\d+)\.xml$", name)
    return int(match.group(1)) if match else None


def package_from_office(name, data):
    """The package of a .pptx or .ppt through LibreOffice headless."""
    soffice = shutil.which("soffice")
    pdftoppm = shutil.which("pdftoppm")
    if not soffice or not pdftoppm:
        _fail(NOT_INSTALLED)
    steps = {}
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            for info in archive.infolist():
                number = _slide_number(info.filename)
                if number is not None:
                    steps[number] = _click_effects(archive.read(info))
    except zipfile.BadZipFile:
        pass  # a .ppt: no XML, no steps
    suffix = name.rsplit(".", 1)[1].lower() if "." in name else "pptx"
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "deck." + suffix)
        with open(source, "wb") as f:
            f.write(data)
        profile = "file://" + os.path.join(folder, "profile")
        try:
            subprocess.run([soffice, "-env:UserInstallation=" + profile, "--headless", "--convert-to", "pdf",
                            "--outdir", folder, source], check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([pdftoppm, "-png", "-r", "72", os.path.join(folder, "deck.pdf"),
                            os.path.join(folder, "slide")], check=True, timeout=120,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        except (subprocess.SubprocessError, OSError):
            _fail(RENDER_FAILED)
        pictures = sorted((f for f in os.listdir(folder) if re.match(r"^slide-\d+\.png$", f)),
                          key=lambda f: int(re.findall(r"\d+", f)[0]))
        if not pictures:
            _fail(RENDER_FAILED)
        members = {}
        slides = []
        for index, picture in enumerate(pictures, 1):
            with open(os.path.join(folder, picture), "rb") as f:
                members["slides/%d.png" % index] = f.read()
            slides.append({"image": "slides/%d.png" % index, "steps": steps.get(index, 0)})
    members["manifest.json"] = json.dumps({"width": 1280, "height": 720, "version": 0, "slides": slides}).encode()
    members.update(player_files())
    return members


def convert_presentation(name, data):
    """Package members of an uploaded presentation or package; ConversionFailed otherwise."""
    suffix = name.rsplit(".", 1)[1].lower() if "." in name else ""
    if suffix == "zip":
        return package_from_zip(data)
    if suffix in ("pptx", "ppt", "pptm"):
        return package_from_office(name, data)
    _fail(BAD_ARCHIVE)


def zip_members(members):
    """The package as a zip, byte for byte the same for the same members."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", compression=zipfile.ZIP_DEFLATED) as archive:
        for name in sorted(members):
            info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, members[name])
    return buffer.getvalue()


def has_manifest(data):
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as archive:
            return any(_safe_name(i.filename) == "manifest.json" for i in archive.infolist())
    except (zipfile.BadZipFile, ValueError):
        return False


def _safe_name(name):
    try:
        return _member_name(name)
    except ConversionFailed:
        return None


def package_md5(members):
    return hashlib.md5(zip_members(members)).hexdigest()


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[1] != "convert":
        print(__doc__)
        sys.exit(2)
    with open(sys.argv[2], "rb") as f:
        source = f.read()
    try:
        result = convert_presentation(posixpath.basename(sys.argv[2]), source)
    except ConversionFailed as failure:
        print("failed", failure.code, failure.msg)
        sys.exit(1)
    with open(sys.argv[3], "wb") as f:
        f.write(zip_members(result))
    print("package", len(result), "members")

"""HTML5 pages of the sandbox and the extension resources of the cloud-disk service.

  GET /api/v1/netdisk/get_source_info   the extension resources {"code", "msg", "sourceInfo"}
                                        for a logged-in caller (ov-uid/ov-token, code 4 without)
  GET /h5/<file>                        the pages of h5/ (the slides page, two extension pages)
  GET /h5/icons/<name>_<state>.png      a tab icon: 24 x 24, one colour per name and state

Every page request is logged with its query like any other request (control "requests"), so a
test reads which identity items a page address carried. The control action "source_info"
{"sources": [...]} replaces the list (any JSON, for bad lists too; "reset" brings the default
back). Page and icon addresses in the list are written relative ("/h5/...") and answered on the
base that was asked. seed() puts the slides page onto the teacher's cloud disk as an uploaded
.html file under /Lessons.
"""

import os
import posixpath
import struct
import time
import zlib

import netdisk_service
import user_service

PAGES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "h5")
PREFIX = "/h5/"
CLOUD_FILE = "/Lessons/互动课件 五页.html"
TYPES = {".html": "text/html; charset=utf-8", ".js": "application/javascript; charset=utf-8",
         ".css": "text/css; charset=utf-8"}

DEFAULT_SOURCES = [
    {"url": "/h5/ext1.html", "name": "互动课件", "parameters": ["grade"],
     "normal_icon": "/h5/icons/slides_normal.png", "checked_icon": "/h5/icons/slides_checked.png",
     "biz_whitelist": []},
    {"url": "/h5/ext2.html", "name": "练习题库", "parameters": [],
     "normal_icon": "/h5/icons/quiz_normal.png", "checked_icon": "/h5/icons/quiz_checked.png",
     "biz_whitelist": [1, 3]},
    {"url": "/h5/ext1.html?shelf=lab", "name": "趣味实验", "parameters": [],
     "normal_icon": "/h5/icons/lab_normal.png", "checked_icon": "/h5/icons/lab_checked.png",
     "biz_whitelist": [1]},
]
_sources = {"list": None}

COLOURS = {"normal": (0x9A, 0xA8, 0xBA), "checked": (0x33, 0x81, 0xFF)}


def png(width, height, rgb):
    """A plain PNG of one colour with a lighter square in the middle."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            inner = width // 4 <= x < 3 * width // 4 and height // 4 <= y < 3 * height // 4
            rows.extend(bytes(min(255, c + 80) for c in rgb) if inner else bytes(rgb))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b""))


def _absolute(value, base):
    if isinstance(value, str) and value.startswith("/"):
        return base.rstrip("/") + value
    return value


def _expanded(sources, base):
    if not isinstance(sources, list):
        return sources
    result = []
    for source in sources:
        if isinstance(source, dict):
            source = dict(source)
            for key in ("url", "normal_icon", "checked_icon"):
                if key in source:
                    source[key] = _absolute(source[key], base)
        result.append(source)
    return result


def control_source_info(args):
    _sources["list"] = args.get("sources")
    return {"ok": True}


def reset():
    _sources["list"] = None


def seed(state):
    """The slides page as an uploaded file of the teacher's cloud disk (not converted)."""
    base = getattr(state, "store_base", None) or "http://127.0.0.1/"
    with state.lock:
        area = netdisk_service._area(state, False)
        folder = posixpath.dirname(CLOUD_FILE)
        if not any(d.get("dir") == folder for d in area["dirs"]):
            area["dirs"].append({"dir": folder, "create_time": int(time.time())})
        area["files"] = [f for f in area["files"] if f.get("filepath") != CLOUD_FILE]
        url = base.rstrip("/") + "/h5/slides.html"
        area["files"].append({
            "filepath": CLOUD_FILE, "fileurl": url, "transurl": "", "trans_zip_url": "",
            "trans_status": 0, "create_time": int(time.time()), "file_size": 4096,
            "upload_status": 2, "trans_result_code": 0, "md5": "", "zip_md5": "",
        })


def register(routes, json_reply, response_type):
    def handle_source_info(request):
        if not user_service.token_valid(request.header("ov-uid", ""), request.header("ov-token", "")):
            return json_reply({"code": 4, "msg": "not logged in"})
        base = "http://%s" % request.header("Host", "127.0.0.1")
        sources = _sources["list"] if _sources["list"] is not None else DEFAULT_SOURCES
        return json_reply({"code": 0, "msg": "ok", "sourceInfo": _expanded(sources, base)})

    def handle_page(request):
        name = request.path[len(PREFIX):]
        if name.startswith("icons/") and name.endswith(".png"):
            stem = name[len("icons/"):-len(".png")]
            label, _, state = stem.rpartition("_")
            if not label or state not in COLOURS:
                return json_reply({"code": 26, "msg": "no such icon"}, 404)
            return response_type(200, png(24, 24, COLOURS[state]), "image/png")
        if "/" in name or name.startswith(".") or os.path.splitext(name)[1] not in TYPES:
            return json_reply({"code": 26, "msg": "no such page"}, 404)
        path = os.path.join(PAGES, name)
        if not os.path.isfile(path):
            return json_reply({"code": 26, "msg": "no such page"}, 404)
        with open(path, "rb") as handle:
            return response_type(200, handle.read(), TYPES[os.path.splitext(name)[1]])

    routes[("GET", netdisk_service.PREFIX + "get_source_info")] = handle_source_info
    return handle_page

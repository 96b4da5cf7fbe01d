"""Cloud-disk service of the sandbox (under /api/v1/netdisk/): listings of the private and
the public area, folders, deletions, moves, conversions, upload registration, courseware
MD5s and public addresses of class recordings.

The disk comes from data/netdisk.json: per area a list of folders ("dir") and files
("filepath"), with absolute paths. Bodies are checked for their exact keys and JSON types;
a bad body answers code 16, a path that does not exist code 26. A listing names its folder
with a trailing "/".

Upload registration ("upload_file") answers code 0 only when the store already holds a file
with that MD5 and size (the file is added, uploaded); code 35 for a name it refuses (empty,
".", "..", beginning with ".", holding "/", "\\" or a control character); otherwise code 36
("upload required", the file is listed with upload_status 1 until the store has it whole).
Both 0 and 36 carry "file_path". Once a file is uploaded, Word, PowerPoint (and zip), video
and audio files are converted: trans_status 1, then after the conversion delay 2 (or 3 with
a trans_result_code when the control action "conversion" asked for a failure). A .doc or .docx
becomes a PDF in the store (pdf_files.convert_document: LibreOffice when installed, else a
placeholder of the document's page count), named by trans_url. Each change
is announced over the push channel as message 119 with the keys filepath, trans_status,
upload_status, trans_result_code, trans_url, trans_result_msg and trans_zip_url.
"""

import hashlib
import json
import posixpath
import threading
import time
from urllib.parse import unquote, urlsplit

import record_service
import pdf_files
import presentation_files
import seed_files
import store_service

from body_check import BAD_REQUEST, NUMBER, STRING, checked_body

PREFIX = "/api/v1/netdisk/"
NOT_FOUND = {"code": 26, "msg": "file not found"}
BAD_DIR = {"code": 34, "msg": "invalid dir"}
FILE_KEYS = ("fileurl", "filepath", "transurl", "trans_status", "create_time", "file_size",
             "upload_status", "trans_result_code", "trans_zip_url")


def _area(state, public):
    disk = state.data.setdefault("netdisk", {})
    area = disk.setdefault("public" if public else "private", {})
    area.setdefault("dirs", [])
    area.setdefault("files", [])
    return area


def _norm(path):
    """An absolute path without a trailing "/" (the root stays "/"); None for a path that
    climbs out with ".." or is not absolute."""
    if not isinstance(path, str) or not path.startswith("/") or ".." in path.split("/"):
        return None
    normed = posixpath.normpath(path)
    return "/" if normed in ("/", "//") else normed


def _file_record(entry, public):
    record = {key: entry.get(key, "" if key in ("fileurl", "filepath", "transurl", "trans_zip_url") else 0)
              for key in FILE_KEYS}
    record["public"] = public
    return record


def _dir_exists(area, path):
    return path == "/" or any(d.get("dir") == path for d in area["dirs"])


def _listed_dir(path):
    return path if path.endswith("/") else path + "/"


UPLOAD_REQUIRED = 36
CONVERTED_SUFFIXES = {
    "docx", "doc", "pptx", "ppt", "pptm", "zip",
    "mp4", "3gp", "mpg", "mpeg", "3g2", "avi", "flv", "wmv", "h264", "m4v", "mj2", "mov", "ogg",
    "ogv", "rm", "qt", "vob", "webm",
    "mp3", "wav", "wma", "aac", "flac", "m4a", "oga", "opus",
}
DEFAULT_CONVERSION_MS = 3000
FILE_STATUS_MSGID = 119


def _name_refused(name):
    return (not name or name in (".", "..") or name.startswith(".") or "/" in name or "\\" in name
            or any(ord(c) < 32 or ord(c) == 127 for c in name))


def _needs_conversion(path):
    name = posixpath.basename(path)
    return "." in name and name.rsplit(".", 1)[1].lower() in CONVERTED_SUFFIXES


def _conversion(state):
    return state.data.setdefault("__conversion", {"delay_ms": DEFAULT_CONVERSION_MS, "failures": []})


def control_conversion(state, args):
    """delay_ms: the time a conversion takes; fail_code (with fail_msg, path, count, status):
    the next conversions (of that path) fail with that trans_result_code and trans_status
    (3 unless given)."""
    with state.lock:
        conversion = _conversion(state)
        if "delay_ms" in args:
            conversion["delay_ms"] = max(0, int(args["delay_ms"]))
        if "fail_code" in args:
            conversion["failures"].append({"code": int(args["fail_code"]), "msg": str(args.get("fail_msg", "")),
                                           "path": args.get("path"), "count": int(args.get("count", 1)),
                                           "status": int(args.get("status", 3))})
    return {"ok": True}


def _status_body(entry):
    return {"filepath": entry["filepath"], "trans_status": entry.get("trans_status", 0),
            "upload_status": entry.get("upload_status", 0),
            "trans_result_code": entry.get("trans_result_code", 0), "trans_url": entry.get("transurl", ""),
            "trans_result_msg": entry.get("trans_result_msg", ""), "trans_zip_url": entry.get("trans_zip_url", "")}


def _announce(state, body):
    push = getattr(state, "push", None)
    if push is not None:
        push(FILE_STATUS_MSGID, json.dumps(body, ensure_ascii=False, separators=(",", ":")))


def _private_entry(state, path):
    return next((f for f in _area(state, False)["files"] if f.get("filepath") == path), None)


DOCUMENT_SUFFIXES = {"docx", "doc"}


def _document_name(entry):
    name = posixpath.basename(entry["filepath"])
    return name if "." in name and name.rsplit(".", 1)[1].lower() in DOCUMENT_SUFFIXES else None


def _presentation_name(entry, source):
    """The name of an uploaded presentation the sandbox converts itself: a .pptx or .ppt, or
    a zip package with a manifest (other zips keep the seeded package)."""
    name = posixpath.basename(entry["filepath"])
    if source is None or not seed_files.is_package_name(name):
        return None
    if name.rsplit(".", 1)[1].lower() == "zip" and not presentation_files.has_manifest(source):
        return None
    return name


def _store_package(state, members):
    """Stores a package unpacked (the page's address) and zipped; answers the entry's keys."""
    zipped = presentation_files.zip_members(members)
    md5 = hashlib.md5(zipped).hexdigest()
    for member, data in members.items():
        store_service.put_file(state, "trans/%s/%s" % (md5, member), data)
    package = store_service.put_file(state, "trans/%s.zip" % md5, zipped)
    index = store_service.url_of(state, "trans/%s/" % md5).replace("%2F", "/") + "index.html"
    return {"transurl": index, "trans_zip_url": package, "zip_md5": md5}


def _converted(state, entry, document_pdf=None):
    """What a finished conversion gives, by kind: a document its PDF (document_pdf, stored
    now; the seeded PDF when the original is not in the store), a presentation its page
    package (as both the page and the package), a medium itself. The store's seeded files
    stand in until a kind has converted files of its own."""
    name = posixpath.basename(entry["filepath"])
    if seed_files.is_package_name(name):
        package = store_service.url_of(state, seed_files.PACKAGE_KEY)
        return {"transurl": package, "trans_zip_url": package,
                "zip_md5": hashlib.md5(seed_files.package_zip()).hexdigest()}
    if _document_name(entry):
        if document_pdf is None:
            return {"transurl": store_service.url_of(state, seed_files.PDF_KEY), "trans_zip_url": ""}
        key = "trans/%s.pdf" % hashlib.md5(document_pdf).hexdigest()
        return {"transurl": store_service.put_file(state, key, document_pdf), "trans_zip_url": ""}
    return {"transurl": entry.get("fileurl", ""), "trans_zip_url": ""}


def _listed(state, entry):
    return any(f is entry for public in (False, True) for f in _area(state, public)["files"])


def _finish_conversion(state, entry, generation):
    with state.lock:
        if not _listed(state, entry) or entry.get("__generation") != generation:
            return  # deleted or uploaded again meanwhile
        name = _document_name(entry)
        original = store_service.stored_bytes(state, entry.get("fileurl"))
        source = original if name else None
        deck_name = _presentation_name(entry, original)
    # A Word document becomes a PDF outside the lock: LibreOffice may take seconds.
    document_pdf = pdf_files.convert_document(name, source)[0] if source is not None else None
    deck, deck_failure = None, None
    if deck_name is not None:
        try:
            deck = presentation_files.convert_presentation(deck_name, original)
        except presentation_files.ConversionFailed as failed:
            deck_failure = {"status": 3, "code": failed.code, "msg": failed.msg}
    with state.lock:
        if not _listed(state, entry) or entry.get("__generation") != generation:
            return
        path = entry["filepath"]
        failures = _conversion(state)["failures"]
        failure = next((f for f in failures if f["path"] in (None, path) and f["count"] > 0), None)
        if failure is not None:
            failure["count"] -= 1
            if failure["count"] <= 0:
                failures.remove(failure)
            entry.update(trans_status=failure.get("status", 3), trans_result_code=failure["code"],
                         trans_result_msg=failure["msg"])
        elif deck_failure is not None:
            entry.update(trans_status=3, trans_result_code=deck_failure["code"], trans_result_msg=deck_failure["msg"])
        elif deck is not None:
            entry.update(trans_status=2, trans_result_code=0, trans_result_msg="", **_store_package(state, deck))
        else:
            entry.update(trans_status=2, trans_result_code=0, trans_result_msg="",
                         **_converted(state, entry, document_pdf))
        body = _status_body(entry)
    _announce(state, body)


def _start_conversion(state, entry):
    """Marks the entry converting and finishes it after the conversion delay. Caller holds the
    lock; answers the notice to announce and the delay."""
    generation = entry.get("__generation", 0) + 1
    entry["__generation"] = generation
    entry.update(trans_status=1, trans_result_code=0, trans_result_msg="", transurl="", trans_zip_url="")
    delay = _conversion(state)["delay_ms"] / 1000.0
    timer = threading.Timer(delay, _finish_conversion, args=(state, entry, generation))
    timer.daemon = True
    return _status_body(entry), timer


def control_add_file(state, args):
    """Adds (or replaces) one file record in the private or the public area ("public": true):
    "filepath" is required, the other keys of a file record are optional."""
    entry = args.get("entry")
    if not isinstance(entry, dict) or _norm(entry.get("filepath")) is None:
        return {"ok": False, "msg": "entry.filepath missing"}
    record = {key: entry.get(key, "" if key in ("fileurl", "filepath", "transurl", "trans_zip_url") else 0)
              for key in FILE_KEYS}
    record.update(md5=entry.get("md5", ""), zip_md5=entry.get("zip_md5", ""))
    with state.lock:
        area = _area(state, bool(args.get("public")))
        area["files"] = [f for f in area["files"] if f.get("filepath") != record["filepath"]]
        area["files"].append(record)
    return {"ok": True}


def _any_entry(state, path):
    """The file record of `path` in either area, or None. Caller holds the lock."""
    return next((f for public in (False, True) for f in _area(state, public)["files"]
                 if f.get("filepath") == path), None)


def control_entry(state, args):
    """The file record of `path` (either area), for tests waiting on a conversion."""
    path = args.get("path")
    with state.lock:
        entry = _any_entry(state, path)
        if entry is None:
            return {"ok": False, "msg": "no such file"}
        return {"ok": True, "entry": {k: v for k, v in entry.items() if not k.startswith("__")}}


def control_convert(state, args):
    """Converts an existing file again (either area): trans_status 1 at once, announced, then
    the result after the conversion delay, as an upload's conversion goes."""
    path = args.get("path")
    with state.lock:
        entry = _any_entry(state, path)
        if entry is None:
            return {"ok": False, "msg": "no such file"}
        body, timer = _start_conversion(state, entry)
    _announce(state, body)
    timer.start()
    return {"ok": True}


def commit_upload(state, path, fileurl, size, md5):
    """The store holds the file of `path` whole: mark it uploaded and start its conversion."""
    with state.lock:
        area = _area(state, False)
        entry = _private_entry(state, path)
        if entry is None:
            if not _dir_exists(area, posixpath.dirname(path)):
                return
            entry = {"filepath": path, "create_time": int(time.time()), "transurl": "", "trans_zip_url": "",
                     "zip_md5": ""}
            area["files"].append(entry)
        converting = _needs_conversion(path)
        entry.update(fileurl=fileurl, file_size=int(size), md5=md5, upload_status=2,
                     trans_status=0, trans_result_code=0, trans_result_msg="", transurl="", trans_zip_url="")
        entry["__generation"] = entry.get("__generation", 0) + 1
        timer = None
        if converting:
            body, timer = _start_conversion(state, entry)
        else:
            body = _status_body(entry)
    _announce(state, body)
    if timer is not None:
        timer.start()


def register(routes, json_reply, state):
    def ok(**members):
        reply = {"code": 0, "msg": "ok"}
        reply.update(members)
        return json_reply(reply)

    def listing(body, public):
        path = _norm(body["cd_dir"])
        if path is None:
            return json_reply(BAD_DIR)
        with state.lock:
            area = _area(state, public)
            if not _dir_exists(area, path):
                return json_reply(NOT_FOUND)
            files = [_file_record(f, public) for f in area["files"]
                     if posixpath.dirname(f.get("filepath", "")) == path]
            dirs = [{"dir": d["dir"], "create_time": d.get("create_time", 0), "public": public}
                    for d in area["dirs"] if posixpath.dirname(d["dir"]) == path]
            if not public and path == "/":
                # The personal root also shows the shared area's top folders, the only way in.
                dirs += [{"dir": d["dir"], "create_time": d.get("create_time", 0), "public": True}
                         for d in _area(state, True)["dirs"] if posixpath.dirname(d["dir"]) == "/"]
        return ok(cd_dir=_listed_dir(path), files=files, dirs=dirs, public=public)

    def handle_cd(request):
        body = checked_body(request, {"cd_dir": STRING})
        return json_reply(BAD_REQUEST) if body is None else listing(body, False)

    def handle_cd_pc(request):
        body = checked_body(request, {"cd_dir": STRING, "public": NUMBER})
        if body is None or body["public"] not in (0, 1):
            return json_reply(BAD_REQUEST)
        return listing(body, body["public"] == 1)

    def handle_create_dir(request):
        body = checked_body(request, {"create_dir": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        path = _norm(body["create_dir"])
        if path is None or path == "/":
            return json_reply(BAD_DIR)
        with state.lock:
            area = _area(state, False)
            if not _dir_exists(area, posixpath.dirname(path)):
                return json_reply(NOT_FOUND)
            if _dir_exists(area, path):
                return json_reply({"code": 33, "msg": "name exists"})
            area["dirs"].append({"dir": path, "create_time": int(time.time())})
        return ok()

    def handle_del_dir(request):
        body = checked_body(request, {"del_dir": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        path = _norm(body["del_dir"])
        if path is None or path == "/":
            return json_reply(BAD_DIR)
        with state.lock:
            area = _area(state, False)
            if not _dir_exists(area, path):
                return json_reply(NOT_FOUND)
            inside = path + "/"
            area["dirs"] = [d for d in area["dirs"] if d["dir"] != path and not d["dir"].startswith(inside)]
            area["files"] = [f for f in area["files"] if not f.get("filepath", "").startswith(inside)]
        return ok()

    def handle_del_file(request):
        body = checked_body(request, {"file_path": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            area = _area(state, False)
            before = len(area["files"])
            area["files"] = [f for f in area["files"] if f.get("filepath") != body["file_path"]]
            if len(area["files"]) == before:
                return json_reply(NOT_FOUND)
        return ok()

    def find_file(path):
        for public in (False, True):
            for entry in _area(state, public)["files"]:
                if entry.get("filepath") == path:
                    return entry, public
        return None, False

    def handle_get_file(request):
        body = checked_body(request, {"filepath": STRING, "biz_type": NUMBER})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry, public = find_file(body["filepath"])
            if entry is None:
                return json_reply(NOT_FOUND)
            return ok(file=_file_record(entry, public))

    def handle_move_file(request):
        body = checked_body(request, {"src_path": STRING, "dest_path": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        dest = _norm(body["dest_path"])
        if dest is None:
            return json_reply(BAD_DIR)
        with state.lock:
            area = _area(state, False)
            entry = next((f for f in area["files"] if f.get("filepath") == body["src_path"]), None)
            if entry is None:
                return json_reply(NOT_FOUND)
            # A destination folder keeps the name; anything else is the new path.
            target = posixpath.join(dest, posixpath.basename(entry["filepath"])) \
                if _dir_exists(area, dest) else dest
            if not _dir_exists(area, posixpath.dirname(target)):
                return json_reply(NOT_FOUND)
            if any(f.get("filepath") == target for f in area["files"]):
                return json_reply({"code": 35, "msg": "name exists"})
            entry["filepath"] = target
        return ok()

    def handle_trans_code(request):
        body = checked_body(request, {"file_path": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry, _public = find_file(body["file_path"])
            if entry is None:
                return json_reply(NOT_FOUND)
            if entry.get("trans_status") == 2:
                return json_reply({"code": 22, "msg": "no need to convert"})
            entry["trans_status"] = 1
        return ok()

    def handle_upload_file(request):
        body = checked_body(request, {"upload_dir": STRING, "filename": STRING, "md5": STRING,
                                      "file_size": NUMBER})
        if body is None or body["file_size"] < 0 or len(body["md5"]) != 32:
            return json_reply(BAD_REQUEST)
        folder = _norm(body["upload_dir"])
        name = body["filename"]
        if folder is None or _name_refused(name):
            return json_reply({"code": 35, "msg": "invalid file name",
                               "file_path": _listed_dir(body["upload_dir"]) + name})
        md5 = body["md5"].lower()
        size = int(body["file_size"])
        path = posixpath.join(folder, name)
        with state.lock:
            area = _area(state, False)
            if not _dir_exists(area, folder):
                return json_reply(NOT_FOUND)
            stored = store_service.holds_md5(state, md5, size)
            if stored is None:
                area["files"] = [f for f in area["files"] if f.get("filepath") != path]
                area["files"].append({
                    "filepath": path, "fileurl": "", "transurl": "", "trans_zip_url": "", "trans_status": 0,
                    "create_time": int(time.time()), "file_size": size, "upload_status": 1,
                    "trans_result_code": 0, "md5": md5, "zip_md5": "",
                })
        if stored is None:
            return json_reply({"code": UPLOAD_REQUIRED, "msg": "upload required", "file_path": path})
        commit_upload(state, path, store_service.file_url(request, stored), size, md5)
        return ok(file_path=path)

    def handle_preload_md5(request):
        body = checked_body(request, {"uid": NUMBER, "net_path": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry, _public = find_file(body["net_path"])
            if entry is None:
                return json_reply(NOT_FOUND)
            return ok(md5=entry.get("md5", ""), zip_md5=entry.get("zip_md5", ""))

    def handle_record_url(request):
        body = checked_body(request, {"src_url": STRING, "expire_sec": NUMBER})
        if body is None or not body["src_url"] or body["expire_sec"] <= 0:
            return json_reply(BAD_REQUEST)
        expires = int(time.time()) + int(body["expire_sec"])
        dest = body["src_url"].replace("/private/", "/public/", 1)
        # Signed over the path, which the store's public route checks.
        signature = record_service.sign(unquote(urlsplit(dest).path), expires)
        return ok(dest_url="%s?expires=%d&sig=%s" % (dest, expires, signature))

    handlers = {
        "cd": handle_cd,
        "cd_pc": handle_cd_pc,
        "create_dir": handle_create_dir,
        "del_dir": handle_del_dir,
        "del_file": handle_del_file,
        "get_file": handle_get_file,
        "move_file": handle_move_file,
        "trans_code": handle_trans_code,
        "upload_file": handle_upload_file,
        "preload_md5": handle_preload_md5,
        "get_record_url": handle_record_url,
    }
    for name, handler in handlers.items():
        routes[("POST", PREFIX + name)] = handler

"""The file store of the sandbox: what the upload library (sdk/ferrybox) sends files to,
and the one route that serves stored files back.

Protocol (every request carries the caller's headers plus the library's X-Ferry-* ones):
  POST /store/upload?op=offset   X-Ferry-Key, X-Ferry-Total, X-Ferry-Restart (1 drops what
                                 is held) -> {"code": 0, "offset": bytes held}
  PUT  /store/upload             X-Ferry-Key, X-Ferry-Offset, body of at most 1 MiB
                                 -> {"code": 0, "offset": new length}; an offset other than
                                 the length held -> {"code": 41, "offset": held}
  POST /store/upload?op=finish   X-Ferry-Key, X-Ferry-Total, X-Ferry-Md5: the store checks
                                 size and MD5 (and X-Mervik-Md5 / X-Mervik-Filesize when
                                 given) -> {"code": 0}, or {"code": 40} and the data dropped
  GET  /store/files/<key>        the stored bytes; a "Range: bytes=a-b" answers 206
A finish with X-Record-Course makes the file that course's recording (record_service).

Every upload needs X-Key-Biz "orVane", a Forward-Service-Name and an X-Ferry-Key. A cloud-disk
upload (X-File-Type 7) needs all eleven of its headers, consistent with each other and with
the account; when it completes, the cloud-disk file is marked uploaded (upload_status 2)
and converted (see netdisk_service.commit_upload). A bad request answers HTTP 400 with
code 16 and the header at fault. A log upload (any type but 7 with an X-Mervik-Create-Time) needs
all fifteen of the log uploader's headers (LOG_HEADERS), a non-empty order id among them.
"""

import base64
import binascii
import hashlib
import mimetypes
import re
from urllib.parse import quote, unquote, urlsplit

import netdisk_service
import record_service
import seed_files

CHUNK_MAX = 1024 * 1024
CLOUD_HEADERS = ("X-Key-Biz", "X-Key-Uid", "X-Key-Filekey", "X-File-Type", "Forward-Service-Name",
                 "X-Mervik-Uid", "X-Mervik-Md5", "X-Mervik-Filepath", "X-Mervik-Filesize",
                 "X-Status-Notify", "X-Key-Telephone")
SERVICE_NAME = "orvane_netdisk_sandbox"
# A log or crash file (any type but the cloud disk's 7) carries the log uploader's headers.
LOG_HEADERS = ("X-Key-Biz", "X-Key-Order-Id", "X-File-Type", "X-Mervik-Create-Time", "X-Mervik-Platform",
               "X-Mervik-Key", "X-Mervik-V1", "X-Mervik-V2", "X-Mervik-Uid", "X-Mervik-User-Name",
               "X-Key-Telephone", "X-Mervik-Os", "X-Mervik-App", "X-Mervik-Model", "Forward-Service-Name")
MD5_RE = re.compile(r"^[0-9a-f]{32}$")


def _blobs(state):
    return state.data.setdefault("__store", {})


def _by_md5(state):
    return state.data.setdefault("__store_md5", {})


def _utf8(value):
    """A header value as the client meant it: the HTTP plumbing reads header bytes as
    Latin-1, the upload library sends UTF-8 (cloud paths with Chinese names)."""
    try:
        return value.encode("latin-1").decode("utf-8")
    except (UnicodeEncodeError, UnicodeDecodeError):
        return value


def _store_keys(value, keys):
    """Every stored key that the fixtures name by its route."""
    if isinstance(value, dict):
        value = value.values()
    elif not isinstance(value, list):
        if isinstance(value, str) and value.startswith(seed_files.STORE_PREFIX):
            keys.add(unquote(value[len(seed_files.STORE_PREFIX):]))
        return keys
    for item in value:
        _store_keys(item, keys)
    return keys


def seed(data):
    """Fills a freshly loaded state's store: the seeded files (seed_files.py) under their own
    keys, and under every key a fixture names the PDF or, for a presentation or package, the
    package."""
    blobs = data.setdefault("__store", {})
    by_md5 = data.setdefault("__store_md5", {})
    made = seed_files.seed_files()
    named = {key: made[seed_files.PACKAGE_KEY if seed_files.is_package_name(key) else seed_files.PDF_KEY]
             for key in _store_keys({k: v for k, v in data.items() if not k.startswith("__")}, set())}
    named.update(made)
    for key, content in named.items():
        blobs[key] = {"data": bytearray(content), "total": len(content), "complete": True}
    for key, content in made.items():
        by_md5[hashlib.md5(content).hexdigest()] = key
    _package_md5s({k: v for k, v in data.items() if not k.startswith("__")}, blobs)


def _package_md5s(value, blobs):
    """A fixture entry whose zip names a stored package gets that package's MD5, so that the
    fixtures need not follow every change of the seeded deck or the player."""
    if isinstance(value, list):
        for item in value:
            _package_md5s(item, blobs)
        return
    if not isinstance(value, dict):
        return
    url = value.get("trans_zip_url")
    if isinstance(url, str) and url.startswith(seed_files.STORE_PREFIX):
        blob = blobs.get(unquote(url[len(seed_files.STORE_PREFIX):]))
        if blob is not None:
            md5 = hashlib.md5(bytes(blob["data"])).hexdigest()
            for field in ("trans_zip_md5", "zip_md5"):
                if field in value:
                    value[field] = md5
    for item in value.values():
        _package_md5s(item, blobs)


def expand_urls(value, base):
    """Fixtures name stored files by their route ("/store/files/<key>"); once the sandbox
    knows its first base, every such text becomes an address on it (in place)."""
    prefix = base.rstrip("/")
    if isinstance(value, dict):
        items = value.items()
    elif isinstance(value, list):
        items = enumerate(value)
    else:
        return value
    for key, item in list(items):
        if isinstance(item, str) and item.startswith(seed_files.STORE_PREFIX):
            value[key] = prefix + item
        else:
            expand_urls(item, base)
    return value


def url_of(state, key):
    """The address of a stored key on the first base (the fixtures' base)."""
    base = getattr(state, "store_base", None) or "http://127.0.0.1/"
    return base.rstrip("/") + seed_files.STORE_PREFIX + quote(key, safe="")


def put_file(state, key, content):
    """Stores a whole file under `key` and answers its address. Caller holds the lock."""
    _blobs(state)[key] = {"data": bytearray(content), "total": len(content), "complete": True}
    _by_md5(state)[hashlib.md5(content).hexdigest()] = key
    return url_of(state, key)


def stored_bytes(state, url):
    """The complete file that a store address names, or None. Caller holds the lock."""
    path = urlsplit(url or "").path
    if not path.startswith(seed_files.STORE_PREFIX):
        return None
    blob = _blobs(state).get(unquote(path[len(seed_files.STORE_PREFIX):]))
    return bytes(blob["data"]) if blob is not None and blob["complete"] else None


def control_put(state, args):
    """Puts a whole file under `key` (any text; "/" and " " are kept, quoted in the URL);
    `data` is base64. Answers its address on the first base."""
    key = args.get("key")
    if not isinstance(key, str) or not key:
        return {"ok": False, "msg": "key missing"}
    try:
        content = base64.b64decode(args.get("data", ""), validate=True)
    except (binascii.Error, ValueError, TypeError):
        return {"ok": False, "msg": "data is not base64"}
    return {"ok": True, "url": put_blob(state, key, content)}


def put_blob(state, key, content):
    """Stores `content` whole under `key` and answers its address on the first base."""
    with state.lock:
        return put_file(state, key, content)


def holds_md5(state, md5, size=None):
    """The stored key of a complete file with that MD5 (and size), or None. Caller holds the lock."""
    key = _by_md5(state).get(md5)
    blob = _blobs(state).get(key) if key else None
    if blob is None or not blob["complete"] or (size is not None and len(blob["data"]) != size):
        return None
    return key


def file_url(request, key):
    """Where the stored file of `key` is served, on the base that received `request`."""
    return "http://%s/store/files/%s" % (request.header("Host", "127.0.0.1"), quote(key, safe=""))


def register(routes, json_reply, state, response):
    """`response` is the plumbing's Response class, for the raw bytes of the file route."""
    def refuse(what):
        return json_reply({"code": 16, "msg": "bad header: " + what}, 400)

    def account_of(uid):
        for account in state.data.get("users", {}).get("accounts", []):
            if str(account.get("uid")) == uid:
                return account.get("phoneno")
        return None

    def check_headers(request, total=None):
        """None when the headers are acceptable, else the refusal."""
        if request.header("X-Key-Biz") != "orVane":
            return refuse("X-Key-Biz")
        if not request.header("Forward-Service-Name"):
            return refuse("Forward-Service-Name")
        if not request.header("X-Ferry-Key"):
            return refuse("X-Ferry-Key")
        if request.header("X-File-Type") != "7":
            if request.header("X-Mervik-Create-Time") is None:
                return None
            for name in LOG_HEADERS:
                if request.header(name) is None:
                    return refuse(name)
            if not request.header("X-Key-Order-Id"):
                return refuse("X-Key-Order-Id")
            return None
        for name in CLOUD_HEADERS:
            if request.header(name) is None:
                return refuse(name)
        uid = request.header("X-Key-Uid")
        path = request.header("X-Mervik-Filepath")
        checks = (
            ("X-Key-Uid", uid.isdigit()),
            ("X-Mervik-Uid", request.header("X-Mervik-Uid") == uid),
            ("X-Key-Filekey", request.header("X-Key-Filekey") == path.replace("/", "_")),
            ("X-Ferry-Key", request.header("X-Ferry-Key") == request.header("X-Key-Filekey")),
            ("Forward-Service-Name", request.header("Forward-Service-Name") == SERVICE_NAME),
            ("X-Mervik-Md5", MD5_RE.match(request.header("X-Mervik-Md5")) is not None),
            ("X-Mervik-Filepath", path.startswith("/") and not path.endswith("/")),
            ("X-Mervik-Filesize", request.header("X-Mervik-Filesize").isdigit()
             and (total is None or int(request.header("X-Mervik-Filesize")) == total)),
            ("X-Status-Notify", request.header("X-Status-Notify") == "1"),
            ("X-Key-Telephone", account_of(uid) == request.header("X-Key-Telephone")),
        )
        for name, ok in checks:
            if not ok:
                return refuse(name)
        return None

    def number_header(request, name):
        value = request.header(name)
        return int(value) if value is not None and value.isdigit() else None

    def handle_post(request):
        total = number_header(request, "X-Ferry-Total")
        if total is None:
            return refuse("X-Ferry-Total")
        refusal = check_headers(request, total)
        if refusal:
            return refusal
        key = request.header("X-Ferry-Key")
        op = request.param("op")
        if op == "offset":
            with state.lock:
                blobs = _blobs(state)
                blob = blobs.get(key)
                if blob is None or request.header("X-Ferry-Restart") == "1" or blob["total"] != total:
                    blob = {"data": bytearray(), "total": total, "complete": False}
                    blobs[key] = blob
                return json_reply({"code": 0, "offset": len(blob["data"])})
        if op == "finish":
            md5 = (request.header("X-Ferry-Md5") or "").lower()
            mervik_md5 = (request.header("X-Mervik-Md5") or "").lower()
            with state.lock:
                blob = _blobs(state).get(key)
                good = (blob is not None and len(blob["data"]) == total and blob["total"] == total
                        and hashlib.md5(blob["data"]).hexdigest() == md5
                        and (not mervik_md5 or mervik_md5 == md5))
                if not good:
                    _blobs(state).pop(key, None)
                    return json_reply({"code": 40, "msg": "size or md5 check failed"})
                blob["complete"] = True
                _by_md5(state)[md5] = key
            record_course = request.header("X-Record-Course")
            if record_course is not None:
                with state.lock:
                    data = bytes(_blobs(state)[key]["data"])
                if not record_service.RECORDINGS.publish(record_course, data):
                    return json_reply({"code": 16, "msg": "not a recording of that course"}, 400)
            if request.header("X-File-Type") == "7":
                netdisk_service.commit_upload(state, _utf8(request.header("X-Mervik-Filepath")), file_url(request, key),
                                              total, md5)
            return json_reply({"code": 0})
        return json_reply({"code": 16, "msg": "unknown op"}, 400)

    def handle_put(request):
        offset = number_header(request, "X-Ferry-Offset")
        if offset is None:
            return refuse("X-Ferry-Offset")
        refusal = check_headers(request)
        if refusal:
            return refusal
        if len(request.body) > CHUNK_MAX:
            return json_reply({"code": 16, "msg": "piece too large"}, 413)
        key = request.header("X-Ferry-Key")
        with state.lock:
            blob = _blobs(state).get(key)
            if blob is None:
                return json_reply({"code": 41, "offset": 0})
            if offset != len(blob["data"]) or blob["complete"]:
                return json_reply({"code": 41, "offset": len(blob["data"])})
            if offset + len(request.body) > blob["total"]:
                return json_reply({"code": 16, "msg": "more than announced"}, 400)
            blob["data"].extend(request.body)
            return json_reply({"code": 0, "offset": len(blob["data"])})

    def handle_get(request):
        key = unquote(request.path[len("/store/files/"):])
        with state.lock:
            blob = _blobs(state).get(key)
            data = bytes(blob["data"]) if blob is not None and blob["complete"] else None
        if data is None:
            return json_reply({"code": 26, "msg": "file not found"}, 404)
        wanted = request.header("Range")
        match = re.match(r"^bytes=(\d*)-(\d*)$", wanted or "")
        if wanted is None or not match or (not match.group(1) and not match.group(2)):
            # Converted pages are browsed: their members go out with their own types.
            kind = (mimetypes.guess_type(key)[0] if key.startswith("trans/") else None) or "application/octet-stream"
            return response(200, data, kind, headers=[("Accept-Ranges", "bytes")])
        if match.group(1):
            start = int(match.group(1))
            end = int(match.group(2)) if match.group(2) else len(data) - 1
        else:
            start = max(0, len(data) - int(match.group(2)))
            end = len(data) - 1
        end = min(end, len(data) - 1)
        if start > end:
            return response(416, b"", "application/octet-stream",
                            headers=[("Content-Range", "bytes */%d" % len(data))])
        return response(206, data[start:end + 1], "application/octet-stream",
                        headers=[("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))),
                                 ("Accept-Ranges", "bytes")])

    routes[("POST", "/store/upload")] = handle_post
    routes[("PUT", "/store/upload")] = handle_put
    return handle_get

"""Media files the tests make (pictures, WAVs, videos), served at /media/<name> with their
type and byte ranges, as a player or a downloader reads them.

Control:
  put_file   {"name": "tone.wav", "data": base64, "type": "audio/wav"}   puts one file
Faults of sandbox.py apply to /media/ paths like to any other (status, delay_ms, drop,
stall_ms, cut_after, nolength).
"""

import base64
import binascii
import re

PREFIX = "/media/"
_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._-]{0,127}$")


def _files(state):
    return state.data.setdefault("__media", {})


def byte_range(wanted, size):
    """(start, end) of a "bytes=a-b" header within size bytes; None for the whole file,
    False for a range that lies outside."""
    match = re.match(r"^bytes=(\d*)-(\d*)$", wanted or "")
    if not match or (not match.group(1) and not match.group(2)):
        return None
    if match.group(1):
        start = int(match.group(1))
        end = min(int(match.group(2)) if match.group(2) else size - 1, size - 1)
    else:
        start = max(0, size - int(match.group(2)))
        end = size - 1
    return (start, end) if start <= end else False


def ranged(response, data, kind, wanted):
    """The answer to a GET of `data` with the Range header `wanted` (None: the whole file)."""
    span = byte_range(wanted, len(data))
    if span is None:
        return response(200, data, kind, headers=[("Accept-Ranges", "bytes")])
    if span is False:
        return response(416, b"", kind, headers=[("Content-Range", "bytes */%d" % len(data))])
    start, end = span
    return response(206, data[start:end + 1], kind,
                    headers=[("Content-Range", "bytes %d-%d/%d" % (start, end, len(data))),
                             ("Accept-Ranges", "bytes")])


def register(routes, json_reply, state, response):
    def handle_get(request):
        name = request.path[len(PREFIX):]
        with state.lock:
            entry = _files(state).get(name)
        if entry is None:
            return json_reply({"code": 26, "msg": "file not found"}, 404)
        data, kind = entry
        return ranged(response, data, kind, request.header("Range"))

    def control_put_file(args):
        name = args.get("name")
        if not isinstance(name, str) or not _NAME.match(name) or ".." in name:
            return {"ok": False, "msg": "bad name"}
        kind = args.get("type") or "application/octet-stream"
        if not isinstance(kind, str) or "\n" in kind or "\r" in kind:
            return {"ok": False, "msg": "bad type"}
        try:
            data = base64.b64decode(args.get("data", ""), validate=True)
        except (binascii.Error, ValueError):
            return {"ok": False, "msg": "bad data"}
        with state.lock:
            _files(state)[name] = (data, kind)
        return {"ok": True, "size": len(data), "path": PREFIX + name}

    return handle_get, {"put_file": control_put_file}

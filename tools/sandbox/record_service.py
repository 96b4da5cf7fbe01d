"""Recordings of classes: where the room's recorder leaves them, how a course comes to have
one, and the signed route that serves them.

A recording becomes its course's (the course id of its header) when
  - a finished file (*.rec; the recorder writes *.rec.part until the class ends) appears in the
    recordings folder (--recordings, else "recordings" beside --config-out; the config file
    names it as ROOMWIRE_RECORDINGS, where the client's in-process room writes), or
  - an upload to the store (/store/upload) finishes with the header X-Record-Course naming the
    course (the header of the file must name the same course), or
  - at start, for every seeded course with "isrecord": 1: a short class made by recording.py.
The course then reads "isrecord": 1, "recordurl" <base>store/private/records/<id>.rec,
"record_md5" and "record_dura" (seconds). get_record_url (netdisk_service) turns such an
address into <base>store/public/records/<id>.rec?expires=<unix>&sig=<hex>, signed with a
secret made at each start; GET on it answers the bytes, with byte ranges; an expired or
altered address answers 403, a private one is never served.
"""

import hashlib
import hmac
import os
import re
import secrets
import threading
import time
from urllib.parse import parse_qs, unquote

import course_service
import recording

SECRET = secrets.token_bytes(32)
PUBLIC_PREFIX = "/store/public/"
PRIVATE_PREFIX = "/store/private/"
KEY_PREFIX = "records/"
SCAN_SECONDS = 0.5
_ID = re.compile(r"^[A-Za-z0-9_-]{1,64}$")


def sign(path, expires):
    """The signature of a public address's path and expiry time."""
    return hmac.new(SECRET, ("%s|%d" % (path, expires)).encode("utf-8"), hashlib.sha256).hexdigest()


class Recordings:
    def __init__(self):
        self.lock = threading.Lock()
        self.by_course = {}     # course id -> {"data", "md5", "dura"}
        self.base = "http://127.0.0.1/"
        self.folder = None
        self.seen = {}          # file name -> (size, mtime)

    def publish(self, course_id, data):
        """Makes `data` the recording of `course_id`; False when the header names another."""
        header = recording.read_header(data)
        if header is None or header[2] != course_id or not _ID.match(course_id):
            return False
        entry = {"data": bytes(data), "md5": hashlib.md5(data).hexdigest(),
                 "dura": recording.duration_ms(data) // 1000}
        with self.lock:
            self.by_course[course_id] = entry
        return True

    def apply(self, info):
        """Fills a course record's recording fields when the course has a recording."""
        course_id = info.get("course_id")
        with self.lock:
            entry = self.by_course.get(course_id)
            base = self.base
        if entry is None:
            return
        info["isrecord"] = 1
        info["recordurl"] = "%s%s%s%s.rec" % (base, PRIVATE_PREFIX[1:], KEY_PREFIX, course_id)
        info["record_md5"] = entry["md5"]
        info["record_dura"] = entry["dura"]

    def bytes_of(self, key):
        if not key.startswith(KEY_PREFIX) or not key.endswith(".rec"):
            return None
        with self.lock:
            entry = self.by_course.get(key[len(KEY_PREFIX):-len(".rec")])
        return entry["data"] if entry else None

    def scan(self):
        """Publishes the finished recordings of the folder that are new or changed."""
        folder = self.folder
        if not folder or not os.path.isdir(folder):
            return
        for name in sorted(os.listdir(folder)):
            if not name.endswith(".rec"):
                continue
            path = os.path.join(folder, name)
            try:
                stat = os.stat(path)
                with self.lock:
                    if self.seen.get(name) == (stat.st_size, stat.st_mtime):
                        continue
                with open(path, "rb") as handle:
                    data = handle.read()
            except OSError:
                continue
            with self.lock:
                self.seen[name] = (stat.st_size, stat.st_mtime)
            header = recording.read_header(data)
            if header is not None:
                self.publish(header[2], data)

    def watch(self, stop):
        def run():
            while not stop.wait(SCAN_SECONDS):
                self.scan()
        thread = threading.Thread(target=run, name="recordings", daemon=True)
        thread.start()
        return thread


    def clear(self):
        """Forgets every recording; the folder's are published again by the next scan."""
        with self.lock:
            self.by_course = {}
            self.seen = {}


RECORDINGS = Recordings()


def reset(courses):
    """Back to the seeded recordings (and what the folder holds)."""
    RECORDINGS.clear()
    seed(courses)
    RECORDINGS.scan()


_SEEDED = {}


def seed(courses):
    """A made recording for every seeded course that says it is recorded."""
    for entry in courses:
        info = entry.get("course", {}).get("course_info", {})
        course_id = info.get("course_id")
        if info.get("isrecord") != 1 or not isinstance(course_id, str) or not _ID.match(course_id):
            continue
        room_id = info.get("room_id") if isinstance(info.get("room_id"), int) else 0
        host = info.get("host_uid") if isinstance(info.get("host_uid"), int) else 10001
        start_ms = course_service.seed_start(entry) * 1000
        key = (course_id, room_id, start_ms, host)
        # Made once per run: every reset seeds the same recordings again.
        if key not in _SEEDED:
            _SEEDED[key] = recording.seeded_class(course_id, room_id, start_ms, host_uid=host)
        RECORDINGS.publish(course_id, _SEEDED[key])


def register(routes, json_reply, response, ranged):
    def handle_public(request):
        path = unquote(request.path)
        query = parse_qs(request.query or "")
        try:
            expires = int(query.get("expires", [""])[0])
        except ValueError:
            return json_reply({"code": 27, "msg": "permission denied"}, 403)
        signature = query.get("sig", [""])[0]
        if expires < time.time() or not hmac.compare_digest(sign(path, expires), signature):
            return json_reply({"code": 27, "msg": "permission denied"}, 403)
        data = RECORDINGS.bytes_of(path[len(PUBLIC_PREFIX):])
        if data is None:
            return json_reply({"code": 26, "msg": "file not found"}, 404)
        return ranged(response, data, "application/octet-stream", request.header("Range"))

    def handle_private(request):
        return json_reply({"code": 27, "msg": "permission denied"}, 403)

    return handle_public, handle_private

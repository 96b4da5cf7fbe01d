"""Admission to rooms on a room server (Redis 7): credentials of their own for each participant.

The room service's connectRoom calls admit(): it writes who the participant is into the room
(the roster, with the identity the course record gives) and makes a Redis ACL user for that
participant and room, whose name and secret go back inside the ticket. Redis itself then
refuses any write outside the participant's own keys and its role's categories (see
sdk/roomwire/redislayout.h for the keys). A watcher deletes the ACL user when its participant
leaves or a teacher or an assistant moves it out, gives a room's keys their lifetime once its
last participant has left (and takes it off when one comes back), and deletes the ACL users
of a room whose keys are gone.

The administrator's credentials come from the environment (SANDBOX_ROOM_ADMIN_USER,
SANDBOX_ROOM_ADMIN_PASSWORD), never from the command line. No secret is ever printed.
"""

import secrets
import socket
import threading
import time

TEACHER = 9
ASSISTANT = 12
STUDENT = 6
MOVED_OUT = 8
WATCH_BLOCK_MS = 200
# The rooms the recorder participant records (sdk/roomwire/redislayout.h).
RECORDING_KEY = "rw:recording"

# The same roster entry and join order as a client admitting itself in the development setup.
ADMIT_SCRIPT = """
redis.call('HSETNX', KEYS[2], 'course', ARGV[3])
redis.call('HSETNX', KEYS[2], 'state', '1')
redis.call('HSETNX', KEYS[2], 'mode', '0')
local old = redis.call('HGET', KEYS[3], ARGV[1])
local order = old and string.match(old, '^%d+|(%d+)$')
if not order then order = tostring(redis.call('HINCRBY', KEYS[2], 'joins', 1)) end
local rec = ARGV[2] .. '|' .. order
if old ~= rec then
  redis.call('HSET', KEYS[3], ARGV[1], rec)
  local s = redis.call('INCR', KEYS[1])
  redis.call('XADD', KEYS[4], s .. '-0', 'k', 'admit', 'u', ARGV[1], 'i', ARGV[2], 'o', order)
end
return tonumber(redis.call('GET', KEYS[1]) or '0')
"""


class RedisError(Exception):
    pass


class Resp:
    """A blocking RESP2 connection, one thread at a time."""

    def __init__(self, host, port, user, password, timeout=5.0):
        self.sock = socket.create_connection((host, port), timeout=timeout)
        self.buffer = b""
        if password:
            self.call(*(["AUTH", user, password] if user else ["AUTH", password]))

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass

    def call(self, *args):
        out = [b"*%d\r\n" % len(args)]
        for arg in args:
            data = arg if isinstance(arg, bytes) else str(arg).encode("utf-8")
            out.append(b"$%d\r\n%s\r\n" % (len(data), data))
        self.sock.sendall(b"".join(out))
        reply = self._read()
        if isinstance(reply, RedisError):
            raise reply
        return reply

    def _line(self):
        while b"\r\n" not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the room server closed the connection")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line

    def _exact(self, count):
        while len(self.buffer) < count + 2:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError("the room server closed the connection")
            self.buffer += chunk
        data, self.buffer = self.buffer[:count], self.buffer[count + 2:]
        return data

    def _read(self):
        line = self._line()
        kind, rest = line[:1], line[1:]
        if kind == b"+":
            return rest.decode("utf-8", "replace")
        if kind == b"-":
            return RedisError(rest.decode("utf-8", "replace"))
        if kind == b":":
            return int(rest)
        if kind == b"$":
            length = int(rest)
            return None if length < 0 else self._exact(length)
        if kind == b"*":
            count = int(rest)
            if count < 0:
                return None
            items = [self._read() for _ in range(count)]
            for item in items:
                if isinstance(item, RedisError):
                    return item
            return items
        raise ConnectionError("the room server sent something that is not RESP")


def parse_address(text):
    """'redis://host:port' or 'host:port' (no password in it) into (host, port)."""
    if text.startswith("redis://"):
        text = text[len("redis://"):]
    if "@" in text:
        raise ValueError("the room server's address must not carry a password")
    host, _, port = text.rpartition(":")
    if not host:
        host, port = text, "6379"
    return host, int(port)


def prefix(room):
    return "rw:{%d}:" % room


def acl_rules(room, uid, identity):
    """The ACL of one participant: what it may read and where it may write."""
    p = prefix(room)
    rules = [
        "-@all", "+ping", "+echo", "+asking", "+multi", "+exec", "+discard",
        "+xread", "+xrange", "+xrevrange", "+xinfo|stream", "+hgetall", "+hget", "+hmget",
        "+exists", "+get", "+pttl",
        "%R~" + p + "*",
        # Its own record, lease and streams.
        "(~%su:%d ~%smsg:%d ~%srec:%d ~%slive:%d ~%svid:%d:* +hset +hdel +hget +hmget +xadd +xdel +set +del"
        " +pexpire +exists +pttl +get)" % (p, uid, p, uid, p, uid, p, uid, p, uid),
        "(~%sseq +incr +get)" % p,
        "(~%sids +hincrby)" % p,
        "(~%skv ~%skvlog +hset +hdel +xadd)" % (p, p),
        # Scripts may name any key of the room; each command inside is checked on its own.
        "(~%s* +eval)" % p,
    ]
    if identity in (TEACHER, ASSISTANT):
        rules += [
            "(~%skvt ~%skvtlog +hset +hdel +xadd)" % (p, p),
            "(~%su:* +hset +hget)" % p,
            "(~%smeta +hset +hget)" % p,
        ]
    if identity == TEACHER:
        rules.append("(~%srec:* +xdel)" % p)
        # The index class watching finds a teacher's rooms by.
        rules.append("(~rw:hosting:%d +sadd +srem)" % uid)
    return rules


class Admission:
    def __init__(self, address, user, password, lifetime_ms):
        self.host, self.port = parse_address(address)
        self.user = user or ""
        self.password = password or ""
        self.lifetime_ms = lifetime_ms
        self.lock = threading.Lock()
        self.link = None
        # room -> {"users": {uid: acl user}, "positions": {stream: id}, "expiring": bool}
        self.rooms = {}
        self.stopping = threading.Event()
        self.watcher = None

    def _connect(self):
        return Resp(self.host, self.port, self.user, self.password)

    def _call(self, *args):
        # Called with self.lock held.
        for attempt in range(2):
            try:
                if self.link is None:
                    self.link = self._connect()
                return self.link.call(*args)
            except (OSError, ConnectionError):
                if self.link is not None:
                    self.link.close()
                self.link = None
                if attempt == 1:
                    raise
        return None

    def admit(self, room, uid, identity, course, record=False):
        """Admits uid to room: {"room_user", "room_secret", "identity"} for the ticket. A course
        that is recorded puts the room in the recorder's index (rw:recording)."""
        name = "rw-%d-%d" % (room, uid)
        secret = secrets.token_hex(24)
        p = prefix(room)
        with self.lock:
            self._call("ACL", "SETUSER", name, "reset", "on", ">" + secret, *acl_rules(room, uid, identity))
            seq = self._call("EVAL", ADMIT_SCRIPT, "4", p + "seq", p + "meta", p + "roster", p + "sys",
                             str(uid), str(identity), course)
            # Someone is in the room again: it keeps its keys.
            self._persist(room)
            if record:
                self._call("SADD", RECORDING_KEY, str(room))
            entry = self.rooms.setdefault(room, {"users": {}, "positions": {}, "expiring": False,
                                                 "seen_alive": False})
            entry["users"][uid] = name
            entry["expiring"] = False
            # Not over before this participant had its chance to join.
            entry["seen_alive"] = False
            entry["admitted_at"] = time.monotonic()
            # What the participant says from now on: its leave, and a controller's move-out.
            entry["positions"][p + "msg:%d" % uid] = "%d-0" % seq
        return {"room_user": name, "room_secret": secret, "identity": identity}

    def monitor_credentials(self):
        """Read-only credentials for the supervision monitor: every room's meta, roster and
        pictures, and nothing else."""
        name = "rw-monitor"
        secret = secrets.token_hex(24)
        with self.lock:
            self._call("ACL", "SETUSER", name, "reset", "on", ">" + secret, "-@all", "+ping", "+xread",
                       "+xrange", "+xrevrange", "+hgetall", "+hget", "+exists", "+smembers",
                       "%R~rw:{*}:meta", "%R~rw:{*}:roster", "%R~rw:{*}:vid:*", "%R~rw:{*}:live:*",
                       "%R~rw:hosting:*")
        return {"room_user": name, "room_secret": secret}

    def _keys(self, room):
        keys = []
        cursor = b"0"
        while True:
            cursor, batch = self._call("SCAN", cursor, "MATCH", prefix(room) + "*", "COUNT", "1000")
            keys += batch
            if cursor in (b"0", 0, "0"):
                return keys

    def _persist(self, room):
        for key in self._keys(room):
            self._call("PERSIST", key)

    def _expire(self, room):
        for key in self._keys(room):
            self._call("PEXPIRE", key, str(self.lifetime_ms))

    def _delete_user(self, room, uid):
        entry = self.rooms.get(room)
        name = entry["users"].pop(uid, None) if entry else None
        if name:
            # Its connections end with it.
            self._call("ACL", "DELUSER", name)

    # --- the watcher --------------------------------------------------------------------

    def start(self):
        self.watcher = threading.Thread(target=self._watch, daemon=True)
        self.watcher.start()
        return self

    def stop(self):
        self.stopping.set()
        if self.watcher is not None:
            self.watcher.join(2.0)

    def _watch(self):
        link = None
        while not self.stopping.is_set():
            try:
                if link is None:
                    link = self._connect()
                self._watch_once(link)
            except (OSError, ConnectionError, RedisError, ValueError):
                if link is not None:
                    link.close()
                link = None
                self.stopping.wait(0.5)
        if link is not None:
            link.close()

    def _watch_once(self, link):
        with self.lock:
            positions = {}
            for entry in self.rooms.values():
                positions.update(entry["positions"])
        if positions:
            streams = list(positions)
            reply = link.call("XREAD", "COUNT", "1000", "BLOCK", str(WATCH_BLOCK_MS), "STREAMS",
                              *(streams + [positions[s] for s in streams]))
        else:
            self.stopping.wait(WATCH_BLOCK_MS / 1000.0)
            reply = None
        with self.lock:
            for stream, entries in reply or []:
                self._read_stream(stream.decode("utf-8"), entries)
            self._tend_rooms()

    def _read_stream(self, stream, entries):
        # rw:{R}:msg:U
        try:
            room = int(stream[stream.index("{") + 1:stream.index("}")])
            uid = int(stream.rsplit(":", 1)[1])
        except ValueError:
            return
        entry = self.rooms.get(room)
        if entry is None:
            return
        for entry_id, fields in entries:
            # A read that began before the participant was admitted again may return what it
            # said before: that is over.
            if _id_key(entry_id.decode("utf-8")) <= _id_key(entry["positions"].get(stream, "0-0")):
                continue
            entry["positions"][stream] = entry_id.decode("utf-8")
            f = {fields[i]: fields[i + 1] for i in range(0, len(fields) - 1, 2)}
            kind = f.get(b"k")
            if kind == b"leave":
                self._delete_user(room, uid)
            elif kind == b"st" and f.get(b"o") == b"1":
                try:
                    target = int(f.get(b"u", b"0"))
                    bits = int(f.get(b"b", b"0"))
                except ValueError:
                    continue
                # Only a teacher's or an assistant's move-out counts (a student's is refused by
                # Redis anyway).
                if bits & MOVED_OUT and self._identity(room, uid) in (TEACHER, ASSISTANT):
                    self._delete_user(room, target)

    def _identity(self, room, uid):
        value = self._call("HGET", prefix(room) + "roster", str(uid))
        try:
            return int(value.split(b"|")[0]) if value else 0
        except ValueError:
            return 0

    def _tend_rooms(self):
        for room in list(self.rooms):
            entry = self.rooms[room]
            p = prefix(room)
            if not self._call("EXISTS", p + "roster"):
                # The room's keys are gone: so are its participants' credentials.
                for uid in list(entry["users"]):
                    self._delete_user(room, uid)
                del self.rooms[room]
                continue
            uids = [key.decode("utf-8") for key in self._call("HKEYS", p + "roster")]
            alive = sum(self._call("EXISTS", p + "live:" + u) for u in uids)
            if alive:
                entry["seen_alive"] = True
            # A room whose participants were admitted but have not joined yet is not over.
            waited = time.monotonic() - entry["admitted_at"] > self.lifetime_ms / 1000.0
            if alive == 0 and not entry["expiring"] and (entry["seen_alive"] or waited):
                self._expire(room)
                entry["expiring"] = True
            elif alive > 0 and entry["expiring"]:
                self._persist(room)
                entry["expiring"] = False


def _id_key(entry_id):
    first, _, second = entry_id.partition("-")
    try:
        return int(first), int(second or 0)
    except ValueError:
        return 0, 0


def identity_for(data, room, uid):
    """The identity the course record gives uid in room: its host teaches, the uids it names as
    assistants assist, everybody else learns; without a course record, the account's role."""
    course_id = None
    for entry in data.get("rooms", {}).get("rooms", []):
        if entry.get("room_id") == room:
            course_id = entry.get("course_id")
    for course in data.get("courses", {}).get("courses", []):
        info = course.get("course", {}).get("course_info", {})
        if info.get("room_id") == room or (course_id and info.get("course_id") == course_id):
            if info.get("host_uid") == uid:
                return TEACHER
            if uid in info.get("assistant_uids", []):
                return ASSISTANT
            return STUDENT
    for account in data.get("users", {}).get("accounts", []):
        if account.get("uid") == uid:
            return TEACHER if account.get("biz_role") == 1 else STUDENT
    return STUDENT

#!/usr/bin/env python3
"""Sandbox push-channel server speaking the reliable wire format (see reliable_wire.py).

Run standalone:
    python3 push.py --port 0 [--control-port 0] [--uid 10001]
It listens on 127.0.0.1 only and prints, flushed, one line per listening socket:
    push port <n>
    control port <m>          (only with --control-port)
Then it reads control commands from stdin, one JSON object per line, and answers each with one
JSON line on stdout. When stdin closes (the test that started it went away) it exits. The same
commands are served on the control port, one per line, when it is given.

Imported (tools/sandbox/sandbox.py): PushServer(port=0).start(), .port, .command({...}),
.push(msgid, body, channel), .stop().

Behaviour of the server:
- Several clients may be connected at once: a login names the connection's uid (the login
  body's "uid", else the header's), one connection per uid (a new login of a uid closes its
  older connection), and a new connection closes only the older ones nobody logged in on.
  Commands address the newest connection unless they name "uids".
- hello (16) gets a hello reply (17) with result 0; a login message (application msgid 100 by
  default) gets a login reply (101), carrying the logged-in uid, whose body is a JSON text
  followed by the start sequence;
  a re-login (11) gets a re-login reply (12) with the start sequence of channel 3 (the lowest
  sequence number not yet acknowledged), after which every unacknowledged channel-2 and
  channel-3 message is sent again; a heartbeat (13) gets a heartbeat reply (14).
- Channel-2 and channel-3 messages the server sends stay pending until acknowledged (10).
- Everything received is recorded, with the library messages' fields decoded.

Commands ({"cmd": ..., ...}); every answer carries "ok":
- set: any of refuse_hello, ignore_hello, ignore_login, ignore_heartbeat (bools); hello_body
  ("none" for an empty hello reply, or an int result); login_msgid; login_start (int, or null
  for the next channel-3 sequence); login_body (text); uid; relogin_start (int, or null for
  the computed one); resend_on_relogin (bool); pause_reading (bool: stop reading the client,
  so that its sends back up).
- send: one message {"msgid", "channel" (1), "seq" (auto for channels 2 and 3), "uid",
  "body" (text) or "body_hex", "length" (override the length field)}, or {"messages": [...]}
  for several written together; options: "segment": n (write in n-byte pieces),
  "reorder": "reverse", "duplicate": k (send each k times), "skip": [seqs] (assign those
  sequence numbers but never send them: lost messages), "async": true (answer at once and
  write in the background, so a reader sees the pieces arrive), "uids": [..] (to the
  connections logged in as those uids instead of the newest connection). Answer: "seqs" sent.
- raw: {"hex": bytes, "segment": n} writes bytes as they are.
- kick: sends the kick message (15). drop: closes the client connection.
- received: {"msgid": optional filter, "since": index} -> "messages" [{"index", "msgid",
  "channel", "uid", "seq", "length", "body" (UTF-8 text), "body_hex", and decoded fields}].
- wait: {"msgid", "count", "timeout" (s)} waits until that many messages with that id were
  received; answers "count". wait_connections: {"count", "timeout"}.
- state: "connections" accepted so far, "connected", "framing_errors", "pending" seqs,
  "uids" of the logged-in connections.
- clear: forgets the received messages. quit: stops the server.
- notify: one application notification the client reacts to, built from a template:
  {"kind": "course" | "history" | "file" | "score" | "supervision" | "forced_logout",
   "event": see NOTIFICATIONS (the kind's first event when absent), "payload": {...} merged
   over the template's top-level keys, or "body": text sent instead of the JSON, and the
   "channel" (2 by default) and other options of send}. It goes to every connection unless
   it names "uids". Answer: "msgid", "body", "seqs".
  Course templates carry {"course": {"course_info", "mate_info", "teacher_info"},
  "courseid", "course_flag"} ("mate_info" beside them for "mate"); "courseid" names the
  course, whose stored record is used when the sandbox holds it (course_lookup); they take
  "history": true (flag and course_flag 1) and "class_type".
"""
import argparse
import json
import os
import socket
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import reliable_wire as wire  # noqa: E402

HOST = "127.0.0.1"


# kind -> event -> (msgid, template body). The course notices carry the course record under
# "course"/"course_info"; "flag" 1 and "course_flag" 1 mark a past course.
NOTIFICATIONS = {
    "course": {
        "add": 111, "update": 112, "delete": 113, "almost_start": 114, "start": 115,
        "over": 116, "mate": 117,
    },
    "file": {"add": 118, "status": 119},
    "history": {"updated": 120},
    "score": {"card": 121, "gift": 122, "choose": 123, "finished": 124},
    "forced_logout": {"logout": 150},
    "supervision": {"add": 160, "remove": 161},
}


def _course_template(event, cmd, lookup):
    payload = cmd.get("payload") if isinstance(cmd.get("payload"), dict) else {}
    course_id = cmd.get("courseid", payload.get("courseid", "sandbox-course-1"))
    stored = lookup(course_id) if lookup and isinstance(course_id, str) else None
    if stored is not None:
        course = json.loads(json.dumps(stored))
    else:
        course = {"course_info": {
            "course_id": course_id if isinstance(course_id, str) else "sandbox-course-1",
            "course_name": "Sandbox course", "room_id": 7001, "flag": 0,
            "course_time": int(time.time()) + 3600, "duration": 2700,
        }, "mate_info": {}, "teacher_info": {}}
    info = course.setdefault("course_info", {})
    if cmd.get("history"):
        info["flag"] = 1
    if "class_type" in cmd:
        info["class_type"] = int(cmd["class_type"])
    body = {"course": course, "courseid": course_id, "course_flag": 1 if info.get("flag") == 1 else 0}
    if event == "mate":
        body["mate_info"] = course.get("mate_info", {})
    return body


def _template(kind, event, cmd, lookup=None):
    if kind == "course":
        return _course_template(event, cmd, lookup)
    if kind == "file":
        if event == "status":
            return {"filepath": "/lesson.pdf", "trans_status": 2, "upload_status": 2, "trans_result_code": 0,
                    "trans_url": "https://cdn.example.com/trans/lesson/index.html", "trans_result_msg": "",
                    "trans_zip_url": ""}
        return {"file_id": "sandbox-file-1", "file_name": "lesson.pdf", "dir_id": "0"}
    if kind == "score":
        return {
            "card": {"score_list": [1, 2], "item_url": "http://127.0.0.1/gift.png",
                     "curr_score": 3, "max_score": 10, "item_name": "Star",
                     "send_card_reason": 1},
            "gift": {"uid": 10001, "user_name": "Student", "item_url": "http://127.0.0.1/gift.png",
                     "is_get_max_period_gift": False},
            "choose": {"items": [{"item_id": 1, "item_name": "Star",
                                  "item_url": "http://127.0.0.1/gift.png", "period": 1}]},
            "finished": {"uid": 10001, "gift_name": "Star"},
        }[event]
    if kind == "supervision":
        return {"host_uid": 20001, "room_id": 7001, "course_id": "sandbox-course-1",
                "nick_name": "Teacher", "subject": 2, "course_time": int(time.time())}
    return {}


def build_notification(cmd, lookup=None):
    """(msgid, body text) of a notify command; raises ValueError for an unknown kind/event.
    `lookup` gives a stored course's object by its id (None when unknown)."""
    kind = cmd.get("kind")
    events = NOTIFICATIONS.get(kind)
    if events is None:
        raise ValueError("unknown kind %r" % kind)
    event = cmd.get("event") or next(iter(events))
    if event not in events:
        raise ValueError("unknown %s event %r" % (kind, event))
    if "body" in cmd:
        return events[event], str(cmd["body"])
    body = _template(kind, event, cmd, lookup)
    payload = cmd.get("payload") or {}
    if not isinstance(payload, dict):
        raise ValueError("payload must be an object")
    body.update(payload)
    return events[event], json.dumps(body, ensure_ascii=False, separators=(",", ":"))


class PushServer:
    def __init__(self, port=0, uid=10001):
        self.lock = threading.Condition()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((HOST, port))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.client = None     # the newest connection
        self.sessions = {}     # every open connection -> its logged-in uid (None before)
        self.course_lookup = None  # course id -> stored course object, set by sandbox.py
        self.running = False
        self.connections = 0
        self.framing_errors = 0
        self.received = []
        self.pending = {}  # (channel, seq) -> (encoded message, target uids or None)
        self.next_seq = {wire.RELIABLE: 1, wire.SEQUENCE: 1}
        self.options = {
            "refuse_hello": False, "ignore_hello": False, "ignore_login": False,
            "ignore_heartbeat": False, "hello_body": 0, "login_msgid": 100,
            "login_start": None, "login_body": '{"code":0,"msg":"ok"}', "uid": uid,
            "relogin_start": None, "resend_on_relogin": True, "pause_reading": False,
        }
        self.threads = []
        self.write_lock = threading.Lock()  # replies and commands write to the same socket

    # lifecycle -----------------------------------------------------------------------------
    def start(self):
        self.running = True
        self._spawn(self._accept_loop)
        return self

    def stop(self):
        self.running = False
        # shutdown() first: a thread blocked in accept() would keep a merely closed listener
        # accepting connections until the process ends.
        try:
            self.listener.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            self.listener.close()
        except OSError:
            pass
        self._drop()

    def _spawn(self, target, *args):
        t = threading.Thread(target=target, args=args, daemon=True)
        t.start()
        self.threads.append(t)

    def _accept_loop(self):
        while self.running:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            with self.lock:
                # A connection nobody has logged in on is replaced; logged-in users keep theirs.
                stale = [c for c, uid in self.sessions.items() if uid is None]
                for c in stale:
                    del self.sessions[c]
                self.sessions[conn] = None
                self.client = conn
                self.connections += 1
                self.lock.notify_all()
            for c in stale:
                self._close(c)
            self._spawn(self._client_loop, conn)

    def _client_loop(self, conn):
        reader = wire.Reader()
        while self.running:
            with self.lock:
                while self.options["pause_reading"] and self.running and self.client is conn:
                    self.lock.wait(0.05)
            try:
                data = conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                break
            try:
                messages = reader.feed(data)
            except wire.FramingError:
                with self.lock:
                    self.framing_errors += 1
                    self.lock.notify_all()
                break
            for m in messages:
                self._handle(conn, m)
        with self.lock:
            self.sessions.pop(conn, None)
            if self.client is conn:
                self.client = next(reversed(list(self.sessions)), None)
            self.lock.notify_all()
        self._close(conn)

    @staticmethod
    def _close(conn):
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        try:
            conn.close()
        except OSError:
            pass

    def _drop(self):
        with self.lock:
            conn, self.client = self.client, None
            self.sessions.pop(conn, None)
            if conn is not None:
                self.client = next(reversed(list(self.sessions)), None)
        if conn is not None:
            self._close(conn)

    def _log_in(self, conn, uid):
        """Names the connection's uid; an older connection of the same uid goes."""
        with self.lock:
            if conn not in self.sessions:
                return
            older = [c for c, u in self.sessions.items() if u == uid and c is not conn]
            for c in older:
                del self.sessions[c]
            self.sessions[conn] = uid
            self.lock.notify_all()
        for c in older:
            self._close(c)

    @staticmethod
    def _login_uid(m):
        try:
            uid = json.loads(m.body.decode("utf-8")).get("uid")
        except (UnicodeDecodeError, ValueError, AttributeError):
            uid = None
        if isinstance(uid, int) and not isinstance(uid, bool):
            return uid
        return m.uid or None

    # receiving -----------------------------------------------------------------------------
    def _record(self, m):
        entry = {"index": len(self.received), "msgid": m.msgid, "channel": m.channel,
                 "uid": m.uid, "seq": m.seq, "length": m.length,
                 "body": m.body.decode("utf-8", "replace"), "body_hex": m.body.hex()}
        entry.update(m.fields())
        self.received.append(entry)
        self.lock.notify_all()

    def _handle(self, conn, m):
        with self.lock:
            self._record(m)
            opts = dict(self.options)
        uid = opts["uid"]
        if m.msgid == wire.HELLO:
            if opts["ignore_hello"]:
                return
            if opts["refuse_hello"]:
                body = wire.u32(1)
            elif opts["hello_body"] == "none":
                body = b""
            else:
                body = wire.u32(int(opts["hello_body"]))
            self._write(conn, wire.encode(wire.HELLO_REPLY, body))
        elif m.msgid == wire.HEARTBEAT:
            if not opts["ignore_heartbeat"]:
                self._write(conn, wire.encode(wire.HEARTBEAT_REPLY, b"", uid=uid))
        elif m.msgid == wire.ACK:
            f = m.fields()
            with self.lock:
                self.pending.pop((f.get("ack_channel"), f.get("ack_seq")), None)
        elif m.msgid == wire.RELOGIN:
            body_uid = m.fields().get("body_uid")
            if body_uid:
                self._log_in(conn, body_uid)
            with self.lock:
                start = opts["relogin_start"]
                if start is None:
                    waiting = [s for (c, s) in self.pending if c == wire.SEQUENCE]
                    start = min(waiting) if waiting else self.next_seq[wire.SEQUENCE]
                mine = self.sessions.get(conn)
                resend = [self.pending[k][0] for k in sorted(self.pending, key=lambda k: k[1])
                          if self.pending[k][1] is None or mine in self.pending[k][1]]
            self._write(conn, wire.encode(wire.RELOGIN_REPLY, wire.u32(0) + wire.u32(start),
                                          uid=uid))
            if opts["resend_on_relogin"]:
                for data in resend:
                    self._write(conn, data)
        elif m.msgid == opts["login_msgid"] and not opts["ignore_login"]:
            login_uid = self._login_uid(m)
            if login_uid is not None:
                self._log_in(conn, login_uid)
                uid = login_uid
            with self.lock:
                start = opts["login_start"]
                if start is None:
                    start = self.next_seq[wire.SEQUENCE]
            body = opts["login_body"].encode("utf-8") + wire.u32(start)
            self._write(conn, wire.encode(wire.LOGIN_REPLY, body, uid=uid))

    # sending -------------------------------------------------------------------------------
    def _write(self, conn, data, segment=0):
        if conn is None:
            return False
        try:
            with self.write_lock:
                if segment and segment > 0:
                    for i in range(0, len(data), segment):
                        conn.sendall(data[i:i + segment])
                        time.sleep(0.002)
                else:
                    conn.sendall(data)
            return True
        except OSError:
            return False

    def _build(self, spec, seqs, targets=None):
        channel = int(spec.get("channel", wire.NOTIFICATION))
        if "body_hex" in spec:
            body = bytes.fromhex(spec["body_hex"])
        else:
            body = str(spec.get("body", "")).encode("utf-8")
        seq = spec.get("seq")
        if seq is None:
            if channel in self.next_seq:
                seq = self.next_seq[channel]
                self.next_seq[channel] += 1
            else:
                seq = 0
        elif channel in self.next_seq:
            self.next_seq[channel] = max(self.next_seq[channel], int(seq) + 1)
        data = wire.encode(int(spec.get("msgid", 200)), body, channel,
                           int(spec.get("uid", self.options["uid"])), int(seq),
                           spec.get("length"))
        if channel in (wire.RELIABLE, wire.SEQUENCE):
            self.pending[(channel, int(seq))] = (data, targets)
        seqs.append(int(seq))
        return int(seq), data

    def push(self, msgid, body, channel=wire.NOTIFICATION):
        """Sends one message to the connected client (for the other sandbox services)."""
        return self.command({"cmd": "send", "msgid": msgid, "body": body, "channel": channel})

    def send_to(self, uids, msgid, body, channel=wire.RELIABLE):
        """Sends one message (a JSON-able body or a text) to the connections of `uids`."""
        if not isinstance(body, str):
            body = json.dumps(body, ensure_ascii=False, separators=(",", ":"))
        return self.command({"cmd": "send", "msgid": msgid, "body": body, "channel": channel,
                             "uids": list(uids)})

    def _targets(self, cmd):
        """The connections a send addresses, under the lock: the named uids', every one, or
        the newest; and the uids a kept copy may be resent to (None: anyone)."""
        uids = cmd.get("uids")
        if isinstance(uids, list):
            wanted = set(uids)
            return [c for c, u in self.sessions.items() if u in wanted], frozenset(wanted)
        if cmd.get("all"):
            return list(self.sessions), None
        return ([self.client] if self.client is not None else []), None

    # control -------------------------------------------------------------------------------
    def command(self, cmd):
        try:
            return self._command(cmd)
        except Exception as e:  # a bad command never stops the server
            return {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}

    def _command(self, cmd):
        name = cmd.get("cmd")
        if name == "set":
            with self.lock:
                for k, v in cmd.items():
                    if k != "cmd":
                        if k not in self.options:
                            return {"ok": False, "error": "unknown option " + k}
                        self.options[k] = v
            return {"ok": True}
        if name == "send":
            specs = cmd.get("messages") or [cmd]
            seqs = []
            with self.lock:
                conns, kept_for = self._targets(cmd)
                built = [self._build(s, seqs, kept_for) for s in specs]
            skip = set(int(s) for s in cmd.get("skip", []))
            built = [b for b in built if b[0] not in skip or b[0] == 0]
            if cmd.get("reorder") == "reverse":
                built.reverse()
            data = b"".join(d for _, d in built for _ in range(int(cmd.get("duplicate", 1))))
            segment = int(cmd.get("segment", 0))
            if cmd.get("async"):
                for conn in conns:
                    self._spawn(self._write, conn, data, segment)
                ok = bool(conns)
            else:
                written = [self._write(conn, data, segment) for conn in conns]
                ok = bool(written) and all(written)
            return {"ok": ok, "seqs": [s for s, _ in built], "sent_to": len(conns)}
        if name == "notify":
            msgid, body = build_notification(cmd, self.course_lookup)
            spec = {k: v for k, v in cmd.items()
                    if k not in ("cmd", "kind", "event", "payload", "history", "class_type", "courseid")}
            spec.update({"cmd": "send", "msgid": msgid, "body": body,
                         "channel": int(cmd.get("channel", wire.RELIABLE))})
            if "uids" not in spec:
                spec["all"] = True
            answer = self._command(spec)
            answer.update({"msgid": msgid, "body": body})
            return answer
        if name == "raw":
            with self.lock:
                conn = self.client
            return {"ok": self._write(conn, bytes.fromhex(cmd.get("hex", "")),
                                      int(cmd.get("segment", 0)))}
        if name == "kick":
            with self.lock:
                conn = self.client
            return {"ok": self._write(conn, wire.encode(wire.KICKED, b"", uid=self.options["uid"]))}
        if name == "drop":
            self._drop()
            return {"ok": True}
        if name == "received":
            flt = cmd.get("msgid")
            since = int(cmd.get("since", 0))
            with self.lock:
                msgs = [m for m in self.received[since:] if flt is None or m["msgid"] == flt]
            return {"ok": True, "messages": msgs}
        if name == "wait":
            return self._wait(lambda: sum(1 for m in self.received
                                          if m["msgid"] == cmd.get("msgid")),
                              int(cmd.get("count", 1)), float(cmd.get("timeout", 5)))
        if name == "wait_connections":
            return self._wait(lambda: self.connections, int(cmd.get("count", 1)),
                              float(cmd.get("timeout", 5)))
        if name == "state":
            with self.lock:
                return {"ok": True, "connections": self.connections,
                        "connected": self.client is not None,
                        "framing_errors": self.framing_errors,
                        "pending": sorted(s for (_, s) in self.pending),
                        "uids": sorted(u for u in self.sessions.values() if u is not None)}
        if name == "clear":
            with self.lock:
                self.received = []
            return {"ok": True}
        if name == "quit":
            self.stop()
            return {"ok": True}
        return {"ok": False, "error": "unknown command %r" % name}

    def _wait(self, count_fn, count, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                n = count_fn()
                left = deadline - time.monotonic()
                if n >= count or left <= 0:
                    return {"ok": n >= count, "count": n}
                self.lock.wait(left)


def serve_control(server, port):
    """Line-based control on 127.0.0.1; returns the listening port."""
    ctl = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    ctl.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    ctl.bind((HOST, port))
    ctl.listen(4)

    def session(conn):
        with conn, conn.makefile("rw", encoding="utf-8", newline="\n") as f:
            for line in f:
                f.write(json.dumps(_run_line(server, line)) + "\n")
                f.flush()

    def loop():
        while server.running:
            try:
                conn, _ = ctl.accept()
            except OSError:
                return
            threading.Thread(target=session, args=(conn,), daemon=True).start()

    threading.Thread(target=loop, daemon=True).start()
    return ctl.getsockname()[1]


def _run_line(server, line):
    line = line.strip()
    if not line:
        return {"ok": False, "error": "empty command"}
    try:
        cmd = json.loads(line)
    except ValueError as e:
        return {"ok": False, "error": "bad json: %s" % e}
    if not isinstance(cmd, dict):
        return {"ok": False, "error": "a command is a JSON object"}
    return server.command(cmd)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, default=0)
    ap.add_argument("--control-port", type=int, default=None)
    ap.add_argument("--uid", type=int, default=10001)
    args = ap.parse_args(argv)
    server = PushServer(args.port, args.uid).start()
    print("push port %d" % server.port, flush=True)
    if args.control_port is not None:
        print("control port %d" % serve_control(server, args.control_port), flush=True)
    for line in sys.stdin:
        print(json.dumps(_run_line(server, line)), flush=True)
        if not server.running:
            break
    server.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

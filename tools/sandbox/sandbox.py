#!/usr/bin/env python3
"""Local stand-in for the classroom servers, on 127.0.0.1 only.

Serves the HTTP services as JSON over HTTP on three ports (three bases, so that fail-over
between them can be exercised), with state in memory seeded from data/*.json.

Command line:
  --port N          first port; 0 picks free ports for all three bases
  --ports-file F    written (atomically) as JSON once every socket listens
  --config-out P    writes a "config" file whose five host keys point at the sandbox
  --push-port N     port of the push channel from push.py (0 picks one, -1 none)
  --recordings D    folder of the room's recordings (default: "recordings" beside --config-out),
                    named in the config file as ROOMWIRE_RECORDINGS (see record_service.py)
  --quiet           no request lines on stderr
  --room-server A   admits participants to rooms on the room server at A (redis://host:port)
                    with credentials of their own; the administrator's come from the
                    environment (SANDBOX_ROOM_ADMIN_USER, SANDBOX_ROOM_ADMIN_PASSWORD)
  --room-lifetime-ms N  how long a room's keys last after its last participant left

Tests steer it through POST /__control/<action> on any base or on the control port, which
stays up while bases are taken down (see CONTROL_ACTIONS):
faults per path and base (status code, delay, dropped connection, gzip bodies, gzip bombs
(bomb_bytes), stalled body), the request log, a server-clock offset, and taking a base down and up again.

Service endpoints are added to ROUTES: each maps (method, path) to a handler that takes a
Request and returns a Response.
"""

import argparse
import gzip
import json
import os
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

import statistic_service
import course_service
import gadget_service
import netdisk_service
import h5_service
import store_service
import token_service
import update_service
import user_service
import room_admission
import room_service
import score_service
import supervision_service
import profile_service
import media_service
import courseware_set
import record_service

HOST = "127.0.0.1"
BASE_COUNT = 3
DATA_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
MAX_BODY_BYTES = 16 * 1024 * 1024
MAX_LOGGED_REQUESTS = 2000
COURSE_CLOCK_S = 1.0
LOGGED_BODY_MAX = 64 * 1024


class Request:
    def __init__(self, base, method, path, query, headers, body):
        self.base = base          # index of the base (port) that received it
        self.method = method
        self.path = path          # without the query, always starting with "/"
        self.query = query        # raw query text
        self.params = parse_qs(query, keep_blank_values=True)
        self.headers = headers    # list of (name, value) in the order received
        self.body = body

    def header(self, name, default=None):
        lname = name.lower()
        for key, value in self.headers:
            if key.lower() == lname:
                return value
        return default

    def param(self, name, default=None):
        values = self.params.get(name)
        return values[0] if values else default

    def json(self):
        try:
            value = json.loads(self.body.decode("utf-8")) if self.body else {}
        except (UnicodeDecodeError, ValueError):
            return None
        return value

    def to_record(self):
        # Large bodies (file pieces) are logged by their length only.
        return {
            "base": self.base,
            "method": self.method,
            "path": self.path,
            "query": self.query,
            "headers": [[k, v] for k, v in self.headers],
            "body": self.body.decode("utf-8", "replace") if len(self.body) <= LOGGED_BODY_MAX else "",
            "body_length": len(self.body),
        }


class Response:
    def __init__(self, status=200, body=b"", content_type="application/json", headers=None,
                 chunks=None, chunk_delay=0.0):
        if isinstance(body, (dict, list)):
            body = json.dumps(body, ensure_ascii=False, separators=(",", ":")).encode("utf-8")
        elif isinstance(body, str):
            body = body.encode("utf-8")
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = list(headers or [])
        self.chunks = chunks            # size of each write, None = one write
        self.chunk_delay = chunk_delay  # seconds between chunk writes
        self.send_length = True


def json_reply(obj, status=200):
    return Response(status, obj)


class State:
    """Everything the sandbox remembers, under one lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.faults = []
        self.requests = []
        self.server_time_offset = 0
        self.course_clock_offset = 0
        self.store_base = None  # the first base, once it listens
        self.data = self.fresh_data()

    def fresh_data(self):
        data = load_fixtures()
        course_service.expand_seeds(data)
        store_service.seed(data)
        if self.store_base:
            store_service.expand_urls(data, self.store_base)
        return data

    def set_store_base(self, base):
        with self.lock:
            self.store_base = base
            store_service.expand_urls(self.data, base)

    def reset(self):
        with self.lock:
            self.faults = []
            self.requests = []
            self.server_time_offset = 0
            self.course_clock_offset = 0
            self.data = self.fresh_data()
            # No class is in progress after a reset.
            self.supervision_running = {}
            courses = self.data.get("courses", {}).get("courses", [])
        record_service.reset(courses)
        course_service.settle(self)

    def log(self, request):
        with self.lock:
            self.requests.append(request.to_record())
            del self.requests[:-MAX_LOGGED_REQUESTS]

    def take_fault(self, request):
        """The first matching fault, consuming one of its uses."""
        with self.lock:
            for fault in self.faults:
                if fault["path"] not in ("*", request.path):
                    continue
                if fault.get("base", -1) not in (-1, request.base):
                    continue
                if fault.get("method") and fault["method"] != request.method:
                    continue
                if fault.get("after", 0) > 0:
                    fault["after"] -= 1
                    continue
                if "count" in fault:
                    if fault["count"] <= 0:
                        continue
                    fault["count"] -= 1
                return dict(fault)
        return None


def load_fixtures():
    data = {}
    if not os.path.isdir(DATA_DIR):
        return data
    for name in sorted(os.listdir(DATA_DIR)):
        if not name.endswith(".json"):
            continue
        try:
            with open(os.path.join(DATA_DIR, name), encoding="utf-8") as handle:
                data[name[:-5]] = json.load(handle)
        except (OSError, ValueError) as error:
            print("sandbox: fixture %s skipped: %s" % (name, error), file=sys.stderr)
    return data


STATE = State()
course_service.settle(STATE)


# ---------------------------------------------------------------------------- endpoints

def pattern_bytes(size):
    """Deterministic download content: byte i is i % 251."""
    block = bytes(i % 251 for i in range(251))
    whole, rest = divmod(size, len(block))
    return block * whole + block[:rest]


def handle_echo(request):
    """Echoes what arrived, for tests of the request side."""
    return json_reply({
        "code": 0,
        "msg": "ok",
        "method": request.method,
        "path": request.path,
        "query": request.query,
        "base": request.base,
        "headers": [[k, v] for k, v in request.headers],
        "body": request.body.decode("utf-8", "replace"),
    })


def handle_blob(request):
    """GET /download/<name>?size=N&chunk=C&delay_ms=D&nolength=1: generated bytes in chunks."""
    try:
        size = max(0, min(int(request.param("size", "1024")), 256 * 1024 * 1024))
        chunk = max(1, int(request.param("chunk", "0")) or size or 1)
        delay = max(0, int(request.param("delay_ms", "0"))) / 1000.0
    except ValueError:
        return json_reply({"code": 16, "msg": "bad size"}, 400)
    response = Response(200, pattern_bytes(size), "application/octet-stream",
                        chunks=chunk, chunk_delay=delay)
    if request.param("nolength") == "1":
        response.send_length = False
    return response


def handle_file(request):
    """GET /files/<name>: a fixture file from data/files, if any."""
    name = request.path[len("/files/"):]
    files = STATE.data.get("files", {})
    if name in files:
        return Response(200, files[name].encode("utf-8"), "text/plain; charset=utf-8")
    return json_reply({"code": 26, "msg": "file not found"}, 404)


def handle_redirect(request):
    """GET /redirect?to=URL: a 302 to that URL; without "to", to itself (an endless chain)."""
    target = request.param("to", "/redirect")
    return Response(302, b"", "text/plain", headers=[("Location", target)])


ROUTES = {
    ("GET", "/echo"): handle_echo,
    ("POST", "/echo"): handle_echo,
    ("GET", "/redirect"): handle_redirect,
}

user_service.register(ROUTES, json_reply, STATE)
room_service.register(ROUTES, json_reply, STATE)
score_service.register(ROUTES, json_reply, STATE)
supervision_service.register(ROUTES, json_reply, STATE)
profile_service.register(ROUTES, json_reply, STATE)
token_service.register(ROUTES, json_reply, STATE)
course_service.register(ROUTES, json_reply, STATE)
netdisk_service.register(ROUTES, json_reply, STATE)
gadget_service.register(ROUTES, json_reply, STATE)
statistic_service.register(ROUTES, json_reply, STATE)

PREFIX_ROUTES = [
    ("GET", "/download/", handle_blob),
    ("GET", "/files/", handle_file),
    ("GET", "/store/files/", store_service.register(ROUTES, json_reply, STATE, Response)),
]
UPDATE_GET, UPDATE_CONTROL = update_service.register(ROUTES, json_reply, STATE, Response)
PREFIX_ROUTES.append(("GET", update_service.PREFIX, UPDATE_GET))
MEDIA_GET, MEDIA_CONTROL = media_service.register(ROUTES, json_reply, STATE, Response)
PREFIX_ROUTES.append(("GET", media_service.PREFIX, MEDIA_GET))
RECORD_GET, RECORD_PRIVATE = record_service.register(ROUTES, json_reply, Response, media_service.ranged)
PREFIX_ROUTES.append(("GET", record_service.PUBLIC_PREFIX, RECORD_GET))
PREFIX_ROUTES.append(("GET", record_service.PRIVATE_PREFIX, RECORD_PRIVATE))
course_service.COURSE_HOOKS.append(record_service.RECORDINGS.apply)
PREFIX_ROUTES.append(("GET", h5_service.PREFIX, h5_service.register(ROUTES, json_reply, Response)))


def route(request):
    handler = ROUTES.get((request.method, request.path))
    if handler is None:
        for method, prefix, prefix_handler in PREFIX_ROUTES:
            if method == request.method and request.path.startswith(prefix):
                handler = prefix_handler
                break
    if handler is None:
        return json_reply({"code": 404, "msg": "no such endpoint"}, 404)
    return handler(request)


# ---------------------------------------------------------------------------- control

def control_fault(args):
    if not isinstance(args.get("path"), str):
        return {"ok": False, "msg": "path missing"}
    with STATE.lock:
        # A newer fault for the same path and base replaces the older one.
        STATE.faults = [f for f in STATE.faults
                        if not (f["path"] == args["path"] and f.get("base", -1) == args.get("base", -1)
                                and f.get("method") == args.get("method"))]
        STATE.faults.append(dict(args))
    return {"ok": True}


def control_reset(_args):
    STATE.reset()
    courseware_set.reseed(STATE)
    h5_service.reset()
    h5_service.seed(STATE)
    user_service.reset()
    for server in SERVERS:
        server.ensure_up()
    return {"ok": True}


def control_requests(_args):
    with STATE.lock:
        return {"ok": True, "requests": list(STATE.requests)}


def control_set(args):
    with STATE.lock:
        if "server_time_offset" in args:
            STATE.server_time_offset = int(args["server_time_offset"])
        if "course_clock_offset" in args:
            STATE.course_clock_offset = int(args["course_clock_offset"])
    # The course clock answers a move at once, with the notices it sent.
    notices = course_service.tick(STATE)
    return {"ok": True, "notices": notices + supervision_service.sweep(STATE)}


def control_courses(args):
    return course_service.control_courses(STATE, args)


def control_tick(_args):
    notices = course_service.tick(STATE)
    return {"ok": True, "notices": notices + supervision_service.sweep(STATE)}


def control_conversion(args):
    return netdisk_service.control_conversion(STATE, args)


def control_down(args):
    index = int(args.get("base", -1))
    if not 0 <= index < len(SERVERS):
        return {"ok": False, "msg": "no such base"}
    SERVERS[index].take_down()
    return {"ok": True}


def control_up(args):
    index = int(args.get("base", -1))
    if not 0 <= index < len(SERVERS):
        return {"ok": False, "msg": "no such base"}
    SERVERS[index].ensure_up()
    return {"ok": True}


CONTROL_ACTIONS = {
    "fault": control_fault,
    "reset": control_reset,
    "requests": control_requests,
    "set": control_set,
    "courses": control_courses,
    "tick": control_tick,
    "conversion": control_conversion,
    "down": control_down,
    "up": control_up,
    "store_put": lambda args: store_service.control_put(STATE, args),
    "convert": lambda args: netdisk_service.control_convert(STATE, args),
    "netdisk_file": lambda args: netdisk_service.control_add_file(STATE, args),
    "netdisk_entry": lambda args: netdisk_service.control_entry(STATE, args),
    "source_info": h5_service.control_source_info,
}
CONTROL_ACTIONS.update(UPDATE_CONTROL)
CONTROL_ACTIONS.update(MEDIA_CONTROL)


# ---------------------------------------------------------------------------- HTTP plumbing

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "OvSandbox/1.0"

    def log_message(self, fmt, *args):
        # Request lines only (never headers or bodies: they carry tokens).
        if not self.server.quiet:
            sys.stderr.write("sandbox[%d] %s\n" % (self.server.index, fmt % args))

    def do_GET(self):
        self.dispatch("GET")

    def do_POST(self):
        self.dispatch("POST")

    def do_PUT(self):
        self.dispatch("PUT")

    def read_body(self):
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            length = 0
        if length < 0 or length > MAX_BODY_BYTES:
            return None
        return self.rfile.read(length) if length else b""

    def dispatch(self, method):
        parts = urlsplit(self.path)
        body = self.read_body()
        if body is None:
            self.send_plain(413, {"code": 16, "msg": "body too large"})
            return
        if parts.path.startswith("/__control/"):
            self.dispatch_control(parts.path[len("/__control/"):], body)
            return
        request = Request(self.server.index, method, parts.path or "/", parts.query,
                          list(self.headers.items()), body)
        STATE.log(request)
        fault = STATE.take_fault(request)
        if fault and fault.get("delay_ms"):
            time.sleep(float(fault["delay_ms"]) / 1000.0)
        if fault and fault.get("drop"):
            self.drop_connection()
            return
        if fault and "status" in fault:
            response = Response(int(fault["status"]),
                                fault.get("body", {"code": -1, "msg": "fault %s" % fault["status"]}),
                                headers=[tuple(h) for h in fault.get("headers", [])])
        elif fault and "body" in fault:
            response = Response(200, fault["body"])
        else:
            try:
                response = route(request)
            except Exception as error:  # a broken handler answers 500, the server goes on
                response = json_reply({"code": 49, "msg": "sandbox error: %s" % error}, 500)
        if fault and fault.get("gzip"):
            response.body = gzip.compress(response.body)
            response.headers.append(("Content-Encoding", "gzip"))
        if fault and fault.get("bomb_bytes"):
            # A small gzip body that inflates to bomb_bytes zero bytes (at most 256 MiB).
            size = min(int(fault["bomb_bytes"]), 256 * 1024 * 1024)
            response.body = gzip.compress(bytes(size), 9)
            response.headers.append(("Content-Encoding", "gzip"))
        if fault and fault.get("nolength"):
            response.send_length = False
        cut = int(fault["cut_after"]) if fault and "cut_after" in fault else None
        self.send(response, stall=float(fault.get("stall_ms", 0)) / 1000.0 if fault else 0.0, cut_after=cut)

    def dispatch_control(self, action, body):
        handler = CONTROL_ACTIONS.get(action)
        if handler is None:
            self.send_plain(404, {"ok": False, "msg": "no such action"})
            return
        try:
            args = json.loads(body.decode("utf-8")) if body else {}
            if not isinstance(args, dict):
                raise ValueError("arguments must be an object")
            result = handler(args)
        except (ValueError, TypeError, UnicodeDecodeError) as error:
            self.send_plain(400, {"ok": False, "msg": str(error)})
            return
        self.send_plain(200, result)

    def send_plain(self, status, obj):
        self.send(Response(status, obj))

    def send(self, response, stall=0.0, cut_after=None):
        try:
            self.send_response(response.status)
            self.send_header("Content-Type", response.content_type)
            for name, value in response.headers:
                self.send_header(name, value)
            if response.send_length:
                self.send_header("Content-Length", str(len(response.body)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            body = response.body
            if cut_after is not None:
                # The first bytes of the body, then the connection goes away.
                self.wfile.write(body[:max(0, cut_after)])
                self.wfile.flush()
                self.drop_connection()
                return
            if stall > 0:
                # Headers and the first part of the body, then silence.
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                time.sleep(stall)
                body = body[half:]
            step = response.chunks or len(body) or 1
            for offset in range(0, len(body), step):
                self.wfile.write(body[offset:offset + step])
                self.wfile.flush()
                if response.chunk_delay and offset + step < len(body):
                    time.sleep(response.chunk_delay)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def drop_connection(self):
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


class BaseServer:
    """One base: a threaded HTTP server on its own port that can be taken down and up."""

    def __init__(self, index, port, quiet):
        self.index = index
        self.port = port
        self.quiet = quiet
        self.lock = threading.Lock()
        self.httpd = None
        self.thread = None

    def ensure_up(self):
        with self.lock:
            if self.httpd is not None:
                return
            httpd = ThreadingHTTPServer((HOST, self.port), Handler)
            httpd.daemon_threads = True
            httpd.index = self.index
            httpd.quiet = self.quiet
            self.port = httpd.server_address[1]
            self.httpd = httpd
            self.thread = threading.Thread(target=httpd.serve_forever, kwargs={"poll_interval": 0.1},
                                           daemon=True)
            self.thread.start()

    def take_down(self):
        with self.lock:
            httpd, self.httpd = self.httpd, None
        if httpd is not None:
            # Shut down from another thread: this may run inside one of its own handlers.
            def close():
                httpd.shutdown()
                httpd.server_close()
            closer = threading.Thread(target=close, daemon=True)
            closer.start()
            # The listening socket must be closed before the control call answers.
            closer.join(2.0)


SERVERS = []


def write_atomically(path, text):
    tmp = path + ".part"
    with open(tmp, "w", encoding="utf-8") as handle:
        handle.write(text)
    os.replace(tmp, path)


def config_text(bases, push_port, recordings=None):
    base = bases[0]
    ws = "%s:%d/" % (HOST, push_port) if push_port else "%s:%d/" % (HOST, SERVERS[0].port)
    extra = ["ROOMWIRE_RECORDINGS=" + recordings] if recordings else []
    return "\n".join([
        "// Written by tools/sandbox/sandbox.py: every service points at the local sandbox.",
        "HTTP_COURSE_SERVICE_HOST=" + base,
        "WS_COURSE_SERVICE_HOST=" + ws,
        "HTTP_ROOM_SERVICE_HOST=" + base,
        "NETDISK_SERVICE_NAME=orvane_netdisk_sandbox",
        "NETDISK_SERVICE_UPLOAD_ENV=test",
        "FERRYBOX_UPLOAD_URL=" + base + "store/upload",
        "UPDATE_BASE_URL=" + base + "client/classroom-pc/",
    ] + extra + [""])


PUSH = None


def start_push(port):
    """Starts the push channel of push.py (the reliable wire format) on `port`; 0 if absent."""
    global PUSH
    try:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import push
    except ImportError:
        return 0
    try:
        PUSH = push.PushServer(port=port).start()
    except (AttributeError, OSError, TypeError) as error:
        print("sandbox: push channel not started: %s" % error, file=sys.stderr)
        return 0
    return PUSH.port


def control_push(args):
    """Forwards one command to the push channel (see push.py for the commands)."""
    if PUSH is None:
        return {"ok": False, "msg": "no push channel"}
    return PUSH.command(args)


CONTROL_ACTIONS["push"] = control_push


def control_room_monitor(_args):
    """Read-only credentials on the room server for the supervision monitor."""
    admission = getattr(STATE, "room_admission", None)
    if admission is None:
        return {"ok": False, "msg": "no room server"}
    try:
        return dict(admission.monitor_credentials(), ok=True)
    except (OSError, ConnectionError, room_admission.RedisError):
        return {"ok": False, "msg": "room server unavailable"}


CONTROL_ACTIONS["room_monitor"] = control_room_monitor


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ports-file")
    parser.add_argument("--config-out")
    parser.add_argument("--push-port", type=int, default=0,
                        help="port of the push channel (0 picks one, -1 none)")
    parser.add_argument("--quiet", action="store_true")
    parser.add_argument("--room-server")
    parser.add_argument("--room-lifetime-ms", type=int, default=3600 * 1000)
    parser.add_argument("--courseware-dir",
                        help="folder of media courseware put onto the teacher's cloud disk (build/bin/sandbox/courseware)")
    parser.add_argument("--recordings")
    args = parser.parse_args(argv)
    if args.room_server:
        STATE.room_admission = room_admission.Admission(
            args.room_server, os.environ.get("SANDBOX_ROOM_ADMIN_USER", ""),
            os.environ.get("SANDBOX_ROOM_ADMIN_PASSWORD", ""), max(1, args.room_lifetime_ms)).start()

    for index in range(BASE_COUNT):
        port = args.port + index if args.port else 0
        server = BaseServer(index, port, args.quiet)
        server.ensure_up()
        SERVERS.append(server)
    # Control calls have a port of their own, which stays up while the bases go down.
    control = BaseServer(BASE_COUNT, args.port + BASE_COUNT if args.port else 0, args.quiet)
    control.ensure_up()

    push_port = start_push(args.push_port) if args.push_port >= 0 else 0
    if PUSH is not None:
        # File-status notices go out on the acknowledged channel, like the notify command's,
        # to every logged-in user: the cloud disk's areas are shared by all accounts.
        STATE.push = lambda msgid, body: PUSH.command({"cmd": "send", "msgid": msgid, "body": body,
                                                       "channel": 2, "all": True})
        # Course notices go to the uids they concern; a notify naming a stored course takes
        # the stored record.
        STATE.push_course = lambda msgid, body, uids: PUSH.send_to(uids, msgid, body, channel=2)
        PUSH.course_lookup = lambda course_id: course_service.lookup(STATE, course_id)
    bases = ["http://%s:%d/" % (HOST, s.port) for s in SERVERS]
    STATE.set_store_base(bases[0])
    if args.courseware_dir:
        courseware_set.seed(STATE, args.courseware_dir)
    h5_service.seed(STATE)
    recordings = args.recordings
    if not recordings and args.config_out:
        recordings = os.path.join(os.path.dirname(os.path.abspath(args.config_out)), "recordings")
    if recordings:
        os.makedirs(recordings, exist_ok=True)
        recordings = os.path.abspath(recordings)
    record_service.RECORDINGS.base = bases[0]
    record_service.RECORDINGS.folder = recordings
    record_service.seed(STATE.data.get("courses", {}).get("courses", []))
    info = {"host": HOST, "http": [s.port for s in SERVERS], "bases": bases, "control": control.port}
    if push_port:
        info["push"] = push_port
    if args.config_out:
        write_atomically(args.config_out, config_text(bases, push_port, recordings))
    if args.ports_file:
        write_atomically(args.ports_file, json.dumps(info))
    print(json.dumps(info), flush=True)

    stop = threading.Event()

    def course_clock():
        while not stop.wait(COURSE_CLOCK_S):
            try:
                course_service.tick(STATE)
                supervision_service.sweep(STATE)
            except Exception as error:  # the clock goes on whatever one turn met
                print("sandbox: course clock: %s" % error, file=sys.stderr)
    threading.Thread(target=course_clock, daemon=True).start()
    if recordings:
        record_service.RECORDINGS.scan()
        record_service.RECORDINGS.watch(stop)
    try:
        import signal
        signal.signal(signal.SIGTERM, lambda *_: stop.set())
    except (ImportError, ValueError):
        pass
    # A test that crashed cannot stop us: leave when the parent process is gone.
    parent = os.getppid()
    try:
        while not stop.wait(0.5):
            if os.getppid() != parent:
                break
    except KeyboardInterrupt:
        pass
    for server in SERVERS + [control]:
        server.take_down()
    if PUSH is not None:
        PUSH.stop()
    if getattr(STATE, "room_admission", None) is not None:
        STATE.room_admission.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())

"""Course service of the sandbox: course lists and pages, search, course management,
members, main courseware, roll call, praise and echo reports (all under /api/v1/course/).

Courses come from data/courses.json. A fixture course gives its start as "from_start_minute",
minutes from the moment the sandbox started (or, in older fixtures, as "day", days from
today in UTC, and "start_minute"); the service turns that into "course_time" when it answers,
so there is always a class in progress, one about to start and a week ahead. The fixture's
"history_seed" adds that many past courses over that many days before the start, every n-th
of them recorded, so the history has pages. Invite codes are six digits. Every body is checked against
the shape the client sends: a wrong key, a missing key or a value of the wrong JSON type
answers code 16.

History pages: the past courses oldest first, page i holding items i * page_size onwards;
history_meta answers with the newest (last, possibly short) page, history_page and search_page
with the page their "offset" names (a page index). The search looks at past courses only.

Course notices go to the course's host and members (their push connections, by uid):
create_course 111, update_course 112, operate_course delete 113, done 116 and 120,
operate_mates 117; and the course clock (tick) sends 114 ALMOST_START_S before a course
starts, 115 at its start, 116 and 120 at its end, once each, setting "flag" 2, 3 and 1.
A past course's 112 carries flag 1 and its 113 course_flag 1 (the client's history store).
"""

import copy
import random
import time

from body_check import (ARRAY, BAD_REQUEST, BOOL, MISSING_UID, NUMBER, OBJECT, STRING,
                        checked_body, request_uid, type_ok)

PREFIX = "/api/v1/course/"
NOT_FOUND_INVITE = {"code": 32, "msg": ""}
NOT_FOUND_COURSE = {"code": 36, "msg": "course not found"}
PRAISE_LIMIT = {"code": 52, "msg": ""}
TRY_TOO_FREQUENT = 50

ALMOST_START_S = 300
# The moment the seeded schedule is measured from.
SEED_EPOCH = int(time.time())
HISTORY_NAMES = ("Reading Practice", "Physics Review", "Writing Workshop", "Chemistry Lab", "Music Hour")
# The clock's stages of a course and the flag each sets.
BEFORE, ALMOST, STARTED, OVER = range(4)
STAGE_FLAG = {ALMOST: 2, STARTED: 3, OVER: 1}
STAGE_NOTICES = {ALMOST: (114,), STARTED: (115,), OVER: (116, 120)}
CLOCK_KEY = "_clock"  # the stage already announced, kept beside the fixture entry


def _today():
    return int(time.time()) // 86400 * 86400


def _store(state):
    return state.data.setdefault("courses", {}).setdefault("courses", [])


def _info(entry):
    return entry["course"].setdefault("course_info", {})


def seed_start(entry):
    """The start of a fixture course that has no "course_time" of its own."""
    if "from_start_minute" in entry:
        return SEED_EPOCH + int(entry["from_start_minute"]) * 60
    return _today() + int(entry.get("day", 0)) * 86400 + int(entry.get("start_minute", 0)) * 60


def _course_time(entry):
    info = _info(entry)
    if "course_time" in info:
        return int(info["course_time"])
    return seed_start(entry)


def expand_seeds(data):
    """Adds the generated past courses that the fixture's "history_seed" asks for: the
    teacher's (uid 10001) with the student as member, spread over the days before the start,
    newest first, ids 20261216000000000000nn."""
    table = data.get("courses")
    if not isinstance(table, dict):
        return
    seed = table.get("history_seed")
    courses = table.setdefault("courses", [])
    if not isinstance(seed, dict):
        return
    count, days, every = int(seed.get("count", 0)), max(1, int(seed.get("days", 1))), int(seed.get("recorded_every", 0))
    used = {_info(e).get("invitationCode") for e in courses}
    for n in range(count):
        day = 1 + n * days // max(1, count)
        minute = -(day * 1440) + (n % 3) * 150 - 120
        recorded = every > 0 and n % every == 0
        code = "%06d" % (510000 + n)
        while code in used:
            code = "%06d" % (int(code) + 1000)
        used.add(code)
        courses.append({"from_start_minute": minute, "members": ["13800000002"], "praise_total": 20,
                        "praises": [{"uid": 10002, "praise": 0}], "course": {"course_info": {
                            "course_id": "20261216000000000000%02d" % n,
                            "course_name": "%s %d" % (HISTORY_NAMES[n % len(HISTORY_NAMES)], n // len(HISTORY_NAMES) + 1),
                            "create_uid": 10001, "create_phone": "13800000001", "host_uid": 10001,
                            "host_phone": "13800000001", "room_id": 61000 + n, "invitationCode": code,
                            "duration": 2700, "flag": 1, "isrecord": 1 if recorded else 0, "recordurl": "",
                            "record_md5": "", "record_dura": 0, "can_give_score": 1, "isallowgood": 1,
                            "class_type": 2, "classmode": 0, "class_member_cnt": 2, "on_course_cnt": 1,
                            "stagecount": 4},
                            "mate_info": {},
                            "teacher_info": {"photo_url": "/store/files/photo_10001.png",
                                             "nick_name": "Sandbox Teacher"}}})


# Called with each course_info on its way out (the recordings fill theirs in).
COURSE_HOOKS = []


def _course_object(entry):
    course = copy.deepcopy(entry["course"])
    info = course.setdefault("course_info", {})
    info["course_time"] = _course_time(entry)
    for hook in COURSE_HOOKS:
        hook(info)
    return course


def _find(state, course_id):
    for entry in _store(state):
        if _info(entry).get("course_id") == course_id:
            return entry
    return None


def _phone_of(state, uid):
    for account in state.data.get("users", {}).get("accounts", []):
        if account.get("uid") == uid:
            return account.get("phoneno")
    return None


def _belongs(entry, uid, phone):
    info = _info(entry)
    return info.get("host_uid") == uid or info.get("create_uid") == uid or phone in entry.get("members", [])


def now_of(state):
    """The course clock: real time moved by the "course_clock_offset" control."""
    return int(time.time()) + int(getattr(state, "course_clock_offset", 0))


def _is_history(entry, now):
    info = _info(entry)
    return info.get("flag") == 1 or _course_time(entry) + int(info.get("duration", 0)) <= now


def _uid_of(state, phone):
    for account in state.data.get("users", {}).get("accounts", []):
        if account.get("phoneno") == phone:
            return account.get("uid")
    return None


def _audience(state, entry):
    """The uids of the course's host and members."""
    uids = []
    host = _info(entry).get("host_uid")
    if isinstance(host, int):
        uids.append(host)
    for phone in entry.get("members", []):
        uid = _uid_of(state, phone)
        if isinstance(uid, int) and uid not in uids:
            uids.append(uid)
    return uids


def _notice_body(state, msgid, entry):
    course = _course_object(entry)
    course_id = course["course_info"].get("course_id", "")
    past = _is_history(entry, now_of(state))
    if msgid in (111, 112):
        course["course_info"]["flag"] = 1 if past else course["course_info"].get("flag", 0)
    body = {"course": course, "courseid": course_id}
    if msgid == 113:
        body["course_flag"] = 1 if past else 0
    if msgid == 117:
        body["mate_info"] = copy.deepcopy(entry["course"].get("mate_info", {}))
    return body


def _notice(state, msgid, entry):
    """(msgid, body, uids) of a notice about `entry`; call under the state lock."""
    return (msgid, _notice_body(state, msgid, entry), _audience(state, entry))


def send_notices(state, notices):
    """Sends what _notice built, outside the state lock (the push channel may look courses
    up)."""
    sender = getattr(state, "push_course", None)
    if sender is None:
        return
    for msgid, body, uids in notices:
        sender(msgid, body, uids)


def lookup(state, course_id):
    """The course object of a stored course, as a notice carries it; None when unknown."""
    with state.lock:
        entry = _find(state, course_id)
        return _notice_body(state, 112, entry)["course"] if entry is not None else None


def _stage(entry, now):
    start = _course_time(entry)
    end = start + int(_info(entry).get("duration", 0))
    if now >= end or _info(entry).get("flag") == 1:
        return OVER
    if now >= start:
        return STARTED
    if now >= start - ALMOST_START_S:
        return ALMOST
    return BEFORE


def _advance(state, entry, now, announce):
    """Moves the course on to its stage: the flag of every stage passed and, when
    `announce`, their notices."""
    stage = _stage(entry, now)
    done = entry.get(CLOCK_KEY, BEFORE)
    notices = []
    for passed in range(done + 1, stage + 1):
        _info(entry)["flag"] = STAGE_FLAG[passed]
        if announce:
            notices.extend(_notice(state, msgid, entry) for msgid in STAGE_NOTICES[passed])
    entry[CLOCK_KEY] = max(done, stage)
    return notices


def _restage(entry, now):
    """After a time change: a course moved later may be announced again."""
    info = _info(entry)
    old = entry.get(CLOCK_KEY, BEFORE)
    info["flag"] = 0
    stage = min(old, _stage(entry, now))
    info["flag"] = STAGE_FLAG.get(stage, 0)
    entry[CLOCK_KEY] = stage


def settle(state):
    """Gives every course the flag of its stage without a notice (after loading fixtures)."""
    with state.lock:
        now = now_of(state)
        for entry in _store(state):
            entry.pop(CLOCK_KEY, None)
            _advance(state, entry, now, announce=False)


def tick(state):
    """One turn of the course clock: announces the stages reached since the last turn."""
    with state.lock:
        now = now_of(state)
        notices = []
        for entry in _store(state):
            if CLOCK_KEY not in entry:
                _advance(state, entry, now, announce=False)
            else:
                notices.extend(_advance(state, entry, now, announce=True))
    send_notices(state, notices)
    return len(notices)


def control_courses(state, args):
    """Replaces the stored courses with args["courses"] (fixture entries) and, when given,
    the page size; the clock takes the new courses' stages without a notice."""
    courses = args.get("courses")
    if not isinstance(courses, list) or not all(isinstance(c, dict) and isinstance(c.get("course"), dict)
                                                for c in courses):
        return {"ok": False, "msg": "courses must be a list of {\"course\": {...}} entries"}
    with state.lock:
        table = state.data.setdefault("courses", {})
        table["courses"] = copy.deepcopy(courses)
        if "page_size" in args:
            table["page_size"] = int(args["page_size"])
    settle(state)
    return {"ok": True, "count": len(courses)}


def _new_id(state):
    existing = {_info(e).get("course_id") for e in _store(state)}
    while True:
        course_id = "".join(random.choice("0123456789") for _ in range(22))
        if course_id not in existing:
            return course_id


def _new_invite(state):
    existing = {_info(e).get("invitationCode") for e in _store(state)}
    while True:
        code = "%06d" % random.randrange(10 ** 6)
        if code not in existing:
            return code


def register(routes, json_reply, state):
    def ok(**members):
        reply = {"code": 0, "msg": "ok"}
        reply.update(members)
        return json_reply(reply)

    def user_of(request):
        uid = request_uid(request)
        return (uid, _phone_of(state, uid)) if uid is not None else (None, None)

    def page(entries, index, page_size):
        """`entries` oldest first; page `index` of them (None: the newest page)."""
        total = len(entries)
        pages = (total + page_size - 1) // page_size
        if index is None:
            index = max(0, pages - 1)
        start = index * page_size
        return {"total": total, "pages": pages, "page_size": page_size,
                "course_list": [_course_object(e) for e in entries[start:start + page_size]]}

    # ------------------------------------------------------------ course lists

    def handle_user_courses(request):
        body = checked_body(request, {"kind": NUMBER, "phone_no": STRING, "version": NUMBER})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            now = now_of(state)
            uid = None
            for account in state.data.get("users", {}).get("accounts", []):
                if account.get("phoneno") == body["phone_no"]:
                    uid = account.get("uid")
            entries = [e for e in _store(state)
                       if _belongs(e, uid, body["phone_no"]) and not _is_history(e, now)]
            entries.sort(key=_course_time)
            courses = [_course_object(e) for e in entries]
        return ok(kind=body["kind"], course_list=courses)

    def history(request, with_offset, with_name):
        shape = {"version": NUMBER}
        if with_offset:
            shape["offset"] = NUMBER
        if with_name:
            shape["course_name"] = STRING
        body = checked_body(request, shape)
        if body is None or body["version"] != 1:
            return json_reply(BAD_REQUEST)
        uid, phone = user_of(request)
        if uid is None:
            return json_reply(MISSING_UID)
        offset = int(body["offset"]) if with_offset else None
        if offset is not None and offset < 0:
            return json_reply(BAD_REQUEST)
        with state.lock:
            now = now_of(state)
            page_size = max(1, int(state.data.get("courses", {}).get("page_size", 10)))
            entries = [e for e in _store(state) if _belongs(e, uid, phone) and _is_history(e, now)]
            if with_name:
                needle = body["course_name"].casefold()
                entries = [e for e in entries if needle in str(_info(e).get("course_name", "")).casefold()]
            entries.sort(key=_course_time)
            reply = page(entries, offset, page_size)
        if with_offset:
            reply["offset"] = offset
        return ok(**reply)

    # ------------------------------------------------------------ course management

    def handle_create(request):
        body = checked_body(request, {"create_uid": NUMBER, "create_phone": STRING, "course_time": NUMBER,
                                      "duration": NUMBER, "course_name": STRING, "limit": NUMBER,
                                      "description": STRING})
        if body is None or body["duration"] <= 0 or not body["course_name"]:
            return json_reply(BAD_REQUEST)
        with state.lock:
            course_id = _new_id(state)
            room_id = 70000 + len(_store(state)) + random.randrange(1000)
            _store(state).append({
                "members": [], "praise_total": 20, "praises": [],
                "course": {"course_info": {
                    "course_id": course_id, "course_name": body["course_name"],
                    "create_uid": body["create_uid"], "create_phone": body["create_phone"],
                    "host_uid": body["create_uid"], "host_phone": body["create_phone"],
                    "room_id": room_id, "invitationCode": _new_invite(state),
                    "course_time": int(body["course_time"]), "duration": int(body["duration"]),
                    "flag": 0, "isrecord": 0, "class_type": 1, "stagecount": min(int(body["limit"]), 8),
                }, "mate_info": {}, "teacher_info": {}},
                CLOCK_KEY: BEFORE,
            })
            notices = [_notice(state, 111, _store(state)[-1])]
        send_notices(state, notices)
        return ok(course_id=course_id, room_id=room_id)

    def handle_update(request):
        body = checked_body(request, {"course_id": STRING, "course_time": NUMBER, "duration": NUMBER,
                                      "course_name": STRING, "limit": NUMBER, "description": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            info = _info(entry)
            info["course_time"] = int(body["course_time"])
            info["duration"] = int(body["duration"])
            info["course_name"] = body["course_name"]
            entry.pop("day", None)
            entry.pop("start_minute", None)
            _restage(entry, now_of(state))
            notices = [_notice(state, 112, entry)]
        send_notices(state, notices)
        return ok(course_id=body["course_id"])

    def handle_operate(request):
        body = checked_body(request, {"course_id": STRING, "kind": NUMBER})
        if body is None or body["kind"] not in (1, 2):
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            if body["kind"] == 1:
                notices = [_notice(state, 113, entry)]
                _store(state).remove(entry)
            else:
                # Done: over now, as the clock would say at its end.
                notices = []
                if entry.get(CLOCK_KEY, BEFORE) < OVER:
                    _info(entry)["flag"] = 1
                    entry[CLOCK_KEY] = OVER
                    notices = [_notice(state, msgid, entry) for msgid in STAGE_NOTICES[OVER]]
        send_notices(state, notices)
        return ok(course_id=body["course_id"])

    def handle_trial(request):
        body = checked_body(request, {"host_phone": STRING})
        if body is None or not body["host_phone"]:
            return json_reply(BAD_REQUEST)
        with state.lock:
            uid = None
            for account in state.data.get("users", {}).get("accounts", []):
                if account.get("phoneno") == body["host_phone"]:
                    uid = account.get("uid")
            if uid is None:
                return json_reply({"code": 12, "msg": "invalid account"})
            interval = int(state.data.get("courses", {}).get("trial_interval", 1800))
            # One quick classroom per interval and host: a second ask within it is told how
            # long to wait (code 50, seconds in "try_interval").
            last = state.data.setdefault("trial_times", {}).get(body["host_phone"])
            now = int(time.time())
            if last is not None and now - last < interval:
                return json_reply({"code": TRY_TOO_FREQUENT, "msg": "trial requested too often",
                                   "try_interval": interval - (now - last)})
            state.data["trial_times"][body["host_phone"]] = now
            entry = {"members": [], "praise_total": 20, "praises": [], "course": {"course_info": {
                "course_id": _new_id(state), "course_name": "Trial class", "create_uid": uid,
                "create_phone": body["host_phone"], "host_uid": uid, "host_phone": body["host_phone"],
                "room_id": 79000 + random.randrange(1000), "invitationCode": _new_invite(state),
                "course_time": int(time.time()), "duration": interval, "flag": 0, "class_type": 1,
            }}}
            _store(state).append(entry)
            course = _course_object(entry)
        return ok(info=course, try_interval=interval)

    def handle_join(request):
        body = checked_body(request, {"invite_code": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        uid, phone = user_of(request)
        with state.lock:
            for entry in _store(state):
                if _info(entry).get("invitationCode") == body["invite_code"]:
                    if phone and phone not in entry.setdefault("members", []):
                        entry["members"].append(phone)
                    return ok(course_id=_info(entry)["course_id"], info=_course_object(entry))
        return json_reply(NOT_FOUND_INVITE)

    def handle_playback_record(request):
        body = checked_body(request, {"course_id": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            return ok(course_id=body["course_id"], info=_course_object(entry))

    # ------------------------------------------------------------ members, courseware, praise

    def handle_users(request):
        body = checked_body(request, {"course_id": STRING, "cmd": NUMBER, "phone_nos": ARRAY})
        if body is None or body["cmd"] not in (1, 2, 3, 4):
            return json_reply(BAD_REQUEST)
        phones = body["phone_nos"]
        if not all(isinstance(p, str) for p in phones) or (body["cmd"] == 3 and phones):
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            members = entry.setdefault("members", [])
            if body["cmd"] == 1:
                members.extend(p for p in phones if p not in members)
            elif body["cmd"] == 2:
                members[:] = [p for p in members if p not in phones]
            elif body["cmd"] == 4:
                members[:] = list(dict.fromkeys(phones))
            result = list(members)
        return ok(course_id=body["course_id"], phone_nos=result)

    def handle_mates(request):
        body = checked_body(request, {"course_id": STRING, "cmd": NUMBER, "biz_type": NUMBER, "public": NUMBER},
                            {"net_path": STRING})
        if body is None or body["cmd"] not in (1, 2, 3) or body["public"] not in (0, 1):
            return json_reply(BAD_REQUEST)
        if "net_path" not in body:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            course = entry["course"]
            if body["cmd"] == 1:
                area = "public" if body["public"] == 1 else "private"
                files = state.data.get("netdisk", {}).get(area, {}).get("files", [])
                found = next((f for f in files if f.get("filepath") == body["net_path"]), None)
                if found is None:
                    return json_reply({"code": 26, "msg": "file not found"})
                course["mate_info"] = {
                    "net_path": found["filepath"], "origin_url": found.get("fileurl", ""),
                    "trans_url": found.get("transurl", ""), "trans_status": found.get("trans_status", 0),
                    "trans_zip_url": found.get("trans_zip_url", ""), "trans_zip_md5": found.get("zip_md5", ""),
                    "md5": found.get("md5", ""),
                }
            elif body["cmd"] == 2:
                course["mate_info"] = {}
            mate = copy.deepcopy(course.get("mate_info", {}))
            notices = [_notice(state, 117, entry)] if body["cmd"] in (1, 2) else []
        send_notices(state, notices)
        return ok(course_id=body["course_id"], mate_info=mate)

    def handle_call_name(request):
        body = checked_body(request, {"course_id": STRING, "uids": ARRAY})
        if body is None or not all(isinstance(u, int) and not isinstance(u, bool) for u in body["uids"]):
            return json_reply(BAD_REQUEST)
        with state.lock:
            if _find(state, body["course_id"]) is None:
                return json_reply(NOT_FOUND_COURSE)
        return ok()

    def handle_get_praise(request):
        body = checked_body(request, {"course_id": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            return ok(total=entry.get("praise_total", 20), praises=copy.deepcopy(entry.get("praises", [])))

    def handle_give_praise(request):
        body = checked_body(request, {"uid": NUMBER, "course_id": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            entry = _find(state, body["course_id"])
            if entry is None:
                return json_reply(NOT_FOUND_COURSE)
            praises = entry.setdefault("praises", [])
            if sum(p.get("praise", 0) for p in praises) >= entry.get("praise_total", 20):
                return json_reply(PRAISE_LIMIT)
            for item in praises:
                if item.get("uid") == body["uid"]:
                    item["praise"] = item.get("praise", 0) + 1
                    break
            else:
                praises.append({"uid": body["uid"], "praise": 1})
        return ok()

    def handle_echo_report(request):
        body = checked_body(request, {"courseid": STRING, "roomid": NUMBER, "teacherid": NUMBER,
                                      "user_name": STRING, "uid": NUMBER, "data": OBJECT})
        if body is None:
            return json_reply(BAD_REQUEST)
        data = body["data"]
        shape = {"brand": STRING, "model": STRING, "net_type": NUMBER, "sys_type": NUMBER, "headset": BOOL}
        if set(data) != set(shape) or not all(type_ok(data[k], kind) for k, kind in shape.items()):
            return json_reply(BAD_REQUEST)
        with state.lock:
            reports = state.data.setdefault("echo_reports", [])
            reports.append({"courseid": body["courseid"], "uid": body["uid"]})
        return ok()

    handlers = {
        "get_user_courses": handle_user_courses,
        "history_meta": lambda r: history(r, with_offset=False, with_name=False),
        "history_page": lambda r: history(r, with_offset=True, with_name=False),
        "search_meta": lambda r: history(r, with_offset=False, with_name=True),
        "search_page": lambda r: history(r, with_offset=True, with_name=True),
        "create_course": handle_create,
        "update_course": handle_update,
        "operate_course": handle_operate,
        "create_trial": handle_trial,
        "join_course": handle_join,
        "playback_record": handle_playback_record,
        "operate_users": handle_users,
        "operate_mates": handle_mates,
        "call_name": handle_call_name,
        "get_praise": handle_get_praise,
        "give_praise": handle_give_praise,
        "echo_report": handle_echo_report,
    }
    for name, handler in handlers.items():
        routes[("POST", PREFIX + name)] = handler

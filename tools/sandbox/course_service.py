"""Course service of the sandbox: course lists and pages, search, course management,
members, main courseware, roll call, praise and echo reports (all under /api/v1/course/).

Courses come from data/courses.json. A fixture course gives its start as "day" (days from
today, UTC) and "start_minute"; the service turns that into "course_time" when it answers,
so the week of courses always lies around the current date. Every body is checked against
the shape the client sends: a wrong key, a missing key or a value of the wrong JSON type
answers code 16.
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


def _today():
    return int(time.time()) // 86400 * 86400


def _store(state):
    return state.data.setdefault("courses", {}).setdefault("courses", [])


def _info(entry):
    return entry["course"].setdefault("course_info", {})


def _course_time(entry):
    info = _info(entry)
    if "course_time" in info:
        return int(info["course_time"])
    return _today() + int(entry.get("day", 0)) * 86400 + int(entry.get("start_minute", 0)) * 60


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


def _is_history(entry, now):
    info = _info(entry)
    return info.get("flag") == 2 or _course_time(entry) + int(info.get("duration", 0)) <= now


def _new_id(state):
    existing = {_info(e).get("course_id") for e in _store(state)}
    while True:
        course_id = "".join(random.choice("0123456789") for _ in range(22))
        if course_id not in existing:
            return course_id


def _new_invite(state):
    existing = {_info(e).get("invitationCode") for e in _store(state)}
    while True:
        code = "%07d" % random.randrange(10 ** 7)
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

    def page(entries, offset, page_size):
        total = len(entries)
        pages = (total + page_size - 1) // page_size
        return {"total": total, "pages": pages, "page_size": page_size,
                "course_list": [_course_object(e) for e in entries[offset:offset + page_size]]}

    # ------------------------------------------------------------ course lists

    def handle_user_courses(request):
        body = checked_body(request, {"kind": NUMBER, "phone_no": STRING, "version": NUMBER})
        if body is None:
            return json_reply(BAD_REQUEST)
        now = int(time.time())
        with state.lock:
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
        now = int(time.time())
        offset = int(body.get("offset", 0))
        if offset < 0:
            return json_reply(BAD_REQUEST)
        with state.lock:
            page_size = int(state.data.get("courses", {}).get("page_size", 10))
            if with_name:
                needle = body["course_name"].casefold()
                entries = [e for e in _store(state) if _belongs(e, uid, phone)
                           and needle in str(_info(e).get("course_name", "")).casefold()]
            else:
                entries = [e for e in _store(state) if _belongs(e, uid, phone) and _is_history(e, now)]
            entries.sort(key=_course_time, reverse=True)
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
            })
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
                _store(state).remove(entry)
            else:
                _info(entry)["flag"] = 2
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

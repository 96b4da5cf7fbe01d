"""Supervision queries of the sandbox's course service: running classes, subjects and the
address of the class-watching service.

Seeded from data/supervision.json. GET only, without body or query; the user is known by
the ov-uid/ov-token headers of a sandbox login (code 4 otherwise), and only a supervisor
account ("monitor": 1) is answered (code 403 otherwise).

Classes in progress: the seeded ones, and every class whose host was admitted to its room
(host_admitted, from the room service) until its course is over (sweep, on each course clock
turn and each query). A class's start goes to the supervisors as push 160, its end as 161.
With a room server, the class-watching service is the room server itself: get_monitor_addr
answers its host:port.
"""

import copy

import user_service

PREFIX = "/api/v1/course/"
MSG_CLASS_STARTED = 160
MSG_CLASS_ENDED = 161
NOT_A_SUPERVISOR = 403


def _running(state):
    # course_id -> record; call under the state lock.
    if not hasattr(state, "supervision_running"):
        state.supervision_running = {}
    return state.supervision_running


def _supervisors(state):
    return [a["uid"] for a in state.data.get("users", {}).get("accounts", []) if a.get("monitor") == 1]


def _is_supervisor(state, uid):
    return any(str(u) == str(uid) for u in _supervisors(state))


def _send(state, msgid, record, uids):
    sender = getattr(state, "push_course", None)
    if sender is not None and uids:
        sender(msgid, record, uids)


def _course_of_room(state, room):
    for entry in state.data.get("courses", {}).get("courses", []):
        info = entry.get("course", {}).get("course_info", {})
        if info.get("room_id") == room:
            return entry
    return None


def _int(value):
    return value if isinstance(value, int) and not isinstance(value, bool) else 0


def host_admitted(state, room, uid):
    """The host of room was admitted: its class is in progress (once)."""
    import course_service
    with state.lock:
        entry = _course_of_room(state, room)
        if entry is None:
            return
        info = entry.get("course", {}).get("course_info", {})
        if info.get("host_uid") != uid or course_service._stage(entry, course_service.now_of(state)) == course_service.OVER:
            return
        course_id = str(info.get("course_id", ""))
        running = _running(state)
        if course_id in running:
            return
        nick = ""
        for account in state.data.get("users", {}).get("accounts", []):
            if account.get("uid") == uid:
                nick = account.get("nick_name", "")
        record = {"host_uid": uid, "room_id": room, "course_id": course_id, "nick_name": nick,
                  "subject": _int(info.get("subject")), "course_time": _int(info.get("course_time"))}
        running[course_id] = record
        uids = _supervisors(state)
    _send(state, MSG_CLASS_STARTED, copy.deepcopy(record), uids)


def sweep(state):
    """Classes whose course is over leave the list, with push 161."""
    import course_service
    ended = []
    with state.lock:
        running = _running(state)
        now = course_service.now_of(state)
        for course_id, record in list(running.items()):
            entry = _course_of_room(state, record["room_id"])
            if entry is None or course_service._stage(entry, now) == course_service.OVER:
                ended.append(running.pop(course_id))
        uids = _supervisors(state)
    for record in ended:
        _send(state, MSG_CLASS_ENDED, record, uids)
    return len(ended)


def register(routes, json_reply, state):
    def endpoint(answer):
        def handler(request):
            if request.body or request.query:
                return json_reply({"code": 16, "msg": "no body or query expected"})
            uid = request.header("ov-uid", "")
            if not user_service.token_valid(uid, request.header("ov-token", "")):
                return json_reply({"code": 4, "msg": "token expired"})
            if answer is running_classes:
                sweep(state)
            with state.lock:
                # Only supervisors watch classes.
                if not _is_supervisor(state, uid):
                    return json_reply({"code": NOT_A_SUPERVISOR, "msg": "not a supervisor"})
                data = state.data.get("supervision", {})
                return json_reply(answer(data))
        return handler

    def running_classes(data):
        classes = {c.get("course_id"): c for c in data.get("classes", [])}
        for course_id, record in _running(state).items():
            classes[course_id] = copy.deepcopy(record)
        return {"code": 0, "msg": "ok", "infos": list(classes.values())}

    def subjects(data):
        return {"code": 0, "msg": "ok", "infos": list(data.get("subjects", []))}

    def monitor_address(data):
        admission = getattr(state, "room_admission", None)
        if admission is not None:
            # Watching reads the pictures straight from the room server.
            return {"code": 0, "msg": "ok", "service_addr": "%s:%d" % (admission.host, admission.port)}
        return {"code": 0, "msg": "ok", "service_addr": data.get("service_addr", "")}

    routes[("GET", PREFIX + "get_rtclass")] = endpoint(running_classes)
    routes[("GET", PREFIX + "get_subject")] = endpoint(subjects)
    routes[("GET", PREFIX + "get_monitor_addr")] = endpoint(monitor_address)

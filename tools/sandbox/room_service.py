"""Room service of the sandbox: admission to a course's live room (connectRoom).

Rooms come from data/rooms.json and from the courses (a course's room is open). An open room
answers code 0 with the entry ticket as a compact JSON text in "data"; a room that opens later
answers -10 or -11, an unknown room -2. A course room's ticket also says whether the class is
recorded ("isrecord") and the user's room identity ("identity": 9 the host, 6 the others).
With a room server (sandbox.py --room-server), the ticket also carries the participant's own
credentials there and its identity (room_admission.py): "room_user", "room_secret",
"identity"; a room server that does not answer makes the admission fail (-12).
"""

import json
import secrets

import room_admission
import supervision_service

NET_TYPES = (5, 6)
IDENTITY_TEACHER = 9
IDENTITY_STUDENT = 6
SYS_TYPE = 10


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _device_ok(text):
    if not isinstance(text, str):
        return False
    try:
        device = json.loads(text)
    except ValueError:
        return False
    if not isinstance(device, dict):
        return False
    return (all(isinstance(device.get(key), str) and device.get(key) for key in ("brand", "model", "ver"))
            and device.get("net_type") in NET_TYPES and device.get("sys_type") == SYS_TYPE)


def register(routes, json_reply, state):
    def handle_connect_room(request):
        # The room service knows the user by the body; user headers must not travel here.
        if request.header("ov-token") is not None:
            return json_reply({"code": -1, "success": 0, "msg": "unexpected token header"})
        body = request.json()
        if (not isinstance(body, dict) or not _is_int(body.get("uid")) or not _is_int(body.get("roomid"))
                or not _device_ok(body.get("data"))):
            return json_reply({"code": -1, "success": 0, "msg": "bad request"})
        with state.lock:
            rooms = {room.get("room_id"): dict(room) for room in state.data.get("rooms", {}).get("rooms", [])}
            uids = {account.get("uid") for account in state.data.get("users", {}).get("accounts", [])}
            for entry in state.data.get("courses", {}).get("courses", []):
                info = entry.get("course", {}).get("course_info", {})
                if _is_int(info.get("room_id")) and info["room_id"] not in rooms:
                    rooms[info["room_id"]] = {"room_id": info["room_id"], "course_id": info.get("course_id", ""),
                                              "host_uid": info.get("host_uid"),
                                              "isrecord": 1 if info.get("isrecord") == 1 else 0}
        room = rooms.get(body["roomid"])
        if room is None:
            return json_reply({"code": -2, "success": 0, "msg": "room not exist"})
        if body["uid"] not in uids:
            return json_reply({"code": -7, "success": 0, "msg": "fetch role failed"})
        opens = room.get("opens_in_minutes", 0)
        if opens > 30:
            return json_reply({"code": -11, "success": 0, "msg": "too early"})
        if opens > 10:
            return json_reply({"code": -10, "success": 0, "msg": "too early"})
        ticket = {"room_id": body["roomid"], "uid": body["uid"], "ticket": "rt-" + secrets.token_hex(12)}
        if "host_uid" in room:
            ticket["course_id"] = room["course_id"]
            ticket["isrecord"] = room["isrecord"]
            ticket["identity"] = IDENTITY_TEACHER if room["host_uid"] == body["uid"] else IDENTITY_STUDENT
        admission = getattr(state, "room_admission", None)
        if admission is not None:
            with state.lock:
                identity = room_admission.identity_for(state.data, body["roomid"], body["uid"])
            try:
                ticket.update(admission.admit(body["roomid"], body["uid"], identity,
                                              str(room.get("course_id", "")),
                                              record=room.get("isrecord") == 1))
            except (OSError, ConnectionError, room_admission.RedisError):
                return json_reply({"code": -12, "success": 0, "msg": "room server unavailable"})
        # The course's host entering starts its class for the supervisors.
        supervision_service.host_admitted(state, body["roomid"], body["uid"])
        return json_reply({"code": 0, "success": 1, "msg": "ok",
                           "data": json.dumps(ticket, separators=(",", ":"))})

    routes[("POST", "/connectRoom")] = handle_connect_room

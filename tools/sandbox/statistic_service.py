"""Statistics service of the sandbox: POST api/v1/statics/new_event.

The client sends one compact JSON object per event and never reads the answer, so the checks
here are what tests lean on: every field present with its JSON type, the user's headers
present. Accepted events are kept in memory (see accepted_events) beside the request log.
"""

import threading

NUMBER_KEYS = ("EventID", "UID", "RoomID", "ClassID", "Result")
STRING_KEYS = ("CourseID", "Param1", "Param2", "Param3", "ExtraData")
MAX_KEPT_EVENTS = 2000

_lock = threading.Lock()
_events = []


def accepted_events():
    with _lock:
        return list(_events)


def problems_of(request):
    """What is wrong with an event request, as short texts; empty when it is sound."""
    problems = []
    if not (request.header("Content-Type") or "").startswith("application/json"):
        problems.append("content type is not JSON")
    if not request.header("ov-uid"):
        problems.append("ov-uid missing")
    body = request.json()
    if not isinstance(body, dict):
        return problems + ["body is not a JSON object"]
    for key in NUMBER_KEYS:
        value = body.get(key)
        # bool is an int in Python, but not a JSON number.
        if not isinstance(value, int) or isinstance(value, bool):
            problems.append("%s is not an integer" % key)
    for key in STRING_KEYS:
        if not isinstance(body.get(key), str):
            problems.append("%s is not a string" % key)
    extra = sorted(set(body) - set(NUMBER_KEYS) - set(STRING_KEYS))
    if extra:
        problems.append("unknown keys: %s" % ", ".join(extra))
    return problems


def register(routes, json_reply, state):
    def handle_new_event(request):
        problems = problems_of(request)
        if problems:
            return json_reply({"code": 16, "msg": "; ".join(problems)})
        with _lock:
            _events.append(request.json())
            del _events[:-MAX_KEPT_EVENTS]
        return json_reply({"code": 0, "msg": "ok"})

    routes[("POST", "/api/v1/statics/new_event")] = handle_new_event

"""Class-tool service of the sandbox (under /api/v1/course/): dice, race and timer state
per course, destroying a tool, and the state of every tool of a class at once.

Seed states (an answer card) come from data/gadgets.json under "courses". Bodies are checked
for their exact keys and JSON types; a bad body answers code 16.

A race is started by the teacher (role 0); a student's press (role 1) only adds the caller
("ov-uid") to preempt_uids. The seconds left of a running race and timer are counted from
their start, so a late joiner restores what is really left.
"""

import math
import time

from body_check import BAD_REQUEST, NUMBER, STRING, checked_body, request_uid

PREFIX = "/api/v1/course/"
TOOL_KEYS = {1: "counter", 2: "preempt_answer", 4: "answer_card", 5: "sifter"}
RACE_TOTAL_SECONDS = 10
RACE_PREPARE_SECONDS = 3
# Kept beside a tool's state, never sent.
STARTED_AT = "_started_at"


def _tools(state, course_id):
    return state.data.setdefault("gadgets", {}).setdefault("courses", {}).setdefault(course_id, {})


def register(routes, json_reply, state):
    def ok(**members):
        reply = {"code": 0, "msg": "ok"}
        reply.update(members)
        return json_reply(reply)

    def operation(shape, apply):
        def handler(request):
            body = checked_body(request, dict(shape, course_id=STRING))
            if body is None or not body["course_id"]:
                return json_reply(BAD_REQUEST)
            with state.lock:
                apply(_tools(state, body["course_id"]), body, request)
            return ok()
        return handler

    def dice(tools, body, _request):
        tools["sifter"] = {"sifter_result": int(body["number"])}

    def race_start(tools, body, request):
        if int(body["role"]) == 1:
            race = tools.get("preempt_answer")
            uid = request_uid(request)
            if race is not None and uid is not None and uid not in race["preempt_uids"]:
                race["preempt_uids"].append(uid)
            return
        tools["preempt_answer"] = {"preempt_choice": 0, "preempt_last_time": RACE_TOTAL_SECONDS,
                                   "preempt_prepare_time": RACE_PREPARE_SECONDS,
                                   "preempt_remain": RACE_TOTAL_SECONDS + RACE_PREPARE_SECONDS,
                                   "preempt_uids": [], "choice_flag": 0, "role": 0, STARTED_AT: time.time()}

    def race_finish(tools, body, _request):
        race = tools.setdefault("preempt_answer", {})
        race["choice_flag"] = int(body["choice_flag"])
        race["preempt_choice"] = int(body["uid"])
        race["preempt_remain"] = 0
        race.pop(STARTED_AT, None)
        if body["uid"] and body["uid"] not in race.setdefault("preempt_uids", []):
            race["preempt_uids"].append(int(body["uid"]))

    def timer_start(tools, body, _request):
        tools["counter"] = {"last_counter_cnt": int(body["counter_cnt"]), "counter_remain": int(body["counter_cnt"]),
                            STARTED_AT: time.time()}

    def remaining(tool, key, total):
        """The tool's copy with `key` counted down from its start (whole seconds elapsed)."""
        shown = {name: value for name, value in tool.items() if name != STARTED_AT}
        started = tool.get(STARTED_AT)
        if started is not None:
            shown[key] = max(0, int(total - math.floor(time.time() - started)))
        return shown

    def handle_destroy(request):
        body = checked_body(request, {"course_id": STRING, "type": NUMBER})
        if body is None or body["type"] not in TOOL_KEYS:
            return json_reply(BAD_REQUEST)
        with state.lock:
            _tools(state, body["course_id"]).pop(TOOL_KEYS[body["type"]], None)
        return ok()

    def handle_get(request):
        body = checked_body(request, {"course_id": STRING, "student_key": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            tools = dict(_tools(state, body["course_id"]))
        reply = {key: value for key, value in tools.items() if key in TOOL_KEYS.values()}
        if "counter" in reply:
            reply["counter"] = remaining(reply["counter"], "counter_remain", reply["counter"]["last_counter_cnt"])
        if "preempt_answer" in reply:
            race = reply["preempt_answer"]
            reply["preempt_answer"] = remaining(race, "preempt_remain",
                                                race.get("preempt_last_time", 0) + race.get("preempt_prepare_time", 0))
        if "answer_card" in reply:
            card = dict(reply["answer_card"])
            card["server_now_ts"] = int(time.time())
            key = body["student_key"]
            if key:
                # A student sees only the own answers.
                card["user_answers"] = card.get("user_answers_map", {}).get(key, [])
                card.pop("user_answers_map", None)
            reply["answer_card"] = card
        return ok(**reply)

    routes[("POST", PREFIX + "sifter_result")] = operation({"number": NUMBER}, dice)
    routes[("POST", PREFIX + "preemptive_answer")] = operation({"role": NUMBER}, race_start)
    routes[("POST", PREFIX + "preemptive_choice")] = operation({"uid": NUMBER, "choice_flag": NUMBER}, race_finish)
    routes[("POST", PREFIX + "start_counter")] = operation({"counter_cnt": NUMBER}, timer_start)
    routes[("POST", PREFIX + "destroy_class_tool")] = handle_destroy
    routes[("POST", PREFIX + "get_class_tool")] = handle_get

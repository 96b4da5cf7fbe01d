"""Class-tool service of the sandbox (under /api/v1/course/): dice, race and timer state
per course, destroying a tool, and the state of every tool of a class at once.

Seed states (an answer card) come from data/gadgets.json under "courses". Bodies are checked
for their exact keys and JSON types; a bad body answers code 16.

A race is started by the teacher (role 0); a student's press (role 1) only adds the caller
("ov-uid") to preempt_uids. The seconds left of a running race and timer are counted from
their start, so a late joiner restores what is really left.

The answer card: prepare_card starts one (card_flag 1) with its students, commit_answer adds a
student's answer to the next question, destroy_class_tool type 3 ends answering (card_flag 2)
and type 4 removes the card. Times are in milliseconds. A student (a student key, or a
student's login) sees only the own answers, and the correct answers only once answering
ended; everybody sees which questions are multiple choice.
"""

import copy
import math
import time

from body_check import ARRAY, BAD_REQUEST, NUMBER, STRING, checked_body, request_uid

PREFIX = "/api/v1/course/"
TOOL_KEYS = {1: "counter", 2: "preempt_answer", 4: "answer_card", 5: "sifter"}
RACE_TOTAL_SECONDS = 10
RACE_PREPARE_SECONDS = 3
# Kept beside a tool's state, never sent.
STARTED_AT = "_started_at"
END_ANSWER_TYPE = 3
LETTERS = "ABCDEF"
MAX_QUESTIONS = 5
NOT_ANSWERING = {"code": 21, "msg": "no card is being answered"}


def _now_ms():
    return int(time.time() * 1000)


def _valid_question(options, result):
    """Options are the first 2 to 6 letters; the result a non-empty subset in letter order."""
    if not isinstance(options, str) or not isinstance(result, str):
        return False
    if not 2 <= len(options) <= len(LETTERS) or options != LETTERS[:len(options)]:
        return False
    return _valid_answer(options, result)


def _valid_answer(options, answer):
    if not answer or len(set(answer)) != len(answer):
        return False
    return all(c in options for c in answer) and list(answer) == sorted(answer)


def _student_view(card, key, uid):
    """What a student may see of a card: the own answers, no result before the end."""
    view = {k: v for k, v in card.items() if k != "user_answers_map"}
    answers = card.get("user_answers_map", {})
    if key:
        view["user_answers"] = answers.get(key, [])
    else:
        own = [v for k, v in answers.items() if k.split("/", 1)[0] == str(uid)]
        view["user_answers"] = own[0] if own else []
    if view.get("card_flag") != 2:
        view.pop("card_result", None)
    return view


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

    def is_student_login(request):
        uid = request_uid(request)
        for account in state.data.get("users", {}).get("accounts", []):
            if account.get("uid") == uid:
                return account.get("biz_role", 0) == 0
        return False

    def handle_destroy(request):
        body = checked_body(request, {"course_id": STRING, "type": NUMBER})
        if body is None or (body["type"] not in TOOL_KEYS and body["type"] != END_ANSWER_TYPE):
            return json_reply(BAD_REQUEST)
        with state.lock:
            tools = _tools(state, body["course_id"])
            if body["type"] == END_ANSWER_TYPE:
                card = tools.get("answer_card")
                if not card or card.get("card_flag") != 1:
                    return json_reply(NOT_ANSWERING)
                card["card_flag"] = 2
            else:
                tools.pop(TOOL_KEYS[body["type"]], None)
        return ok()

    def handle_prepare(request):
        body = checked_body(request, {"options": ARRAY, "course_id": STRING, "participants": ARRAY,
                                      "results": ARRAY})
        if body is None or not body["course_id"]:
            return json_reply(BAD_REQUEST)
        options, results = body["options"], body["results"]
        if not 1 <= len(options) <= MAX_QUESTIONS or len(results) != len(options):
            return json_reply(BAD_REQUEST)
        if not all(_valid_question(o, r) for o, r in zip(options, results)):
            return json_reply(BAD_REQUEST)
        participants = body["participants"]
        if not all(isinstance(p, str) and "/" in p for p in participants):
            return json_reply(BAD_REQUEST)
        with state.lock:
            tools = _tools(state, body["course_id"])
            tools["answer_card"] = {
                "card_flag": 1, "card_option": list(options), "card_result": list(results),
                "card_multiple": [len(r) > 1 for r in results], "card_start_ts": _now_ms(),
                "user_answers_map": {p: [] for p in participants},
            }
        return ok()

    def handle_commit(request):
        body = checked_body(request, {"course_id": STRING, "answer": STRING, "student_key": STRING})
        if body is None or "/" not in body["student_key"]:
            return json_reply(BAD_REQUEST)
        with state.lock:
            card = _tools(state, body["course_id"]).get("answer_card")
            if not card or card.get("card_flag") != 1:
                return json_reply(NOT_ANSWERING)
            answers = card.setdefault("user_answers_map", {}).setdefault(body["student_key"], [])
            options = card.get("card_option", [])
            if len(answers) >= len(options) or not _valid_answer(options[len(answers)], body["answer"]):
                return json_reply(BAD_REQUEST)
            answers.append({"answer": body["answer"], "answer_ts": _now_ms()})
        return ok()

    def handle_get(request):
        body = checked_body(request, {"course_id": STRING, "student_key": STRING})
        if body is None:
            return json_reply(BAD_REQUEST)
        with state.lock:
            tools = copy.deepcopy(_tools(state, body["course_id"]))
        reply = {key: value for key, value in tools.items() if key in TOOL_KEYS.values()}
        if "counter" in reply:
            reply["counter"] = remaining(reply["counter"], "counter_remain", reply["counter"]["last_counter_cnt"])
        if "preempt_answer" in reply:
            race = reply["preempt_answer"]
            reply["preempt_answer"] = remaining(race, "preempt_remain",
                                                race.get("preempt_last_time", 0) + race.get("preempt_prepare_time", 0))
        if "answer_card" in reply:
            card = dict(reply["answer_card"])
            card["server_now_ts"] = _now_ms()
            if "card_multiple" not in card:
                card["card_multiple"] = [len(r) > 1 for r in card.get("card_result", []) if isinstance(r, str)]
            key = body["student_key"]
            if key or is_student_login(request):
                card = _student_view(card, key, request_uid(request))
            reply["answer_card"] = card
        return ok(**reply)

    routes[("POST", PREFIX + "sifter_result")] = operation({"number": NUMBER}, dice)
    routes[("POST", PREFIX + "preemptive_answer")] = operation({"role": NUMBER}, race_start)
    routes[("POST", PREFIX + "preemptive_choice")] = operation({"uid": NUMBER, "choice_flag": NUMBER}, race_finish)
    routes[("POST", PREFIX + "start_counter")] = operation({"counter_cnt": NUMBER}, timer_start)
    routes[("POST", PREFIX + "destroy_class_tool")] = handle_destroy
    routes[("POST", PREFIX + "get_class_tool")] = handle_get
    routes[("POST", PREFIX + "prepare_card")] = handle_prepare
    routes[("POST", PREFIX + "commit_answer")] = handle_commit

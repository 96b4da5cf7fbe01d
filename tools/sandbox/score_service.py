"""Score service of the sandbox: score cards, gift reminders, class gift state, a user's
score and target gift, and the scores of a finished team competition.

Seeded from data/score.json. Every request needs the ov-uid/ov-token of a sandbox login
(code 4 otherwise); a malformed body answers code 16.
"""

import user_service

PREFIX = "/api/v1/score/"
CARD_SCORE = 10
PK_SCORE = 5


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _int_list(value, unsigned=True):
    return (isinstance(value, list) and all(_is_int(v) for v in value)
            and (not unsigned or all(0 <= v <= 0xFFFFFFFF for v in value)))


def register(routes, json_reply, state):
    def score_data():
        return state.data.setdefault("score", {})

    def authorised(request):
        return user_service.token_valid(request.header("ov-uid", ""), request.header("ov-token", ""))

    def endpoint(check):
        """Wraps a handler with the token and body checks common to all endpoints."""
        def handler(request):
            if not authorised(request):
                return json_reply({"code": 4, "msg": "token expired"})
            body = request.json()
            if not isinstance(body, dict) or not check(body):
                return json_reply({"code": 16, "msg": "bad request"})
            with state.lock:
                return json_reply(handler.answer(body, request))
        return handler

    def course_of(body):
        return score_data().get("courses", {}).get(body["course_id"])

    def add_score(uid, points):
        user = score_data().setdefault("users", {}).setdefault(str(uid), {"uid": uid, "score": 0})
        user["score"] = user.get("score", 0) + points

    def commit_reward(body, request):
        course = course_of(body)
        if course is None:
            return {"code": 26, "msg": "no such course"}
        if body["teacher_uid"] != course.get("teacher_uid") or str(body["teacher_uid"]) != request.header("ov-uid"):
            return {"code": 6, "msg": "not the teacher"}
        members = {m["uid"] for m in course.get("members", [])}
        if not set(body["student_uids"]) <= members:
            return {"code": 16, "msg": "not a member"}
        for uid in body["student_uids"]:
            add_score(uid, CARD_SCORE)
        return {"code": 0, "msg": "ok"}

    def gift_tips(body, _request):
        if course_of(body) is None:
            return {"code": 26, "msg": "no such course"}
        return {"code": 0, "msg": "ok"}

    def member_gift_info(body, _request):
        course = course_of(body)
        if course is None:
            return {"code": 26, "msg": "no such course"}
        return {"code": 0, "msg": "ok", "infos": list(course.get("members", [])),
                "can_send_score": bool(course.get("can_send_score", False)),
                "left_time": int(course.get("left_time", 0))}

    def user_score_info(body, _request):
        user = score_data().get("users", {}).get(str(body["uid"]))
        if user is None:
            return {"code": 16, "msg": "no such user"}
        reply = {"code": 0, "msg": "ok"}
        reply.update(user)
        return reply

    def set_target_reward(body, request):
        if str(body["uid"]) != request.header("ov-uid"):
            return {"code": 6, "msg": "not your account"}
        gifts = {g["item_id"]: g for g in score_data().get("gifts", [])}
        gift = gifts.get(body["target_item_id"])
        if gift is None:
            return {"code": 16, "msg": "no such gift"}
        user = score_data().setdefault("users", {}).setdefault(str(body["uid"]), {"uid": body["uid"], "score": 0})
        user.update({"target_item_is_set": True, "reward_item_id": gift["item_id"],
                     "reward_item_name": gift.get("item_name", ""), "item_url": gift.get("item_url", ""),
                     "max_score": gift.get("score", 0)})
        return {"code": 0, "msg": "ok", "item_id": gift["item_id"]}

    def pk_over_give_score(body, _request):
        if course_of(body) is None:
            return {"code": 26, "msg": "no such course"}
        for uid in body["student_uids"]:
            add_score(uid, PK_SCORE)
        return {"code": 0, "msg": "ok"}

    def has_course(body):
        return isinstance(body.get("course_id"), str) and body["course_id"] != ""

    checks = {
        "teacher_commit_course_score_reward": (
            lambda b: has_course(b) and _is_int(b.get("teacher_uid")) and _int_list(b.get("student_uids")),
            commit_reward),
        "send_choose_score_gift_tips": (
            lambda b: has_course(b) and _int_list(b.get("stu_uids")), gift_tips),
        "get_class_member_score_gift_info": (has_course, member_gift_info),
        "get_user_score_info": (lambda b: _is_int(b.get("uid")), user_score_info),
        "user_set_target_reward": (
            lambda b: _is_int(b.get("uid")) and _is_int(b.get("target_item_id")) and has_course(b),
            set_target_reward),
        "pk_over_give_score": (
            lambda b: has_course(b) and _int_list(b.get("student_uids"), unsigned=False), pk_over_give_score),
    }
    for name, (check, answer) in checks.items():
        handler = endpoint(check)
        handler.answer = answer
        routes[("POST", PREFIX + name)] = handler

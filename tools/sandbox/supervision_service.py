"""Supervision queries of the sandbox's course service: running classes, subjects and the
address of the class-watching service.

Seeded from data/supervision.json. GET only, without body or query; the user is known by
the ov-uid/ov-token headers of a sandbox login (code 4 otherwise).
"""

import user_service

PREFIX = "/api/v1/course/"


def register(routes, json_reply, state):
    def endpoint(answer):
        def handler(request):
            if request.body or request.query:
                return json_reply({"code": 16, "msg": "no body or query expected"})
            if not user_service.token_valid(request.header("ov-uid", ""), request.header("ov-token", "")):
                return json_reply({"code": 4, "msg": "token expired"})
            with state.lock:
                data = state.data.get("supervision", {})
                return json_reply(answer(data))
        return handler

    def running_classes(data):
        return {"code": 0, "msg": "ok", "infos": list(data.get("classes", []))}

    def subjects(data):
        return {"code": 0, "msg": "ok", "infos": list(data.get("subjects", []))}

    def monitor_address(data):
        return {"code": 0, "msg": "ok", "service_addr": data.get("service_addr", "")}

    routes[("GET", PREFIX + "get_rtclass")] = endpoint(running_classes)
    routes[("GET", PREFIX + "get_subject")] = endpoint(subjects)
    routes[("GET", PREFIX + "get_monitor_addr")] = endpoint(monitor_address)

"""Token keep-alive of the sandbox's user service: POST api/v1/user/keepalive.

The same endpoint serves the client's clock calibration, so every answer with code 0 carries
"server_now_ts". A request that presents a token ("ov-token") must present the current token
of the body's uid: it is then replaced by a fresh one, returned as "token", and the old one
stops working. A wrong token answers code 3. Without a token header only the clock is
answered.
"""

import secrets
import time

import user_service

PATH = "/api/v1/user/keepalive"


def _rotate(uid, presented):
    """The fresh token, or None when `presented` is not the uid's current token."""
    # The user service keeps the issued tokens; a keep-alive replaces the uid's entry there,
    # so every service that checks tokens sees the fresh one.
    with user_service._lock:
        if not presented or user_service._tokens.get(str(uid)) != presented:
            return None
        fresh = "tok-%s-%s" % (uid, secrets.token_hex(8))
        user_service._tokens[str(uid)] = fresh
        return fresh


def register(routes, json_reply, state):
    def handle_keepalive(request):
        body = request.json()
        uid = body.get("uid") if isinstance(body, dict) else None
        if isinstance(uid, bool) or not isinstance(uid, int):
            return json_reply({"code": 16, "msg": "bad request"})
        header_uid = request.header("ov-uid")
        if header_uid is not None and header_uid.strip() != str(uid):
            return json_reply({"code": 16, "msg": "uid mismatch"})
        with state.lock:
            now = int(time.time()) + state.server_time_offset
        reply = {"code": 0, "msg": "ok", "server_now_ts": now}
        presented = request.header("ov-token")
        if presented is not None:
            fresh = _rotate(uid, presented.strip())
            if fresh is None:
                return json_reply({"code": 3, "msg": "token invalid"})
            reply["token"] = fresh
        return json_reply(reply)

    routes[("POST", PATH)] = handle_keepalive

"""Profile endpoints of the sandbox's user service: avatar upload, nick name change and the
public profile of a list of users.

Every request needs the ov-uid/ov-token of a sandbox login (code 4 otherwise). The avatar's
"X-Key-Filekey" must be "avatar_" + MD5 of the uploaded bytes + "." + a suffix (code 16
otherwise); the picture goes into the store under that key and is served from the store's
route, and its URL is kept on the account until the next reset.
"""

import hashlib
import re

import store_service
import user_service

PREFIX = "/api/v1/user/"
FILE_KEY = re.compile(r"^avatar_([0-9a-f]{32})\.([^./\\]+)$")
MAX_NICK_CHARS = 20


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def register(routes, json_reply, state):
    def accounts():
        return state.data.get("users", {}).get("accounts", [])

    def account_of(uid):
        for account in accounts():
            if str(account.get("uid")) == str(uid):
                return account
        return None

    def authorised(request):
        return user_service.token_valid(request.header("ov-uid", ""), request.header("ov-token", ""))

    def handle_upload_photo(request):
        if not authorised(request):
            return json_reply({"code": 4, "msg": "token expired"})
        match = FILE_KEY.match(request.header("X-Key-Filekey", ""))
        if not request.body or match is None or match.group(1) != hashlib.md5(request.body).hexdigest():
            return json_reply({"code": 16, "msg": "bad file key"})
        url = store_service.put_blob(state, request.header("X-Key-Filekey"), request.body)
        with state.lock:
            account = account_of(request.header("ov-uid"))
            if account is not None:
                account["photo_url"] = url
        return json_reply({"code": 0, "msg": "ok", "url": url})

    def handle_update_nickname(request):
        if not authorised(request):
            return json_reply({"code": 4, "msg": "token expired"})
        body = request.json()
        if not isinstance(body, dict) or not isinstance(body.get("nick_name"), str):
            return json_reply({"code": 16, "msg": "bad request"})
        nick = body["nick_name"].strip()
        if not nick or len(nick) > MAX_NICK_CHARS:
            return json_reply({"code": 16, "msg": "bad nick name"})
        with state.lock:
            account = account_of(request.header("ov-uid"))
            if account is not None:
                account["nick_name"] = nick
        return json_reply({"code": 0, "msg": "ok"})

    def handle_get_user_info(request):
        if not authorised(request):
            return json_reply({"code": 4, "msg": "token expired"})
        body = request.json()
        if not isinstance(body, dict) or not isinstance(body.get("uids"), list) \
                or not all(_is_int(uid) for uid in body["uids"]):
            return json_reply({"code": 16, "msg": "bad request"})
        infos = []
        with state.lock:
            for uid in body["uids"]:
                account = account_of(uid)
                if account is not None:
                    infos.append({"uid": account["uid"], "photo_url": account.get("photo_url", ""),
                                  "nick_name": account.get("nick_name", "")})
        return json_reply({"code": 0, "msg": "ok", "infos": infos})

    routes[("POST", PREFIX + "upload_photo")] = handle_upload_photo
    routes[("POST", PREFIX + "update_nickname")] = handle_update_nickname
    routes[("POST", PREFIX + "get_user_info")] = handle_get_user_info

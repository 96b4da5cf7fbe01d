"""User service of the sandbox: password login, verification-code login and code requests.

Accounts come from data/users.json. A verification code is requested with get_msg_code and
is the account's "msg_code" fixture; asking again within "cd_secs" seconds answers code 43.
Refusals use the codes of the client's error table: 9 check value, 11 wrong password,
12 unknown account, 44 wrong verification code.
"""

import hashlib
import secrets
import threading
import time

CLIENT_VERSION = "2.0.2.13"
TERMINAL = "10"
MSG_CODE_COOLDOWN_SECS = 60

_lock = threading.Lock()
_last_code_request = {}
_tokens = {}


def check_value(phone):
    """What the client sends as "verify_code": MD5 of phone|version|terminal, upper-case hex."""
    text = "%s|%s|%s" % (phone.strip(), CLIENT_VERSION, TERMINAL)
    return hashlib.md5(text.encode("utf-8")).hexdigest().upper()


def password_digest(password):
    return hashlib.md5(password.encode("latin-1")).hexdigest()


def token_valid(uid, token):
    with _lock:
        return bool(token) and _tokens.get(str(uid)) == token


def reset():
    with _lock:
        _last_code_request.clear()
        _tokens.clear()


def _find_account(state, phone):
    with state.lock:
        for account in state.data.get("users", {}).get("accounts", []):
            if account.get("phoneno") == phone:
                return dict(account)
    return None


def _login_reply(account):
    token = "tok-%s-%s" % (account["uid"], secrets.token_hex(8))
    with _lock:
        _tokens[str(account["uid"])] = token
    return {
        "code": 0,
        "msg": "ok",
        "uid": account["uid"],
        "phoneno": account["phoneno"],
        "token": token,
        "photo_url": account.get("photo_url", ""),
        "nick_name": account.get("nick_name", ""),
        "biz_role": account.get("biz_role", 0),
        "biz_type": account.get("biz_type", 0),
        "monitor": account.get("monitor", 0),
    }


def register(routes, json_reply, state):
    def body_of(request):
        body = request.json()
        return body if isinstance(body, dict) else None

    def strings_present(body, keys):
        # "ctype" and the other keys travel as JSON strings, never as numbers.
        return all(isinstance(body.get(key), str) for key in keys)

    def handle_login(request):
        body = body_of(request)
        if body is None or not strings_present(body, ("phone", "pwd", "ver", "ctype")):
            return json_reply({"code": 16, "msg": "bad request"})
        account = _find_account(state, body["phone"])
        if account is None:
            return json_reply({"code": 12, "msg": "invalid account"})
        if body["pwd"] != password_digest(account.get("password", "")):
            return json_reply({"code": 11, "msg": "wrong password"})
        return json_reply(_login_reply(account))

    def handle_code_login(request):
        body = body_of(request)
        if body is None or not strings_present(body, ("phone", "ver", "ctype", "verify_code", "code")):
            return json_reply({"code": 16, "msg": "bad request"})
        if body["verify_code"] != check_value(body["phone"]):
            return json_reply({"code": 9, "msg": "check value mismatch"})
        account = _find_account(state, body["phone"])
        if account is None:
            return json_reply({"code": 12, "msg": "invalid account"})
        if body["code"] not in (account.get("msg_code"), account.get("short_msg_code")):
            return json_reply({"code": 44, "msg": "wrong code"})
        reply = _login_reply(account)
        reply["pwd"] = password_digest(account.get("password", ""))
        return json_reply(reply)

    def handle_get_msg_code(request):
        body = body_of(request)
        if body is None or not strings_present(body, ("phone", "verify_code", "ver", "ctype")):
            return json_reply({"code": 16, "msg": "bad request"})
        if body["verify_code"] != check_value(body["phone"]):
            return json_reply({"code": 9, "msg": "check value mismatch"})
        if _find_account(state, body["phone"]) is None:
            return json_reply({"code": 12, "msg": "invalid account"})
        now = time.time()
        with _lock:
            last = _last_code_request.get(body["phone"])
            if last is not None and now - last < MSG_CODE_COOLDOWN_SECS:
                return json_reply({"code": 43, "msg": "too frequent",
                                   "cd_secs": int(MSG_CODE_COOLDOWN_SECS - (now - last)) + 1})
            _last_code_request[body["phone"]] = now
        return json_reply({"code": 0, "msg": "ok", "cd_secs": MSG_CODE_COOLDOWN_SECS})

    routes[("POST", "/api/v1/user/login")] = handle_login
    routes[("POST", "/api/v1/user/code_login")] = handle_code_login
    routes[("POST", "/api/v1/user/get_msg_code")] = handle_get_msg_code

"""Shape checks for the JSON bodies the sandbox services receive.

A shape maps each key to its JSON type: NUMBER (an int or float, never a boolean), STRING,
BOOL, ARRAY, OBJECT. A body passes when it is an object holding exactly the required keys
(and any of the optional ones), each of the right type.
"""

NUMBER = "number"
STRING = "string"
BOOL = "bool"
ARRAY = "array"
OBJECT = "object"

BAD_REQUEST = {"code": 16, "msg": "bad request"}
MISSING_UID = {"code": 1, "msg": "missing token or uid"}


def type_ok(value, kind):
    if kind == NUMBER:
        return isinstance(value, (int, float)) and not isinstance(value, bool)
    if kind == STRING:
        return isinstance(value, str)
    if kind == BOOL:
        return isinstance(value, bool)
    if kind == ARRAY:
        return isinstance(value, list)
    if kind == OBJECT:
        return isinstance(value, dict)
    return False


def checked_body(request, required, optional=None):
    """The body when it has the shape, otherwise None."""
    body = request.json()
    if not isinstance(body, dict):
        return None
    optional = optional or {}
    for key, kind in required.items():
        if key not in body or not type_ok(body[key], kind):
            return None
    for key, value in body.items():
        if key in required:
            continue
        if key not in optional or not type_ok(value, optional[key]):
            return None
    return body


def request_uid(request):
    """The caller's uid from the "ov-uid" header; None when absent or not a number, or
    when the token header is missing."""
    uid = request.header("ov-uid")
    if not uid or not request.header("ov-token"):
        return None
    try:
        return int(uid)
    except ValueError:
        return None

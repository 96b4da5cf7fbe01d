"""The update store of the sandbox: the files of the client's updates under
/client/classroom-pc/<version>/<name> (update lists, patches, scripts, installers, hot fixes),
served with their length.

Control:
  update_file   {"path": "2.0.3/patch.zip", "data": base64}   puts one file
  update_clear  {}                                            removes every file
Faults that concern it (see sandbox.py): "cut_after" N sends only the first N bytes of the
body and closes the connection; "nolength" leaves out the Content-Length header.
"""

import base64
import binascii

PREFIX = "/client/classroom-pc/"


def _files(state):
    return state.data.setdefault("__updates", {})


def register(routes, json_reply, state, response):
    def handle_get(request):
        name = request.path[len(PREFIX):]
        with state.lock:
            data = _files(state).get(name)
        if data is None:
            return json_reply({"code": 26, "msg": "file not found"}, 404)
        return response(200, data, "application/octet-stream")

    def control_update_file(args):
        path = args.get("path")
        if not isinstance(path, str) or not path or path.startswith("/") or ".." in path.split("/"):
            return {"ok": False, "msg": "bad path"}
        try:
            data = base64.b64decode(args.get("data", ""), validate=True)
        except (binascii.Error, ValueError):
            return {"ok": False, "msg": "bad data"}
        with state.lock:
            _files(state)[path] = data
        return {"ok": True, "size": len(data)}

    def control_update_clear(_args):
        with state.lock:
            _files(state).clear()
        return {"ok": True}

    return handle_get, {"update_file": control_update_file, "update_clear": control_update_clear}

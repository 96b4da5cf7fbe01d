"""The media courseware made at build time (tools/sandbox/make_courseware_media.sh): every file
of the folder given with --courseware-dir is put into the file store and onto the cloud disk
under /Lessons, converted, so a teacher can open it from the cloud page at once. The store
serves it back at /store/files/courseware%2F<name>, with Range.
"""

import hashlib
import os
import time

import netdisk_service
import store_service

FOLDER = "/Lessons"
_seeded = {"folder": None}


def seed(state, folder):
    """Puts the folder's files into the store and onto the private cloud disk, their URLs on
    the store's base (set before). Remembered for the next reset."""
    _seeded["folder"] = folder
    reseed(state)


def reseed(state):
    folder = _seeded["folder"]
    if not folder or not os.path.isdir(folder):
        return
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if not os.path.isfile(path) or name.endswith(".part"):
            continue
        with open(path, "rb") as handle:
            data = handle.read()
        key = "courseware/" + name
        md5 = hashlib.md5(data).hexdigest()
        url = store_service.url_of(state, key)
        with state.lock:
            store_service.put_file(state, key, data)
            area = netdisk_service._area(state, False)
            if not any(d.get("dir") == FOLDER for d in area["dirs"]):
                area["dirs"].append({"dir": FOLDER, "create_time": int(time.time())})
            cloud_path = FOLDER + "/" + name
            area["files"] = [f for f in area["files"] if f.get("filepath") != cloud_path]
            area["files"].append({
                "filepath": cloud_path, "fileurl": url, "transurl": url, "trans_zip_url": "",
                "trans_status": 2, "create_time": int(time.time()), "file_size": len(data),
                "upload_status": 2, "trans_result_code": 0, "md5": md5, "zip_md5": "",
            })

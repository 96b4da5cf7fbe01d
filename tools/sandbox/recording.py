#!/usr/bin/env python3
"""Recordings of a class in the room's own format (sdk/roomwire/recording.h holds the layout),
and the generator of a short seeded class: strokes (one erased), a text on the board, a PDF
page, chat, a praise and the class's end.

Command line (the generator):
  recording.py --course ID --room N [--start-ms MS] [--host UID] [--student UID] --out FILE
"""

import argparse
import json
import os
import struct
import zlib

MAGIC = b"RWREC\r\n\x1a"
VERSION = 1
MAX_PAYLOAD = 1024 * 1024 + 64

USER_JOINED, USER_LEFT, USER_STATE, ROOM_MODE, STORE_SET, STORE_DELETE = 1, 2, 3, 4, 5, 6
WHITEBOARD, CONTROL, CHAT, CLASS_OVER, VIDEO = 7, 8, 9, 10, 11

IDENTITY_TEACHER, IDENTITY_STUDENT = 9, 6
# Store key categories and command types of the classroom.
KEY_CW_STATE, KEY_CW_META, KEY_BOARD_OBJECT = 0x00000000, 0x01000000, 0x64000000
CMD_CHAT, CMD_CW_META, CMD_CW_STATE, CMD_PRAISE = 1, 4, 5, 7
CW_WHITEBOARD, CW_PDF = 1, 2
CW_CMD_BOARD, CW_CMD_PDF = 1, 4
BOARD_OBJECT_TEXT = 1
INK, ERASE = 11, 12


def encode_header(room_id, start_ms, course_id, flags=0):
    course = course_id.encode("utf-8")[:255]
    head = MAGIC + struct.pack("<HHIqH", VERSION, flags, room_id, start_ms, len(course)) + course
    return head + struct.pack("<I", zlib.crc32(head) & 0xFFFFFFFF)


def encode_record(kind, time_ms, payload):
    body = struct.pack("<IIB", len(payload), time_ms, kind) + payload
    return body + struct.pack("<I", zlib.crc32(body) & 0xFFFFFFFF)


def read_header(data):
    """(room id, start ms, course id, header size), or None when it is no recording."""
    if len(data) < 30 or data[:8] != MAGIC:
        return None
    version, _flags, room_id, start_ms, length = struct.unpack_from("<HHIqH", data, 8)
    end = 26 + length
    if version != VERSION or len(data) < end + 4:
        return None
    if struct.unpack_from("<I", data, end)[0] != zlib.crc32(data[:end]) & 0xFFFFFFFF:
        return None
    return room_id, start_ms, data[26:end].decode("utf-8", "replace"), end + 4


def records(data):
    """(kind, time ms, payload) of the intact records, in order."""
    header = read_header(data)
    if header is None:
        return []
    out = []
    at, last = header[3], 0
    while at + 13 <= len(data):
        length, time_ms, kind = struct.unpack_from("<IIB", data, at)
        if length > MAX_PAYLOAD or at + 13 + length > len(data) or time_ms < last:
            break
        body_end = at + 9 + length
        if struct.unpack_from("<I", data, body_end)[0] != zlib.crc32(data[at:body_end]) & 0xFFFFFFFF:
            break
        out.append((kind, time_ms, bytes(data[at + 9:body_end])))
        last = time_ms
        at = body_end + 4
    return out


def duration_ms(data):
    found = records(data)
    return found[-1][1] if found else 0


def user_joined(uid, identity, name, state=0):
    raw = name.encode("utf-8")
    return struct.pack("<IIIH", uid, state, identity, len(raw)) + raw


def store_set(key, value):
    return struct.pack("<I", key) + value


def whiteboard(sender, keep, record):
    return struct.pack("<IB", sender, 1 if keep else 0) + record


def control(sender, receiver, priority, text):
    return struct.pack("<IIB", sender, receiver, priority) + text


def chat(sender, priority, text):
    return struct.pack("<IB", sender, priority) + text


def command(cmd_type, data, to_uid=0):
    """A classroom command as the client writes it: compact JSON, keys in ascending order."""
    envelope = {"data": data, "to_uid": to_uid, "type": cmd_type, "ver": 1}
    return json.dumps(envelope, ensure_ascii=False, sort_keys=True, separators=(",", ":")).encode("utf-8")


def ink(board_id, page, serial, x1, y1, x2, y2, color=1, width=25, flags=1):
    return struct.pack("<BBHBHBIiiiiBB", INK, 2, board_id, flags, page, color, serial, x1, y1, x2, y2, width, 0)


def erase(board_id, serial, writer_uid):
    return struct.pack("<BBHQ", ERASE, 1, board_id, (serial << 32) | writer_uid)


def seeded_class(course_id, room_id, start_ms, host_uid=10001, student_uid=10002, host_name="Sandbox Teacher",
                 student_name="Sandbox Student"):
    """The bytes of a short class of two minutes, the same for the same arguments."""
    board = 1
    pdf = 2
    out = [encode_header(room_id, start_ms, course_id)]

    def add(kind, time_ms, payload):
        out.append(encode_record(kind, time_ms, payload))

    add(ROOM_MODE, 0, struct.pack("<IB", 0, 1))
    add(USER_JOINED, 0, user_joined(host_uid, IDENTITY_TEACHER, host_name))
    add(STORE_SET, 0, store_set(KEY_CW_META | board, command(CMD_CW_META, {
        "bookmark": [], "cw_conv_url": "", "cw_flags": 0, "cw_id": board, "cw_name": "白板", "cw_netpath": "",
        "cw_ori_url": "", "cw_package_url": "", "cw_type": CW_WHITEBOARD, "cw_zorder": 1, "uid": host_uid})))
    add(USER_JOINED, 2000, user_joined(student_uid, IDENTITY_STUDENT, student_name))
    add(STORE_SET, 5000, store_set(KEY_CW_META | pdf, command(CMD_CW_META, {
        "bookmark": [], "cw_conv_url": "", "cw_flags": 0, "cw_id": pdf, "cw_name": "week 1 slides.pdf",
        "cw_netpath": "/Lessons/week 1 slides.pdf", "cw_ori_url": "https://cdn.example.com/netdisk/10001/week 1 slides.pdf",
        "cw_package_url": "", "cw_type": CW_PDF, "cw_zorder": 2, "uid": host_uid})))
    add(STORE_SET, 5000, store_set(KEY_CW_STATE | pdf, command(CMD_CW_STATE, {
        "cw_cmd_type": CW_CMD_PDF, "cw_id": pdf, "cw_zorder": 2, "detail": {"offset": 0, "page": 0}})))
    # Two strokes of ten segments each; the second is erased later.
    for stroke in range(2):
        serial = stroke + 1
        for segment in range(10):
            x = 2000 + stroke * 3000 + segment * 400
            y = 3000 + stroke * 1500 + (segment % 2) * 300
            add(WHITEBOARD, 8000 + stroke * 6000 + segment * 300,
                whiteboard(host_uid, True, ink(board, 0, serial, x, y, x + 400, y + 300)))
    add(WHITEBOARD, 32000, whiteboard(host_uid, True, erase(board, 2, host_uid)))
    add(STORE_SET, 35000, store_set(KEY_BOARD_OBJECT | 1, command(CMD_CW_STATE, {
        "cw_cmd_type": CW_CMD_BOARD, "cw_id": board, "cw_zorder": 1, "detail": {
            "color": 0, "creator_id": host_uid, "font_size": 48, "height": 900, "object_id": 1, "object_type":
            BOARD_OBJECT_TEXT, "page": 0, "pos_x": 6000, "pos_y": 6000, "value": "二次方程", "width": 4000, "z": 1}})))
    add(STORE_SET, 40000, store_set(KEY_CW_STATE | pdf, command(CMD_CW_STATE, {
        "cw_cmd_type": CW_CMD_PDF, "cw_id": pdf, "cw_zorder": 2, "detail": {"offset": 0, "page": 2}})))
    add(CHAT, 45000, chat(student_uid, 0, command(CMD_CHAT, {"msg": "老师好", "uid": student_uid})))
    add(CHAT, 50000, chat(host_uid, 0, command(CMD_CHAT, {"msg": "同学们好", "uid": host_uid})))
    add(CONTROL, 55000, control(host_uid, 0, 0, command(CMD_PRAISE, {"uid": student_uid})))
    add(USER_LEFT, 110000, struct.pack("<I", student_uid))
    add(CLASS_OVER, 120000, b"")
    return b"".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--course", required=True)
    parser.add_argument("--room", type=int, required=True)
    parser.add_argument("--start-ms", type=int, default=1765789200000)
    parser.add_argument("--host", type=int, default=10001)
    parser.add_argument("--student", type=int, default=10002)
    parser.add_argument("--out", required=True)
    args = parser.parse_args(argv)
    data = seeded_class(args.course, args.room, args.start_ms, args.host, args.student)
    tmp = args.out + ".part"
    with open(tmp, "wb") as handle:
        handle.write(data)
    os.replace(tmp, args.out)
    return 0


if __name__ == "__main__":
    raise SystemExit(main())

"""The reliable push channel's wire format: a 16-byte big-endian header and a body.

header: length (4, = 12 + body length), msgid (2), channel (2), uid (4), seq (4)
Strings inside bodies are a 2-byte length followed by the bytes.
"""
import struct

HEADER = struct.Struct(">IHHII")
HEADER_BYTES = 16
LENGTH_MIN = 12
LENGTH_MAX = 16384

ACK = 10
RELOGIN = 11
RELOGIN_REPLY = 12
HEARTBEAT = 13
HEARTBEAT_REPLY = 14
KICKED = 15
HELLO = 16
HELLO_REPLY = 17
LOGIN_REPLY = 101

NOTIFICATION = 1
RELIABLE = 2
SEQUENCE = 3


class FramingError(Exception):
    """The byte stream does not hold a valid message where one must start."""


def encode(msgid, body=b"", channel=NOTIFICATION, uid=0, seq=0, length=None):
    """One message; `length` overrides the length field (to send invalid lengths)."""
    if isinstance(body, str):
        body = body.encode("utf-8")
    if length is None:
        length = LENGTH_MIN + len(body)
    return HEADER.pack(length, msgid, channel, uid, seq) + body


def u32(value):
    return struct.pack(">I", value)


def read_string(body, pos):
    """Returns (bytes, next position) or raises FramingError on a short body."""
    if pos + 2 > len(body):
        raise FramingError("string length missing")
    (n,) = struct.unpack_from(">H", body, pos)
    pos += 2
    if pos + n > len(body):
        raise FramingError("string shorter than its length")
    return body[pos:pos + n], pos + n


class Message:
    __slots__ = ("length", "msgid", "channel", "uid", "seq", "body")

    def __init__(self, length, msgid, channel, uid, seq, body):
        self.length = length
        self.msgid = msgid
        self.channel = channel
        self.uid = uid
        self.seq = seq
        self.body = body

    def fields(self):
        """The library's own messages, decoded; {} for application messages."""
        b = self.body
        try:
            if self.msgid == ACK and len(b) >= 6:
                ack_seq, ack_channel = struct.unpack_from(">IH", b, 0)
                return {"ack_seq": ack_seq, "ack_channel": ack_channel}
            if self.msgid == HELLO and len(b) >= 8:
                first, second = struct.unpack_from(">II", b, 0)
                return {"first": first, "second": second}
            if self.msgid == RELOGIN and len(b) >= 4:
                (uid,) = struct.unpack_from(">I", b, 0)
                token, _ = read_string(b, 4)
                return {"body_uid": uid, "token": token.decode("utf-8", "replace")}
            if self.msgid == HEARTBEAT and len(b) >= 4:
                (uid,) = struct.unpack_from(">I", b, 0)
                token, pos = read_string(b, 4)
                data, _ = read_string(b, pos)
                return {"body_uid": uid, "token": token.decode("utf-8", "replace"),
                        "data": data.decode("utf-8", "replace")}
        except FramingError as e:
            return {"error": str(e)}
        return {}


class Reader:
    """Cuts a received byte stream into messages."""

    def __init__(self):
        self.buffer = b""

    def feed(self, data):
        self.buffer += data
        out = []
        while len(self.buffer) >= 4:
            (length,) = struct.unpack_from(">I", self.buffer, 0)
            if length < LENGTH_MIN or length > LENGTH_MAX:
                raise FramingError("invalid length %d" % length)
            if len(self.buffer) < length + 4:
                break
            length, msgid, channel, uid, seq = HEADER.unpack_from(self.buffer, 0)
            body = self.buffer[HEADER_BYTES:length + 4]
            self.buffer = self.buffer[length + 4:]
            out.append(Message(length, msgid, channel, uid, seq, body))
        return out

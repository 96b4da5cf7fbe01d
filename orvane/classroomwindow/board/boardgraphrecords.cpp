/*
 * Packs pointer, ink and erase records into bytes and reads them back, checking kind and length
 * before the fields. Pointer and erase records go straight between struct and bytes. Ink has two
 * forms: encode() makes the shorter one for sending, and widenBoardInkRecord() turns received
 * bytes into the longer one with the sender stamped in, which decodeWide() or readWide() can load
 * into the struct. Writers and readers repeat the same literal offsets, so a layout change has to
 * be made on both sides.
 */
#include "orvane/classroomwindow/board/boardgraphrecords.h"

#include <QLoggingCategory>

#include <cmath>
#include <cstring>

namespace OV {

namespace {

Q_LOGGING_CATEGORY(lcRecords, "ov.board.records")

constexpr quint8 kPointerVersion = 1;
constexpr quint8 kInkVersion = 2;
constexpr quint8 kEraseVersion = 1;

// Little-endian fields, one byte at a time.
void putU8(char *b, int at, quint8 v)
{
    b[at] = char(v);
}

void putU16(char *b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// 0x01020304 is stored as 04 03 02 01 whatever the host's byte order. None of these helpers checks
// bounds; the caller sizes the buffer first.
void putU32(char *b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU64(char *b, int at, quint64 v)
{
    for (int i = 0; i < 8; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void putU8(QByteArray &b, int at, quint8 v)
{
    // The non-const data() detaches a shared array, so other copies of the QByteArray keep their
    // old bytes.
    putU8(b.data(), at, v);
}

void putU16(QByteArray &b, int at, quint16 v)
{
    putU16(b.data(), at, v);
}

void putU32(QByteArray &b, int at, quint32 v)
{
    putU32(b.data(), at, v);
}

void putU64(QByteArray &b, int at, quint64 v)
{
    putU64(b.data(), at, v);
}

quint8 u8(const char *b, int at)
{
    // char may be signed; without this cast 0xFF would widen to a negative int and fill the upper
    // bits of the values assembled from it.
    return quint8(b[at]);
}

quint16 u16(const char *b, int at)
{
    return quint16(u8(b, at) | (quint16(u8(b, at + 1)) << 8));
}

quint32 u32(const char *b, int at)
{
    quint32 v = 0;
    for (int i = 0; i < 4; ++i)
        v |= quint32(u8(b, at + i)) << (8 * i);
    return v;
}

quint8 u8(const QByteArray &b, int at)
{
    return quint8(b.at(at));
}

quint16 u16(const QByteArray &b, int at)
{
    return u16(b.constData(), at);
}

quint32 u32(const QByteArray &b, int at)
{
    return u32(b.constData(), at);
}

quint64 u64(const QByteArray &b, int at)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v |= quint64(u8(b, at + i)) << (8 * i);
    return v;
}

// The buffer starts zeroed, so a byte no caller writes is sent as 0. A negative board id survives
// the unsigned cast: -1 is stored as FF FF and decodes to -1 again.
QByteArray header(quint8 kind, quint8 version, qint16 boardId, int size)
{
    QByteArray b(size, '\0');
    putU8(b, 0, kind);
    putU8(b, 1, version);
    putU16(b, 2, quint16(boardId));
    return b;
}

// Extra bytes after the expected size are accepted and ignored. Only a record of the right kind
// that is too short is logged; another kind is refused silently.
bool fits(const QByteArray &bytes, quint8 kind, int size, const char *name)
{
    if (bytes.size() >= 1 && u8(bytes, 0) == kind && bytes.size() >= size)
        return true;
    if (bytes.size() >= 1 && u8(bytes, 0) == kind)
        qCWarning(lcRecords).nospace() << "dropped a " << name << " record of " << bytes.size()
                                       << " bytes (" << size << " expected)";
    return false;
}

// Repeats the table in boardglobaldata.cpp; the two must change together or level codes will stand
// for different widths.
constexpr int kLevelWidths[] = {2, 4, 8, 14};

} // namespace

quint8 boardRecordKind(const QByteArray &record)
{
    return record.isEmpty() ? 0 : u8(record, 0);
}

quint64 boardStrokeId(qint32 serial, qint32 uid)
{
    // Serial 3 with uid 7 gives 3 × 4294967296 + 7 = 12884901895. Going through quint32 keeps a
    // negative uid from spreading its sign bits over the serial half.
    return (quint64(quint32(serial)) << 32) | quint64(quint32(uid));
}

void setBoardRecordBoardId(QByteArray *record, qint16 boardId)
{
    if (record && record->size() >= kBoardRecordHeaderSize)
        putU16(*record, 2, quint16(boardId));
}

quint8 boardInkWidthCode(int flags, double width)
{
    if (flags & BoardInkPen) {
        if (!std::isfinite(width) || width <= 0)
            return 0;
        // A pen width of 4 gives 50, and 1.3 gives 16.25, cut to 16, which boardInkWidth() reads
        // back as 1.28.
        const double code = std::trunc(width * 12.5);
        return code >= 255 ? 255 : quint8(code);
    }
    for (int level = 1; level <= 4; ++level) {
        // The match is exact: 8 gives level 3, while 8.5 falls through to 0.
        if (width == kLevelWidths[level - 1])
            return quint8(level);
    }
    return 0;
}

double boardInkWidth(int flags, quint8 code)
{
    if (flags & BoardInkPen)
        return code / 250.0 * 4.0 * 5.0;
    return code >= 1 && code <= 4 ? kLevelWidths[code - 1] : 0.0;
}

// --- pointer -------------------------------------------------------------------------------

QByteArray BoardPointerRecord::encode() const
{
    QByteArray b = header(BoardRecordPointer, kPointerVersion, boardId, kBoardPointerRecordSize);
    putU16(b, 4, quint16(page));
    putU32(b, 6, quint32(x));
    putU32(b, 10, quint32(y));
    return b;
}

bool BoardPointerRecord::decode(const QByteArray &bytes, BoardPointerRecord *record)
{
    if (!record || !fits(bytes, BoardRecordPointer, kBoardPointerRecordSize, "pointer"))
        return false;
    record->boardId = qint16(u16(bytes, 2));
    record->page = qint16(u16(bytes, 4));
    record->x = qint32(u32(bytes, 6));
    record->y = qint32(u32(bytes, 10));
    return true;
}

// --- ink -----------------------------------------------------------------------------------

quint64 BoardInkRecord::uniqueId() const
{
    return boardStrokeId(serial, writerUid);
}

QByteArray BoardInkRecord::encode() const
{
    // The sent layout is a prefix of the wide one, so cutting at 30 bytes removes just the writer
    // uid in bytes 30 to 33.
    return encodeWide().left(kBoardInkRecordSize);
}

QByteArray BoardInkRecord::encodeWide() const
{
    // May start uninitialised only because writeWide() sets all 34 bytes; a gap there would leak
    // stray memory into the record.
    QByteArray b(kBoardInkRecordWideSize, Qt::Uninitialized);
    writeWide(b.data());
    return b;
}

void BoardInkRecord::writeWide(char *b) const
{
    putU8(b, 0, BoardRecordInk);
    putU8(b, 1, kInkVersion);
    putU16(b, 2, quint16(boardId));
    putU8(b, 4, flags);
    putU16(b, 5, quint16(page));
    putU8(b, 7, color);
    putU32(b, 8, quint32(serial));
    putU32(b, 12, quint32(x1));
    putU32(b, 16, quint32(y1));
    putU32(b, 20, quint32(x2));
    putU32(b, 24, quint32(y2));
    putU8(b, 28, width);
    // Belongs to no field, but has to be written for the reason given in encodeWide().
    putU8(b, 29, 0);
    putU32(b, 30, quint32(writerUid));
}

bool BoardInkRecord::decodeWide(const QByteArray &bytes, BoardInkRecord *record)
{
    if (!record || !fits(bytes, BoardRecordInk, kBoardInkRecordWideSize, "widened ink"))
        return false;
    return readWide(bytes.constData(), bytes.size(), record);
}

bool BoardInkRecord::readWide(const char *bytes, int size, BoardInkRecord *record)
{
    // The version byte is not looked at, so bytes must already be in the wide layout; raw received
    // data goes through widenBoardInkRecord() first. Fields such as page at offset 5 are
    // unaligned, which the bytewise reads allow.
    if (!record || !bytes || size < kBoardInkRecordWideSize || u8(bytes, 0) != BoardRecordInk)
        return false;
    record->boardId = qint16(u16(bytes, 2));
    record->flags = u8(bytes, 4);
    record->page = qint16(u16(bytes, 5));
    record->color = u8(bytes, 7);
    record->serial = qint32(u32(bytes, 8));
    record->x1 = qint32(u32(bytes, 12));
    record->y1 = qint32(u32(bytes, 16));
    record->x2 = qint32(u32(bytes, 20));
    record->y2 = qint32(u32(bytes, 24));
    record->width = u8(bytes, 28);
    record->writerUid = qint32(u32(bytes, 30));
    return true;
}

QByteArray widenBoardInkRecord(const QByteArray &received, qint32 senderUid)
{
    QByteArray wide(kBoardInkRecordWideSize, Qt::Uninitialized);
    if (!widenBoardInkRecord(received.constData(), received.size(), senderUid, wide.data()))
        return QByteArray();
    return wide;
}

bool widenBoardInkRecord(const char *received, int size, qint32 senderUid, char *wide)
{
    if (!received || size < 1 || u8(received, 0) != BoardRecordInk)
        return false;
    // The version byte is read signed: 0 and the negative ones name no layout.
    const qint8 version = size >= 2 ? qint8(u8(received, 1)) : 0;
    // Zeroing leaves width 0 for a version 1 record, whose 28 bytes end just before it. The buffer
    // is changed before the length check below, so its content means nothing when the result is
    // false.
    std::memset(wide, 0, kBoardInkRecordWideSize);
    putU8(wide, 0, BoardRecordInk);
    putU8(wide, 1, kInkVersion);
    int copy = 0;
    if (version == 1)
        copy = kBoardInkRecordV1Size;
    else if (version >= 2)
        copy = kBoardInkRecordSize;
    // A version byte of 200 reads as -56 and leaves copy at 0, so the record is kept but blank.
    // For the other versions the length must cover the whole layout before it is copied.
    if (copy > 0) {
        if (size < copy) {
            qCWarning(lcRecords).nospace() << "dropped an ink record of version " << version
                                           << " with " << size << " bytes (" << copy
                                           << " expected)";
            return false;
        }
        std::memcpy(wide, received, size_t(copy));
        // The in-memory form is version 2 whatever arrived.
        putU8(wide, 1, kInkVersion);
    }
    // The uid comes from the argument and not from the received bytes: at most 30 of those are
    // copied, and this field starts at offset 30.
    putU32(wide, 30, quint32(senderUid));
    return true;
}

// --- erase ---------------------------------------------------------------------------------

QByteArray BoardEraseRecord::encode() const
{
    QByteArray b = header(BoardRecordErase, kEraseVersion, boardId, kBoardEraseRecordSize);
    // The id fills bytes 4 to 11 and is the value boardStrokeId() makes, low half first.
    putU64(b, 4, uniqueId);
    return b;
}

bool BoardEraseRecord::decode(const QByteArray &bytes, BoardEraseRecord *record)
{
    if (!record || !fits(bytes, BoardRecordErase, kBoardEraseRecordSize, "erase"))
        return false;
    record->boardId = qint16(u16(bytes, 2));
    record->uniqueId = u64(bytes, 4);
    return true;
}

} // namespace OV

#pragma once

// The binary graph records that carry ink, erased strokes and the pointer between the
// participants of a room: packed, little-endian, read and written byte by byte (never by
// copying a struct). Qt Core only, so the parsers can be fuzzed on their own.

#include <QByteArray>
#include <QtGlobal>

namespace OV {

enum BoardRecordKind : quint8 {
    BoardRecordPointer = 1,
    BoardRecordInk = 11,
    BoardRecordErase = 12,
};

constexpr int kBoardRecordHeaderSize = 4;
constexpr int kBoardPointerRecordSize = 14;
constexpr int kBoardInkRecordV1Size = 28;
constexpr int kBoardInkRecordSize = 30;
// The in-memory form: the sent record followed by the writer uid.
constexpr int kBoardInkRecordWideSize = 34;
constexpr int kBoardEraseRecordSize = 12;

// Ink flags (the low byte of a stroke segment's flags).
enum BoardInkFlag : int {
    BoardInkPen = 1,
    BoardInkHover = 2,
    BoardInkSmooth = 4,
};

// The kind byte of a record; 0 for an empty one.
quint8 boardRecordKind(const QByteArray &record);

struct BoardPointerRecord
{
    qint16 boardId = 0;
    qint16 page = 0;
    qint32 x = 0;
    qint32 y = 0;

    // 14 bytes, version 1.
    QByteArray encode() const;
    // False (record untouched) for another kind or fewer than 14 bytes.
    static bool decode(const QByteArray &bytes, BoardPointerRecord *record);
};

struct BoardInkRecord
{
    qint16 boardId = 0;
    quint8 flags = 0;
    qint16 page = 0;
    quint8 color = 0;
    qint32 serial = 0;
    qint32 x1 = 0;
    qint32 y1 = 0;
    qint32 x2 = 0;
    qint32 y2 = 0;
    quint8 width = 0;
    qint32 writerUid = 0;

    // serial × 2^32 + writer uid.
    quint64 uniqueId() const;
    // The 30 bytes that are sent (version 2, no writer uid).
    QByteArray encode() const;
    // The 34-byte in-memory form into out, which holds at least 34 bytes.
    void writeWide(char *out) const;
    // Reads the in-memory form from size bytes; false (record untouched) when it is not one.
    static bool readWide(const char *data, int size, BoardInkRecord *record);
    // The 34-byte in-memory form.
    QByteArray encodeWide() const;
    // Reads the 34-byte in-memory form; false (record untouched) for another kind or a
    // shorter record.
    static bool decodeWide(const QByteArray &bytes, BoardInkRecord *record);
};

// A received ink record in the 34-byte in-memory form with the sender as writer uid. Version 1
// gives its 28 bytes (no width), version 2 and above their first 30, a version byte of 0 or
// above 127 a blank version-2 record that carries only the uid. Empty (the record is dropped)
// when it is not an ink record or is shorter than its version's layout.
QByteArray widenBoardInkRecord(const QByteArray &received, qint32 senderUid);
// The same into out (at least 34 bytes); false when the record is dropped.
bool widenBoardInkRecord(const char *received, int size, qint32 senderUid, char *out);

struct BoardEraseRecord
{
    qint16 boardId = 0;
    quint64 uniqueId = 0;

    QByteArray encode() const;
    static bool decode(const QByteArray &bytes, BoardEraseRecord *record);
};

// The unique id of a stroke: serial in the high half, owner uid in the low half.
quint64 boardStrokeId(qint32 serial, qint32 uid);

// Writes the board id into bytes 2 and 3; nothing for a record shorter than its header.
void setBoardRecordBoardId(QByteArray *record, qint16 boardId);

// The width code of an ink record: with the pen flag width × 12.5 truncated (0.08 a step,
// widths beyond 20.4 give 255, below 0 or not finite 0); otherwise the width level of the
// pixel width (2, 4, 8, 14 → 1..4, any other 0).
quint8 boardInkWidthCode(int flags, double width);
// The width a received code stands for: code × 0.08 with the pen flag, else the pixel width
// of the level (0 for an unknown level).
double boardInkWidth(int flags, quint8 code);

} // namespace OV

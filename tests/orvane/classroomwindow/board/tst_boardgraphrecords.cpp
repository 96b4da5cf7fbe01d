// The graph records byte by byte: goldens of each kind, the width codes, the widening of
// received ink records of every version, and records too short for their layout.

#include "orvane/classroomwindow/board/boardgraphrecords.h"

#include <QtTest>

using namespace OV;

namespace {

// Spaces in the goldens only mark field boundaries. They are stripped before decoding, so "0700
// 0000" yields the four bytes 07 00 00 00.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

} // namespace

// Qt Test runs each private slot as a test and pairs a slot named with the suffix _data to the
// slot of the same name, running it once per row. The goldens pin the byte layout in both
// directions, so a change that is merely consistent between encode and decode still fails here.
class TestBoardGraphRecords : public QObject
{
    Q_OBJECT

private slots:
    void pointerGolden_data();
    void pointerGolden();
    void eraseGolden();
    void inkGolden();
    void inkRoundTrip();
    void widthCode_data();
    void widthCode();
    void widen_data();
    void widen();
    void shortRecordsDropped_data();
    void shortRecordsDropped();
    void strokeId();
    void boardIdPatch();
};

void TestBoardGraphRecords::pointerGolden_data()
{
    // Column names and types must match the QFETCH lines of the test. The narrow page field is
    // therefore carried as an int and cast when the record is filled.
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    QTest::addColumn<QByteArray>("bytes");
    // The layout is kind, version, board id, page, x and y, 14 bytes in all with the low byte
    // first. Showing and hiding have no form of their own: they are the coordinate pairs -1,-1 and
    // -2,-2.
    QTest::newRow("show") << 0 << -1 << -1 << hex("01 01 0700 0000 FFFFFFFF FFFFFFFF");
    QTest::newRow("hide") << 0 << -2 << -2 << hex("01 01 0700 0000 FEFFFFFF FEFFFFFF");
    // 9600 is 0x2580 and so travels as 80 25 00 00. The y value has four different bytes, which
    // makes a swapped byte order visible.
    QTest::newRow("move") << 2 << 9600 << 0x01020304 << hex("01 01 0700 0200 80250000 04030201");
}

void TestBoardGraphRecords::pointerGolden()
{
    QFETCH(int, page);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QByteArray, bytes);
    BoardPointerRecord r;
    r.boardId = 7;
    r.page = qint16(page);
    r.x = x;
    r.y = y;
    QCOMPARE(r.encode(), bytes);
    BoardPointerRecord back;
    // Decoding starts from the golden and not from the encoder's output, so the two directions are
    // checked independently.
    QVERIFY(BoardPointerRecord::decode(bytes, &back));
    QCOMPARE(back.boardId, qint16(7));
    QCOMPARE(int(back.page), page);
    QCOMPARE(back.x, x);
    QCOMPARE(back.y, y);
}

void TestBoardGraphRecords::eraseGolden()
{
    BoardEraseRecord r;
    // A negative board id proves the field is signed 16 bit: -2 travels as FE FF and must come
    // back as -2.
    r.boardId = -2;
    // The stroke serial fills the high 32 bits and the writer's uid the low ones: 3 and 1000
    // (0x3E8) give 0x00000003000003E8. Low byte first, the uid half precedes the serial half in
    // the record.
    r.uniqueId = boardStrokeId(3, 1000);
    QCOMPARE(r.uniqueId, Q_UINT64_C(0x00000003000003E8));
    QCOMPARE(r.encode(), hex("0C 01 FEFF E803000003000000"));
    BoardEraseRecord back;
    QVERIFY(BoardEraseRecord::decode(r.encode(), &back));
    QCOMPARE(back.uniqueId, Q_UINT64_C(0x00000003000003E8));
    QCOMPARE(back.boardId, qint16(-2));
}

void TestBoardGraphRecords::inkGolden()
{
    BoardInkRecord r;
    r.boardId = 0x0102;
    r.flags = BoardInkPen;
    r.page = 1;
    r.color = 2;
    r.serial = 3;
    r.x1 = 100;
    r.y1 = -5;
    r.x2 = 19200;
    r.y2 = 10800;
    r.width = 25;
    // The uid is absent from the 30 bytes that are sent. Only the wide form carries it, so a
    // receiver has to supply it from elsewhere.
    r.writerUid = 1001;
    const QByteArray sent = r.encode();
    QCOMPARE(sent.size(), kBoardInkRecordSize);
    QCOMPARE(sent, hex("0B 02 0201 01 0100 02 03000000 64000000 FBFFFFFF 004B0000 302A0000 19 00"));
    const QByteArray wide = r.encodeWide();
    QCOMPARE(wide.size(), kBoardInkRecordWideSize);
    // The wide form is the sent record unchanged plus four bytes of uid, 34 in all. 1001 is 0x3E9,
    // hence E9 03 00 00.
    QCOMPARE(wide.left(30), sent);
    QCOMPARE(wide.mid(30), hex("E9030000"));
}

void TestBoardGraphRecords::inkRoundTrip()
{
    BoardInkRecord r;
    r.boardId = -300;
    r.flags = BoardInkSmooth;
    r.page = -1;
    r.color = 5;
    r.serial = -7;
    // The extremes of int and the negative serial, page and uid catch a field that is cut short or
    // loses its sign on the way.
    r.x1 = INT_MIN;
    r.y1 = INT_MAX;
    r.x2 = 1;
    r.y2 = 2;
    r.width = 255;
    r.writerUid = -9;
    BoardInkRecord back;
    QVERIFY(BoardInkRecord::decodeWide(r.encodeWide(), &back));
    QCOMPARE(back.boardId, r.boardId);
    QCOMPARE(back.flags, r.flags);
    QCOMPARE(back.page, r.page);
    QCOMPARE(back.color, r.color);
    QCOMPARE(back.serial, r.serial);
    QCOMPARE(back.x1, r.x1);
    QCOMPARE(back.y1, r.y1);
    QCOMPARE(back.x2, r.x2);
    QCOMPARE(back.y2, r.y2);
    QCOMPARE(back.width, r.width);
    QCOMPARE(back.writerUid, r.writerUid);
    // Both casts to quint32 matter. Widening -9 directly to 64 bits would fill the upper half with
    // ones and wipe out the serial; the id expected here is 0xFFFFFFF9FFFFFFF7.
    QCOMPARE(back.uniqueId(), (quint64(quint32(-7)) << 32) | quint32(-9));
}

void TestBoardGraphRecords::widthCode_data()
{
    QTest::addColumn<int>("flags");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("code");
    QTest::addColumn<double>("received");
    // A pen width is sent as width times 12.5 in one byte, so 2.0 becomes 25 and 25 / 12.5 gives
    // 2.0 again.
    QTest::newRow("pen 2.0") << int(BoardInkPen) << 2.0 << 25 << 2.0;
    QTest::newRow("pen 14") << int(BoardInkPen) << 14.0 << 175 << 14.0;
    QTest::newRow("pen 4.0") << int(BoardInkPen) << 4.0 << 50 << 4.0;
    QTest::newRow("pen 20") << int(BoardInkPen) << 20.0 << 250 << 20.0;
    // 20.44 times 12.5 is 255.5, which ends as 255 and is read back as 20.4. This is the largest
    // width a pen record can express.
    QTest::newRow("pen 20.44") << int(BoardInkPen) << 20.44 << 255 << 20.4;
    // Wider than a byte holds: the widest code, not the wrapped low byte.
    QTest::newRow("pen 21") << int(BoardInkPen) << 21.0 << 255 << 20.4;
    QTest::newRow("pen 0") << int(BoardInkPen) << 0.0 << 0 << 0.0;
    QTest::newRow("pen negative") << int(BoardInkPen) << -3.0 << 0 << 0.0;
    // Converting a NaN to an integer is undefined in C++, so the encoder has to settle on 0 before
    // any cast.
    QTest::newRow("pen nan") << int(BoardInkPen) << qQNaN() << 0 << 0.0;
    // Without the pen flag the code is an index into a set of fixed widths, not a scaled number: 2
    // is code 1, 8 is code 3 and 14 is code 4.
    QTest::newRow("level 8") << 0 << 8.0 << 3 << 8.0;
    QTest::newRow("level 2") << int(BoardInkSmooth) << 2.0 << 1 << 2.0;
    QTest::newRow("level 14") << int(BoardInkSmooth) << 14.0 << 4 << 14.0;
    // 5 is not one of the levels. It is not rounded to a neighbour but becomes code 0, which reads
    // back as width 0.
    QTest::newRow("level 5") << 0 << 5.0 << 0 << 0.0;
}

void TestBoardGraphRecords::widthCode()
{
    QFETCH(int, flags);
    QFETCH(double, width);
    QFETCH(int, code);
    QFETCH(double, received);
    QCOMPARE(int(boardInkWidthCode(flags, width)), code);
    // The reading side is fed the expected code, so it is tested apart from the writing side. An
    // absolute tolerance also works for the rows that expect 0, where a relative one would not.
    QVERIFY(qAbs(boardInkWidth(flags, quint8(code)) - received) < 1e-9);
}

void TestBoardGraphRecords::widen_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("wide");

    BoardInkRecord v2;
    v2.boardId = 9;
    v2.flags = BoardInkPen;
    v2.page = 2;
    v2.color = 1;
    v2.serial = 4;
    v2.x1 = 10;
    v2.y1 = 20;
    v2.x2 = 30;
    v2.y2 = 40;
    v2.width = 99;
    // This must equal the uid that widen() passes in, because the sent bytes do not contain it.
    v2.writerUid = 1234;
    const QByteArray sent = v2.encode();

    QTest::newRow("version 2") << sent << v2.encodeWide();

    // Version 1 ends after 28 bytes, just before the width byte. The widened result still has the
    // version 2 layout, with width 0.
    QByteArray v1 = sent.left(kBoardInkRecordV1Size);
    v1[1] = 1;
    BoardInkRecord asV1 = v2;
    asV1.width = 0;
    QTest::newRow("version 1 has no width") << v1 << asV1.encodeWide();

    // A later version's extra bytes are ignored; the in-memory form is version 2.
    QByteArray v3 = sent + QByteArray(10, char(0x77));
    v3[1] = 3;
    QTest::newRow("version 3 of 40 bytes") << v3 << v2.encodeWide();

    // For a version below 1 no field of the payload is taken over; only the uid passed in
    // survives. The record is still returned, not dropped.
    BoardInkRecord blank;
    blank.writerUid = 1234;
    QByteArray v0 = sent;
    v0[1] = 0;
    QTest::newRow("version 0") << v0 << blank.encodeWide();
    QByteArray vNeg = sent;
    // Taken as unsigned, 0x80 would be 128 and pass for a later version. The expected blank record
    // means a version byte with its top bit set counts as below 1.
    vNeg[1] = char(0x80);
    QTest::newRow("version 128") << vNeg << blank.encodeWide();
    // With no version byte at all the result is blank too, unlike a version 1 or 2 record cut
    // short, which yields nothing.
    QTest::newRow("kind byte alone") << hex("0B") << blank.encodeWide();
}

void TestBoardGraphRecords::widen()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, wide);
    const QByteArray got = widenBoardInkRecord(received, 1234);
    // Hex text is compared so that a failure prints readable bytes.
    QCOMPARE(got.toHex(' '), wide.toHex(' '));
}

void TestBoardGraphRecords::shortRecordsDropped_data()
{
    QTest::addColumn<QByteArray>("bytes");
    BoardInkRecord ink;
    BoardPointerRecord pointer;
    BoardEraseRecord erase;
    // Each row is one byte short of its layout: 27 of 28, 29 of 30, 13 of 14, 11 of 12 and 33 of
    // 34.
    QByteArray v1 = ink.encode().left(27);
    v1[1] = 1;
    QTest::newRow("ink v1 of 27") << v1;
    QTest::newRow("ink v2 of 29") << ink.encode().left(29);
    QTest::newRow("pointer of 13") << pointer.encode().left(13);
    QTest::newRow("erase of 11") << erase.encode().left(11);
    QTest::newRow("wide ink of 33") << ink.encodeWide().left(33);
}

void TestBoardGraphRecords::shortRecordsDropped()
{
    QFETCH(QByteArray, bytes);
    // Exactly as many bytes as received: reading past them would show under the sanitizers.
    QByteArray exact(bytes.constData(), bytes.size());
    switch (boardRecordKind(exact)) {
    case BoardRecordInk: {
        // The wide form has the same kind byte as the sent one, so only the length tells which
        // decoder this row is meant for.
        if (exact.size() == 33) {
            BoardInkRecord r;
            // The preset value shows that a failed decode leaves the caller's record untouched.
            r.serial = 77;
            // The expectation must be set before the call, and the test fails if the warning never
            // comes, so this also checks that the drop is reported.
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped a widened ink"));
            QVERIFY(!BoardInkRecord::decodeWide(exact, &r));
            QCOMPARE(r.serial, 77);
        } else {
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped an ink record"));
            QVERIFY(widenBoardInkRecord(exact, 5).isEmpty());
        }
        break;
    }
    case BoardRecordPointer: {
        BoardPointerRecord r;
        r.x = 5;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped a pointer"));
        QVERIFY(!BoardPointerRecord::decode(exact, &r));
        QCOMPARE(r.x, 5);
        break;
    }
    case BoardRecordErase: {
        BoardEraseRecord r;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("dropped a erase"));
        QVERIFY(!BoardEraseRecord::decode(exact, &r));
        break;
    }
    default:
        QFAIL("unexpected kind");
    }
}

void TestBoardGraphRecords::strokeId()
{
    QCOMPARE(boardStrokeId(3, 1001), Q_UINT64_C(3) * (Q_UINT64_C(1) << 32) + 1001);
    // A uid of -1 fills the low half only; the serial half must stay 0.
    QCOMPARE(boardStrokeId(0, -1), Q_UINT64_C(0xFFFFFFFF));
    // Another kind is no ink record and is not widened.
    QVERIFY(widenBoardInkRecord(hex("0C 01 0000"), 1).isEmpty());
    // Empty input has no kind byte to read and must give an empty result.
    QVERIFY(widenBoardInkRecord(QByteArray(), 1).isEmpty());
}

void TestBoardGraphRecords::boardIdPatch()
{
    BoardEraseRecord r;
    QByteArray bytes = r.encode();
    // The id is rewritten in place at bytes 2 and 3, without decoding the rest of the record.
    setBoardRecordBoardId(&bytes, qint16(-2));
    QCOMPARE(bytes.mid(2, 2), hex("FEFF"));
    // Three bytes hold only half of the id field, so the call must leave them as they are and not
    // write half an id or grow the array.
    QByteArray tiny = hex("0C 01 00");
    setBoardRecordBoardId(&tiny, 5);
    QCOMPARE(tiny, hex("0C 01 00"));
}

// Nothing here needs a window system, so a core application is enough.
QTEST_GUILESS_MAIN(TestBoardGraphRecords)
#include "tst_boardgraphrecords.moc"

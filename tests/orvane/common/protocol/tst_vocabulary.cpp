/*
 * Pins the numbers behind the courseware vocabulary: type codes for file suffixes, conversion
 * between pixels and logical canvas units, the 16-bit counters and the bit layout of the key-value
 * keys. Expected values are written as plain numbers instead of being computed with the code under
 * test, so renumbering an enum or moving a bit field fails here. The canvas size and both counters
 * outlive a single test. init() therefore clears the canvas before each run, while the counter
 * test sets its own starting values.
 */
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"

#include <QtTest>

using namespace OV;

class TestVocabulary : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void suffix_data();
    void suffix();
    void unsetCanvasLeavesValues();
    void canvasConversions_data();
    void canvasConversions();
    void floatingConversions();
    void countersWrap();
    void keyBuilders_data();
    void keyBuilders();
    void keyDecoders();
};

// QtTest calls this before every test function and again before every data row. A size of 0 means
// unset, so no test sees the canvas of the one before it; the counters are not reset here.
void TestVocabulary::init()
{
    setCanvasSize(0, 0);
}

void TestVocabulary::suffix_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<int>("type");

    QTest::newRow("PDF in capitals") << QStringLiteral("PDF") << 2;
    QTest::newRow("Mp4") << QStringLiteral("Mp4") << 6;
    QTest::newRow("zip") << QStringLiteral("zip") << 4;
    // The two Ogg suffixes differ in type: ogg counts as video (6) and oga as audio (5).
    QTest::newRow("ogg is video") << QStringLiteral("ogg") << 6;
    QTest::newRow("oga is audio") << QStringLiteral("oga") << 5;
    QTest::newRow("opus") << QStringLiteral("opus") << 5;
    QTest::newRow("webm") << QStringLiteral("webm") << 6;
    QTest::newRow("h264") << QStringLiteral("h264") << 6;
    QTest::newRow("pptm") << QStringLiteral("pptm") << 4;
    QTest::newRow("DOCX") << QStringLiteral("DOCX") << 3;
    QTest::newRow("doc") << QStringLiteral("doc") << 3;
    QTest::newRow("jpeg") << QStringLiteral("jpeg") << 8;
    QTest::newRow("bmp") << QStringLiteral("bmp") << 8;
    QTest::newRow("html") << QStringLiteral("html") << 7;
    // Suffixes are matched whole, so htm does not fall under html and gives 0, the result for
    // anything not recognised.
    QTest::newRow("htm") << QStringLiteral("htm") << 0;
    QTest::newRow("gif") << QStringLiteral("gif") << 0;
    QTest::newRow("empty") << QString() << 0;
    // Case is ignored but nothing is trimmed: the caller has to remove the dot and any spaces
    // first.
    QTest::newRow("with the dot") << QStringLiteral(".pdf") << 0;
    QTest::newRow("surrounding space") << QStringLiteral(" pdf") << 0;
}

void TestVocabulary::suffix()
{
    QFETCH(QString, suffix);
    QFETCH(int, type);
    QCOMPARE(int(coursewareTypeFromSuffix(suffix)), type);
}

void TestVocabulary::unsetCanvasLeavesValues()
{
    // With no size set there is no scale to apply, so values come back unchanged and nothing is
    // divided by zero.
    QCOMPARE(pixelToLogicalX(123), 123);
    QCOMPARE(logicalToPixelY(-77), -77);
    QCOMPARE(pixelToLogicalYF(1.5), 1.5);

    // One axis set, the other still unset.
    setCanvasSize(1920, 0);
    // Each axis is scaled by itself. The logical width is 19200, so 960 * 19200 / 1920 = 9600,
    // while y still passes through.
    QCOMPARE(pixelToLogicalX(960), 9600);
    QCOMPARE(pixelToLogicalY(540), 540);
    QCOMPARE(logicalToPixelYF(5400.0), 5400.0);
}

void TestVocabulary::canvasConversions_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The function is stored by name and looked up in canvasConversions(); QtTest stores a plain
    // string literal as a QString, which matches this column type.
    QTest::addColumn<QString>("function");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("output");

    QTest::newRow("logical x 9600") << 1920 << 1080 << "logicalToPixelX" << 9600 << 960;
    QTest::newRow("pixel y 540") << 1920 << 1080 << "pixelToLogicalY" << 540 << 5400;
    QTest::newRow("logical x 1 truncates") << 1920 << 1080 << "logicalToPixelX" << 1 << 0;
    QTest::newRow("logical x -1 truncates toward zero") << 1920 << 1080 << "logicalToPixelX" << -1 << 0;
    // -19 * 1920 / 19200 is -1.9, which becomes -1; rounding down would give -2 and shift points
    // left of the origin differently from those right of it.
    QTest::newRow("logical x -19 truncates toward zero") << 1920 << 1080 << "logicalToPixelX" << -19 << -1;
    QTest::newRow("negative pixel x") << 1920 << 1080 << "pixelToLogicalX" << -960 << -9600;
    QTest::newRow("logical y full height") << 1920 << 1080 << "logicalToPixelY" << 10800 << 1080;
    // The logical canvas stays 19200 by 10800 whatever the pixel shape, so the axes scale
    // differently here: 333 * 19.2 = 6393.6 and 333 * 10.8 = 3596.4, both cut to whole numbers.
    QTest::newRow("non 16:9 x") << 1000 << 1000 << "pixelToLogicalX" << 333 << 6393;
    QTest::newRow("non 16:9 y") << 1000 << 1000 << "pixelToLogicalY" << 333 << 3596;
    // The product needs 64 bits: 2e9 * 1080 overflows 32.
    QTest::newRow("64-bit product") << 1920 << 1080 << "logicalToPixelY" << 2000000000 << 200000000;
    // The true result, 2e9 * 19200, is far above the int range, so it is held at the largest int
    // instead of wrapping.
    QTest::newRow("result beyond int clamps") << 1 << 1 << "pixelToLogicalX" << 2000000000 << 2147483647;
}

void TestVocabulary::canvasConversions()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, function);
    QFETCH(int, input);
    QFETCH(int, output);

    setCanvasSize(width, height);
    int got = 0;
    // An unknown name ends in QFAIL. Otherwise a misspelt row that expects 0 would pass on the
    // initial value of got.
    if (function == QLatin1String("logicalToPixelX"))
        got = logicalToPixelX(input);
    else if (function == QLatin1String("pixelToLogicalX"))
        got = pixelToLogicalX(input);
    else if (function == QLatin1String("logicalToPixelY"))
        got = logicalToPixelY(input);
    else if (function == QLatin1String("pixelToLogicalY"))
        got = pixelToLogicalY(input);
    else
        QFAIL("unknown function");
    QCOMPARE(got, output);
}

// The floating variants keep the fraction that the int ones drop: logical 1 is 0.1 pixel here, not
// 0.
void TestVocabulary::floatingConversions()
{
    setCanvasSize(1920, 1080);
    QCOMPARE(logicalToPixelXF(1.0), 0.1);
    QCOMPARE(pixelToLogicalXF(0.1), 1.0);
    QCOMPARE(logicalToPixelYF(5400.0), 540.0);
    QCOMPARE(pixelToLogicalYF(-1.0), -10.0);
}

void TestVocabulary::countersWrap()
{
    setCurrentCoursewareId(10);
    // The next call stores the raised value and returns it, so the current id afterwards is the
    // one just handed out.
    QCOMPARE(nextCoursewareId(), ushort(11));
    QCOMPARE(currentCoursewareId(), ushort(11));
    setCurrentCoursewareId(65535);
    // 65535 + 1 wraps to 0 in 16 bits, and 0 is handed out like any other id.
    QCOMPARE(nextCoursewareId(), ushort(0));
    QCOMPARE(nextCoursewareId(), ushort(1));

    setCurrentCoursewareZOrder(1);
    QCOMPARE(nextCoursewareZOrder(), ushort(2));
    setCurrentCoursewareZOrder(65535);
    QCOMPARE(nextCoursewareZOrder(), ushort(0));
    QCOMPARE(currentCoursewareZOrder(), ushort(0));
    // The two counters are independent.
    QCOMPARE(currentCoursewareId(), ushort(1));
}

// A key has its category in the top byte and an index in the low 24 bits; each row checks a
// complete key.
void TestVocabulary::keyBuilders_data()
{
    QTest::addColumn<quint32>("key");
    QTest::addColumn<quint32>("expected");

    QTest::newRow("courseware state 10") << coursewareStateKey(10) << 0x0000000Au;
    QTest::newRow("courseware state 65535") << coursewareStateKey(65535) << 0x0000FFFFu;
    QTest::newRow("courseware meta 10") << coursewareMetaKey(10) << 0x0100000Au;
    QTest::newRow("courseware total") << quint32(KVKeyCoursewareTotal) << 0x02000000u;
    // The index is split into two 12-bit parts, object above courseware: 0x03 << 24 | 5 << 12 | 10
    // = 0x0300500A. The next row shows higher bits being cut off, 0x1005 becoming 5, so they
    // cannot spill into the neighbouring part.
    QTest::newRow("object 5 of courseware 10") << coursewareBoardObjectKey(5, 10) << 0x0300500Au;
    QTest::newRow("courseware board parts keep 12 bits") << coursewareBoardObjectKey(0x1005, 0x100A) << 0x0300500Au;
    QTest::newRow("camera layout") << quint32(KVKeyCameraLayout) << 0x05000000u;
    QTest::newRow("rotate stage") << quint32(KVKeyRotateStage) << 0x06000000u;
    QTest::newRow("praise ranking") << quint32(KVKeyPraiseRanking) << 0x07000000u;
    QTest::newRow("answer sheet user 29") << answerSheetUserKey(29) << 0x0800001Du;
    // 0x3E8 and 0x3E9 are the indexes 1000 and 1001, in the same category as the user keys.
    QTest::newRow("answer sheet board") << answerSheetBoardKey() << 0x080003E8u;
    QTest::newRow("answer sheet action") << answerSheetActionKey() << 0x080003E9u;
    QTest::newRow("team competition") << quint32(KVKeyPK) << 0x09000000u;
    QTest::newRow("raw package 3") << rawBlobKey(3) << 0x0A000003u;
    QTest::newRow("raw index keeps 24 bits") << rawBlobKey(0x12345678) << 0x0A345678u;
    QTest::newRow("board object 40000") << boardObjectKey(40000) << 0x64009C40u;
    // The id is reduced to 16 bits, so -25536 and 40000 (65536 - 25536) share one key.
    QTest::newRow("board object -25536") << boardObjectKey(-25536) << 0x64009C40u;
    QTest::newRow("board object 5") << boardObjectKey(5) << 0x64000005u;
    QTest::newRow("board object 65536 wraps") << boardObjectKey(65536) << 0x64000000u;
}

void TestVocabulary::keyBuilders()
{
    QFETCH(quint32, key);
    QFETCH(quint32, expected);
    QCOMPARE(key, expected);
}

void TestVocabulary::keyDecoders()
{
    QCOMPARE(coursewareBoardObjectIdOf(0x0300500Au), quint16(5));
    QCOMPARE(coursewareBoardCoursewareIdOf(0x0300500Au), quint16(10));
    QVERIFY(isKVCategory(0x0300500Au, KVKeyCoursewareBoardObject));
    QCOMPARE(boardObjectIdOf(0x64000005u), quint16(5));
    QCOMPARE(boardObjectIdOf(0x64009C40u), quint16(40000));
    // A state key is the whole 16-bit id: deleting 4106 must not close courseware 10.
    QCOMPARE(coursewareIdOfStateKey(0x0000100Au), quint16(4106));
    QCOMPARE(coursewareIdOfStateKey(0x0000000Cu), quint16(12));

    // The package index is the low 24 bits, not the key shifted by a byte.
    QCOMPARE(rawBlobIndexOf(0x0A000003u), 3u);
    QCOMPARE(rawBlobIndexOf(0x0A345678u), 0x345678u);

    QCOMPARE(kvCategory(0x64009C40u), quint8(0x64));
    QCOMPARE(kvIndex(0x64009C40u), 0x9C40u);
    QVERIFY(isKVCategory(0x080003E9u, KVKeyAnswerSheet));
    // Categories must be equal as whole bytes: 0x08 is not 0x09, even though they share a bit.
    QVERIFY(!isKVCategory(0x080003E9u, KVKeyPK));
    QVERIFY(isKVCategory(0x0000FFFFu, KVKeyCoursewareState));
    // Of the categories tried here, the raw package one (0x0A) is the one whose values are not
    // JSON.
    QVERIFY(!isJsonKVKey(0x0A000001u));
    QVERIFY(isJsonKVKey(0x09000000u));
    QVERIFY(isJsonKVKey(0x64000001u));
}

// Nothing here needs an event loop, so no application object is created.
QTEST_APPLESS_MAIN(TestVocabulary)
#include "tst_vocabulary.moc"

/*
 * Compares readJsonObject with Qt's own JSON parser on well-formed texts and checks that it turns
 * down malformed ones. QtTest runs agreesWithQt and refuses once per row of the table filled by
 * the slot with the same name plus _data, so a new case is just a new row. A good text must give
 * the same object as QJsonDocument, and a bad one must return false and leave the output object
 * alone. Repeated keys, nesting depth and large integers have slots of their own, with
 * expectations written out by hand.
 */
#include "orvane/common/protocol/jsonreader.h"

#include <QJsonDocument>
#include <QtTest>

using namespace OV;

class TestJsonReader : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithQt_data();
    void agreesWithQt();
    void refuses_data();
    void refuses();
    void repeatedKeyKeepsLast();
    void depthLimit();
    void largeIntegersStayExact();
};

// Well-formed texts without repeated keys: the reader must build what Qt's parser builds.
void TestJsonReader::agreesWithQt_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty object") << QByteArray("{}");
    QTest::newRow("white space everywhere") << QByteArray(" \t\r\n{ \"a\" : [ 1 , 2 ] , \"b\" : { } }\n ");
    QTest::newRow("scalars") << QByteArray(R"({"t":true,"f":false,"n":null,"s":"x","i":-12,"d":2.5})");
    // The value of "f" is about 1.2e20, above the unsigned 64-bit limit of about 1.8e19, so it can
    // only be held as a rounded double, and both parsers must round it alike.
    QTest::newRow("numbers") << QByteArray(R"({"a":0,"b":-0,"c":1e5,"d":1E+2,"e":-2.5e-3,"f":123456789012345678901})");
    // The raw literal passes the backslashes on to the parser. The last two escapes form one
    // surrogate pair: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
    QTest::newRow("escapes") << QByteArray(R"({"s":"\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00"})");
    QTest::newRow("escaped nul") << QByteArray(R"({"s":"a\u0000b"})");
    // Holds sequences of two, three and four bytes; the last one, f4 8f bf bf, is U+10FFFF, the
    // highest code point there is.
    QTest::newRow("raw utf-8") << QByteArray("{\"s\":\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf\"}");
    QTest::newRow("empty key and string") << QByteArray(R"({"":""})");
    QTest::newRow("nested") << QByteArray(R"({"a":[{"b":[[],[{}]]},"c",[1,[2,[3]]]]})");
}

void TestJsonReader::agreesWithQt()
{
    QFETCH(QByteArray, text);
    QJsonObject ours;
    QVERIFY(readJsonObject(text, &ours));
    QJsonParseError error;
    const QJsonDocument qt = QJsonDocument::fromJson(text, &error);
    // Without this check a text that Qt refuses would be compared with an empty object.
    QCOMPARE(error.error, QJsonParseError::NoError);
    QCOMPARE(ours, qt.object());
}

void TestJsonReader::refuses_data()
{
    QTest::addColumn<QByteArray>("text");

    QTest::newRow("empty") << QByteArray();
    QTest::newRow("white space only") << QByteArray("  ");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("scalar") << QByteArray("1");
    QTest::newRow("string") << QByteArray(R"("a")");
    QTest::newRow("unterminated") << QByteArray(R"({"a":1)");
    QTest::newRow("unterminated string") << QByteArray(R"({"a":"1})");
    QTest::newRow("trailing comma") << QByteArray(R"({"a":1,})");
    QTest::newRow("trailing comma in array") << QByteArray(R"({"a":[1,]})");
    QTest::newRow("missing colon") << QByteArray(R"({"a" 1})");
    QTest::newRow("bare key") << QByteArray(R"({a:1})");
    QTest::newRow("single quotes") << QByteArray(R"({'a':1})");
    QTest::newRow("garbage after") << QByteArray(R"({"a":1}x)");
    QTest::newRow("two objects") << QByteArray(R"({}{})");
    // The length is given because a plain C string would end at the nul and leave "{}", which is
    // valid.
    QTest::newRow("nul after") << QByteArray("{}\0", 3);
    QTest::newRow("leading zero") << QByteArray(R"({"a":01})");
    QTest::newRow("bare dot") << QByteArray(R"({"a":1.})");
    QTest::newRow("dot first") << QByteArray(R"({"a":.5})");
    QTest::newRow("plus sign") << QByteArray(R"({"a":+1})");
    QTest::newRow("lone minus") << QByteArray(R"({"a":-})");
    QTest::newRow("empty exponent") << QByteArray(R"({"a":1e})");
    // Fits the number grammar but exceeds the largest double, about 1.8e308.
    QTest::newRow("infinite") << QByteArray(R"({"a":1e400})");
    QTest::newRow("nan word") << QByteArray(R"({"a":NaN})");
    QTest::newRow("truncated true") << QByteArray(R"({"a":tru})");
    // Here the compiler turns \t into a real tab byte, while in the raw literals of the escape
    // rows the parser sees the backslash itself.
    QTest::newRow("raw control char") << QByteArray("{\"a\":\"x\ty\"}");
    QTest::newRow("unknown escape") << QByteArray(R"({"a":"\x41"})");
    QTest::newRow("short unicode escape") << QByteArray(R"({"a":"\u41"})");
    QTest::newRow("lone high surrogate") << QByteArray(R"({"a":"\ud83d"})");
    QTest::newRow("lone low surrogate") << QByteArray(R"({"a":"\ude00"})");
    QTest::newRow("high then not low") << QByteArray(R"({"a":"\ud83d\u0041"})");
    QTest::newRow("invalid byte") << QByteArray("{\"a\":\"\xff\"}");
    QTest::newRow("stray continuation") << QByteArray("{\"a\":\"\x80\"}");
    // The bytes c0 af carry the bits of 0x2F, a slash, which must be written as one byte; the next
    // row spreads the same value over three.
    QTest::newRow("overlong slash") << QByteArray("{\"a\":\"\xc0\xaf\"}");
    QTest::newRow("overlong three bytes") << QByteArray("{\"a\":\"\xe0\x80\xaf\"}");
    // Decodes to U+D800, a surrogate, which UTF-8 may not encode. The row after it decodes to
    // 0x110000, one past the last code point.
    QTest::newRow("utf-8 surrogate") << QByteArray("{\"a\":\"\xed\xa0\x80\"}");
    QTest::newRow("beyond U+10FFFF") << QByteArray("{\"a\":\"\xf4\x90\x80\x80\"}");
    QTest::newRow("cut sequence") << QByteArray("{\"a\":\"\xe4\xb8\"}");
    // The text stops after the first byte of a three-byte sequence, so the decoder has to check
    // the remaining length before it reads on.
    QTest::newRow("cut at end") << QByteArray("{\"a\":\"\xe4");
    QTest::newRow("invalid key bytes") << QByteArray("{\"\xff\":1}");
}

void TestJsonReader::refuses()
{
    QFETCH(QByteArray, text);
    // The output starts with a member so that clearing it or filling it halfway on failure would
    // show.
    QJsonObject out{{QStringLiteral("kept"), 1}};
    QVERIFY(!readJsonObject(text, &out));
    QCOMPARE(out, QJsonObject({{QStringLiteral("kept"), 1}}));
}

void TestJsonReader::repeatedKeyKeepsLast()
{
    QJsonObject out;
    // The second "a" replaces the first one whole; the two objects are not merged, so "x" must be
    // gone.
    QVERIFY(readJsonObject(R"({"a":{"x":[1,2]},"b":2,"a":{"y":3}})", &out));
    QCOMPARE(out, QJsonObject({{QStringLiteral("a"), QJsonObject{{QStringLiteral("y"), 3}}}, {QStringLiteral("b"), 2}}));
}

void TestJsonReader::depthLimit()
{
    // The outer object counts as level 1, which is why the loops start at 1: depth 1 gives {"a":1}
    // and depth 3 gives {"a":[[1]]}.
    const auto nested = [](int depth) -> QByteArray {
        QByteArray text = "{\"a\":";
        for (int i = 1; i < depth; ++i)
            text += '[';
        text += '1';
        for (int i = 1; i < depth; ++i)
            text += ']';
        return text + '}';
    };
    QJsonObject out;
    QVERIFY(readJsonObject(nested(kMaxJsonDepth), &out));
    QVERIFY(!readJsonObject(nested(kMaxJsonDepth + 1), &out));
    QVERIFY(!readJsonObject(QByteArray(100000, '['), &out));
    QVERIFY(!readJsonObject("{\"a\":" + QByteArray(100000, '{'), &out));
}

void TestJsonReader::largeIntegersStayExact()
{
    // Qt keeps JSON numbers as doubles: integers are exact up to 2^53.
    QJsonObject out;
    QVERIFY(readJsonObject(R"({"a":9007199254740992,"b":-9007199254740992,"c":4294967295})", &out));
    // Compared as integers because QCOMPARE on doubles allows a relative difference of about
    // 1e-12, which at 2^53 would let an error of several thousand pass.
    QCOMPARE(qint64(out.value(QStringLiteral("a")).toDouble()), Q_INT64_C(9007199254740992));
    QCOMPARE(qint64(out.value(QStringLiteral("b")).toDouble()), Q_INT64_C(-9007199254740992));
    QCOMPARE(out.value(QStringLiteral("c")).toDouble(), 4294967295.0);
}

QTEST_APPLESS_MAIN(TestJsonReader)
#include "tst_jsonreader.moc"

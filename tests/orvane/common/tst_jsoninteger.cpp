/*
 * Checks the reading of integers out of JSON values with one table of cases. A row's JSON text is
 * parsed by valueOf, readAs picks the reader from the row's type name, and the result is widened
 * to 64 bits so that a single comparison serves the different types. A row that expects a refusal
 * has its number ignored. A new target type needs a branch in readAs before a row can name it.
 */
#include "orvane/common/jsoninteger.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using OV::JsonIntegerRules;
using OV::readJsonInteger;

namespace {

// The member "v" of `{"v": <json>}`, or an absent value for an empty text.
QJsonValue valueOf(const QByteArray &json)
{
    // Looking up a missing member gives an undefined value, which differs from the null value that
    // the text "null" gives.
    if (json.isEmpty())
        return QJsonObject().value(QLatin1String("v"));
    QJsonParseError error;
    // A QJsonDocument holds an object or a list at its top, so a bare 2.5 or "12" is wrapped in an
    // object to be parsed.
    const QJsonDocument doc = QJsonDocument::fromJson("{\"v\":" + json + "}", &error);
    // Stopping the run matters: a mistyped text would otherwise come out as an undefined value,
    // and a row expecting a refusal would pass for the wrong reason.
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON %s", json.constData());
    return doc.object().value(QLatin1String("v"));
}

// The reader for the type named `type`, widened back to 64 bits.
std::optional<qint64> readAs(const QString &type, const QJsonValue &v, JsonIntegerRules rules)
{
    // Generic because the readers give optionals of different types. A quint64 above the qint64
    // maximum would not survive the widening; the quint64 rows below expect refusals.
    const auto widen = [](auto got) -> std::optional<qint64> {
        if (!got)
            return std::nullopt;
        return qint64(*got);
    };
    if (type == QLatin1String("int"))
        return widen(readJsonInteger<int>(v, rules));
    if (type == QLatin1String("uint"))
        return widen(readJsonInteger<uint>(v, rules));
    if (type == QLatin1String("qint8"))
        return widen(readJsonInteger<qint8>(v, rules));
    if (type == QLatin1String("quint16"))
        return widen(readJsonInteger<quint16>(v, rules));
    if (type == QLatin1String("qint64"))
        return widen(readJsonInteger<qint64>(v, rules));
    if (type == QLatin1String("quint64"))
        return widen(readJsonInteger<quint64>(v, rules));
    // The bounds are arguments here. 10 itself belongs to the range, while 11 and 0 do not.
    if (type == QLatin1String("1..10"))
        return readJsonInteger(v, 1, 10, rules);
    qFatal("unknown type %s", qPrintable(type));
    return std::nullopt;
}

} // namespace

// QtTest pairs reads with reads_data by name and runs it once per row.
class TestJsonInteger : public QObject
{
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TestJsonInteger::reads_data()
{
    // Cells follow this column order and must have these types. A bare literal is stored as
    // QString, which suits "type", so the JSON text needs its QByteArray.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("towardZero");
    QTest::addColumn<bool>("digitText");
    QTest::addColumn<bool>("read");
    QTest::addColumn<qint64>("expected");

    // Fills the last cell of rows that expect a refusal; reads() does not compare it.
    const qint64 none = 0;
    // Whole numbers.
    QTest::newRow("zero") << QByteArray("0") << "int" << false << false << true << qint64(0);
    QTest::newRow("minus zero") << QByteArray("-0") << "int" << false << false << true << qint64(0);
    QTest::newRow("negative") << QByteArray("-42") << "int" << false << false << true << qint64(-42);
    QTest::newRow("exponent") << QByteArray("1e3") << "int" << false << false << true << qint64(1000);
    QTest::newRow("whole written with a point") << QByteArray("7.0") << "int" << false << false << true << qint64(7);
    QTest::newRow("2^53 - 1") << QByteArray("9007199254740991") << "qint64" << false << false << true
                              << qint64(9007199254740991);
    QTest::newRow("-(2^53 - 1)") << QByteArray("-9007199254740991") << "qint64" << false << false << true
                                 << qint64(-9007199254740991);

    // Fractions.
    QTest::newRow("fraction") << QByteArray("2.5") << "int" << false << false << false << none;
    QTest::newRow("small fraction") << QByteArray("1e-9") << "int" << false << false << false << none;
    QTest::newRow("fraction toward zero") << QByteArray("2.9") << "int" << true << false << true << qint64(2);
    // Cutting toward zero gives -7, where rounding down would give -8.
    QTest::newRow("negative fraction toward zero") << QByteArray("-7.9") << "int" << true << false << true << qint64(-7);
    // The fraction is cut before the range is checked: 10.5 lies above 10 but becomes 10. In the
    // next row 0.5 becomes 0, which is below 1.
    QTest::newRow("fraction toward zero at the top") << QByteArray("10.5") << "1..10" << true << false << true
                                                        << qint64(10);
    QTest::newRow("fraction toward zero below range") << QByteArray("0.5") << "1..10" << true << false << false << none;

    // Out of range.
    QTest::newRow("int max") << QByteArray("2147483647") << "int" << false << false << true << qint64(2147483647);
    QTest::newRow("int max + 1") << QByteArray("2147483648") << "int" << false << false << false << none;
    QTest::newRow("int min") << QByteArray("-2147483648") << "int" << false << false << true << qint64(-2147483648LL);
    QTest::newRow("int min - 1") << QByteArray("-2147483649") << "int" << false << false << false << none;
    QTest::newRow("uint max") << QByteArray("4294967295") << "uint" << false << false << true << qint64(4294967295LL);
    // A plain conversion would turn -1 into 4294967295.
    QTest::newRow("uint -1") << QByteArray("-1") << "uint" << false << false << false << none;
    QTest::newRow("qint8 128") << QByteArray("128") << "qint8" << false << false << false << none;
    QTest::newRow("qint8 -128") << QByteArray("-128") << "qint8" << false << false << true << qint64(-128);
    // A plain conversion would wrap 65536 to 0, a believable wrong value.
    QTest::newRow("quint16 65536") << QByteArray("65536") << "quint16" << false << false << false << none;
    QTest::newRow("quint64 -1") << QByteArray("-1") << "quint64" << false << false << false << none;
    QTest::newRow("range above") << QByteArray("11") << "1..10" << false << false << false << none;
    QTest::newRow("range below") << QByteArray("0") << "1..10" << false << false << false << none;
    // As a double, 2^53 is ambiguous: 9007199254740993 rounds to 9007199254740992 too. The largest
    // magnitude accepted from a number is therefore 2^53 - 1.
    QTest::newRow("2^53") << QByteArray("9007199254740992") << "qint64" << false << false << false << none;
    QTest::newRow("-2^53") << QByteArray("-9007199254740992") << "qint64" << false << false << false << none;
    // Both rules are on, and neither excuses the range. Converting such a double to an integer is
    // undefined in C++, so the range has to be checked first.
    QTest::newRow("1e300") << QByteArray("1e300") << "qint64" << true << true << false << none;
    QTest::newRow("-1e300") << QByteArray("-1e300") << "quint64" << true << true << false << none;

    // Texts.
    QTest::newRow("digits refused") << QByteArray("\"12\"") << "int" << false << false << false << none;
    QTest::newRow("digits") << QByteArray("\"12\"") << "int" << false << true << true << qint64(12);
    QTest::newRow("signed digits") << QByteArray("\"-12\"") << "int" << false << true << true << qint64(-12);
    QTest::newRow("plus sign") << QByteArray("\"+12\"") << "int" << false << true << true << qint64(12);
    // The doubled backslash leaves \t in the JSON text, which the parser turns into a real tab.
    QTest::newRow("blanks around") << QByteArray("\" 12\\t\"") << "int" << false << true << true << qint64(12);
    QTest::newRow("blank inside") << QByteArray("\"1 2\"") << "int" << false << true << false << none;
    QTest::newRow("letters") << QByteArray("\"abc\"") << "int" << false << true << false << none;
    QTest::newRow("empty text") << QByteArray("\"\"") << "int" << false << true << false << none;
    // Cutting fractions applies to JSON numbers, not to texts, so this is refused with both rules
    // on.
    QTest::newRow("fraction text") << QByteArray("\"2.5\"") << "int" << true << true << false << none;
    QTest::newRow("hexadecimal text") << QByteArray("\"0x10\"") << "int" << false << true << false << none;
    QTest::newRow("exponent text") << QByteArray("\"1e3\"") << "int" << false << true << false << none;
    // This is 2^32, whose low 32 bits are zero, so a cut-down value would read as 0.
    QTest::newRow("text out of range") << QByteArray("\"4294967296\"") << "int" << false << true << false << none;
    // Digits in a text must not pass through a double, which would give 9007199254740992 here. The
    // 2^53 limit on numbers does not apply.
    QTest::newRow("text beyond 2^53 in range") << QByteArray("\"9007199254740993\"") << "qint64" << false << true
                                               << true << qint64(9007199254740993LL);
    QTest::newRow("text beyond 64 bits") << QByteArray("\"9223372036854775808\"") << "qint64" << false << true
                                         << false << none;

    // Absent and other types.
    QTest::newRow("absent") << QByteArray() << "int" << true << true << false << none;
    // This group has both rules on, so a refusal comes from the value's type and not from a rule
    // left off.
    QTest::newRow("null") << QByteArray("null") << "int" << true << true << false << none;
    QTest::newRow("true") << QByteArray("true") << "int" << true << true << false << none;
    QTest::newRow("false") << QByteArray("false") << "int" << true << true << false << none;
    QTest::newRow("list") << QByteArray("[1]") << "int" << true << true << false << none;
    QTest::newRow("object") << QByteArray("{\"v\":1}") << "int" << true << true << false << none;
}

void TestJsonInteger::reads()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, type);
    QFETCH(bool, towardZero);
    QFETCH(bool, digitText);
    QFETCH(bool, read);
    QFETCH(qint64, expected);

    JsonIntegerRules rules;
    rules.fractionsTowardZero = towardZero;
    rules.digitText = digitText;
    const std::optional<qint64> got = readAs(type, valueOf(json), rules);
    // QCOMPARE leaves the function on a mismatch, so the dereference below is reached only with a
    // value present.
    QCOMPARE(got.has_value(), read);
    if (read)
        QCOMPARE(*got, expected);
}

// No application object is created, as parsing and reading JSON need no event loop.
QTEST_APPLESS_MAIN(TestJsonInteger)
#include "tst_jsoninteger.moc"

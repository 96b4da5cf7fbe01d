// The scalar leaf of the JSON converters, for every member type the replies use: what it
// accepts, what it writes, and that a refused value leaves the member untouched.

#include "orvane/http/jsonconverter.h"

#include <QtTest>

using namespace OV;

namespace {

// The value as the parse loop hands it over: one JSON value made a QVariant.
QVariant jsonValue(const QByteArray &json)
{
    // QJsonDocument parses an object or an array at the top level, so a bare 7 is wrapped as
    // {"v":7} and taken out again. Malformed text gives an invalid QVariant, which convert()
    // checks for.
    return QJsonDocument::fromJson("{\"v\":" + json + "}").object().value(QStringLiteral("v")).toVariant();
}

// Runs the leaf of type T over the value; the member starts at `initial`.
template <typename T>
QString run(const QVariant &value, const T &initial, bool *accepted)
{
    BasicValueConverter<T> converter;
    // The start value has to differ from what a wrong write would leave behind, otherwise a
    // refusal could not be told from a conversion.
    T member = initial;
    *accepted = converter.convert(value, &member);
    // Going through text lets one QString column hold the expected result for all six types; a
    // bool comes out as "true" or "false".
    return QVariant::fromValue(member).toString();
}

} // namespace

class TestBasicValueConverter final : public QObject
{
    Q_OBJECT

private slots:
    void convert_data();
    void convert();
    void nullTargetOnlyTests_data();
    void nullTargetOnlyTests();
};

void TestBasicValueConverter::convert_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("written"); // the member afterwards, as text; it starts at 99 / "keep" / true

    QTest::newRow("int from 7") << "int" << QByteArray("7") << true << "7";
    QTest::newRow("int from -12") << "int" << QByteArray("-12") << true << "-12";
    QTest::newRow("int from true") << "int" << QByteArray("true") << true << "1";
    QTest::newRow("int from text 12") << "int" << QByteArray("\"12\"") << true << "12";
    // Acceptance depends on the kind of the value, not on whether its text is a number: "abc" is
    // accepted and overwrites 99 with 0.
    QTest::newRow("int from text abc") << "int" << QByteArray("\"abc\"") << true << "0";
    // A fraction is rounded, not cut off: 2.5 gives 3.
    QTest::newRow("int from 2.5") << "int" << QByteArray("2.5") << true << "3";
    QTest::newRow("int from object") << "int" << QByteArray("{\"a\":1}") << false << "99";
    QTest::newRow("int from array") << "int" << QByteArray("[1]") << false << "99";

    QTest::newRow("uint from text 12") << "uint" << QByteArray("\"12\"") << true << "12";
    QTest::newRow("uint from text abc") << "uint" << QByteArray("\"abc\"") << true << "0";
    // Above the int maximum of 2147483647 but within 32 unsigned bits, so a detour through int
    // would show here.
    QTest::newRow("uint from 4000000000") << "uint" << QByteArray("4000000000") << true << "4000000000";
    QTest::newRow("uint from object") << "uint" << QByteArray("{}") << false << "99";

    // Does not fit in 32 bits, signed or unsigned, so a narrowed conversion would change the
    // digits.
    QTest::newRow("qint64 from 5000000000") << "qint64" << QByteArray("5000000000") << true << "5000000000";
    QTest::newRow("qint64 from text") << "qint64" << QByteArray("\"-7\"") << true << "-7";
    QTest::newRow("qint64 from array") << "qint64" << QByteArray("[]") << false << "99";

    // 2^64 - 1 is given as text because a JSON number of that size would be held as a double,
    // which rounds it to 2^64.
    QTest::newRow("quint64 from text max") << "quint64" << QByteArray("\"18446744073709551615\"") << true
                                           << "18446744073709551615";
    QTest::newRow("quint64 from object") << "quint64" << QByteArray("{}") << false << "99";

    QTest::newRow("bool from false") << "bool" << QByteArray("false") << true << "false";
    QTest::newRow("bool from 0") << "bool" << QByteArray("0") << true << "false";
    QTest::newRow("bool from text false") << "bool" << QByteArray("\"false\"") << true << "false";
    // The bool starts as true, so a refusal that still wrote a default false would be caught.
    QTest::newRow("bool from object") << "bool" << QByteArray("{}") << false << "true";

    QTest::newRow("string from text") << "QString" << QByteArray("\"数学\"") << true << "数学";
    QTest::newRow("string from 7") << "QString" << QByteArray("7") << true << "7";
    QTest::newRow("string from true") << "QString" << QByteArray("true") << true << "true";
    QTest::newRow("string from object") << "QString" << QByteArray("{\"a\":\"b\"}") << false << "keep";
    QTest::newRow("string from array") << "QString" << QByteArray("[\"a\"]") << false << "keep";
}

void TestBasicValueConverter::convert()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, json);
    const QVariant value = jsonValue(json);
    // Stops on a row whose JSON does not parse, before the converter is blamed for it.
    QVERIFY2(value.isValid(), json.constData());
    bool accepted = false;
    QString written;
    if (type == QLatin1String("int"))
        written = run<int>(value, 99, &accepted);
    else if (type == QLatin1String("uint"))
        written = run<unsigned int>(value, 99u, &accepted);
    else if (type == QLatin1String("qint64"))
        written = run<qint64>(value, 99, &accepted);
    else if (type == QLatin1String("quint64"))
        written = run<quint64>(value, 99u, &accepted);
    else if (type == QLatin1String("bool"))
        written = run<bool>(value, true, &accepted);
    else
        written = run<QString>(value, QStringLiteral("keep"), &accepted);
    // QTEST compares with the named column of the current row, so the local variable and the
    // column share a name by choice, not by need.
    QTEST(accepted, "accepted");
    QTEST(written, "written");
}

void TestBasicValueConverter::nullTargetOnlyTests_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("number") << QByteArray("7") << true;
    QTest::newRow("text") << QByteArray("\"x\"") << true;
    QTest::newRow("object") << QByteArray("{}") << false;
}

// With a null target, convert() answers whether it would take the value and writes nothing. The
// answer has to match the one given with a real member.
void TestBasicValueConverter::nullTargetOnlyTests()
{
    QFETCH(QByteArray, json);
    const QVariant value = jsonValue(json);
    // One expected answer serves all three types, so "x" must be accepted for int and qint64 too,
    // as "abc" is in the table above.
    QTEST(BasicValueConverter<int>().convert(value, nullptr), "accepted");
    QTEST(BasicValueConverter<QString>().convert(value, nullptr), "accepted");
    QTEST(BasicValueConverter<qint64>().convert(value, nullptr), "accepted");
}

QTEST_GUILESS_MAIN(TestBasicValueConverter)
#include "tst_basicvalueconverter.moc"

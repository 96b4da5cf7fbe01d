// The JSON-to-struct converters: skipping, stopping at a failing key, nesting and lists.
#include "orvane/http/jsonconverter.h"

#include <QtTest>

using namespace OV;

namespace {

struct Item {
    int id = 0;
    QString name;
};

struct Owner {
    quint64 uid = 0;
    bool active = false;
};

// The defaults let a test tell an untouched field from a written one: no input here carries code
// -1 or count 7, so finding them after a parse means the converters did not write there.
struct Reply {
    int code = -1;
    QString msg;
    Owner owner;
    QVector<Item> items;
    QVector<int> tags;
    double score = 0;
    qint64 size = 0;
    unsigned int count = 7;
};

} // namespace

namespace OV {

// A specialisation must be declared before the first use that would instantiate the template, so
// these blocks stand ahead of the tests.
template <>
void buildConverters<Item>(ConverterList<Item> &list)
{
    addField(list, "id", &Item::id);
    addField(list, "name", &Item::name);
}

template <>
void buildConverters<Owner>(ConverterList<Owner> &list)
{
    addField(list, "uid", &Owner::uid);
    addField(list, "active", &Owner::active);
}

// The expectations lean on the order of the keys, here and in the inputs: code comes before msg,
// owner and items before size, tags before score and count. A failure at the earlier key leaves
// the later ones at their defaults.
template <>
void buildConverters<Reply>(ConverterList<Reply> &list)
{
    // Registered apart from the plain fields: the rows below expect the text "12" to be taken,
    // while "abc", 2.5 and 4294967296 stop the parse.
    addResultCode(list, "code", &Reply::code);
    addField(list, "msg", &Reply::msg);
    addNested(list, "owner", &Reply::owner);
    addRepeatedMessage(list, "items", &Reply::items);
    addRepeatedValue(list, "tags", &Reply::tags);
    addField(list, "score", &Reply::score);
    addField(list, "size", &Reply::size);
    addField(list, "count", &Reply::count);
}

} // namespace OV

Q_DECLARE_METATYPE(QVector<int>)

class TestJsonConverter final : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void keepsWhatWasWrittenBeforeFailure();
};

// The columns after ok give the state expected when the parse returns, also for a failed one, so a
// row shows both where it stopped and what it kept.
void TestJsonConverter::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("msg");
    QTest::addColumn<int>("itemCount");
    QTest::addColumn<qint64>("size");

    QTest::newRow("empty body") << QByteArray() << false << -1 << "" << 0 << qint64(0);
    QTest::newRow("not json") << QByteArray("<html>") << false << -1 << "" << 0 << qint64(0);
    // Valid JSON without an object at the top: the parse returns true but writes nothing, and just
    // the remaining -1 shows that no code came.
    QTest::newRow("array at top level") << QByteArray(R"([{"code":0}])") << true << -1 << "" << 0 << qint64(0);
    // 5000000000 is above 2147483647, the largest 32-bit int, so size must stay 64 bits wide all
    // the way. The second item has no name and still counts.
    QTest::newRow("full") << QByteArray(R"({"code":0,"msg":"ok","items":[{"id":1,"name":"a"},{"id":2}],"size":5000000000})")
                          << true << 0 << "ok" << 2 << qint64(5000000000);
    QTest::newRow("null and missing skipped") << QByteArray(R"({"code":null,"msg":"m","owner":null,"size":3})")
                                              << true << -1 << "m" << 0 << qint64(3);
    QTest::newRow("code of digits") << QByteArray(R"({"code":"12","msg":"m"})") << true << 12 << "m" << 0 << qint64(0);
    // Acceptance goes by the stored type: a text converts to a number (letters read as 0).
    // An unreadable code is no success: the parse stops there and the code stays -1.
    QTest::newRow("code of letters") << QByteArray(R"({"code":"abc","msg":"m"})") << false << -1 << "" << 0 << qint64(0);
    QTest::newRow("code 2.5") << QByteArray(R"({"code":2.5,"msg":"m"})") << false << -1 << "" << 0 << qint64(0);
    // 4294967296 is 2^32: cut to 32 bits it would turn into 0, the code of a good reply.
    QTest::newRow("code beyond int") << QByteArray(R"({"code":4294967296,"msg":"m"})") << false << -1 << "" << 0
                                     << qint64(0);
    QTest::newRow("code -2") << QByteArray(R"({"code":-2,"msg":"m"})") << true << -2 << "m" << 0 << qint64(0);
    QTest::newRow("code array") << QByteArray(R"({"code":[0],"msg":"m"})") << false << -1 << "" << 0 << qint64(0);
    QTest::newRow("code object") << QByteArray(R"({"code":{"v":0},"msg":"m"})") << false << -1 << "" << 0 << qint64(0);
    QTest::newRow("struct given as text stops") << QByteArray(R"({"code":0,"owner":"x","size":9})")
                                                << false << 0 << "" << 0 << qint64(0);
    // Elements read before the bad one stay in the list: two are kept, the 3 ends the parse, and
    // size is never reached.
    QTest::newRow("third element not an object") << QByteArray(R"({"code":0,"items":[{"id":1},{"id":2},3],"size":9})")
                                                 << false << 0 << "" << 2 << qint64(0);
    QTest::newRow("list given as object") << QByteArray(R"({"code":0,"items":{"id":1},"size":9})")
                                          << false << 0 << "" << 0 << qint64(0);
    QTest::newRow("empty list") << QByteArray(R"({"code":0,"items":[],"size":9})") << true << 0 << "" << 0 << qint64(9);
    QTest::newRow("null inside element skipped") << QByteArray(R"({"code":0,"items":[{"id":null,"name":"n"}]})")
                                                 << true << 0 << "" << 1 << qint64(0);
}

void TestJsonConverter::parse()
{
    QFETCH(QByteArray, json);
    Reply reply;
    QTEST(parseJson(json, &reply), "ok");
    QTEST(reply.code, "code");
    QTEST(reply.msg, "msg");
    QTEST(int(reply.items.size()), "itemCount");
    QTEST(reply.size, "size");
}

void TestJsonConverter::keepsWhatWasWrittenBeforeFailure()
{
    Reply reply;
    // The uid is 2^64 - 1, far above 2^53, where a double stops holding each whole number exactly;
    // as text it arrives intact. The parse then fails at the third tag.
    const QByteArray json = R"({"code":0,"owner":{"uid":"18446744073709551615","active":1},
        "tags":[3,4,{}],"score":1.5,"count":"nope"})";
    QVERIFY(!parseJson(json, &reply));
    QCOMPARE(reply.owner.uid, std::numeric_limits<quint64>::max());
    QCOMPARE(reply.owner.active, true); // a number converts to bool
    QCOMPARE(reply.tags, (QVector<int>{3, 4}));
    QCOMPARE(reply.score, 0.0); // after the failing key: untouched
    QCOMPARE(reply.count, 7u);

    Reply second;
    // Text converts for a double field too, and -0 reads as 0 for the unsigned one, replacing its
    // default 7.
    QVERIFY(parseJson(QByteArray(R"({"tags":[1],"score":"2.25","count":-0})"), &second));
    QCOMPARE(second.tags, QVector<int>{1});
    QCOMPARE(second.score, 2.25);
    QCOMPARE(second.count, 0u);

    Reply listForNumber;
    QVERIFY(!parseJson(QByteArray(R"({"count":[3]})"), &listForNumber));
    QCOMPARE(listForNumber.count, 7u);
}

QTEST_GUILESS_MAIN(TestJsonConverter)
#include "tst_jsonconverter.moc"

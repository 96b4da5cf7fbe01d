// Reading the score push payloads with their converter lists.

#include "orvane/http/scorepayloads.h"

#include <QtTest>

using namespace OV;

// Feeds JSON text to parseJson() for the score push structures and checks which members are filled
// and which keep their defaults. Each _data method builds a table, and the test of the same name
// runs once per row, reading the columns by name. The failing rows also pin the converter order,
// because members read before the failure keep what they got. No server or event loop is involved.
class TestScorePayloads final : public QObject
{
    Q_OBJECT

private slots:
    void scoreCard_data();
    void scoreCard();
    void giftItem();
    void finishedChooseGift_data();
    void finishedChooseGift();
    void availableGifts_data();
    void availableGifts();
    void structsCopy();
};

void TestScorePayloads::scoreCard_data()
{
    // Columns are looked up by these strings at run time, so a rename missed in scoreCard() still
    // compiles and fails only when run.
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QVector<unsigned int>>("scores");
    QTest::addColumn<int>("currScore");
    QTest::addColumn<QString>("itemName");
    QTest::addColumn<int>("reason");

    QTest::newRow("complete") << QByteArray(R"({"score_list":[1,2],"item_url":"u","curr_score":3,"max_score":10,
                                               "item_name":"Star","send_card_reason":2})")
                              << true << QVector<unsigned int>{1, 2} << 3 << "Star" << 2;
    // "score_list" is read first, so its failure leaves every member at its default.
    QTest::newRow("score list not an array") << QByteArray(R"({"score_list":5,"curr_score":3,"item_name":"Star"})")
                                             << false << QVector<unsigned int>{} << 0 << "" << 0;
    // The 4 is stored before {} fails to convert, so the list keeps one entry, while curr_score is
    // not reached and stays 0.
    QTest::newRow("score list element an object")
        << QByteArray(R"({"score_list":[4,{}],"curr_score":3})") << false << QVector<unsigned int>{4} << 0 << ""
        << 0;
    QTest::newRow("not json") << QByteArray("score_list=1") << false << QVector<unsigned int>{} << 0 << "" << 0;
    // Absent keys are no failure, so a true result does not show that a member was sent.
    QTest::newRow("empty object") << QByteArray("{}") << true << QVector<unsigned int>{} << 0 << "" << 0;
}

void TestScorePayloads::scoreCard()
{
    QFETCH(QByteArray, payload);
    GetScoreCardNotifyResp resp;
    // A failed QTEST leaves the method, so a wrong result hides the member checks below for that
    // row.
    QTEST(parseJson(payload, &resp), "ok");
    QTEST(resp.score_list, "scores");
    QTEST(resp.curr_score, "currScore");
    QTEST(resp.item_name, "itemName");
    QTEST(resp.send_card_reason, "reason");
}

void TestScorePayloads::giftItem()
{
    GetGiftItemNotifyResp resp;
    QVERIFY(parseJson(QByteArray(R"({"uid":10002,"user_name":"S","item_url":"u","is_get_max_period_gift":true})"),
                      &resp));
    QCOMPARE(resp.uid, 10002u);
    QCOMPARE(resp.user_name, QStringLiteral("S"));
    QCOMPARE(resp.item_url, QStringLiteral("u"));
    QCOMPARE(resp.is_get_max_period_gift, true);

    // The first object already holds 10002 and true; only a new one can show that a failed parse
    // leaves the defaults.
    GetGiftItemNotifyResp defaults;
    QVERIFY(!parseJson(QByteArray("not json"), &defaults));
    QCOMPARE(defaults.uid, 0u);
    QCOMPARE(defaults.user_name, QString());
    QCOMPARE(defaults.is_get_max_period_gift, false);
}

void TestScorePayloads::finishedChooseGift_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<unsigned int>("uid");
    QTest::addColumn<QString>("giftName");
    // The suffix in 7u is needed: the streamed type must match the column, and a plain 7 is an
    // int.
    QTest::newRow("uid only") << QByteArray(R"({"uid": 7})") << 7u << "";
    QTest::newRow("both") << QByteArray(R"({"uid":7,"gift_name":"Book"})") << 7u << "Book";
    // A null reads the same as an absent key: an empty name, with uid still filled.
    QTest::newRow("null gift name") << QByteArray(R"({"uid":7,"gift_name":null})") << 7u << "";
    QTest::newRow("not json") << QByteArray("{uid:7") << 0u << "";
}

void TestScorePayloads::finishedChooseGift()
{
    QFETCH(QByteArray, payload);
    FinishedChooseGiftNotifyResp resp;
    // The result is not compared, so the rows say nothing about whether a null counts as success.
    parseJson(payload, &resp);
    QTEST(resp.uid, "uid");
    QTEST(resp.gift_name, "giftName");
}

void TestScorePayloads::availableGifts_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<qint64>>("itemIds");
    // The code 0 in this payload lets the check for -1 in availableGifts() tell an ignored code
    // from one that was read.
    QTest::newRow("empty items") << QByteArray(R"({"code":0,"items":[]})") << true << QList<qint64>{};
    QTest::newRow("two gifts") << QByteArray(R"({"items":[{"item_id":301,"item_name":"a","item_url":"u","period":2},
                                                           {"item_id":302}]})")
                               << true << QList<qint64>{301, 302};
    // Reading stops at "x": 301 is already in the list and stays, 303 does not get in.
    QTest::newRow("second element no object") << QByteArray(R"({"items":[{"item_id":301},"x",{"item_id":303}]})")
                                              << false << QList<qint64>{301};
    QTest::newRow("not json") << QByteArray("items") << false << QList<qint64>{};
}

void TestScorePayloads::availableGifts()
{
    QFETCH(QByteArray, payload);
    GetAvailableGiftListResponse resp;
    QTEST(parseJson(payload, &resp), "ok");
    // Reducing the gifts to their ids compares number and order in one step.
    QList<qint64> ids;
    for (const AvailableGiftInfo &gift : resp.items)
        ids << gift.item_id;
    QTEST(ids, "itemIds");
    // The payload is read with the gift list alone: the common head keeps its defaults.
    QCOMPARE(resp.code, -1);
    QCOMPARE(resp.msg, QString());
}

void TestScorePayloads::structsCopy()
{
    GetAvailableGiftListResponse resp;
    QVERIFY(parseJson(QByteArray(R"({"items":[{"item_id":301,"item_name":"a","item_url":"u","period":2}]})"), &resp));
    const AvailableGiftInfo gift = resp.items.at(0);
    // The trip through QVariant needs a copyable, default constructible type known to the
    // meta-type system.
    const QVariant carried = QVariant::fromValue(gift);
    const AvailableGiftInfo back = carried.value<AvailableGiftInfo>();
    QCOMPARE(back.item_id, qint64(301));
    QCOMPARE(back.item_name, QStringLiteral("a"));
    QCOMPARE(back.item_url, QStringLiteral("u"));
    QCOMPARE(back.period, 2);
}

// Runs with a QCoreApplication, so no display is needed. The .moc include below supplies the
// meta-object code for a Q_OBJECT class defined in a .cpp file.
QTEST_GUILESS_MAIN(TestScorePayloads)
#include "tst_scorepayloads.moc"

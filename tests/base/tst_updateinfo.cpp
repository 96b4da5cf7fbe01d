/*
 * Table-driven tests cover version comparison and the parsing of update lists, single update
 * entries and hotfix descriptions from JSON. The parsers fill an object passed by reference and
 * return whether the input was usable, so the tests check the return value and the object's
 * contents separately. That matters because a hotfix parse can return false and still leave texts
 * behind.
 */
#include "base/updateinfo.h"

#include <QtTest>

class TestUpdateInfo : public QObject
{
    Q_OBJECT

private slots:
    void compareVersion_data();
    void compareVersion();
    void updateList_data();
    void updateList();
    void updateEntryFields();
    void hotfixInfo_data();
    void hotfixInfo();
};

void TestUpdateInfo::compareVersion_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    QTest::newRow("older last part") << "2.0.2.13" << "2.0.2.14" << -1;
    QTest::newRow("equal") << "2.0.2.13" << "2.0.2.13" << 0;
    // Compared as text, "10" would sort before "9"; as numbers 10 is greater, so the result is 1.
    QTest::newRow("numeric not textual") << "2.0.10" << "2.0.9" << 1;
    QTest::newRow("fewer parts but newer") << "2.1" << "2.0.2.13" << 1;
    QTest::newRow("more parts but older") << "1.0.0.1" << "2.0" << -1;
    QTest::newRow("missing part counts as 0") << "2.0" << "2.0.0.0" << 0;
    QTest::newRow("missing part vs 1") << "2.0" << "2.0.0.1" << -1;
    QTest::newRow("not a number counts as 0") << "2.0.x" << "2.0.0" << 0;
    // Version text read from a file or a reply may end in a line break, which must not turn the
    // last part into 0.
    QTest::newRow("trailing line break") << "2.0.2.13\n" << "2.0.2.13" << 0;
    QTest::newRow("trailing CR LF newer") << "2.0.3\r\n" << "2.0.2" << 1;
    QTest::newRow("blanks inside parts") << " 2 . 1 " << "2.1" << 0;
    QTest::newRow("empty vs zero") << "" << "0" << 0;
    QTest::newRow("empty vs version") << "" << "1.0" << -1;
    // 2147483648 is one more than a signed 32-bit integer holds. If that part failed to convert
    // and counted as 0, the result would be -1 instead of 1.
    QTest::newRow("large parts") << "3.0.2147483648" << "3.0.2147483647" << 1;
}

void TestUpdateInfo::compareVersion()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(OV::CompareVersion(a, b), expected);
    // Swapping the arguments must flip the sign, so each row also checks the opposite direction.
    QCOMPARE(OV::CompareVersion(b, a), -expected);
}

void TestUpdateInfo::updateList_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("latest");
    QTest::addColumn<QStringList>("versions");

    // The list comes out in the opposite order to the JSON: A, B, C is stored as C, B, A.
    QTest::newRow("patches reversed")
        << QByteArray(R"({"latestVer":"2.1.0","installer":"setup.exe","patches":[{"version":"A"},{"version":"B"},{"version":"C"}]})")
        << true << "2.1.0" << QStringList{"C", "B", "A"};
    QTest::newRow("no patches") << QByteArray(R"({"latestVer":"2.1.0"})") << true << "2.1.0" << QStringList{};
    // The 5 is not dropped but becomes an entry with an empty version, and the reversal puts it in
    // front of A.
    QTest::newRow("element not an object") << QByteArray(R"({"latestVer":"1","patches":[{"version":"A"},5]})") << true
                                           << "1" << QStringList{"", "A"};
    QTest::newRow("not json") << QByteArray("<html>") << false << "" << QStringList{};
    QTest::newRow("array at top") << QByteArray("[1,2]") << false << "" << QStringList{};
    // A JSON number is accepted for the version and turned into the text "3".
    QTest::newRow("number as latest") << QByteArray(R"({"latestVer":3})") << true << "3" << QStringList{};
}

void TestUpdateInfo::updateList()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, latest);
    QFETCH(QStringList, versions);
    OV::UpdateInfo info;
    QCOMPARE(OV::ParseUpdateInfo(json, info), ok);
    // Also compared when parsing fails: the rows with ok false expect an object still empty.
    QCOMPARE(info.latestVer, latest);
    QStringList got;
    for (const OV::UpdateEntry &entry : qAsConst(info.patches))
        got << entry.version;
    QCOMPARE(got, versions);
}

void TestUpdateInfo::updateEntryFields()
{
    // One size is given as a string and the other as a number, and both must parse. 5000000000
    // exceeds the 32-bit limit of 4294967295, so a narrower field would lose it.
    const QByteArray json = R"({"version":"2.0.3","date":"2026-01-02","installer":"i.exe","diffPatch":"d.zip",
        "diffPatchSize":"1234","totalPatch":"t.zip","totalPatchSize":5000000000,"md5File":"m","configUrl":"c.bat",
        "updateLog":"log","forceUpdate":true,"totalUpdate":false})";
    OV::UpdateEntry entry;
    QVERIFY(OV::ParseUpdateEntry(QJsonDocument::fromJson(json), entry));
    QCOMPARE(entry.version, QStringLiteral("2.0.3"));
    QCOMPARE(entry.diffPatchSize, quint64(1234));
    QCOMPARE(entry.totalPatchSize, quint64(5000000000ULL));
    QCOMPARE(entry.configUrl, QStringLiteral("c.bat"));
    QVERIFY(entry.forceUpdate);
    QVERIFY(!entry.totalUpdate);

    // The expected message has to be announced before the call that logs it, and Qt Test fails the
    // test if it never arrives.
    QTest::ignoreMessage(QtCriticalMsg, "parseLocalVerJson jsonDoc is not Object.");
    OV::UpdateEntry other;
    // "[]" is valid JSON, so the refusal comes from the top level being an array and not an
    // object.
    QVERIFY(!OV::ParseUpdateEntry(QJsonDocument::fromJson("[]"), other));
}

void TestUpdateInfo::hotfixInfo_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("files");

    QTest::newRow("two files")
        << QByteArray(R"({"target_version":"2.0.1","package_url":"https://u/p.zip","package_md5":"ab",
            "file_info":[{"file_name":"a.dll","file_md5":"11"},{"file_name":"b/c.dll","file_md5":"22"}]})")
        << true << "2.0.1" << 2;
    // Without files the result is false, yet target_version has already been filled in and stays.
    QTest::newRow("empty file_info keeps texts")
        << QByteArray(R"({"target_version":"2.0.1","package_url":"u","package_md5":"m","file_info":[]})") << false
        << "2.0.1" << 0;
    QTest::newRow("missing file_info") << QByteArray(R"({"target_version":"2.0.1"})") << false << "2.0.1" << 0;
    QTest::newRow("not json") << QByteArray("nope") << false << "" << 0;
}

void TestUpdateInfo::hotfixInfo()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, ok);
    QFETCH(QString, target);
    QFETCH(int, files);
    OV::HotfixInfo info;
    QCOMPARE(OV::ParseHotfixInfo(json, info), ok);
    QCOMPARE(info.target_version, target);
    QCOMPARE(info.file_info.size(), files);
    // Just the "two files" row has the entries read here. Index 1 being b/c.dll shows that
    // file_info keeps the JSON order, unlike the patches of an update list.
    if (files == 2) {
        QCOMPARE(info.package_md5, QStringLiteral("ab"));
        QCOMPARE(info.file_info.at(1), qMakePair(QStringLiteral("b/c.dll"), QStringLiteral("22")));
    }
}

QTEST_GUILESS_MAIN(TestUpdateInfo)
#include "tst_updateinfo.moc"

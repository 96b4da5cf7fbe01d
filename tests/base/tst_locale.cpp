/*
 * Checks how OV::Locale reads a text table and answers look-ups, including what it logs on the
 * way. The format cases write a small file, load it into a local hash and compare one key and the
 * captured messages; the look-up cases go through the shared instance. A handler installed before
 * each test collects the messages, so silence can be checked as well.
 */
#include "base/locale.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList g_messages;

void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

// The counter gives each table its own name. An empty return means that the write failed. QFile
// closes the file when it goes out of scope, so the content is on disk before the caller loads it.
QString writeTable(const QTemporaryDir &dir, const QByteArray &content)
{
    static int counter = 0;
    const QString path = dir.filePath(QStringLiteral("table%1.txt").arg(++counter));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

} // namespace

class TestLocale : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        g_messages.clear();
        qInstallMessageHandler(captureMessages);
    }
    void cleanup() { qInstallMessageHandler(nullptr); }

    void fileFormat_data();
    void fileFormat();
    void missingKeyIsEmptyAndLogged();
    void unreadableFileLeavesTableEmpty();
};

// A valid line is a key, a tab and a quoted text. The warning column holds the exact message, in
// which an invalid line is repeated with its line end; an empty warning means that nothing may be
// logged.
void TestLocale::fileFormat_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("present");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("warning");

    QTest::newRow("crlf") << QByteArray("IDS_A\t\"确定\"\r\n") << "IDS_A" << true << QStringLiteral("确定") << QString();
    QTest::newRow("lf") << QByteArray("IDS_A\t\"确定\"\n") << "IDS_A" << true << QStringLiteral("确定") << QString();
    QTest::newRow("no line end at the end") << QByteArray("IDS_A\t\"x\"") << "IDS_A" << true << "x" << QString();
    QTest::newRow("missing tab") << QByteArray("IDS_A \"x\"\r\n") << "IDS_A" << false << QString()
                                 << "invalid line: IDS_A \"x\"\r\n";
    QTest::newRow("missing closing quote") << QByteArray("IDS_A\t\"x\r\n") << "IDS_A" << false << QString()
                                           << "invalid line: IDS_A\t\"x\r\n";
    // A bad line is reported and skipped, and loading goes on with the next.
    QTest::newRow("empty line") << QByteArray("\r\nIDS_B\t\"y\"\r\n") << "IDS_B" << true << "y"
                                << "invalid line: \r\n";
    QTest::newRow("inner quotes kept") << QByteArray("IDS_A\t\"确定删除\"%1\"吗?\"\r\n") << "IDS_A" << true
                                       << QStringLiteral("确定删除\"%1\"吗?") << QString();
    // One quote serves as both the opening and the closing one, so the key exists with no text.
    QTest::newRow("lone quote is empty text") << QByteArray("IDS_A\t\"\r\n") << "IDS_A" << true << QString() << QString();
    QTest::newRow("empty quotes") << QByteArray("IDS_A\t\"\"\r\n") << "IDS_A" << true << QString() << QString();
    QTest::newRow("first of a repeated key wins") << QByteArray("IDS_A\t\"first\"\r\nIDS_A\t\"second\"\r\n") << "IDS_A"
                                                  << true << "first" << "repeated key: IDS_A";
    QTest::newRow("key keeps blanks") << QByteArray(" IDS_A\t\"x\"\r\n") << " IDS_A" << true << "x" << QString();
    QTest::newRow("second tab belongs to the text") << QByteArray("IDS_A\t\"a\tb\"\r\n") << "IDS_A" << true
                                                    << "a\tb" << QString();
    // Both keys are stored; the warning names the second.
    QTest::newRow("repeated value warns only") << QByteArray("IDS_A\t\"x\"\r\nIDS_B\t\"x\"\r\n") << "IDS_B" << true
                                               << "x" << "repeated value: IDS_B";
}

void TestLocale::fileFormat()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, key);
    QFETCH(bool, present);
    QFETCH(QString, text);
    QFETCH(QString, warning);

    QTemporaryDir dir;
    const QString path = writeTable(dir, content);
    QVERIFY(!path.isEmpty());
    QHash<QString, QString> table;
    OV::Locale::LoadLocaleFile(path, table);

    // value() gives an empty string for a missing key too, so only contains() tells a rejected
    // line from an empty text.
    QCOMPARE(table.contains(key), present);
    QCOMPARE(table.value(key), text);
    if (!warning.isEmpty())
        QVERIFY2(g_messages.contains(warning), qPrintable(g_messages.join(QLatin1Char('|'))));
    else
        QVERIFY2(g_messages.isEmpty(), qPrintable(g_messages.join(QLatin1Char('|'))));
    for (const QString &stored : table)
        QVERIFY(!stored.contains(QLatin1Char('\n')) && !stored.contains(QLatin1Char('\r')));
}

void TestLocale::missingKeyIsEmptyAndLogged()
{
    QTemporaryDir dir;
    // The instance is shared by the whole process, hence a key name that no other table here uses.
    OV::Locale::instance().Load(writeTable(dir, "IDS_KNOWN_FOR_TEST\t\"known\"\r\n"));
    QCOMPARE(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_KNOWN_FOR_TEST")), QStringLiteral("known"));
    QVERIFY(g_messages.isEmpty());

    QCOMPARE(OV::Locale::instance().GetStringFromID(QStringLiteral("IDS_NOT_THERE")), QString());
    // The whole list is compared, so exactly one message is allowed.
    QCOMPARE(g_messages, QStringList{QStringLiteral("Locale: Get string failed, IDS_NOT_THERE")});
}

void TestLocale::unreadableFileLeavesTableEmpty()
{
    QHash<QString, QString> table;
    // An unreadable file is not logged: the caller sees only a table with nothing added.
    OV::Locale::LoadLocaleFile(QStringLiteral("/nonexistent/zh-CN.txt"), table);
    QVERIFY(table.isEmpty());
    QVERIFY(g_messages.isEmpty());
    OV::Locale::instance().Load(QString());
    QVERIFY(g_messages.isEmpty());
}

QTEST_GUILESS_MAIN(TestLocale)
#include "tst_locale.moc"

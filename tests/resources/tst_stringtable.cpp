// The program's own string table: well formed, and holding every key the code asks for.

#include "base/locale.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QtTest>

namespace {

QStringList g_messages;

// Stores messages instead of printing them. The loader reports bad lines only through its log, so
// this is how the test learns of them.
void captureMessages(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_messages.append(message);
}

const QString kTable = QStringLiteral(":/Locales/zh-CN.txt");

} // namespace

class TestStringTable : public QObject
{
    Q_OBJECT

private slots:
    void tableIsWellFormed();
    void tellingEntries_data();
    void tellingEntries();
    void everyKeyTheCodeUsesExists();
};

void TestStringTable::tableIsWellFormed()
{
    g_messages.clear();
    qInstallMessageHandler(captureMessages);
    QHash<QString, QString> table;
    OV::Locale::LoadLocaleFile(kTable, table);
    qInstallMessageHandler(nullptr);

    // A lower bound, so that a truncated or unreadable table cannot pass merely for containing no
    // bad line.
    QVERIFY(table.size() > 600);
    QStringList repeatedKeys;
    for (const QString &message : qAsConst(g_messages)) {
        QVERIFY2(!message.startsWith(QLatin1String("invalid line: ")), qPrintable(message));
        // 14 is the length of "repeated key: ", so what remains is the key itself.
        if (message.startsWith(QLatin1String("repeated key: ")))
            repeatedKeys.append(message.mid(14));
    }
    // Sorted to be independent of the order in the table. A key named twice in the expected list
    // stands for two messages about it.
    repeatedKeys.sort();
    const QStringList expected{"IDS_CLASSROOM_INVITE_CODE_TITLE", "IDS_NAMES_LINE", "IDS_NET_ERROR_V2",
                               "IDS_OPENGL_TIP", "IDS_OPENGL_TIP", "IDS_SCREEN_SHOT",
                               "IDS_WEB_COURSEWARE_CAN_ONLY_ONE"};
    QCOMPARE(repeatedKeys, expected);

    QFile file(kTable);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The raw bytes are checked because a byte order mark would otherwise stand in front of the
    // first key.
    QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
    QVERIFY(bytes.startsWith("IDS_ORG_NAME\t"));
    // The last line must be terminated too, so that an entry appended later starts on a line of
    // its own.
    QVERIFY(bytes.endsWith("\r\n"));
}

void TestStringTable::tellingEntries_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("font family") << "IDS_MICROSOFT_YAHEI" << QStringLiteral("微软雅黑");
    QTest::newRow("app name") << "IDS_APP_NAME" << QStringLiteral("岚栖");
    QTest::newRow("app name en") << "IDS_APP_NAME_EN" << "Pelora";
    QTest::newRow("org name") << "IDS_ORG_NAME" << QStringLiteral("默维科技");
    QTest::newRow("org name en") << "IDS_ORG_NAME_EN" << "Mervik";
    // This key is among the repeated ones in tableIsWellFormed(); a later entry must not replace
    // the first.
    QTest::newRow("first screenshot entry wins") << "IDS_SCREEN_SHOT" << QStringLiteral("截图");
    QTest::newRow("empty text") << "IDS_NOT_ON_STAGE" << QString();
    QTest::newRow("confirm") << "IDS_CONFIRM" << QStringLiteral("确定");
    QTest::newRow("quotes inside") << "IDS_ENSURE_OPEN_COMPATIBLE_MODE" << QStringLiteral("确定开启\"兼容模式\"吗");
    QTest::newRow("ID_ key") << "ID_SPEAKER_OK" << QStringLiteral("有音乐");
}

void TestStringTable::tellingEntries()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QHash<QString, QString> table;
    qInstallMessageHandler(captureMessages);
    OV::Locale::LoadLocaleFile(kTable, table);
    qInstallMessageHandler(nullptr);
    // Needed beside the comparison: value() returns an empty string for an unknown key, which
    // would satisfy the row with the empty text.
    QVERIFY(table.contains(key));
    QCOMPARE(table.value(key), text);
}

void TestStringTable::everyKeyTheCodeUsesExists()
{
    QHash<QString, QString> table;
    qInstallMessageHandler(captureMessages);
    OV::Locale::LoadLocaleFile(kTable, table);
    qInstallMessageHandler(nullptr);

    // Keys inside string literals of the program's sources (tests are left out: they use
    // keys that are missing on purpose).
    const QRegularExpression literal(QStringLiteral("\"(IDS?_[A-Z0-9_]+)\""));
    const QStringList roots{"base", "orvane", "updater", "loguploader", "resources/Qml"};
    QStringList missing;
    int files = 0;
    for (const QString &root : roots) {
        QDirIterator it(QStringLiteral(OV_SOURCE_DIR "/") + root, {"*.cpp", "*.h", "*.qml", "*.js"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly))
                continue;
            ++files;
            const QString source = QString::fromUtf8(file.readAll());
            auto matches = literal.globalMatch(source);
            while (matches.hasNext()) {
                const QString key = matches.next().captured(1);
                // Key and file name together form the entry, so a missing key is listed once for
                // each file name that uses it.
                const QString where = key + QLatin1String(" in ") + QFileInfo(file.fileName()).fileName();
                if (!table.contains(key) && !missing.contains(where))
                    missing.append(where);
            }
        }
    }
    // With a wrong source folder the loop would find nothing, and the test would pass without
    // having looked at a single key.
    QVERIFY(files > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1String(", "))));
}

QTEST_GUILESS_MAIN(TestStringTable)
#include "tst_stringtable.moc"

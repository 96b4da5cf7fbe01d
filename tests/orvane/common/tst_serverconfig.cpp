/*
 * Feeds the server configuration small files and presets, and compares the hosts and URLs it then
 * hands out. A config reads its hosts from the file or the preset; where the course host is empty,
 * the URL builders prefix their path with the entry that is in front of the fail-over list at the
 * time of the call. Most cases therefore pass in a list of their own and compare against it. The
 * remaining cases exercise that list alone: rotation, promotion to the front, refusal of
 * plain-http bases, and reads from several threads while one rotates. The temporary folder is
 * shared by the slots, which use different names in it.
 */
#include "orvane/common/serverconfig.h"
#include "orvane/common/serverurllist.h"

#include <QAtomicInt>
#include <QDir>
#include <QHostAddress>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

using OV::ServerConfig;
using OV::ServerUrlList;

namespace {

// Counts only as a complete set: the "four keys only" row drops one line and gets production hosts
// for everything. Several rows edit this text with replace(), which changes nothing when the
// search text is absent, so keep the spelling of the port 8001 line in step with them.
const QString kFiveKeys = QStringLiteral(
    "HTTP_COURSE_SERVICE_HOST=http://127.0.0.1:8001/\n"
    "WS_COURSE_SERVICE_HOST=127.0.0.1:8002/\n"
    "HTTP_ROOM_SERVICE_HOST=http://127.0.0.1:8003/\n"
    "NETDISK_SERVICE_NAME=sandbox_disk\n"
    "NETDISK_SERVICE_UPLOAD_ENV=test\n");

} // namespace

class TstServerConfig : public QObject
{
    Q_OBJECT

private slots:
    void configFile_data();
    void configFile();
    void missingOrUnreadableFileIsProduction();
    void envNames_data();
    void envNames();
    void buildersFollowFailOverList();
    void baseWithoutSlashIsJoinedUnchanged();
    void backupUrls();
    void instanceWithoutConfigIsProduction();
    void builtInHostsNeverResolve_data();
    void builtInHostsNeverResolve();

    void urlListRotation();
    void urlListSetCurrent();
    void secureBase_data();
    void secureBase();
    void urlListRefusesPlainBases();
    void urlListReadersAgainstRotatingWriter();

private:
    // Removed with its content when the test object is destroyed.
    QTemporaryDir m_dir;
};

// The env column uses the numbers that envNames_data() lists. Env 5 together with the list and
// pdWs is the production result, where a file ends up that gives neither a known preset nor the
// full key set.
void TstServerConfig::configFile_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<int>("env");
    QTest::addColumn<QString>("courseApi"); // "<list>" = current fail-over entry
    QTest::addColumn<QString>("webSocket");
    QTest::addColumn<QString>("netdiskName");

    const QString pdWs = QStringLiteral("push.example.net:9669/");
    const QString list = QStringLiteral("<list>api/v1/course/");

    // The netdisk name is the preset's and not sandbox_disk, so the keys are not merged into a
    // preset; they are ignored as a whole.
    QTest::newRow("preset wins over host keys")
        << QString(QStringLiteral("ENV=test\n") + kFiveKeys) << 3
        << "https://qa.test.pelora.example:9667/api/v1/course/"
        << "push-qa.example.net:9669/" << "orvane_netdisk";
    // Env stays 5 although the hosts come from the file, so the number alone does not tell whether
    // production hosts are in use.
    QTest::newRow("five host keys") << kFiveKeys << 5 << "http://127.0.0.1:8001/api/v1/course/"
                                    << "127.0.0.1:8002/" << "sandbox_disk";
    // An unknown preset name is no error. It counts as no preset, and the five keys are used;
    // without them, as in the next row, production is.
    QTest::newRow("unknown ENV with five keys")
        << QString(QStringLiteral("ENV=staging\n") + kFiveKeys) << 5
        << "http://127.0.0.1:8001/api/v1/course/" << "127.0.0.1:8002/" << "sandbox_disk";
    QTest::newRow("unknown ENV alone") << "ENV=staging\n" << 5 << list << pdWs
                                       << "pelora_netdisk_pd";
    QTest::newRow("four keys only")
        << QString(kFiveKeys).remove(QRegularExpression(QStringLiteral("NETDISK_SERVICE_NAME=[^\n]*\n")))
        << 5 << list << pdWs << "pelora_netdisk_pd";
    QTest::newRow("comment in first column") << "//ENV=dev\nENV=rd\n" << 4
                                             << "https://lb.test.pelora.example:9667/api/v1/course/"
                                             << "push-test.example.net:9669/" << "orvane_netdisk";
    QTest::newRow("// after blanks is a key")
        << QString(QStringLiteral("  //ENV=dev\n") + kFiveKeys) << 5
        << "http://127.0.0.1:8001/api/v1/course/" << "127.0.0.1:8002/" << "sandbox_disk";
    QTest::newRow("later ENV wins") << "ENV=dev\nENV=rd\n" << 4
                                    << "https://lb.test.pelora.example:9667/api/v1/course/"
                                    << "push-test.example.net:9669/" << "orvane_netdisk";
    // Preset names are case-sensitive: "DEV" matches none, while "dev" gives env 2 further down.
    QTest::newRow("DEV in upper case falls through") << "ENV=DEV\n" << 5 << list << pdWs
                                                     << "pelora_netdisk_pd";
    // A line is split at its first "=" only, so the value keeps "x?a=b&c=/". The builder then
    // appends its path as plain text, even behind a query.
    QTest::newRow("value containing =")
        << QString(kFiveKeys).replace(QStringLiteral("HOST=http://127.0.0.1:8001/"),
                                      QStringLiteral("HOST=http://127.0.0.1:8001/x?a=b&c=/"))
        << 5 << "http://127.0.0.1:8001/x?a=b&c=/api/v1/course/" << "127.0.0.1:8002/"
        << "sandbox_disk";
    // Blanks around key and value are cut, and so is the carriage return: "  ENV  =  aliyuntest
    // \r" still selects the preset. This preset's push host has no trailing slash, unlike those in
    // the other rows.
    QTest::newRow("blank lines and CRLF")
        << "\r\n\r\n   \r\n  ENV  =  aliyuntest \r\n" << 6
        << "https://cloudtest.pelora.example:9667/api/v1/course/"
        << "push-cloudtest.example.net:9670" << "orvane_netdisk_aliyun_test";
    // The key is present with a blank value, so the set is still complete: push host and netdisk
    // name come from the file. Only the course URL falls back on the list.
    QTest::newRow("empty course host uses the list")
        << QString(kFiveKeys).replace(QStringLiteral("HOST=http://127.0.0.1:8001/"),
                                      QStringLiteral("HOST=  "))
        << 5 << list << "127.0.0.1:8002/" << "sandbox_disk";
    // The last line needs no newline to be read.
    QTest::newRow("dev preset") << "ENV=dev" << 2
                                << "https://dev.test.pelora.example:13667/api/v1/course/"
                                << "push-dev.example.net:3669/" << "orvane_netdisk02";
    QTest::newRow("pd preset") << "ENV=pd" << 5 << list << pdWs << "pelora_netdisk_pd";
    // The length is given because one of the six bytes is zero, where a conversion without a
    // length would stop.
    QTest::newRow("binary garbage") << QString::fromLatin1("\x01\xff\xfe=\x00\x02", 6) << 5
                                    << list << pdWs << "pelora_netdisk_pd";
}

void TstServerConfig::configFile()
{
    QFETCH(QString, content);
    QFETCH(int, env);
    QFETCH(QString, courseApi);
    QFETCH(QString, webSocket);
    QFETCH(QString, netdiskName);

    const QString path = m_dir.filePath(QStringLiteral("config"));
    QFile file(path);
    // Rows share one path, so Truncate is needed: a shorter row would otherwise keep the tail of a
    // longer one.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content.toUtf8());
    // Closing flushes the buffered text; the config opens the path by itself below.
    file.close();

    ServerUrlList list;
    // The config keeps using the list after this call, so the list has to outlive it.
    const ServerConfig config = ServerConfig::fromConfigFile(path, &list);
    // Rows without the "<list>" mark are left as they are.
    courseApi.replace(QStringLiteral("<list>"), list.GetCurrentUrl());
    QCOMPARE(config.GetEnv(), env);
    QCOMPARE(config.GetCourseApiUrl(), courseApi);
    QCOMPARE(config.GetWebSocketHost(), webSocket);
    QCOMPARE(config.GetNetdiskServiceName(), netdiskName);
}

// Both kinds of failure end in production values, but only the folder is expected to log a
// warning.
void TstServerConfig::missingOrUnreadableFileIsProduction()
{
    ServerUrlList list;
    const ServerConfig missing =
        ServerConfig::fromConfigFile(m_dir.filePath(QStringLiteral("absent")), &list);
    QCOMPARE(missing.GetEnvName(), QStringLiteral("PD"));
    QCOMPARE(missing.GetRoomServiceHost(), QStringLiteral("http://lb.pelora.example:8600/"));
    QCOMPARE(missing.GetNetdiskUploadEnv(), QStringLiteral("pd"));

    // A folder where the file should be cannot be opened for reading.
    const QString folder = m_dir.filePath(QStringLiteral("folderconfig"));
    QVERIFY(QDir().mkpath(folder));
    // Must come before the call that logs. It also makes the warning compulsory: Qt Test fails the
    // case if the message never arrives.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Config file cannot be read")));
    const ServerConfig unreadable = ServerConfig::fromConfigFile(folder, &list);
    QCOMPARE(unreadable.GetEnv(), 5);
    // The empty course host is what sends the builder on the next line to the list.
    QCOMPARE(unreadable.GetCourseServiceHost(), QString());
    QCOMPARE(unreadable.GetUserApiUrl(), list.GetCurrentUrl() + QStringLiteral("api/v1/user/"));
}

// The rows 0, 7 and -1 lie just outside the named range of 1 to 6 and give "?" instead of reading
// past a table. CONFIG has a name here, yet files with host keys report 5.
void TstServerConfig::envNames_data()
{
    QTest::addColumn<int>("env");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "?";
    QTest::newRow("1") << 1 << "CONFIG";
    QTest::newRow("2") << 2 << "DEV";
    QTest::newRow("3") << 3 << "TEST";
    QTest::newRow("4") << 4 << "RD";
    QTest::newRow("5") << 5 << "PD";
    QTest::newRow("6") << 6 << "ALIYUNTEST";
    QTest::newRow("7") << 7 << "?";
    QTest::newRow("-1") << -1 << "?";
}

void TstServerConfig::envNames()
{
    QFETCH(int, env);
    QFETCH(QString, name);
    QCOMPARE(ServerConfig::EnvName(env), name);
}

// The getters look up the front of the list on each call and keep no URL. Starting from bases
// 0,1,2, the first move leaves 1,2,0 and the second 2,0,1, so the expected prefix goes from
// urls[0] to urls[1] to urls[2] without a call that changes the config.
void TstServerConfig::buildersFollowFailOverList()
{
    ServerUrlList list;
    ServerConfig config(&list);
    config.ApplyEnvPreset(OV::ServerEnv::PD);
    const QStringList urls = ServerUrlList::defaultUrls();

    QCOMPARE(config.GetCourseApiUrl(), urls[0] + "api/v1/course/");
    list.MoveToBackIfCurrent(urls[0]);
    QCOMPARE(config.GetNetdiskApiUrl(), urls[1] + "api/v1/netdisk/");
    QCOMPARE(config.GetScoreApiUrl(), urls[1] + "api/v1/score/");
    list.MoveToBackIfCurrent(urls[1]);
    QCOMPARE(config.GetUserApiUrl(), urls[2] + "api/v1/user/");
    QCOMPARE(config.GetStatisticEventUrl(), urls[2] + "api/v1/statics/new_event");
    // A copy reads the same list.
    const ServerConfig copy = config;
    QCOMPARE(copy.GetCourseApiUrl(), urls[2] + "api/v1/course/");
}

// Base and path are joined without looking at the seam: "8001" and "api/v1/course/" become
// "8001api/v1/course/". The slash has to be part of the configured value.
void TstServerConfig::baseWithoutSlashIsJoinedUnchanged()
{
    const QString path = m_dir.filePath(QStringLiteral("noslash"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QString(kFiveKeys).replace(QStringLiteral("8001/"), QStringLiteral("8001")).toUtf8());
    file.close();
    const ServerConfig config = ServerConfig::fromConfigFile(path);
    QCOMPARE(config.GetCourseApiUrl(), QStringLiteral("http://127.0.0.1:8001api/v1/course/"));
}

void TstServerConfig::backupUrls()
{
    ServerUrlList list;
    ServerConfig config(&list);
    const QStringList urls = ServerUrlList::defaultUrls();
    // A known base yields the whole list in its current order, including the base asked about; it
    // is not moved to the front of the result. An unknown one yields an empty list.
    QCOMPARE(config.GetBackupUrls(urls[1]), urls);
    QCOMPARE(config.GetBackupUrls(QStringLiteral("https://elsewhere.example/")), QStringList());
    list.MoveToBackIfCurrent(urls[0]);
    QCOMPARE(config.GetBackupUrls(urls[0]), (QStringList{urls[1], urls[2], urls[0]}));
}

void TstServerConfig::instanceWithoutConfigIsProduction()
{
    // Precondition for the production values below: no config file lies beside the test program.
    QVERIFY(!QFile::exists(QCoreApplication::applicationDirPath() + "/config"));
    const ServerConfig &config = ServerConfig::instance();
    QCOMPARE(config.GetEnv(), 5);
    QCOMPARE(config.GetLogUploadEnv(), QStringLiteral("pd"));
    // Compared with the shared list's present front and not with a fixed URL, so the order of that
    // list does not matter.
    QCOMPARE(config.GetCourseApiUrl(),
             ServerUrlList::instance().GetCurrentUrl() + QStringLiteral("api/v1/course/"));
    QCOMPARE(&ServerConfig::instance(), &config);
}

void TstServerConfig::builtInHostsNeverResolve_data()
{
    QTest::addColumn<int>("env");
    QTest::newRow("DEV") << int(OV::ServerEnv::DEV);
    QTest::newRow("TEST") << int(OV::ServerEnv::TEST);
    QTest::newRow("RD") << int(OV::ServerEnv::RD);
    QTest::newRow("PD") << int(OV::ServerEnv::PD);
    QTest::newRow("ALIYUNTEST") << int(OV::ServerEnv::ALIYUNTEST);
}

// Every address a preset and the fail-over list hold is a name under a reserved domain with
// no address (".example", or a name below example.net): a program started without the
// sandbox's config reaches no real host. Only loopback may be written as an address.
void TstServerConfig::builtInHostsNeverResolve()
{
    QFETCH(int, env);
    ServerUrlList list;
    ServerConfig config(&list);
    config.ApplyEnvPreset(OV::ServerEnv(env));
    QStringList addresses = {config.GetCourseApiUrl(), config.GetNetdiskApiUrl(),
                             config.GetScoreApiUrl(), config.GetUserApiUrl(),
                             config.GetStatisticEventUrl(), config.GetRoomServiceHost(),
                             config.GetSensitiveWordUrl(), config.GetCourseWebUrl(),
                             config.GetGameFrontUrl(), config.GetGameExitUrl(),
                             config.GetRoomDataDestroyUrl()};
    // The push host is written as host:port without a scheme.
    addresses << QStringLiteral("tcp://") + config.GetWebSocketHost();
    // Adds the whole list, since the builders above show only its front entry.
    addresses << list.GetUrls();
    int checked = 0;
    for (const QString &address : qAsConst(addresses)) {
        if (address.isEmpty())
            continue;
        // StrictMode reports a malformed address as invalid where the default mode would try to
        // repair it.
        const QUrl url(address, QUrl::StrictMode);
        QVERIFY2(url.isValid() && !url.host().isEmpty(), qPrintable(address));
        const QString host = url.host().toLower();
        QHostAddress literal;
        // False for a name, which then has to match one of the reserved suffixes. The leading dot
        // in those matters: "notexample.net" would pass a check for "example.net".
        const bool isLiteral = literal.setAddress(host);
        QVERIFY2(!isLiteral || literal.isLoopback(), qPrintable(address));
        QVERIFY2(isLiteral || host.endsWith(QLatin1String(".example")) || host.endsWith(QLatin1String(".example.net")),
                 qPrintable(address));
        ++checked;
    }
    // Keeps the case from passing on skipped entries. There are 15 addresses, 11 from getters, the
    // push host and three list entries, so at most five may be empty.
    QVERIFY(checked >= 10);
}

void TstServerConfig::urlListRotation()
{
    const QStringList d = ServerUrlList::defaultUrls();
    QCOMPARE(d.size(), 3);
    // The builders only append their path, so a default without the final slash would give broken
    // URLs.
    for (const QString &url : d)
        QVERIFY2(url.endsWith(QLatin1Char('/')), qPrintable(url));

    ServerUrlList list;
    QCOMPARE(list.GetCurrentUrl(), d[0]);
    QCOMPARE(list.GetUrls(), d);

    // The caller names the base that failed, and the list moves it only if it is still in front.
    // Two requests failing on one base thus cost one step, not two.
    list.MoveToBackIfCurrent(d[0]);
    QCOMPARE(list.GetUrls(), (QStringList{d[1], d[2], d[0]}));
    // The same failure reported again: no longer in front, nothing moves.
    list.MoveToBackIfCurrent(d[0]);
    QCOMPARE(list.GetUrls(), (QStringList{d[1], d[2], d[0]}));
    list.MoveToBackIfCurrent(d[1]);
    QCOMPARE(list.GetUrls(), (QStringList{d[2], d[0], d[1]}));
    list.MoveToBackIfCurrent(d[2]);
    QCOMPARE(list.GetUrls(), d);

    list.MoveToBackIfCurrent(QStringLiteral("https://unknown.example/"));
    list.MoveToBackIfCurrent(d[0].chopped(1)); // without its "/": not the same base
    // The comparison is exact, including the case of scheme and host.
    list.MoveToBackIfCurrent(d[0].toUpper());
    QCOMPARE(list.GetUrls(), d);
}

void TstServerConfig::urlListSetCurrent()
{
    const QStringList d = ServerUrlList::defaultUrls();
    ServerUrlList list;
    // A known base is moved to the front and the others keep their order; nothing is duplicated.
    list.SetCurrentUrl(d[2]);
    QCOMPARE(list.GetUrls(), (QStringList{d[2], d[0], d[1]}));

    ServerUrlList grown;
    // An unknown base is inserted in front, and the list grows from three entries to four.
    grown.SetCurrentUrl(QStringLiteral("https://x.example/"));
    QCOMPARE(grown.GetUrls(), (QStringList{QStringLiteral("https://x.example/"), d[0], d[1], d[2]}));
    // Tells promotion from rotation: x,0,1,2 becomes 1,x,0,2, whereas rotating until base 1 is in
    // front would give 1,2,x,0.
    grown.SetCurrentUrl(d[1]);
    QCOMPARE(grown.GetUrls(), (QStringList{d[1], QStringLiteral("https://x.example/"), d[0], d[2]}));
}

void TstServerConfig::urlListReadersAgainstRotatingWriter()
{
    ServerUrlList list;
    const QStringList d = ServerUrlList::defaultUrls();
    std::atomic<bool> stop{false};
    // Readers count failures instead of using QCOMPARE, which would only return from the lambda in
    // a thread other than the test's. The main thread checks the sum.
    std::atomic<int> bad{0};
    std::atomic<int> reads{0};

    std::vector<std::thread> readers;
    for (int i = 0; i < 3; ++i) {
        readers.emplace_back([&] {
            while (!stop.load()) {
                QStringList urls = list.GetUrls();
                // A separate read from the one above. The writer may rotate in between, so this
                // value need not equal the first of `urls`; it only has to be one of the three.
                const QString current = list.GetCurrentUrl();
                QStringList sorted = urls;
                sorted.sort();
                QStringList expected = d;
                expected.sort();
                // Every snapshot is a whole rotation of the three bases, never a torn one.
                const bool rotation = urls == d || urls == QStringList{d[1], d[2], d[0]}
                                      || urls == QStringList{d[2], d[0], d[1]};
                if (sorted != expected || !rotation || !d.contains(current))
                    ++bad;
                ++reads;
            }
        });
    }
    constexpr int kRotations = 30000; // a multiple of three brings the list back
    // This thread is the only writer, so the front cannot change between the two calls and each
    // pass moves exactly one step: 30000 steps are 10000 full turns.
    for (int i = 0; i < kRotations; ++i)
        list.MoveToBackIfCurrent(list.GetCurrentUrl());
    // The rotations may be over before the readers have properly started; this waits until they
    // have made 1000 reads between them.
    while (reads.load() < 1000)
        std::this_thread::yield();
    // Stop and join come before the comparisons. The lambdas use this function's locals by
    // reference, and a failing QCOMPARE returns at once, which would destroy threads that are
    // still running.
    stop = true;
    for (std::thread &t : readers)
        t.join();

    QCOMPARE(bad.load(), 0);
    QCOMPARE(list.GetUrls(), d);
}

// The rule the rows spell out: https with any host, or plain http to a loopback address written as
// a number.
void TstServerConfig::secureBase_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("secure");
    QTest::newRow("https name") << "https://api.pelora.example/" << true;
    QTest::newRow("https upper-case scheme") << "HTTPS://api.pelora.example/" << true;
    QTest::newRow("https address and port") << "https://203.0.113.10:9667/" << true;
    QTest::newRow("http public address") << "http://203.0.113.10:9667/" << false;
    QTest::newRow("http name") << "http://api.pelora.example/" << false;
    // Refused because it is a name, and what a name resolves to is not fixed by its text.
    QTest::newRow("http localhost name") << "http://localhost:8001/" << false;
    QTest::newRow("http loopback") << "http://127.0.0.1:8001/" << true;
    QTest::newRow("http loopback range") << "http://127.10.0.254/" << true;
    QTest::newRow("http ipv6 loopback") << "http://[::1]:8001/" << true;
    QTest::newRow("http 128.0.0.1") << "http://128.0.0.1/" << false;
    // The host is a name that merely begins like a loopback address. A test for the prefix "127."
    // would let it in.
    QTest::newRow("http 127 prefix of a name") << "http://127.0.0.1.attacker.example/" << false;
    QTest::newRow("ftp") << "ftp://api.pelora.example/" << false;
    // The right scheme is not enough; a host is required.
    QTest::newRow("no host") << "https:///" << false;
    QTest::newRow("empty") << "" << false;
}

void TstServerConfig::secureBase()
{
    QFETCH(QString, url);
    QFETCH(bool, secure);
    QCOMPARE(ServerUrlList::isSecureBase(url), secure);
}

void TstServerConfig::urlListRefusesPlainBases()
{
    // A list falls back on the defaults, so they have to meet its own rule.
    for (const QString &url : ServerUrlList::defaultUrls())
        QVERIFY2(ServerUrlList::isSecureBase(url), qPrintable(url));

    const QString plain = QStringLiteral("http://203.0.113.10:9667/");
    const QString secure = QStringLiteral("https://api.pelora.example/");
    // The constructor drops entries that are not secure and keeps the rest.
    ServerUrlList list(QStringList{plain, secure});
    QCOMPARE(list.GetUrls(), QStringList{secure});

    // Nothing secure left: the defaults, never an empty list.
    ServerUrlList onlyPlain(QStringList{plain});
    QCOMPARE(onlyPlain.GetUrls(), ServerUrlList::defaultUrls());

    // SetCurrentUrl applies the same rule: a plain base is ignored and the list stays unchanged,
    // while the loopback base after it is accepted and goes in front.
    list.SetCurrentUrl(plain);
    QCOMPARE(list.GetUrls(), QStringList{secure});
    list.SetCurrentUrl(QStringLiteral("http://127.0.0.1:8001/"));
    QCOMPARE(list.GetCurrentUrl(), QStringLiteral("http://127.0.0.1:8001/"));
}

// Creates a QCoreApplication, which applicationDirPath() needs, but no GUI. The moc include below
// is required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TstServerConfig)
#include "tst_serverconfig.moc"

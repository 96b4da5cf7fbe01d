// The server clock: offset rule, 64-bit seconds, the keepalive exchange with the sandbox.
#include "httptestsupport.h"

#include "orvane/common/currentusersession.h"
#include "orvane/http/httpthread.h"
#include "orvane/http/timecalibrator.h"

#include <QStandardPaths>
#include <QTimeZone>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Checks how TimeCalibrator turns a server time into an offset, when now() applies that offset,
// and how the keepalive exchange feeds it. The arithmetic cases replace the local clock with
// kLocalNow and call calibrateLocalTimeByServerTime directly. The exchange cases create a user,
// let requestCalibration reach the sandbox through the network thread, and poll for the outcome.
// The calibrator, the session and g_lines outlive a single case, so init and cleanup reset them.
constexpr qint64 kLocalNow = 1700000000;

// Filled by recordCalibratorLines and emptied in init, so the counts in replyCases cover one row
// only.
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

// Keeps only lines with the two prefixes, so other output cannot disturb the exact counts in
// replyCases.
void recordCalibratorLines(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (message.startsWith(QLatin1String("slotTimeCalibrator:")) || message.startsWith(QLatin1String("TokenKeepAlive")))
        g_lines << message;
    // Null until initTestCase has stored the return value of the installation; a message arriving
    // before that is recorded but not forwarded.
    if (g_previous)
        g_previous(type, context, message);
}

} // namespace

class TestTimeCalibrator final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void offsetRule_data();
    void offsetRule();
    void offsetIs64Bit();
    void zoneFunctions();
    void keepaliveCalibrates();
    void replyCases_data();
    void replyCases();
    void netErrorClearsCalibration();
    void nobodyLoggedInSendsNothing();

private:
    TimeCalibrator *calibrator() const { return TimeCalibrator::instance(); }

    SandboxProcess m_sandbox;
    // Handed to the network manager as a bare pointer, so it has to live until cleanupTestCase
    // sets the list back to null.
    std::unique_ptr<ServerUrlList> m_list;
};

void TestTimeCalibrator::initTestCase()
{
    // Moves the standard paths to test locations, and so has to come before any code asks for one.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    // The user service base is the current fail-over entry (no config file beside the tests).
    ServerUrlList::instance().SetCurrentUrl(m_sandbox.baseUrl(0));
    // One base only, so a failure is reported without trying other hosts.
    m_list = std::make_unique<ServerUrlList>(QStringList{m_sandbox.baseUrl(0)});
    GlobalNetworkManager::instance()->setFailoverList(m_list.get());
    GlobalNetworkManager::instance()->startThread();
    // Installed last, so lines logged during the set-up are not recorded.
    g_previous = qInstallMessageHandler(recordCalibratorLines);
}

void TestTimeCalibrator::init()
{
    QVERIFY(m_sandbox.reset());
    calibrator()->resetForTest();
    // An empty function takes the replacement clock away; keepaliveCalibrates needs the real one
    // to compare with the server's.
    TimeCalibrator::setClockForTest({});
    g_lines.clear();
}

// Runs after a failed case too, so a user left by one case cannot make nobodyLoggedInSendsNothing
// fail.
void TestTimeCalibrator::cleanup()
{
    CurrentUserSession::destroy();
    TimeCalibrator::setClockForTest({});
}

void TestTimeCalibrator::cleanupTestCase()
{
    qInstallMessageHandler(g_previous);
    // The thread stops before its list is withdrawn and before the sandbox it talks to goes away.
    GlobalNetworkManager::instance()->exitThread();
    GlobalNetworkManager::instance()->setFailoverList(nullptr);
    m_sandbox.stop();
}

// A difference of up to 5 seconds either way counts as no calibration; 6 is the first that does.
// The rows on both sides of the limit pin this for each sign.
void TestTimeCalibrator::offsetRule_data()
{
    QTest::addColumn<qint64>("delta");
    QTest::addColumn<bool>("calibrated");
    QTest::newRow("+100") << qint64(100) << true;
    QTest::newRow("-5") << qint64(-5) << false;
    QTest::newRow("+5") << qint64(5) << false;
    QTest::newRow("-6") << qint64(-6) << true;
    QTest::newRow("+6") << qint64(6) << true;
    QTest::newRow("0") << qint64(0) << false;
}

// The offset is stored in every row but applied only when calibrated. With +100 now() gives
// 1700000100; with +5 the offset reads 5 while now() stays at 1700000000.
void TestTimeCalibrator::offsetRule()
{
    QFETCH(qint64, delta);
    QFETCH(bool, calibrated);
    TimeCalibrator::setClockForTest([] { return kLocalNow; });
    calibrator()->calibrateLocalTimeByServerTime(kLocalNow + delta);
    QCOMPARE(calibrator()->offsetSeconds(), delta);
    QCOMPARE(calibrator()->isCalibrated(), calibrated);
    const QDateTime now = TimeCalibrator::now();
    QCOMPARE(now.toSecsSinceEpoch(), calibrated ? kLocalNow + delta : kLocalNow);
    QCOMPARE(now.timeZone().id(), QByteArray("UTC+08:00"));
    if (!calibrated)
        QCOMPARE(now, TimeCalibrator::uncalibratedNow());

    // A server time of 0 or less changes nothing.
    calibrator()->calibrateLocalTimeByServerTime(0);
    // Had -20 been taken as a time, the offset would have become -1700000020.
    calibrator()->calibrateLocalTimeByServerTime(-20);
    QCOMPARE(calibrator()->offsetSeconds(), delta);
}

void TestTimeCalibrator::offsetIs64Bit()
{
    TimeCalibrator::setClockForTest([] { return kLocalNow; });
    const qint64 year2100 = 4102444800; // beyond 32-bit signed seconds
    calibrator()->calibrateLocalTimeByServerTime(year2100);
    // The difference is 2402444800, which is itself above the 32-bit signed limit of 2147483647,
    // so the offset needs 64 bits as much as the time does.
    QCOMPARE(calibrator()->offsetSeconds(), year2100 - kLocalNow);
    QCOMPARE(TimeCalibrator::now().toSecsSinceEpoch(), year2100);
    QCOMPARE(TimeCalibrator::now().date(), QDate(2100, 1, 1));
}

// Second 0 is midnight UTC, so a fixed zone of UTC+8 shows 08:00 whatever zone the machine is set
// to.
void TestTimeCalibrator::zoneFunctions()
{
    const QDateTime epoch = TimeCalibrator::fromTime_t(0);
    QCOMPARE(epoch.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), QStringLiteral("1970-01-01 08:00:00"));
    QCOMPARE(epoch.offsetFromUtc(), 8 * 3600);
}

void TestTimeCalibrator::keepaliveCalibrates()
{
    CurrentUserSession::create(QStringLiteral("13800000090"));
    CurrentUserSession::instance()->setUid(90);
    // Puts the server's clock 100 seconds ahead, well past the 5-second limit, so the reply must
    // calibrate.
    QVERIFY(m_sandbox.control(QStringLiteral("set"), {{"server_time_offset", 100}}).toObject().value("ok").toBool());
    calibrator()->requestCalibration();
    QTRY_VERIFY(calibrator()->isCalibrated());
    // The server counts whole seconds of its own clock: allow the second to tick between.
    QVERIFY2(qAbs(calibrator()->offsetSeconds() - 100) <= 1, qPrintable(QString::number(calibrator()->offsetSeconds())));
    const QJsonArray seen = m_sandbox.requests(QStringLiteral("/api/v1/user/keepalive"));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).toObject().value("method").toString(), QStringLiteral("POST"));
    // Compared as text, so an extra key or a space in the body would fail as well.
    QCOMPARE(seen.at(0).toObject().value("body").toString(), QStringLiteral(R"({"uid":90})"));
}

void TestTimeCalibrator::replyCases_data()
{
    QTest::addColumn<QJsonObject>("body");
    QTest::addColumn<bool>("errorLine");
    // 2000000000 would give an offset of 300000000 if it were used, so a bad code that is ignored
    // shows up at once.
    QTest::newRow("code 3") << QJsonObject{{"code", 3}, {"server_now_ts", 2000000000}} << true;
    QTest::newRow("code of letters") << QJsonObject{{"code", "abc"}, {"server_now_ts", 2000000000}} << true;
    QTest::newRow("code null") << QJsonObject{{"code", QJsonValue::Null}, {"server_now_ts", 2000000000}} << true;
    QTest::newRow("code 2.5") << QJsonObject{{"code", 2.5}, {"server_now_ts", 2000000000}} << true;
    QTest::newRow("no code") << QJsonObject{{"server_now_ts", 2000000000}} << true;
    QTest::newRow("timestamp missing") << QJsonObject{{"code", 0}} << true;
    // The key is present but gives no usable time: nothing is calibrated, yet no error line is
    // expected, unlike the row where it is missing.
    QTest::newRow("timestamp 0") << QJsonObject{{"code", 0}, {"server_now_ts", 0}} << false;
    QTest::newRow("timestamp text") << QJsonObject{{"code", 0}, {"server_now_ts", "soon"}} << false;
}

void TestTimeCalibrator::replyCases()
{
    QFETCH(QJsonObject, body);
    QFETCH(bool, errorLine);
    // Without a user no request goes out and the wait for a line would time out.
    CurrentUserSession::create(QStringLiteral("13800000091"));
    TimeCalibrator::setClockForTest([] { return kLocalNow; });
    QVERIFY(m_sandbox.setFault("/api/v1/user/keepalive", {{"body", body}}));
    calibrator()->requestCalibration();
    QTRY_VERIFY(!g_lines.isEmpty());
    if (errorLine)
        QTRY_COMPARE(g_lines.size(), 2);
    QCOMPARE(g_lines.size(), errorLine ? 2 : 1);
    QVERIFY(g_lines.at(0).startsWith("slotTimeCalibrator:"));
    // The line ends in 0 in each error row, even where the body's code is 3.
    if (errorLine)
        QCOMPARE(g_lines.at(1), QStringLiteral("TokenKeepAlive Error Code : 0"));
    QVERIFY(!calibrator()->isCalibrated());
    QCOMPARE(calibrator()->offsetSeconds(), qint64(0));
}

void TestTimeCalibrator::netErrorClearsCalibration()
{
    CurrentUserSession::create(QStringLiteral("13800000092"));
    TimeCalibrator::setClockForTest([] { return kLocalNow; });
    calibrator()->calibrateLocalTimeByServerTime(kLocalNow + 60);
    QVERIFY(calibrator()->isCalibrated());
    QVERIFY(m_sandbox.control(QStringLiteral("down"), {{"base", 0}}).toObject().value("ok").toBool());
    calibrator()->requestCalibration();
    // Calibration was true just before, so this wait can only end through the failed request.
    QTRY_VERIFY(!calibrator()->isCalibrated());
    QCOMPARE(calibrator()->offsetSeconds(), qint64(60)); // kept, no longer applied
    QCOMPARE(TimeCalibrator::now().toSecsSinceEpoch(), kLocalNow);
}

void TestTimeCalibrator::nobodyLoggedInSendsNothing()
{
    QVERIFY(!CurrentUserSession::instance());
    calibrator()->requestCalibration();
    QVERIFY(GlobalHttpTaskHolder::instance()->isEmpty());
}

// No widgets are used, so a core application is enough; it still gives the QTRY waits their event
// loop.
QTEST_GUILESS_MAIN(TestTimeCalibrator)
#include "tst_timecalibrator.moc"

// The request thread and the network manager against the sandbox: methods, chunks, the
// stop flag, fail-over with retry=1, network state edges, 401 and redirects.
#include "httptestsupport.h"

#include "base/crashhandler.h"
#include "orvane/common/currentusersession.h"
#include "orvane/http/httpthread.h"
#include "tests/support/crossthreadcounter.h"
#include "tests/support/silentport.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// The tests share one sandbox with three bases and the application-wide manager. Each test gets a
// fresh fail-over list from init, since many of them rotate it. The slots run in declaration
// order, so a test that needs the shared thread has to stand before exitThreadEndsRunningTransfer.
class TestNetworkManager final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void headersReachServer_data();
    void headersReachServer();
    void getAndPost();
    void downloadInChunks();
    void busyGuiThreadHoldsTheDownloadBack();
    void stopFlagGivesProgressStopped();
    void failoverGetAppendsRetry();
    void postNotRetriedAfterArrival();
    void postRetriedWhenConnectFails();
    void allBasesDownRotatesAndReportsOnce();
    void hostOutsideListNotRetried();
    void plainBackupNotTried();
    void silentHostTimesOutAtConnect();
    void downloadNeverRetried();
    void unauthorizedAfterFinished();
    void httpGetInflatesGzip();
    void gzipBombRefused_data();
    void gzipBombRefused();
    void oversizedReplyRefused();
    void silentServiceTimesOut();
    void fullQueueRefusesWithNetError();
    void redirects_data();
    void redirects();
    void standaloneThreadStopsAtDestruction();
    void httpThreadHasItsOwnCrashStack();
    void givenUpReplyIsFreed_data();
    void givenUpReplyIsFreed();
    void unknownMethodEndsWithNetError();
    void exitThreadEndsRunningTransfer(); // last: stops the shared HTTP thread

private:
    HttpReply *get(const QString &pathAndQuery, int base = 0);
    // Joins without a separator: the base URL already ends in a slash, so paths are given without
    // a leading one.
    QString url(const QString &pathAndQuery, int base = 0) const { return m_sandbox.baseUrl(base) + pathAndQuery; }

    SandboxProcess m_sandbox;
    // The manager sees this list through a bare pointer. cleanup takes the pointer back before
    // init replaces the list, so the manager is not left with a destroyed one.
    std::unique_ptr<ServerUrlList> m_list;
    GlobalNetworkManager *m_manager = nullptr;
};

void TestNetworkManager::initTestCase()
{
    // Sends QStandardPaths to its test locations, so the run does not touch the user's own
    // settings and data.
    QStandardPaths::setTestModeEnabled(true);
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    m_manager = GlobalNetworkManager::instance();
    m_manager->startThread();
}

void TestNetworkManager::init()
{
    QVERIFY(m_sandbox.reset());
    // Built anew in the original order 0, 1, 2: fail-over moves a failing base to the back, and
    // the tests compare the resulting order.
    m_list = std::make_unique<ServerUrlList>(m_sandbox.baseUrls());
    m_manager->setFailoverList(m_list.get());
    // A good exchange first, so every test starts with the network usable.
    m_manager->checkNetworkState(0);
}

// A session left behind would add its uid and token to the next test's requests.
void TestNetworkManager::cleanup()
{
    CurrentUserSession::destroy();
    m_manager->setFailoverList(nullptr);
}

// In a full run the last test has already ended the thread; this call serves a run of selected
// tests.
void TestNetworkManager::cleanupTestCase()
{
    m_manager->exitThread();
    m_sandbox.stop();
}

HttpReply *TestNetworkManager::get(const QString &pathAndQuery, int base)
{
    HttpRequest request;
    request.setUrl(url(pathAndQuery, base));
    return m_manager->get(request);
}

// The expected lists are compared whole, so for "nobody" the two user headers must be absent, not
// merely empty.
void TestNetworkManager::headersReachServer_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("nobody") << false << QStringList{"connection:close", "content-type:application/json"};
    QTest::newRow("user") << true
                          << QStringList{"connection:close", "ov-uid:77", "ov-token:tok-77",
                                         "content-type:application/json"};
}

// The session must exist before the request is made, as the user headers are taken from it. The
// caller passes none itself.
void TestNetworkManager::headersReachServer()
{
    QFETCH(bool, loggedIn);
    if (loggedIn) {
        CurrentUserSession::create(QStringLiteral("13800000077"));
        CurrentUserSession::instance()->setUid(77);
        CurrentUserSession::instance()->setToken(QStringLiteral("tok-77"));
    }
    RecordingClient client;
    httpPost(url(QStringLiteral("echo")), "{}", &client);
    QTRY_COMPARE(client.events, QStringList{"reply"});
    const QJsonArray seen = m_sandbox.requests(QStringLiteral("/echo"));
    QCOMPARE(seen.size(), 1);
    QTEST(headerLines(seen.at(0).toObject(), {"connection", "ov-uid", "ov-token", "content-type"}), "expected");
}

void TestNetworkManager::getAndPost()
{
    HttpReply *reply = get(QStringLiteral("echo?x=1"));
    QSignalSpy finished(reply, &HttpReply::finished);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(reply->httpCode(), 200);
    QCOMPARE(bodyObject(reply->data()).value("method").toString(), QStringLiteral("GET"));
    // The query arrives as it was given: retry=1 is added just when a request goes to a backup.
    QCOMPARE(bodyObject(reply->data()).value("query").toString(), QStringLiteral("x=1"));
    // The collected headers begin with the status line, not with the first header field.
    QVERIFY(reply->headerBytes().startsWith("HTTP/1."));
    reply->deleteLater();

    HttpRequest request;
    request.setUrl(url(QStringLiteral("echo")));
    request.setBody(R"({"a":1})");
    HttpReply *post = m_manager->post(request);
    QSignalSpy postFinished(post, &HttpReply::finished);
    QSignalSpy postNetError(post, &HttpReply::netError);
    QTRY_COMPARE(postFinished.count(), 1);
    QCOMPARE(postNetError.count(), 0);
    QCOMPARE(bodyObject(post->data()).value("method").toString(), QStringLiteral("POST"));
    QCOMPARE(bodyObject(post->data()).value("body").toString(), QStringLiteral(R"({"a":1})"));
    QVERIFY(post->headerBytes().isEmpty()); // a POST collects no response headers
    post->deleteLater();
}

// The server sends 60000 bytes in four pieces of 15000 with pauses between them, so the receiver
// must hear several chunks rather than one block at the end.
void TestNetworkManager::downloadInChunks()
{
    HttpRequest request;
    request.setUrl(url(QStringLiteral("download/blob?size=60000&chunk=15000&delay_ms=40")));
    QByteArray assembled;
    int chunks = 0;
    // Progress is signalled on the HTTP thread.
    std::unique_ptr<CrossThreadCounter> progress;
    // The callback gets the reply before it is handed to the HTTP thread. Connecting after
    // download() returned could miss early signals.
    HttpProgressReply *reply = m_manager->download(request, [&](HttpProgressReply *fresh) {
        // A slow receiver still hears the first chunk: nothing runs before it is connected.
        QThread::msleep(300);
        // With this as the context object the lambda runs on the test's own thread, so assembled
        // and chunks need no lock.
        connect(fresh, &HttpReply::modify, this, [&](const QByteArray &chunk) {
            assembled += chunk;
            ++chunks;
        });
        // The counter is built for signals raised on another thread, where the plain list of a
        // QSignalSpy would be written and read from two sides.
        progress = std::make_unique<CrossThreadCounter>(fresh, &HttpProgressReply::progressChanged);
    });
    QSignalSpy finished(reply, &HttpReply::finished);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(assembled.size(), 60000);
    // Byte i of the blob is i % 251, so index 251 is 0 again. Since 251 does not divide 15000,
    // chunks in the wrong order show: with the first two swapped, this place would hold 15251 %
    // 251 = 191.
    QCOMPARE(assembled.at(251), char(0));
    // 59999 % 251 is 10, so the last byte proves the pattern is still in step at the end.
    QCOMPARE(assembled.at(59999), char(59999 % 251));
    QVERIFY2(chunks >= 4, qPrintable(QString::number(chunks)));
    QVERIFY(progress->count() > 0);
    QCOMPARE(reply->bytesTotal(), qint64(60000));
    QCOMPARE(reply->bytesReceived(), qint64(60000));
    reply->deleteLater();
}

// Lets the receiving thread sleep while the server sends 48 MiB as fast as it can, and checks that
// the reading side waits instead of piling up chunks in memory.
void TestNetworkManager::busyGuiThreadHoldsTheDownloadBack()
{
    const int size = 48 * 1024 * 1024;
    HttpRequest request;
    request.setUrl(url(QStringLiteral("download/big?size=%1&chunk=65536").arg(size)));
    qint64 assembled = 0;
    bool intact = true;
    HttpProgressReply *reply = m_manager->download(request, [&](HttpProgressReply *fresh) {
        connect(fresh, &HttpReply::modify, this, [&](const QByteArray &chunk) {
            // Checks a chunk's first byte against the number of bytes taken so far, before adding
            // its size. After 65536 bytes the next chunk must start with 65536 % 251 = 25; a lost,
            // repeated or swapped chunk breaks this.
            intact = intact && (chunk.isEmpty() || chunk.at(0) == char(assembled % 251));
            assembled += chunk.size();
        });
    });
    QSignalSpy finished(reply, &HttpReply::finished);
    // The GUI thread is busy: what the HTTP thread reads meanwhile waits in its queue, and
    // that must stay bounded however fast the server sends.
    for (int round = 0; round < 3 && finished.isEmpty(); ++round) {
        // No event loop runs during the sleep, so assembled stands still while the HTTP thread
        // reads on.
        const qint64 takenBefore = assembled;
        QThread::msleep(1500);
        // Bytes read by the HTTP thread less bytes handed over here: what is waiting in between.
        const qint64 waiting = reply->bytesReceived() - takenBefore;
        QVERIFY2(waiting <= HttpProgressReply::kMaxQueuedBytes + 2 * 1024 * 1024,
                 qPrintable(QString::number(waiting)));
        // Running the event loop takes the waiting chunks, which lets the transfer go on. The next
        // round then measures a queue that has filled again.
        QTest::qWait(50);
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(reply->httpCode(), 200);
    QCOMPARE(assembled, qint64(size));
    QVERIFY(intact);
    QCOMPARE(reply->bytesReceived(), qint64(size));
    reply->deleteLater();
}

void TestNetworkManager::stopFlagGivesProgressStopped()
{
    HttpRequest request;
    // 4000000 bytes in pieces of 16384 make 245 chunks at 20 ms, close to 5 s, so the transfer is
    // still running when the flag is set.
    request.setUrl(url(QStringLiteral("download/blob?size=4000000&chunk=16384&delay_ms=20")));
    HttpProgressReply *reply = m_manager->download(request);
    // Connected after the start, which does no harm here: if the first chunk were missed, a later
    // one would set the flag.
    connect(reply, &HttpReply::modify, reply, [reply] { reply->setStopped(true); });
    QSignalSpy stopped(reply, &HttpReply::progressStopped);
    QSignalSpy finished(reply, &HttpReply::finished);
    QSignalSpy netError(reply, &HttpReply::netError);
    QSignalSpy state(m_manager, &GlobalNetworkManager::netWorkStateChanged);
    QTRY_COMPARE(stopped.count(), 1);
    // A stop asked for by the caller is its own outcome: progressStopped with the abort code, and
    // neither finished nor netError. It says nothing about the network, so the network state must
    // not change.
    QCOMPARE(reply->curlCode(), HttpReply::kCurlAborted);
    QCOMPARE(finished.count(), 0);
    QCOMPARE(netError.count(), 0);
    QCOMPARE(state.count(), 0);
    reply->deleteLater();
}

void TestNetworkManager::failoverGetAppendsRetry()
{
    // The last argument limits the fault to base 0; the other bases answer normally.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"drop", true}}, 0));
    QSignalSpy state(m_manager, &GlobalNetworkManager::netWorkStateChanged);
    HttpReply *reply = get(QStringLiteral("echo?page=2"));
    QSignalSpy finished(reply, &HttpReply::finished);
    QSignalSpy netError(reply, &HttpReply::netError);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(netError.count(), 0);
    QCOMPARE(reply->httpCode(), 200);
    QCOMPARE(bodyObject(reply->data()).value("base").toInt(), 1);
    // The address already has a query, so the mark is joined with "&". Where there was none, as in
    // postRetriedWhenConnectFails, the query is just retry=1.
    QCOMPARE(bodyObject(reply->data()).value("query").toString(), QStringLiteral("page=2&retry=1"));
    const QJsonArray seen = m_sandbox.requests(QStringLiteral("/echo"));
    QCOMPARE(seen.size(), 2);
    QCOMPARE(seen.at(0).toObject().value("query").toString(), QStringLiteral("page=2"));
    // Base 0 failed and moved to the back: 0, 1, 2 became 1, 2, 0.
    QCOMPARE(m_list->GetUrls(), (QStringList{m_sandbox.baseUrl(1), m_sandbox.baseUrl(2), m_sandbox.baseUrl(0)}));
    // The backup answered, so the first failure stays hidden from the caller and from the network
    // state.
    QCOMPARE(state.count(), 0);
    reply->deleteLater();
}

void TestNetworkManager::postNotRetriedAfterArrival()
{
    // The server got the request and dropped the line: sending it again could act twice.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"drop", true}}, 0));
    QSignalSpy state(m_manager, &GlobalNetworkManager::netWorkStateChanged);
    RecordingClient client;
    httpPost(url(QStringLiteral("echo")), R"({"once":true})", &client);
    // Waits for whatever event comes first and compares it afterwards, so a wrong one is reported
    // at once by name.
    QTRY_COMPARE(client.events.size(), 1);
    QCOMPARE(client.events, QStringList{"netError"});
    QCOMPARE(client.lastCurlCode, 52); // empty reply from server
    QCOMPARE(m_sandbox.requests(QStringLiteral("/echo")).size(), 1);
    QCOMPARE(m_list->GetCurrentUrl(), m_sandbox.baseUrl(1)); // the failing base still moves back
    // init left the network usable, so this failure is a change and is signalled once.
    QCOMPARE(state.count(), 1);
    QCOMPARE(state.at(0).at(0).value<HttpState>(), HttpStateNetError);
}

// A refused connection means the server never received the body, so sending a POST to the next
// base cannot make it act twice. That is the difference from postNotRetriedAfterArrival.
void TestNetworkManager::postRetriedWhenConnectFails()
{
    QVERIFY(m_sandbox.control(QStringLiteral("down"), {{"base", 0}}).toObject().value("ok").toBool());
    RecordingClient client;
    httpPost(url(QStringLiteral("echo")), R"({"n":1})", &client);
    QTRY_COMPARE(client.events, QStringList{"reply"});
    QCOMPARE(bodyObject(client.lastBody).value("base").toInt(), 1);
    // The mark goes into the address; the body is repeated unchanged.
    QCOMPARE(bodyObject(client.lastBody).value("query").toString(), QStringLiteral("retry=1"));
    QCOMPARE(bodyObject(client.lastBody).value("body").toString(), QStringLiteral(R"({"n":1})"));
    QCOMPARE(m_list->GetCurrentUrl(), m_sandbox.baseUrl(1));
}

void TestNetworkManager::allBasesDownRotatesAndReportsOnce()
{
    for (int base = 0; base < 3; ++base)
        QVERIFY(m_sandbox.control(QStringLiteral("down"), {{"base", base}}).toObject().value("ok").toBool());
    QSignalSpy state(m_manager, &GlobalNetworkManager::netWorkStateChanged);
    QStringList order;
    HttpReply *reply = get(QStringLiteral("echo"));
    // Three attempts fail, yet the caller hears each signal once, netError ahead of finished.
    connect(reply, &HttpReply::netError, this, [&] { order << "netError"; });
    connect(reply, &HttpReply::finished, this, [&] { order << "finished"; });
    QTRY_COMPARE(order, (QStringList{"netError", "finished"}));
    // 7 is CURLE_COULDNT_CONNECT.
    QCOMPARE(reply->curlCode(), 7);
    // The reply's request is rewritten for each base, so after the last attempt it names base 2.
    QVERIFY(reply->request().url().startsWith(m_sandbox.baseUrl(2)));
    // Each base moved to the back while it was current: three moves bring the order back.
    QCOMPARE(m_list->GetUrls(), m_sandbox.baseUrls());
    reply->deleteLater();

    HttpReply *second = get(QStringLiteral("echo"));
    QSignalSpy secondFinished(second, &HttpReply::finished);
    QTRY_COMPARE(secondFinished.count(), 1);
    // The state signal reports changes, not failures. The first failure moved the state from
    // usable to error, the second found it there already.
    QCOMPARE(state.count(), 1); // two failures in a row: one edge
    QCOMPARE(state.at(0).at(0).value<HttpState>(), HttpStateNetError);
    second->deleteLater();

    QVERIFY(m_sandbox.reset()); // every base up again
    HttpReply *third = get(QStringLiteral("echo"));
    QSignalSpy thirdFinished(third, &HttpReply::finished);
    QTRY_COMPARE(thirdFinished.count(), 1);
    QVERIFY(third->isSucceeded());
    // The first success after the failures is the second change, back to usable.
    QCOMPARE(state.count(), 2);
    QCOMPARE(state.at(1).at(0).value<HttpState>(), HttpStateUsable);
    third->deleteLater();
}

void TestNetworkManager::hostOutsideListNotRetried()
{
    // Listening and closing again yields a port number that was just free, so connecting to it is
    // refused quickly.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    HttpRequest request;
    request.setUrl(QStringLiteral("http://127.0.0.1:%1/echo").arg(port));
    HttpReply *reply = m_manager->get(request);
    QSignalSpy finished(reply, &HttpReply::finished);
    QSignalSpy netError(reply, &HttpReply::netError);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(netError.count(), 1);
    // The address belongs to no base in the list, so there is nothing to swap: it stays as given,
    // no sandbox base is asked, and the list keeps its order.
    QCOMPARE(reply->request().url(), request.url());
    QCOMPARE(m_sandbox.requests().size(), 0);
    QCOMPARE(m_list->GetUrls(), m_sandbox.baseUrls());
    reply->deleteLater();
}

// A backup in the clear would receive the user's token and the same body: it is skipped,
// and with nothing else left the request fails.
void TestNetworkManager::plainBackupNotTried()
{
    // With a token in the session the request carries something that must not travel over a plain
    // connection.
    CurrentUserSession::create(QStringLiteral("13800000000"));
    CurrentUserSession::instance()->setToken(QStringLiteral("secret-token"));
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"drop", true}}, 0));
    // "localhost" reaches the sandbox too, but a name does not count as loopback.
    const QString plain = QStringLiteral("http://localhost:%1/").arg(m_sandbox.port(1));
    HttpRequest request;
    request.setUrl(url(QStringLiteral("echo")));
    request.addCommonHeaders();
    HttpReply *reply = m_manager->createReply(request, HttpMethodGet);
    // Gives the reply its own list of bases in place of the manager's: the first is the address in
    // use, the second the plain backup. The reply is built by hand so that this can happen before
    // submit.
    reply->setRequest(request, QStringList{m_sandbox.baseUrl(0), plain});
    QSignalSpy finished(reply, &HttpReply::finished);
    QSignalSpy netError(reply, &HttpReply::netError);
    m_manager->submit(reply);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(netError.count(), 1);
    // Both addresses lead to the same sandbox, so a retry over the plain one would show up here as
    // a second request with base 1.
    const QJsonArray seen = m_sandbox.requests(QStringLiteral("/echo"));
    QCOMPARE(seen.size(), 1);
    QCOMPARE(seen.at(0).toObject().value("base").toInt(), 0);
    reply->deleteLater();
}

// A host that takes no connection is given up after the connect time-out, not the whole
// transfer's.
void TestNetworkManager::silentHostTimesOutAtConnect()
{
    SilentPort silent;
    // Port 0 means the silent port could not be set up; the address built from it would test
    // something else.
    QVERIFY(silent.port() != 0);
    HttpRequest request;
    request.setUrl(QStringLiteral("http://127.0.0.1:%1/echo").arg(silent.port()));
    QElapsedTimer clock;
    clock.start();
    HttpReply *reply = m_manager->get(request);
    QSignalSpy finished(reply, &HttpReply::finished);
    QSignalSpy netError(reply, &HttpReply::netError);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 10000);
    // Read right after the wait, before the checks below add to it.
    const qint64 waited = clock.elapsed();
    QCOMPARE(netError.count(), 1);
    QCOMPARE(reply->curlCode(), 28); // CURLE_OPERATION_TIMEDOUT
    // Two bounds: failing much earlier would mean the connection was refused and no time-out took
    // place; failing much later would mean another limit ended it. The 100 ms allow for timer
    // inaccuracy.
    QVERIFY2(waited >= HttpThread::kConnectTimeoutMs - 100, qPrintable(QString::number(waited)));
    QVERIFY2(waited < HttpThread::kConnectTimeoutMs + 3000, qPrintable(QString::number(waited)));
    reply->deleteLater();
}

void TestNetworkManager::downloadNeverRetried()
{
    // Bases 1 and 2 are still up, so a retry would succeed and leave a request in the sandbox's
    // record.
    QVERIFY(m_sandbox.control(QStringLiteral("down"), {{"base", 0}}).toObject().value("ok").toBool());
    HttpRequest request;
    request.setUrl(url(QStringLiteral("download/blob?size=10")));
    HttpProgressReply *reply = m_manager->download(request);
    QStringList order;
    connect(reply, &HttpReply::netError, this, [&] { order << "netError"; });
    connect(reply, &HttpReply::finished, this, [&] { order << "finished"; });
    QTRY_COMPARE(order, (QStringList{"netError", "finished"}));
    QCOMPARE(m_sandbox.requests().size(), 0);
    QCOMPARE(m_list->GetUrls(), m_sandbox.baseUrls()); // downloads do not rotate the list
    reply->deleteLater();
}

// The reply's own receiver hears the answer first, and after that the manager announces the 401 to
// the application. The order is recorded in one list because two separate spies could not show it.
void TestNetworkManager::unauthorizedAfterFinished()
{
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"status", 401}}));
    QStringList order;
    connect(m_manager, &GlobalNetworkManager::httpFatalErrorOccurred, this, [&] { order << "fatal"; });
    HttpReply *reply = get(QStringLiteral("echo"));
    connect(reply, &HttpReply::finished, this, [&] { order << "finished"; });
    QTRY_COMPARE(order, (QStringList{"finished", "fatal"}));
    QCOMPARE(reply->httpCode(), 401);
    QVERIFY(reply->isFailed());
    QCOMPARE(reply->errorString(), QStringLiteral("HTTP status 401")); // never "No error"
    QCOMPARE(m_sandbox.requests(QStringLiteral("/echo")).size(), 1); // a status is no network error
    // The manager outlives this test, while the lambda refers to the local list. A later 401 would
    // write to a variable that no longer exists.
    disconnect(m_manager, &GlobalNetworkManager::httpFatalErrorOccurred, this, nullptr);
    reply->deleteLater();
}

void TestNetworkManager::httpGetInflatesGzip()
{
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"gzip", true}}));
    RecordingClient client;
    httpGet(url(QStringLiteral("echo?z=1")), &client);
    QTRY_COMPARE(client.events, QStringList{"reply"});
    // Reading the query from the body works only if the body was inflated before it was handed
    // over.
    QCOMPARE(bodyObject(client.lastBody).value("query").toString(), QStringLiteral("z=1"));
}

// Two limits are tested apart: how far a reply may grow compared with its packed size, and how
// large it may become at all.
void TestNetworkManager::gzipBombRefused_data()
{
    QTest::addColumn<int>("bombBytes");
    QTest::addColumn<int>("maxInflated");
    QTest::addColumn<bool>("refused");
    // 2 MiB of zeros shrink about a thousandfold: past the ratio, though under the size cap.
    QTest::newRow("past the ratio") << 2 * 1024 * 1024 << 32 * 1024 * 1024 << true;
    // 8 MiB against a cap lowered to 4 MiB for this row.
    QTest::newRow("past the size cap") << 8 * 1024 * 1024 << 4 * 1024 * 1024 << true;
    // Zeros pack very well at this size too, but an ordinary small reply must still arrive whole.
    QTest::newRow("small, under both") << 64 * 1024 << 32 * 1024 * 1024 << false;
}

void TestNetworkManager::gzipBombRefused()
{
    QFETCH(int, bombBytes);
    QFETCH(int, maxInflated);
    QFETCH(bool, refused);
    const HttpThread::ServiceLimits saved = HttpThread::serviceLimits();
    HttpThread::ServiceLimits limits = saved;
    limits.maxInflatedBytes = maxInflated;
    HttpThread::setServiceLimits(limits);
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"bomb_bytes", bombBytes}}));
    RecordingClient client;
    httpPost(url(QStringLiteral("echo")), "{}", &client);
    QTRY_VERIFY_WITH_TIMEOUT(!client.events.isEmpty(), 15000);
    // Put back before the comparisons: a failing one returns from the function, and the lowered
    // limits would then stay on for the other tests.
    HttpThread::setServiceLimits(saved);
    if (refused) {
        QCOMPARE(client.events, QStringList{"netError"});
        // A refusal has its own code, so a caller can tell it from a transfer that curl gave up.
        QCOMPARE(client.lastCurlCode, int(HttpThread::kCodeBadInflation));
    } else {
        QCOMPARE(client.events, QStringList{"reply"});
        QCOMPARE(client.lastBody, QByteArray(bombBytes, '\0'));
    }
}

void TestNetworkManager::oversizedReplyRefused()
{
    const HttpThread::ServiceLimits saved = HttpThread::serviceLimits();
    HttpThread::ServiceLimits limits = saved;
    // 64 KiB is 65536 bytes; the reply of 200000 goes past it.
    limits.maxReplyBytes = 64 * 1024;
    HttpThread::setServiceLimits(limits);
    RecordingClient client;
    httpGet(url(QStringLiteral("download/blob?size=200000")), &client);
    QTRY_VERIFY_WITH_TIMEOUT(!client.events.isEmpty(), 15000);
    HttpThread::setServiceLimits(saved);
    QCOMPARE(client.events, QStringList{"netError"});
    QCOMPARE(client.lastCurlCode, int(HttpThread::kCodeReplyTooLarge));

    // A download is not a service reply: it may be as large as it is.
    HttpRequest request;
    request.setUrl(url(QStringLiteral("download/blob?size=200000")));
    // The lowered limit is set once more, so the download runs under the same 64 KiB that just
    // refused the service reply.
    HttpThread::setServiceLimits(limits);
    HttpProgressReply *download = m_manager->download(request);
    QSignalSpy finished(download, &HttpReply::finished);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 15000);
    HttpThread::setServiceLimits(saved);
    QVERIFY(download->isSucceeded());
    QCOMPARE(download->bytesReceived(), 200000);
    download->deleteLater();
}

// A server that took the request and went silent: the caller hears a network error once the
// deadline passes, not when (if ever) the server speaks again.
void TestNetworkManager::silentServiceTimesOut()
{
    const HttpThread::ServiceLimits saved = HttpThread::serviceLimits();
    HttpThread::ServiceLimits limits = saved;
    // The deadline is 1.5 s, the silence 30 s and the wait below 15 s: an answer from the server
    // cannot be what ends this request.
    limits.totalTimeoutMs = 1500;
    HttpThread::setServiceLimits(limits);
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"stall_ms", 30000}}));
    RecordingClient client;
    httpPost(url(QStringLiteral("echo")), "{}", &client);
    QTRY_VERIFY_WITH_TIMEOUT(!client.events.isEmpty(), 15000);
    HttpThread::setServiceLimits(saved);
    QCOMPARE(client.events, QStringList{"netError"});
    QCOMPARE(client.lastCurlCode, 28); // CURLE_OPERATION_TIMEDOUT
}

void TestNetworkManager::fullQueueRefusesWithNetError()
{
    // A holder of its own, so the shared thread does not drain it.
    GlobalHttpTaskHolder holder;
    // Room for two: a and b are taken, c is refused and counted. Taking a, the first one in, frees
    // a place, and c then fits.
    holder.setCapacity(2);
    HttpReply a, b, c;
    QVERIFY(holder.addTask(&a));
    QVERIFY(holder.addTask(&b));
    QVERIFY(!holder.addTask(&c));
    QCOMPARE(holder.refusedCount(), 1);
    QCOMPARE(holder.takeTask(), &a);
    QVERIFY(holder.addTask(&c));

    // Through the manager: the caller hears a network error, never silence.
    GlobalHttpTaskHolder::instance()->setCapacity(0);
    RecordingClient client;
    // The shared holder's capacity is 0 at this point, so the request cannot be queued.
    httpGet(url(QStringLiteral("echo")), &client);
    QTRY_COMPARE(client.events, QStringList{"netError"});
    // The holder is shared by the whole process; left at 0 it would refuse the requests of the
    // tests that follow.
    GlobalHttpTaskHolder::instance()->setCapacity(GlobalHttpTaskHolder::kDefaultCapacity);
    QCOMPARE(client.lastCurlCode, int(GlobalNetworkManager::kCodeQueueFull));
    QCOMPARE(m_sandbox.requests(QStringLiteral("/echo")).size(), 0);
}

// status is what the caller finally sees, echoRequests how many requests reached the target. A
// redirect that is not followed leaves the 302 itself as the answer.
void TestNetworkManager::redirects_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("echoRequests");
    QTest::newRow("same host followed") << "/echo?after=redirect" << 200 << 1;
    QTest::newRow("other host over http refused") << "@other" << 302 << 0;
    QTest::newRow("endless chain stops") << "@self" << 302 << 0;
}

void TestNetworkManager::redirects()
{
    QFETCH(QString, target);
    // The sandbox's addresses are known only at run time, so the rows carry placeholders that are
    // filled in here.
    if (target == QLatin1String("@other"))
        target = url(QStringLiteral("echo"), 1);
    else if (target == QLatin1String("@self"))
        target = QStringLiteral("/redirect?to=/redirect");
    CurrentUserSession::create(QStringLiteral("13800000078"));
    CurrentUserSession::instance()->setUid(78);
    CurrentUserSession::instance()->setToken(QStringLiteral("tok-78"));
    RecordingClient client;
    HttpRequest request;
    // The target is percent-encoded because it has a "?" and "=" of its own:
    // "/echo?after=redirect" becomes "%2Fecho%3Fafter%3Dredirect" and stays one value of the "to"
    // parameter.
    request.setUrl(url(QStringLiteral("redirect?to=") + QString::fromLatin1(QUrl::toPercentEncoding(target))));
    request.addCommonHeaders();
    HttpReply *reply = m_manager->get(request);
    QSignalSpy finished(reply, &HttpReply::finished);
    QTRY_COMPARE(finished.count(), 1);
    QTEST(reply->httpCode(), "status");
    const QJsonArray echoes = m_sandbox.requests(QStringLiteral("/echo"));
    QTEST(int(echoes.size()), "echoRequests");
    // A redirect followed within the same host still carries the user's token. In the other rows
    // no echo request is made, so the token did not reach that target.
    if (!echoes.isEmpty())
        QVERIFY(headerLines(echoes.at(0).toObject(), {"ov-token"}).contains("ov-token:tok-78"));
    // The first request plus the permitted number of redirects; without a limit the chain to
    // itself would never end.
    QVERIFY(m_sandbox.requests(QStringLiteral("/redirect")).size() <= HttpThread::kMaxRedirects + 1);
    reply->deleteLater();
}

void TestNetworkManager::httpThreadHasItsOwnCrashStack()
{
    // The shared HTTP thread may be counted already, so the test compares with the number found at
    // the start.
    const int before = CrashHandlerPosix::preparedThreadCount();
    auto thread = std::make_unique<HttpThread>();
    thread->start();
    // The thread prepares its stack after start() has returned, hence the polling.
    QTRY_COMPARE(CrashHandlerPosix::preparedThreadCount(), before + 1);
    // Destroying the thread object must also give the prepared stack back, or each thread would
    // leave one behind.
    thread.reset();
    QTRY_COMPARE(CrashHandlerPosix::preparedThreadCount(), before);
}

void TestNetworkManager::standaloneThreadStopsAtDestruction()
{
    auto *thread = new HttpThread;
    thread->start();
    // Waits until the thread really runs; otherwise the destructor would be tested on a thread
    // that has not begun.
    QTRY_VERIFY(thread->isRunning());
    QElapsedTimer timer;
    timer.start();
    delete thread; // must stop and join, not leave a running QThread behind
    QVERIFY(timer.elapsed() < 1500);
}

// "owner" is the object passed to post(), "client" the one passed to httpPost, "receiver" is
// merely connected to the signals, and for "nobody" no connection is made.
void TestNetworkManager::givenUpReplyIsFreed_data()
{
    QTest::addColumn<QString>("caller");
    QTest::addColumn<int>("stallMs");
    // The stall outlasts the wait below: those replies are freed only if they are stopped.
    QTest::newRow("owner destroyed, server stalls") << "owner" << 60000;
    QTest::newRow("client destroyed, server stalls") << "client" << 60000;
    QTest::newRow("receiver destroyed, freed at the end") << "receiver" << 1500;
    QTest::newRow("nobody listens, freed at the end") << "nobody" << 0;
}

void TestNetworkManager::givenUpReplyIsFreed()
{
    QFETCH(QString, caller);
    QFETCH(int, stallMs);
    if (stallMs > 0)
        QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"stall_ms", stallMs}}));
    // Replies are counted for the whole process, so the checks compare with the number before the
    // request.
    const int before = HttpReply::liveCount();
    bool called = false;
    QObject *gone = nullptr;
    if (caller == QLatin1String("client")) {
        auto *client = new RecordingClient;
        httpPost(url(QStringLiteral("echo")), "{}", client);
        gone = client;
    } else {
        gone = new QObject;
        HttpRequest request;
        request.setUrl(url(QStringLiteral("echo")));
        request.setBody("{}");
        // Just the "owner" row passes an owner. A reply without one is not stopped when a receiver
        // goes; it ends by itself and has to be freed then.
        HttpReply *reply = m_manager->post(request, caller == QLatin1String("owner") ? gone : nullptr);
        if (caller != QLatin1String("nobody")) {
            // With gone as context, Qt drops the connection when that object is destroyed, so the
            // flag must stay false even if the transfer still ends.
            connect(reply, &HttpReply::finished, gone, [&called] { called = true; });
            connect(reply, &HttpReply::netError, gone, [&called] { called = true; });
        }
    }
    QCOMPARE(HttpReply::liveCount(), before + 1);
    // The request must have reached the server before the caller goes, so that the reply is given
    // up in the middle of a transfer and not while queued.
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.requests(QStringLiteral("/echo")).size(), 1, 15000);
    delete gone;
    // A stalled server holds the request for 60 s, so within these 20 s the reply can disappear
    // only if destroying its owner or client stops the transfer.
    QTRY_COMPARE_WITH_TIMEOUT(HttpReply::liveCount(), before, 20000);
    QVERIFY(!called);
}

void TestNetworkManager::unknownMethodEndsWithNetError()
{
    HttpRequest request;
    request.setUrl(url(QStringLiteral("echo")));
    // 7 is no method the HTTP thread knows. The reply must still end with both signals, or its
    // caller would wait for ever; no request may leave.
    HttpReply *reply = m_manager->createReply(request, 7);
    QSignalSpy netError(reply, &HttpReply::netError);
    QSignalSpy finished(reply, &HttpReply::finished);
    m_manager->submit(reply);
    QTRY_COMPARE(finished.count(), 1);
    QCOMPARE(netError.count(), 1);
    QVERIFY(reply->isFailed());
    QVERIFY(!reply->isRunning());
    QCOMPARE(m_sandbox.requests(QStringLiteral("/echo")).size(), 0);
    delete reply;
}

// Stops the thread with two transfers under way, a stalled service request and a slow download.
// Both must be broken off quickly and freed, without a closing signal to their receivers.
void TestNetworkManager::exitThreadEndsRunningTransfer()
{
    const int before = HttpReply::liveCount();
    // A service request the server holds, beside the download below: both are freed.
    QVERIFY(m_sandbox.setFault(QStringLiteral("/echo"), {{"stall_ms", 60000}}));
    QObject receiver;
    HttpRequest stalledRequest;
    stalledRequest.setUrl(url(QStringLiteral("echo")));
    // The QPointer turns null when the reply is destroyed, which is how the end of the test sees
    // that it was freed.
    QPointer<HttpReply> stalled = m_manager->get(stalledRequest);
    connect(stalled, &HttpReply::finished, &receiver, [] { QFAIL("a stopped thread ends no reply"); });
    QTRY_COMPARE_WITH_TIMEOUT(m_sandbox.requests(QStringLiteral("/echo")).size(), 1, 15000);

    HttpRequest request;
    // 20000000 bytes in pieces of 4096 with 50 ms between them take about four minutes, so the
    // download cannot finish by itself during the test.
    request.setUrl(url(QStringLiteral("download/blob?size=20000000&chunk=4096&delay_ms=50")));
    // Both are emitted on the HTTP thread: connected before the reply reaches it.
    std::unique_ptr<CrossThreadCounter> modify;
    std::unique_ptr<CrossThreadCounter> terminated;
    HttpProgressReply *reply = m_manager->download(request, [&](HttpProgressReply *fresh) {
        modify = std::make_unique<CrossThreadCounter>(fresh, &HttpReply::modify);
        terminated = std::make_unique<CrossThreadCounter>(fresh, &HttpReply::terminated);
    });
    // Proof that the download is in progress; stopping one that has not begun would show less.
    QTRY_VERIFY(modify->count() > 0);
    QElapsedTimer timer;
    timer.start();
    m_manager->exitThread();
    // Far below the 60 s stall, so the thread did not wait for the server.
    QVERIFY2(timer.elapsed() < 1500, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(m_manager->thread() == nullptr);
    // Delivers what the HTTP thread may have posted before it ended, so a late signal would still
    // be caught by the checks that follow.
    QCoreApplication::processEvents();
    QCOMPARE(terminated->count(), 0);
    QVERIFY(stalled.isNull());
    // The download's reply is freed as well, so the pointer to it must not be used or deleted
    // after this.
    QCOMPARE(HttpReply::liveCount(), before);
}

QTEST_GUILESS_MAIN(TestNetworkManager)
#include "tst_networkmanager.moc"

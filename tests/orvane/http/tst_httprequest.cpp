// Request records, reply flags, gunzip, URL helpers and the fail-over rewrite.
#include "orvane/common/currentusersession.h"
#include "orvane/http/httpreply.h"
#include "orvane/http/httprequest.h"
#include "orvane/http/httpthread.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QUrl>
#include <QtTest>

#include <zlib.h>

using namespace OV;

namespace {

// Compresses in one call into a gzip stream, the form gunzip is meant to recognise.
QByteArray gzipped(const QByteArray &data)
{
    z_stream stream{};
    // Window bits 31 is 15, the largest window, plus 16, which asks zlib for a gzip header and
    // trailer in place of its own wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // deflateBound is the upper limit for a single pass, so one deflate call with Z_FINISH can
    // write everything and no loop is needed.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))) + 64, Qt::Uninitialized);
    // zlib declares its input pointer without const but does not write through it, so the cast
    // leaves the caller's data unchanged.
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // Cuts off the uninitialised rest of the buffer.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// Compresses with zlib's own wrapper, which lacks the gzip signature; it serves as compressed
// input that gunzip has to leave alone.
QByteArray zlibWrapped(const QByteArray &data)
{
    uLongf size = compressBound(uLong(data.size()));
    QByteArray out(int(size), Qt::Uninitialized);
    // size goes in as the room available and comes back as the length written, which the resize
    // below relies on.
    compress(reinterpret_cast<Bytef *>(out.data()), &size,
             reinterpret_cast<const Bytef *>(data.constData()), uLong(data.size()));
    out.resize(int(size));
    return out;
}

// Gives 151890 bytes: 3000 lines of 47 fixed characters plus 10890 digits. The line numbers make
// every line different, so lost or repeated output from inflating in several steps would show.
QByteArray bigText()
{
    QByteArray text;
    for (int i = 0; i < 3000; ++i)
        text += "line " + QByteArray::number(i) + " of a body longer than one inflate buffer\n";
    return text;
}

// Turns the raw header lines into strings, in order, so that they compare with a QStringList.
QStringList lines(const HttpRequest &request)
{
    QStringList out;
    for (const QByteArray &line : request.headers())
        out << QString::fromLatin1(line);
    return out;
}

} // namespace

class TestHttpRequest final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }
    // The session is a process-wide singleton. Left in place, the user of one row would add ov-uid
    // and ov-token headers to the requests of later tests.
    void cleanup() { CurrentUserSession::destroy(); }

    void headerOrder_data();
    void headerOrder();
    void standardHeaders();
    void fileNameAndBaseUrl_data();
    void fileNameAndBaseUrl();
    void failedTable_data();
    void failedTable();
    void gunzipTable_data();
    void gunzipTable();
    void gunzipBound_data();
    void gunzipBound();
    void encodeUrlPath_data();
    void encodeUrlPath();
    void encodeUrlPathAsQUrlWrites();
    void backupHosts();
    void retryKeepsQuery_data();
    void retryKeepsQuery();
    void progressReplyKeepsLatestChunk();
    void releaseWaitsForRunningTransfer();
    void releaseTakesQueuedReplyOut();
    void redirectRules_data();
    void redirectRules();
    void redirectKeepsBodyOnlyForTheSameHost_data();
    void redirectKeepsBodyOnlyForTheSameHost();
};

// The order of the lines is part of what is checked. A session with uid 0 still sends ov-uid,
// while an empty token leaves out its header altogether.
void TestHttpRequest::headerOrder_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<int>("uid");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("nobody") << false << 0 << QString()
                            << QStringList{"Connection:close", "Content-Type:application/json"};
    QTest::newRow("user with token") << true << 42 << QStringLiteral("s3cret")
                                     << QStringList{"Connection:close", "ov-uid:42", "ov-token:s3cret",
                                                    "Content-Type:application/json"};
    QTest::newRow("uid 0, no token") << true << 0 << QString()
                                     << QStringList{"Connection:close", "ov-uid:0", "Content-Type:application/json"};
}

void TestHttpRequest::headerOrder()
{
    QFETCH(bool, loggedIn);
    QFETCH(int, uid);
    QFETCH(QString, token);
    QFETCH(QStringList, expected);
    // Without this block there is no session at all, which is the "nobody" case, not a user with
    // uid 0.
    if (loggedIn) {
        CurrentUserSession::create(QStringLiteral("13800000001"));
        QVERIFY(CurrentUserSession::instance());
        CurrentUserSession::instance()->setUid(uid);
        CurrentUserSession::instance()->setToken(token);
    }
    HttpRequest request;
    request.addCommonHeaders();
    // Added after the common headers and so expected last: addHeader appends.
    request.addHeader(QStringLiteral("X-Extra:1"));
    expected << QStringLiteral("X-Extra:1");
    QCOMPARE(lines(request), expected);
}

// The first argument picks the header name by number; one without a name, such as 5, gives an
// empty string. No blank follows the colon.
void TestHttpRequest::standardHeaders()
{
    QCOMPARE(makeHttpHeader(0, QStringLiteral("application/json")), QStringLiteral("Content-Type:application/json"));
    QCOMPARE(makeHttpHeader(1, QStringLiteral("12")), QStringLiteral("Content-Length:12"));
    QCOMPARE(makeHttpHeader(9, QStringLiteral("close")), QStringLiteral("Connection:close"));
    QCOMPARE(makeHttpHeader(5, QStringLiteral("x")), QString());
    QCOMPARE(joinHttpHeader(QStringLiteral("ov-uid"), QStringLiteral("7")), QStringLiteral("ov-uid:7"));
}

// The file name is the last path segment, decoded and without the query. The base URL keeps a port
// only if one was given and ends in a single slash.
void TestHttpRequest::fileNameAndBaseUrl_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("baseUrl");
    QTest::newRow("query ignored") << "https://h.example:9667/api/v1/course/list?page=2"
                                   << "list" << "https://h.example:9667/";
    QTest::newRow("base already ends in slash") << "http://127.0.0.1:8080/" << "" << "http://127.0.0.1:8080/";
    QTest::newRow("no port") << "https://h.example/a/b%20c.png" << "b c.png" << "https://h.example/";
}

void TestHttpRequest::fileNameAndBaseUrl()
{
    QFETCH(QString, url);
    HttpRequest request;
    request.setUrl(url);
    QTEST(request.fileName(), "fileName");
    QTEST(request.baseUrl(), "baseUrl");
}

// Only status 200 counts as success, so 204 fails too. The curl code must be 0 or 42, which is
// curl's code for a transfer aborted by its callback: a deliberate stop is not a failure.
void TestHttpRequest::failedTable_data()
{
    QTest::addColumn<int>("curlCode");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("failed");
    QTest::newRow("ok") << 0 << 200 << false;
    QTest::newRow("stopped, 200") << 42 << 200 << false;
    QTest::newRow("404") << 0 << 404 << true;
    QTest::newRow("204") << 0 << 204 << true;
    QTest::newRow("refused") << 7 << 0 << true;
}

void TestHttpRequest::failedTable()
{
    QFETCH(int, curlCode);
    QFETCH(int, status);
    HttpReply reply;
    // A reply that was never sent already counts as succeeded, so isFailed alone does not prove
    // that a transfer took place.
    QVERIFY(!reply.isFailed()); // never ran: 200 and curl code 0
    reply.setResult(curlCode, status, true);
    QTEST(reply.isFailed(), "failed");
    QCOMPARE(reply.isSucceeded(), !reply.isFailed());
}

// Three outcomes: input without the gzip signature comes back unchanged, a stream that ends too
// early gives an empty result, and a corrupt one comes back as it was.
void TestHttpRequest::gunzipTable_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray json = R"({"code":0,"msg":"ok"})";
    const QByteArray big = bigText();
    const QByteArray bigZipped = gzipped(big);
    QTest::newRow("plain json unchanged") << json << json;
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("gzip json") << gzipped(json) << json;
    QTest::newRow("gzip beyond one buffer") << bigZipped << big;
    // The first half would inflate to some readable text, but the expected result is empty: a
    // partial body must not pass for a whole one.
    QTest::newRow("truncated gzip") << bigZipped.left(bigZipped.size() / 2) << QByteArray();
    // Ten bytes are the fixed gzip header with no compressed data behind it, handled like any
    // other early end.
    QTest::newRow("gzip header only") << bigZipped.left(10) << QByteArray();
    QTest::newRow("zlib wrapper is not gzip") << zlibWrapped(json) << zlibWrapped(json);
    QByteArray damaged = gzipped(big);
    // Flips bits in two neighbouring bytes in the middle. The signature at the start stays intact,
    // so the input is still taken for gzip and the error appears only while inflating.
    damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x5a);
    damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0xa5);
    QTest::newRow("damaged gzip returned as is") << damaged << damaged;
}

void TestHttpRequest::gunzipTable()
{
    QFETCH(QByteArray, input);
    QTEST(gunzip(input), "expected");
}

// The bound is inclusive and counts inflated bytes: the 151890 bytes of bigText pass with a bound
// of 151890 and give an empty result with 151889.
void TestHttpRequest::gunzipBound_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<QByteArray>("expected");
    const QByteArray big = bigText();
    QTest::newRow("exactly the bound") << gzipped(big) << int(big.size()) << big;
    QTest::newRow("one byte past the bound") << gzipped(big) << int(big.size() - 1) << QByteArray();
    // The bound applies to inflation only, so a plain body far longer than 16 bytes comes back
    // whole.
    QTest::newRow("plain body past the bound is no inflation") << big << 16 << big;
    // 40 MiB of zeros in about 40 KiB: refused by the default bound, not allocated.
    QTest::newRow("bomb, default bound") << gzipped(QByteArray(40 * 1024 * 1024, '\0'))
                                         << kMaxInflatedBytes << QByteArray();
}

void TestHttpRequest::gunzipBound()
{
    QFETCH(QByteArray, input);
    QFETCH(int, maxBytes);
    QTEST(gunzip(input, maxBytes), "expected");
}

// Only the path is rewritten. Non-ASCII characters become the percent-encoded bytes of their UTF-8
// form, so one Chinese character turns into three escapes.
void TestHttpRequest::encodeUrlPath_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("blanks") << "https://h.example/files/my file.pdf" << "https://h.example/files/my%20file.pdf";
    QTest::newRow("non-ascii") << QString::fromUtf8("https://h.example/课件/第一课.pptx")
                               << "https://h.example/%E8%AF%BE%E4%BB%B6/%E7%AC%AC%E4%B8%80%E8%AF%BE.pptx";
    // Encoding must not be applied twice: %20 stays %20 and does not become %2520.
    QTest::newRow("already encoded stays") << "https://h.example/files/my%20file.pdf"
                                           << "https://h.example/files/my%20file.pdf";
    // The %2B in the query must survive; decoded to a plus sign it would change the value of sig.
    QTest::newRow("query kept") << "https://h.example/a b.png?sig=x%2By&e=1"
                                << "https://h.example/a%20b.png?sig=x%2By&e=1";
    QTest::newRow("plain") << "http://127.0.0.1:81/x/y.txt" << "http://127.0.0.1:81/x/y.txt";
}

void TestHttpRequest::encodeUrlPath()
{
    QFETCH(QString, url);
    // Qualified because this test method has the same name and would hide the function.
    QTEST(OV::encodeUrlPath(url), "expected");
}

// Generated addresses, mostly in the directly written form, some just outside it: each is
// written exactly as the full QUrl round trip writes it.
void TestHttpRequest::encodeUrlPathAsQUrlWrites()
{
    // The reference result: decode the path fully and let QUrl encode it again, so escapes already
    // present are not doubled. An address QUrl rejects is returned untouched.
    const auto viaQUrl = [](const QString &url) {
        QUrl parsed(url, QUrl::TolerantMode);
        if (!parsed.isValid())
            return url;
        parsed.setPath(parsed.path(QUrl::FullyDecoded), QUrl::DecodedMode);
        return QString::fromLatin1(parsed.toEncoded(QUrl::FullyEncoded));
    };
    // Starts on both sides of the simple form: upper case, digits first, hyphens at label ends,
    // punycode, empty labels, a port, a user, other schemes, a missing slash, and a label of 64
    // characters, one over the DNS limit.
    const QStringList heads{"https://cdn.example.com", "http://a.b", "https://Cdn.example.com", "HTTPS://a.b",
                            "https://127.0.0.1", "https://1a.example", "https://a1-b.example", "https://xn--abc.example",
                            "https://a--b.example", "https://-a.example", "https://a-.example", "https://a..b",
                            "https://a.b.", "https://", "https://a.b:8080", "https://u@a.b", "ftp://a.b", "https:/a.b",
                            "https://" + QString(64, 'a') + ".example"};
    QString alphabet;
    // All printable ASCII characters, from the blank to the tilde, with the delimiters that have a
    // meaning in URLs.
    for (ushort c = 0x20; c < 0x7f; ++c)
        alphabet += QChar(c);
    // Adds control characters, accented and Chinese letters, a combining mark, a no-break space
    // and code points that are not characters.
    alphabet += QString::fromUtf8("\t\x7f\u00e9\u4e2d\u6587\u0301\u00a0\ufdd0\uffef");
    alphabet += QChar(0xfffe);
    alphabet += QChar(0xd83d); // a lone high surrogate
    alphabet += QChar(0xdc00); // a lone low surrogate
    // A fixed seed gives the same addresses in every run, so a mismatch can be reproduced.
    QRandomGenerator random(20261217);
    for (int round = 0; round < 20000; ++round) {
        QString url = heads.at(int(random.bounded(heads.size())));
        // About one address in eight gets no slash, so the random text runs straight into the host
        // or port.
        if (random.bounded(8) != 0)
            url += QLatin1Char('/');
        const int length = int(random.bounded(24));
        for (int i = 0; i < length; ++i) {
            // About a third of the steps draw from the full alphabet and one in fifteen adds a
            // surrogate pair. The rest use eight common path characters, so many addresses stay
            // close to the simple form.
            if (random.bounded(3) == 0)
                url += QChar(alphabet.at(int(random.bounded(alphabet.size()))));
            else if (random.bounded(10) == 0)
                url += QString::fromUtf16(u"\U0001F600"); // a surrogate pair
            else
                url += QChar("abc /.-_"[random.bounded(8)]);
        }
        QCOMPARE(OV::encodeUrlPath(url), viaQUrl(url));
    }
}

// The backups are the list without the request's own host, in list order. A host outside the list
// gets none, so its request is never moved to a server it was not meant for.
void TestHttpRequest::backupHosts()
{
    const QStringList list{"http://127.0.0.1:1001/", "http://127.0.0.1:1002/", "http://127.0.0.1:1003/"};
    HttpRequest inList;
    inList.setUrl(QStringLiteral("http://127.0.0.1:1002/api/v1/user/keepalive"));
    HttpReply reply;
    reply.setRequest(inList, list);
    // The extra parentheses keep the commas in the braces from being read as separate macro
    // arguments.
    QCOMPARE(reply.backupUrls(), (QStringList{"http://127.0.0.1:1001/", "http://127.0.0.1:1003/"}));

    HttpRequest outside;
    outside.setUrl(QStringLiteral("http://127.0.0.1:2000/x"));
    HttpReply other;
    other.setRequest(outside, list);
    QVERIFY(other.backupUrls().isEmpty());
    QVERIFY(!other.retryWithBackupHost());
}

// A retry swaps scheme, host and port and keeps path and query. The retry flag starts the query
// with "?" if there was none, joins it with "&" otherwise, and is not added again on the second
// retry.
void TestHttpRequest::retryKeepsQuery_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("firstRetry");
    QTest::addColumn<QString>("secondRetry");
    QTest::newRow("no query") << "https://a.example:9667/api/v1/course/list"
                              << "http://127.0.0.1:1002/api/v1/course/list?retry=1"
                              << "https://b.example/api/v1/course/list?retry=1";
    QTest::newRow("query kept, flag added once") << "https://a.example:9667/api/v1/course/list?page=2&size=10"
                                                  << "http://127.0.0.1:1002/api/v1/course/list?page=2&size=10&retry=1"
                                                  << "https://b.example/api/v1/course/list?page=2&size=10&retry=1";
}

void TestHttpRequest::retryKeepsQuery()
{
    QFETCH(QString, url);
    const QStringList list{"https://a.example:9667/", "http://127.0.0.1:1002/", "https://b.example/"};
    HttpRequest request;
    request.setUrl(url);
    HttpReply reply;
    reply.setRequest(request, list);
    // Leaves the reply as a failed attempt would: curl code 7, part of a body and the stop flag.
    // The retry has to clear all of it, or the next host's body would be appended to "partial".
    reply.setResult(7, 0, false);
    reply.appendData("partial", 7);
    reply.setStopped(true);

    QVERIFY(reply.retryWithBackupHost());
    QTEST(reply.request().url(), "firstRetry");
    QCOMPARE(reply.curlCode(), 0);
    QCOMPARE(reply.httpCode(), 0);
    QVERIFY(reply.data().isEmpty());
    QVERIFY(!reply.isStopped());
    QVERIFY(reply.retryWithBackupHost());
    QTEST(reply.request().url(), "secondRetry");
    // Three hosts, one of them the request's own, allow two retries; the third call changes
    // nothing more and reports that the list is used up.
    QVERIFY(!reply.retryWithBackupHost());
}

// Both classes get the same two chunks. The progress reply holds only the last one, "de", so its
// data has to be consumed chunk by chunk; the plain reply collects "abcde".
void TestHttpRequest::progressReplyKeepsLatestChunk()
{
    HttpProgressReply reply;
    reply.appendData("abc", 3);
    reply.appendData("de", 2);
    QCOMPARE(reply.data(), QByteArray("de"));
    HttpReply plain;
    plain.appendData("abc", 3);
    plain.appendData("de", 2);
    QCOMPARE(plain.data(), QByteArray("abcde"));
    reply.setProgress(1000, 250);
    QCOMPARE(reply.bytesTotal(), qint64(1000));
    QCOMPARE(reply.bytesReceived(), qint64(250));
}

// Releasing takes two calls while a transfer runs: the first only sets the stop and release flags,
// and the second, after running is switched off, lets the object be deleted.
void TestHttpRequest::releaseWaitsForRunningTransfer()
{
    QPointer<HttpReply> reply = new HttpReply;
    reply->setRunning(true);
    reply->releaseWhenDone();
    // Carries out any pending deleteLater now. Without this step the check below would pass even
    // if the deletion had already been scheduled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(reply);               // the HTTP thread may still use it
    QVERIFY(reply->isStopped());  // and is told to let it go
    QVERIFY(reply->releaseRequested());
    reply->setRunning(false);
    reply->releaseWhenDone();
    QTRY_VERIFY(reply.isNull());
}

// No HTTP thread runs here, so the queue keeps what is added to it.
void TestHttpRequest::releaseTakesQueuedReplyOut()
{
    GlobalHttpTaskHolder *holder = GlobalHttpTaskHolder::instance();
    HttpReply other;
    QPointer<HttpReply> reply = new HttpReply;
    reply->setRunning(true);
    QVERIFY(holder->addTask(reply));
    QVERIFY(holder->addTask(&other));
    reply->releaseWhenDone();
    QVERIFY(!reply->releaseRequested()); // nothing ran: no end to wait for
    QTRY_VERIFY(reply.isNull());
    // Only the second reply is left. Taking it also empties the shared queue, which would
    // otherwise point to a local object after this method ends.
    QCOMPARE(holder->takeTask(), &other);
    QVERIFY(holder->isEmpty());
}

// A redirect to https is followed to any host, one to plain http only if host and port stay the
// same. The user headers go along only to the same host and port, though the scheme may change
// from http to https.
void TestHttpRequest::redirectRules_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("hops");
    QTest::addColumn<bool>("follow");
    QTest::addColumn<bool>("keepUserHeaders");
    const QString origin = QStringLiteral("http://api.example:8080/a");
    QTest::newRow("same host over http") << origin << "http://api.example:8080/b" << 0 << true << true;
    QTest::newRow("https elsewhere, token dropped") << origin << "https://cdn.example/b" << 0 << true << false;
    QTest::newRow("https same host keeps token") << origin << "https://api.example:8080/b" << 0 << true << true;
    QTest::newRow("plain http elsewhere refused") << origin << "http://evil.example/b" << 0 << false << false;
    QTest::newRow("other port over http refused") << origin << "http://api.example:8081/b" << 0 << false << false;
    QTest::newRow("file scheme refused") << origin << "file:///etc/passwd" << 0 << false << false;
    // The target is one that the first row allows, so the refusal comes from the count alone:
    // reaching kMaxRedirects is already too many.
    QTest::newRow("hop limit") << origin << "http://api.example:8080/b" << HttpThread::kMaxRedirects << false << false;
}

void TestHttpRequest::redirectRules()
{
    QFETCH(QString, current);
    QFETCH(QString, target);
    QFETCH(int, hops);
    const HttpThread::RedirectDecision decision =
        HttpThread::decideRedirect(QUrl(current), QUrl(current), QUrl(target), hops);
    QTEST(decision.follow, "follow");
    // For a refused redirect no request is sent, so the header flag has no meaning and is not
    // compared.
    if (decision.follow)
        QTEST(decision.keepUserHeaders, "keepUserHeaders");
}

// HTTP codes 307 and 308 repeat the method and body, so a POST to another host would hand over the
// login data and is not allowed. After a 302 the POST becomes a GET without a body, and a GET has
// none to begin with.
void TestHttpRequest::redirectKeepsBodyOnlyForTheSameHost_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("method");
    QTest::addColumn<int>("httpCode");
    QTest::addColumn<bool>("allowed");

    const QString same = QStringLiteral("https://api.example.org/v2/login");
    const QString other = QStringLiteral("https://elsewhere.example.net/login");
    QTest::newRow("post 307 same host") << same << int(HttpMethodPost) << 307 << true;
    QTest::newRow("post 308 same host") << same << int(HttpMethodPost) << 308 << true;
    QTest::newRow("post 307 other host") << other << int(HttpMethodPost) << 307 << false;
    QTest::newRow("post 308 other host") << other << int(HttpMethodPost) << 308 << false;
    QTest::newRow("post 302 other host becomes a get") << other << int(HttpMethodPost) << 302 << true;
    QTest::newRow("get 307 other host") << other << int(HttpMethodGet) << 307 << true;
}

void TestHttpRequest::redirectKeepsBodyOnlyForTheSameHost()
{
    QFETCH(QString, target);
    QFETCH(int, method);
    QFETCH(int, httpCode);
    QFETCH(bool, allowed);
    const QUrl original(QStringLiteral("https://api.example.org/api/v1/user/login"));
    const HttpThread::RedirectDecision decision = HttpThread::decideRedirect(original, original, QUrl(target), 0);
    // All targets use https, so the redirect itself is accepted even where the body may not be
    // sent again: the two decisions are separate, and a caller has to ask for both.
    QVERIFY(decision.follow);
    QCOMPARE(HttpThread::redirectMayResendBody(decision, method, httpCode), allowed);
}

QTEST_GUILESS_MAIN(TestHttpRequest)
#include "tst_httprequest.moc"

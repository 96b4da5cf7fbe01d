// The sandbox's media courseware: made at build time, listed on the cloud disk as converted
// files, served from the store route whole and by byte ranges, and back after a reset.
#include "tests/support/sandboxprocess.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QtTest>

using namespace OV::Test;

namespace {

// The status stays 0 when no HTTP answer came, for example on a refused connection or a timeout,
// so a comparison with 200, 206 or 416 then fails instead of passing by accident.
struct Answer
{
    int status = 0;
    QByteArray body;
    QByteArray contentRange;
};

// Sends one request and blocks until it ends: a null post gives a GET, anything else a POST of
// those bytes. The nested event loop is what lets the network code run while the test waits.
Answer exchange(QNetworkAccessManager &manager, const QNetworkRequest &request, const QByteArray *post = nullptr)
{
    QNetworkReply *reply = post ? manager.post(request, *post) : manager.get(request);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // Bounds the wait at 10 s. After an early finish the pending timer does no harm, because it is
    // tied to the loop object and the connection goes with it.
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    Answer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.contentRange = reply->rawHeader("Content-Range");
    // Deletion is deferred to a later turn of an event loop, so it comes after all the reads
    // above.
    reply->deleteLater();
    return answer;
}

} // namespace

class TestSandboxCourseware final : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in this order, so the reset comes last, after the tests that use the
    // sandbox as it started.
    void initTestCase();
    void mediaMadeAtBuildTime_data();
    void mediaMadeAtBuildTime();
    void listedAsConvertedFiles();
    void servedWithRanges_data();
    void servedWithRanges();
    void backAfterReset();

private:
    QJsonArray listLessons();

    SandboxProcess m_sandbox;
    QNetworkAccessManager m_manager;
};

// Starts the one sandbox that all tests share; a failure here skips them. It gets the same folder
// the tests read from disk, which is why served bytes and sizes can be compared with the local
// files.
void TestSandboxCourseware::initTestCase()
{
    QString error;
    QVERIFY2(m_sandbox.start(&error, {QStringLiteral("--push-port"), QStringLiteral("-1"),
                                      QStringLiteral("--courseware-dir"), QStringLiteral(OV_SANDBOX_COURSEWARE_DIR)}),
             qPrintable(error));
}

// An MP4 file opens with a 4-byte box size before "ftyp"; a WAV file has "RIFF" and a 4-byte size
// before "WAVE", hence the offsets 4 and 8.
void TestSandboxCourseware::mediaMadeAtBuildTime_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("magic");
    QTest::addColumn<int>("offset");
    QTest::newRow("video") << QStringLiteral("Lesson video.mp4") << QByteArray("ftyp") << 4;
    QTest::newRow("tone") << QStringLiteral("Lesson tone.wav") << QByteArray("WAVE") << 8;
}

// Looks at the files on disk without asking the sandbox. The tone must lie within 4096 bytes of 44
// + 20 * 44100 * 2 = 1764044, which leaves room for extra header chunks.
void TestSandboxCourseware::mediaMadeAtBuildTime()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, magic);
    QFETCH(int, offset);
    QFile file(QStringLiteral(OV_SANDBOX_COURSEWARE_DIR "/") + name);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray head = file.read(64);
    QCOMPARE(head.mid(offset, magic.size()), magic);
    // 20 s: 44.1 kHz, 16-bit mono for the tone.
    if (name.endsWith(QLatin1String(".wav")))
        QVERIFY(qAbs(file.size() - 44 - 20 * 44100 * 2) < 4096);
}

// Asks anew on each call. An unreadable answer ends as an empty array rather than an error, so
// callers must check what they found.
QJsonArray TestSandboxCourseware::listLessons()
{
    QNetworkRequest request(QUrl(m_sandbox.baseUrl() + QStringLiteral("api/v1/netdisk/cd")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("cd_dir"), QStringLiteral("/Lessons")}}).toJson();
    const Answer answer = exchange(m_manager, request, &body);
    const QJsonObject reply = QJsonDocument::fromJson(answer.body).object();
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    // The list may stand under "data" or at the top level; a missing or empty "data" selects the
    // top level.
    return (data.isEmpty() ? reply : data).value(QStringLiteral("files")).toArray();
}

void TestSandboxCourseware::listedAsConvertedFiles()
{
    const QJsonArray files = listLessons();
    QStringList found;
    for (const QJsonValue &value : files) {
        const QJsonObject file = value.toObject();
        const QString path = file.value(QStringLiteral("filepath")).toString();
        // Other entries of the folder are passed over, so more files there do not break the test.
        if (!path.startsWith(QLatin1String("/Lessons/Lesson ")))
            continue;
        found << path;
        QCOMPARE(file.value(QStringLiteral("trans_status")).toInt(), 2);
        QCOMPARE(file.value(QStringLiteral("upload_status")).toInt(), 2);
        const QString url = file.value(QStringLiteral("fileurl")).toString();
        // The slash after "courseware" is expected in its encoded form, which keeps folder and
        // name in one segment of the path.
        QVERIFY2(url.startsWith(m_sandbox.baseUrl() + QStringLiteral("store/files/courseware%2F")), qPrintable(url));
        QCOMPARE(file.value(QStringLiteral("transurl")).toString(), url);
        // Section 2 onwards of "/Lessons/Lesson tone.wav" is "Lesson tone.wav", since the leading
        // slash makes section 0 empty.
        QFile local(QStringLiteral(OV_SANDBOX_COURSEWARE_DIR "/") + path.section(QLatin1Char('/'), 2));
        QCOMPARE(qint64(file.value(QStringLiteral("file_size")).toDouble()), local.size());
    }
    // Sorting makes the order of the listing irrelevant. This comparison also catches an empty
    // list, for which the loop checked nothing.
    found.sort();
    QCOMPARE(found, QStringList({QStringLiteral("/Lessons/Lesson tone.wav"), QStringLiteral("/Lessons/Lesson video.mp4")}));
}

// A negative "from" counts back from the end of the file, and a length of -1 means up to the end,
// as QByteArray::mid() reads it.
void TestSandboxCourseware::servedWithRanges_data()
{
    QTest::addColumn<QByteArray>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("length");
    QTest::newRow("whole") << QByteArray() << 200 << qint64(0) << qint64(-1);
    QTest::newRow("middle") << QByteArray("bytes=1000-1999") << 206 << qint64(1000) << qint64(1000);
    // Needs a video longer than 400000 bytes; with a shorter one the start would lie beyond the
    // end, as in the last row.
    QTest::newRow("open end") << QByteArray("bytes=400000-") << 206 << qint64(400000) << qint64(-1);
    QTest::newRow("last bytes") << QByteArray("bytes=-16") << 206 << qint64(-16) << qint64(16);
    QTest::newRow("beyond") << QByteArray("bytes=99999999-") << 416 << qint64(0) << qint64(0);
}

void TestSandboxCourseware::servedWithRanges()
{
    QFETCH(QByteArray, range);
    QFETCH(int, status);
    QFETCH(qint64, from);
    QFETCH(qint64, length);
    QFile local(QStringLiteral(OV_SANDBOX_COURSEWARE_DIR "/Lesson video.mp4"));
    QVERIFY(local.open(QIODevice::ReadOnly));
    const QByteArray whole = local.readAll();
    QNetworkRequest request(QUrl(m_sandbox.baseUrl() + QStringLiteral("store/files/courseware%2FLesson%20video.mp4")));
    if (!range.isEmpty())
        request.setRawHeader("Range", range);
    const Answer answer = exchange(m_manager, request);
    QCOMPARE(answer.status, status);
    // A refused range is checked by its status alone; "from" and "length" of that row are not
    // used.
    if (status == 416)
        return;
    // For "bytes=-16" and a file of N bytes the start is N - 16.
    const qint64 start = from < 0 ? whole.size() + from : from;
    const QByteArray expected = whole.mid(int(start), int(length));
    QCOMPARE(answer.body.size(), expected.size());
    QVERIFY(answer.body == expected);
    // The end in Content-Range is inclusive: start 1000 with 1000 bytes reads "bytes 1000-1999/"
    // and the whole size.
    if (status == 206)
        QCOMPARE(answer.contentRange, QByteArray("bytes ") + QByteArray::number(start) + '-'
                     + QByteArray::number(start + expected.size() - 1) + '/' + QByteArray::number(whole.size()));
}

void TestSandboxCourseware::backAfterReset()
{
    QVERIFY(m_sandbox.reset());
    int lessons = 0;
    // Each comparison adds 0 or 1, so the sum counts the lessons listed after the reset.
    for (const QJsonValue &value : listLessons())
        lessons += value.toObject().value(QStringLiteral("filepath")).toString().startsWith(QLatin1String("/Lessons/Lesson "));
    QCOMPARE(lessons, 2);
}

QTEST_MAIN(TestSandboxCourseware)
#include "tst_sandboxcourseware.moc"

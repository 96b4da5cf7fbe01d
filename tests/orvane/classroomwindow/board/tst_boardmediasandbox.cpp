// Pictures and media served by the sandbox over HTTP: downloads into the caches, failures,
// byte ranges, and the real player backend (no audio device): a WAV that plays while its copy
// lands in the media cache, and a generated video whose first frame becomes the card's icon.

#include "base/player/avplayer.h"
#include "orvane/classroomwindow/board/boardmediaengine.h"
#include "orvane/classroomwindow/board/boardmediaobject.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardmultimedialayer.h"
#include "orvane/classroomwindow/board/boardpictureloader.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/currentusersession.h"
#include "orvane/common/globalconfig.h"
#include "orvane/http/globalnetworkmanager.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"
#include "tests/support/sandboxprocess.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

QByteArray wavBytes(double seconds)
{
    const quint32 rate = 22050;
    const quint32 samples = quint32(rate * seconds);
    const quint32 dataBytes = samples * 2;
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream writes big-endian by default, while the RIFF number fields are little-endian.
    // Without this the sizes and samples would come out byte-swapped.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size counts what follows it: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's header make the 36. Three seconds give 132336.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // The quint16 and quint32 casts fix the width of each field on the stream. The byte rate is
    // rate * 2 because one mono sample takes two bytes, here 44100 a second.
    out << quint32(16) << quint16(1) << quint16(1) << quint32(rate) << quint32(rate * 2)
        << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << quint32(dataBytes);
    // The peak of 8000 stays well inside qint16, and the product is computed in double, so a large
    // i does not overflow.
    for (quint32 i = 0; i < samples; ++i)
        out << qint16(8000 * qSin(2 * M_PI * 440 * i / rate));
    return bytes;
}

// Has ffmpeg generate a two-second 320 x 180 test pattern into the folder and reads it back. An
// ffmpeg that does not start, runs out of time or exits with an error, and a file that cannot be
// opened, all give an empty array, which the caller must check.
QByteArray videoBytes(const QString &folder)
{
    const QString path = folder + QStringLiteral("/clip.mp4");
    QProcess ffmpeg;
    // The lavfi source draws the picture itself, so no input file is needed. "-nostdin" keeps
    // ffmpeg from reading the test's input and "-y" lets it overwrite an earlier clip without
    // asking.
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  "testsrc=size=320x180:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-c:v",
                  "mpeg4", "-q:v", "6", path});
    // waitForFinished() is also false when the program could not be started, so the exit code is
    // read only for a process that has ended.
    if (!ffmpeg.waitForFinished(60000) || ffmpeg.exitCode() != 0)
        return QByteArray();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray pngBytes(const QSize &size, const QColor &color)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Counts the requests the sandbox has recorded for a server path such as "/media/board.png", not a
// full URL. An unchanged count is the tests' proof that a cache was used.
int requestCount(const SandboxProcess &sandbox, const QString &path)
{
    return sandbox.requests(path).size();
}

} // namespace

// The tests share one sandbox process, one network thread and one user session, set up once. Each
// test puts its file on the sandbox, hands the URL to a board object or a player, and then
// compares what the object shows with what the sandbox was asked for.
class TestBoardMediaSandbox : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void pictureDownloadedOnce();
    void failedDownloads_data();
    void failedDownloads();
    void byteRanges_data();
    void byteRanges();
    void audioPlaysWhileCached();
    void videoSnapshot();

private:
    // Holds the media cache folder and the generated clip, and removes both when the test object
    // is destroyed.
    QTemporaryDir m_dir;
    SandboxProcess m_sandbox;
};

// Runs once before the tests; a check that fails here keeps all of them from running. The media
// cache is pointed into the temporary folder, so copies from earlier runs cannot be found there.
void TestBoardMediaSandbox::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QString error;
    QVERIFY2(m_sandbox.start(&error), qPrintable(error));
    GlobalNetworkManager::instance()->startThread();
    CurrentUserSession::create(QStringLiteral("media-sandbox"));
    GlobalConfig::instance().SetMediaCacheDir(m_dir.filePath(QStringLiteral("Medias")));
    // The real backend, whatever an earlier test installed.
    Media::AVPlayer::setBackendFactory(Media::BackendFactory());
}

// Takes things down in the reverse order of initTestCase(): the session, then the network thread,
// then the server.
void TestBoardMediaSandbox::cleanupTestCase()
{
    CurrentUserSession::destroy();
    GlobalNetworkManager::instance()->exitThread();
    m_sandbox.stop();
}

// Runs before each test and each data row, so one row's faults and request counts should not reach
// the next.
void TestBoardMediaSandbox::init()
{
    QVERIFY(m_sandbox.reset());
}

void TestBoardMediaSandbox::pictureDownloadedOnce()
{
    const QString url = m_sandbox.putMediaFile(QStringLiteral("board.png"),
                                               pngBytes(QSize(400, 300), QColor("#3381FF")),
                                               QStringLiteral("image/png"));
    QVERIFY(!url.isEmpty());
    // The cache path is derived from the URL. A copy left there by an earlier run would be shown
    // without a request, and the count of 1 below would fail.
    QFile::remove(boardCoursewareCachePath(url));
    Board first;
    // The new object is known only through this signal, so the spy has to exist before
    // insertPicture(). Row 0 is read right after the call, which therefore has to emit before it
    // returns.
    QSignalSpy added(first.scene(), &BoardScene::elementAdded);
    QCOMPARE(first.scene()->insertPicture(url), 0);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(picture);
    QSignalSpy progress(picture->loader(), &BoardPictureLoader::loadedProgress);
    QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage(), 10000);
    QCOMPARE(picture->size(), QSizeF(400, 300));
    QVERIFY(picture->isSelected());
    QVERIFY(QFile::exists(picture->loader()->cachePath()));
    QCOMPARE(requestCount(m_sandbox, QStringLiteral("/media/board.png")), 1);
    // The progress spy is attached after the download was asked for and may have seen nothing. If
    // it saw any progress, the last value must be 100.
    if (!progress.isEmpty())
        QCOMPARE(progress.last().at(0).toInt(), 100);

    // A second board finds it in the cache.
    Board second;
    // This picture is set up as if another user had made it, with a foreign creator and a synced
    // place and size. It must keep 200 x 150 when the image arrives, while the locally inserted
    // one took the image's own 400 x 300.
    auto *again = new BoardPictureObject(second.scene()->objectLayer());
    again->setCreatorUid(4242);
    again->applySync(QPointF(10, 10), QSizeF(200, 150), 0);
    again->show();
    again->applyUrl(url);
    QTRY_VERIFY(again->hasImage());
    QCOMPARE(again->size(), QSizeF(200, 150));
    // From the cache: no download started, so no request is on its way.
    QVERIFY(!again->loader()->isDownloading());
    QCOMPARE(requestCount(m_sandbox, QStringLiteral("/media/board.png")), 1);
}

// Empty bytes mean that no file is put on the sandbox, and an empty fault means that it answers
// normally. The last row is served as image/png, but its content cannot be decoded.
void TestBoardMediaSandbox::failedDownloads_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("missing file") << "missing.png" << QJsonObject() << QByteArray();
    QTest::newRow("server error") << "broken.png" << QJsonObject{{"status", 500}}
                                  << pngBytes(QSize(20, 20), Qt::red);
    QTest::newRow("not a picture") << "text.png" << QJsonObject()
                                   << QByteArray("this is no picture");
}

// Each row must end in one signal: loadedError for the two HTTP failures, loadedOk for the text,
// whose download itself succeeds. In all three the object is left without an image and with an
// empty size.
void TestBoardMediaSandbox::failedDownloads()
{
    QFETCH(QString, name);
    QFETCH(QJsonObject, fault);
    QFETCH(QByteArray, bytes);
    // The URL is put together by hand because the missing file never gets one from putMediaFile().
    // The other rows check that both ways give the same URL.
    QString url = m_sandbox.baseUrl(0) + QStringLiteral("media/") + name;
    if (!bytes.isEmpty())
        QCOMPARE(m_sandbox.putMediaFile(name, bytes, QStringLiteral("image/png")), url);
    if (!fault.isEmpty())
        QVERIFY(m_sandbox.setFault(QStringLiteral("/media/") + name, fault));
    QFile::remove(boardCoursewareCachePath(url));
    // The expected warning has to be announced before the load starts. An announced message that
    // never comes fails the test, so the text row, which causes no download error, must skip this.
    if (!bytes.startsWith("this"))
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("Download Picture Error! \\(File=.* Code=")));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(url);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QSignalSpy errors(picture->loader(), &BoardPictureLoader::loadedError);
    QSignalSpy oks(picture->loader(), &BoardPictureLoader::loadedOk);
    QTRY_VERIFY_WITH_TIMEOUT(errors.count() + oks.count() == 1, 10000);
    QCOMPARE(errors.count(), bytes.startsWith("this") ? 0 : 1);
    QVERIFY(!picture->hasImage());
    QVERIFY(picture->size().isEmpty());
}

// The body is ten digits and both ends of a range are included: 2-5 gives four bytes, 7- runs to
// the end and -3 takes the last three. A range starting at 20 lies past the end and gets 416 with
// no body.
void TestBoardMediaSandbox::byteRanges_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("whole") << "" << 200 << QByteArray("0123456789");
    QTest::newRow("middle") << "bytes=2-5" << 206 << QByteArray("2345");
    QTest::newRow("open end") << "bytes=7-" << 206 << QByteArray("789");
    QTest::newRow("suffix") << "bytes=-3" << 206 << QByteArray("789");
    QTest::newRow("past the end") << "bytes=20-30" << 416 << QByteArray();
}

// Talks to the sandbox with a plain network manager, so it checks the server's own answers and no
// board code.
void TestBoardMediaSandbox::byteRanges()
{
    QFETCH(QString, range);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    const QString url = m_sandbox.putMediaFile(QStringLiteral("digits.bin"), "0123456789",
                                               QStringLiteral("application/octet-stream"));
    QNetworkAccessManager manager;
    QNetworkRequest request{QUrl(url)};
    if (!range.isEmpty())
        request.setRawHeader("Range", range.toLatin1());
    QNetworkReply *reply = manager.get(request);
    // Attaching the spy after get() is early enough, because the reply finishes only once the
    // event loop runs inside wait().
    QSignalSpy done(reply, &QNetworkReply::finished);
    QVERIFY(done.wait(10000));
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
    QCOMPARE(reply->readAll(), body);
    reply->deleteLater();
    // A name that climbs out of the media folder must be refused, which shows as an empty URL.
    QVERIFY(m_sandbox.putMediaFile(QStringLiteral("../escape"), "x", QString()).isEmpty());
}

// The first engine starts on the URL and moves to the cached copy while playing. A second engine
// must then start from the copy without asking the sandbox again.
void TestBoardMediaSandbox::audioPlaysWhileCached()
{
    const QString url = m_sandbox.putMediaFile(QStringLiteral("tone.wav"), wavBytes(3.0),
                                               QStringLiteral("audio/wav"));
    QVERIFY(!url.isEmpty());
    const QString cache = BoardPlayerEngine::mediaCacheFile(url);
    // The name is the MD5 of the URL in hex plus ".media". The comparison is of text, so the
    // double slash counts, although the file system would treat it as one.
    QCOMPARE(cache, GlobalConfig::instance().GetMediaCacheDir() + QStringLiteral("//")
                        + QString::fromLatin1(QCryptographicHash::hash(url.toLocal8Bit(),
                                                                       QCryptographicHash::Md5)
                                                  .toHex())
                        + QStringLiteral(".media"));
    QFile::remove(cache);
    {
        // The inner block destroys this engine before the requests are counted, so it cannot add
        // to them later.
        BoardPlayerEngine engine;
        QSignalSpy positions(&engine, &BoardPlayerEngine::posChanged);
        engine.setSource(url);
        QCOMPARE(engine.player()->file(), url);
        engine.play();
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(cache), 15000);
        // The size is checked once, without waiting, so the file may appear under this name only
        // when it is complete.
        QCOMPARE(QFileInfo(cache).size(), qint64(wavBytes(3.0).size()));
        // The switch keeps it playing, now from the copy.
        QTRY_COMPARE_WITH_TIMEOUT(engine.player()->file(), cache, 15000);
        QTRY_VERIFY_WITH_TIMEOUT(engine.isPlaying(), 15000);
    }
    // One request or more is accepted here; what matters is that the number does not grow when the
    // second engine plays.
    const int fetched = requestCount(m_sandbox, QStringLiteral("/media/tone.wav"));
    QVERIFY(fetched >= 1);
    BoardPlayerEngine next;
    next.setSource(url);
    QCOMPARE(next.player()->file(), cache);
    next.play();
    QTRY_VERIFY_WITH_TIMEOUT(next.isPlaying(), 15000);
    QCOMPARE(requestCount(m_sandbox, QStringLiteral("/media/tone.wav")), fetched);
}

// Follows the clip from the inserted card to the snapshot file: its name, folder, size and
// transparency, and its use as the card's icon. The card must not be left playing.
void TestBoardMediaSandbox::videoSnapshot()
{
    const QByteArray video = videoBytes(m_dir.path());
    QVERIFY2(!video.isEmpty(), "ffmpeg could not make the test video");
    const QString url = m_sandbox.putMediaFile(QStringLiteral("clip.mp4"), video,
                                               QStringLiteral("video/mp4"));
    Board board;
    QSignalSpy upload(&board.view, &BoardView::snapshotToBeUploaded);
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    const QDateTime before = QDateTime::currentDateTime();
    board.scene()->insertMedia(2, url, QStringLiteral("clip"));
    auto *card = qobject_cast<BoardVideoMediaObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(card);
    QTRY_COMPARE_WITH_TIMEOUT(upload.count(), 1, 20000);
    const QString icon = upload.at(0).at(1).toString();
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("VideoSnapshot_(\\d{14})\\.png$")).match(icon);
    QVERIFY2(match.hasMatch(), qPrintable(icon));
    const QDateTime stamp = QDateTime::fromString(match.captured(1), QStringLiteral("yyyyMMddHHmmss"));
    // The file name holds whole seconds, so the stamp may lie just before the start: a start at
    // 05.700 can give a stamp of 05.000. The second half bounds it from above at a minute.
    QVERIFY(stamp.secsTo(before) <= 1 && before.secsTo(stamp) < 60);
    QCOMPARE(QFileInfo(icon).absolutePath(), QDir(CurrentUserSession::instance()->tempDir()).absolutePath());
    const QImage snapshot(icon);
    // The clip's 16:9 shape is kept: 512 * 180 / 320 = 288. The corner must be transparent and the
    // centre opaque, so the image needs an alpha channel.
    QCOMPARE(snapshot.size(), QSize(512, 288));
    QCOMPARE(snapshot.pixelColor(0, 0).alpha(), 0);
    QCOMPARE(snapshot.pixelColor(256, 144).alpha(), 255);
    QCOMPARE(card->iconPath(), icon);
    QVERIFY(!card->isPlaying());
}

QTEST_MAIN(TestBoardMediaSandbox)
#include "tst_boardmediasandbox.moc"

// Pictures: the first fit, rotations, cache names and cached loads, received geometry in and
// out of view, progress, uploads of local files, refused sources and files.

#include "base/fileutility.h"
#include "base/locale.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardmediaupload.h"
#include "orvane/classroomwindow/board/boardpictureloader.h"
#include "orvane/classroomwindow/board/boardpictureobject.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/currentusersession.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QtTest>

#include <time.h>

using namespace OV;
using namespace OV::Test;

namespace {

// A picture whose quarters have four colours, so a rotation shows in its pixels.
QString writePicture(const QString &folder, const QString &name, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = size.width() / 2;
    const int h = size.height() / 2;
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.fillRect(0, 0, w, h, Qt::red);
    painter.fillRect(w, 0, size.width() - w, h, Qt::green);
    painter.fillRect(0, h, w, size.height() - h, Qt::blue);
    painter.fillRect(w, h, size.width() - w, size.height() - h, Qt::yellow);
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path) ? path : QString();
}

quint32 crc32(const QByteArray &data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : data) {
        crc ^= quint8(byte);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void appendBigEndian(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
}

// A PNG whose header claims the size and whose pixel data is missing: only a reader that
// trusts the header would allocate for it.
QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr("IHDR");
    appendBigEndian(ihdr, width);
    appendBigEndian(ihdr, height);
    ihdr.append(char(8)).append(char(6)).append(char(0)).append(char(0)).append(char(0));
    const auto chunk = [&png](const QByteArray &typeAndData) {
        appendBigEndian(png, quint32(typeAndData.size() - 4));
        png.append(typeAndData);
        appendBigEndian(png, crc32(typeAndData));
    };
    chunk(ihdr);
    chunk(QByteArray("IDAT") + QByteArray(16, '\x01'));
    chunk(QByteArray("IEND"));
    return png;
}

QColor pixelAt(const BoardPictureObject *picture, double fx, double fy)
{
    const QImage image = picture->image().image();
    return image.pixelColor(int(fx * (image.width() - 1)), int(fy * (image.height() - 1)));
}

// A photograph-like JPEG (gradients and shapes, so the decoder has real work).
QString writePhoto(const QString &folder, const QString &name, const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(0x33, 0x81, 0xFF));
    gradient.setColorAt(1, QColor(0xEC, 0x34, 0x50));
    painter.fillRect(image.rect(), gradient);
    for (int i = 0; i < 60; ++i) {
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 180, 220));
        painter.drawEllipse(QPointF((i * 197) % size.width(), (i * 131) % size.height()), 80, 60);
    }
    painter.end();
    const QString path = folder + QLatin1Char('/') + name;
    return image.save(path, "JPEG", 85) ? path : QString();
}

// The calling thread's own CPU time: what the GUI thread itself spent, whatever else the
// shared machine runs.
qint64 threadCpuNs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// A timer-lag probe: a short repeating timer on the GUI thread notes the longest stretch
// between two of its ticks, in the thread's CPU time (its own work) and in wall time.
class StallProbe : public QObject
{
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_lastCpu = threadCpuNs();
        m_wall.start();
        m_timer.start();
    }
    void tick()
    {
        const qint64 cpu = threadCpuNs();
        const qint64 wall = m_wall.nsecsElapsed();
        m_maxCpuNs = qMax(m_maxCpuNs, cpu - m_lastCpu);
        m_maxWallNs = qMax(m_maxWallNs, wall - m_lastWall);
        m_lastCpu = cpu;
        m_lastWall = wall;
        ++m_ticks;
    }
    qint64 maxCpuMs() const { return m_maxCpuNs / 1000000; }
    qint64 maxWallMs() const { return m_maxWallNs / 1000000; }
    int ticks() const { return m_ticks; }

private:
    QTimer m_timer;
    QElapsedTimer m_wall;
    qint64 m_lastCpu = 0;
    qint64 m_lastWall = 0;
    qint64 m_maxCpuNs = 0;
    qint64 m_maxWallNs = 0;
    int m_ticks = 0;
};

} // namespace

class TestBoardPicture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstFit_data();
    void firstFit();
    void fitRule_data();
    void fitRule();
    void rotations();
    void rotateNeedsSelectionAndImage();
    void cacheNames_data();
    void cacheNames();
    void cachedUrlLoadsWithoutDownload();
    void receivedGeometry();
    void receivedOutOfView();
    void progress_data();
    void progress();
    void localInsertCreatedAfterUpload();
    void uploadIdsAreProgramWide();
    void deletedPictureIsNotTold();
    void refusedSources_data();
    void refusedSources();
    void oversizedFiles_data();
    void oversizedFiles();
    void corruptFileStaysEmpty();
    void suspendDropsImage();
    void clipboardDecodesOnlyWhenPasted();
    void pageOfLargePhotosScrollsWithoutStalls();

private:
    QTemporaryDir m_dir;
};

void TestBoardPicture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    CurrentUserSession::create(QStringLiteral("picture-tester"));
    QVERIFY(CurrentUserSession::instance());
}

void TestBoardPicture::cleanupTestCase()
{
    CurrentUserSession::destroy();
}

void TestBoardPicture::firstFit_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("4000x3000") << QSize(4000, 3000) << QSizeF(1440, 1080);
    QTest::newRow("3000x500") << QSize(3000, 500) << QSizeF(1920, 320);
    QTest::newRow("1000x2000") << QSize(1000, 2000) << QSizeF(540, 1080);
    // Larger both ways in a wider area: the width decides, not the height.
    QTest::newRow("5000x1200") << QSize(5000, 1200) << QSizeF(1920, 460.8);
    QTest::newRow("800x600 fits") << QSize(800, 600) << QSizeF(800, 600);
}

void TestBoardPicture::firstFit()
{
    QFETCH(QSize, image);
    QFETCH(QSizeF, expected);
    const QString file = writePicture(m_dir.path(), QStringLiteral("fit_%1x%2.png")
                                                        .arg(image.width())
                                                        .arg(image.height()),
                                      image);
    QVERIFY(!file.isEmpty());
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    const int upload = board.scene()->insertPicture(file);
    QVERIFY(upload > 0);
    QCOMPARE(added.count(), 1);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(picture);
    // Fitted by the size the file declares, before any pixel is decoded.
    QCOMPARE(picture->size().width(), expected.width());
    QVERIFY(qAbs(picture->size().height() - expected.height()) < 1e-9);
    // Decoded off the GUI thread at the size it is shown at, not the file's.
    QTRY_VERIFY(picture->hasImage());
    const QSize shown = picture->image().size();
    QVERIFY2(qAbs(shown.width() - expected.width()) <= 1 && qAbs(shown.height() - expected.height()) <= 1,
             qPrintable(QStringLiteral("%1 x %2").arg(shown.width()).arg(shown.height())));
    // Centred in the 1920 x 1080 view.
    const QPointF centre = QRectF(picture->pos(), picture->size()).center();
    QVERIFY(qAbs(centre.x() - 960) < 1e-6);
    QVERIFY(qAbs(centre.y() - 540) < 1e-6);
    QVERIFY(picture->isSelected());
    QVERIFY(picture->boundingBox());
    QCOMPARE(picture->toolActions().size(), 1);
    QCOMPARE(picture->toolActions().at(0).objectName, QStringLiteral("RotateButton"));
    QCOMPARE(picture->toolActions().at(0).toolTip, QStringLiteral("旋转"));
    BoardScene::forgetUploads(picture);
}

void TestBoardPicture::fitRule_data()
{
    QTest::addColumn<QSizeF>("image");
    QTest::addColumn<QSizeF>("area");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("taller area, both larger") << QSizeF(2000, 3000) << QSizeF(1080, 1920)
                                              << QSizeF(1080, 1620);
    QTest::newRow("exactly the area") << QSizeF(1920, 1080) << QSizeF(1920, 1080)
                                      << QSizeF(1920, 1080);
    QTest::newRow("empty area keeps") << QSizeF(300, 200) << QSizeF(0, 0) << QSizeF(300, 200);
}

void TestBoardPicture::fitRule()
{
    QFETCH(QSizeF, image);
    QFETCH(QSizeF, area);
    QFETCH(QSizeF, expected);
    const QSizeF fitted = boardPictureFitSize(image, area);
    QVERIFY2(qAbs(fitted.width() - expected.width()) < 1e-9
                 && qAbs(fitted.height() - expected.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 x %2").arg(fitted.width()).arg(fitted.height())));
    QVERIFY(fitted.width() <= qMax(area.width(), image.width()));
}

void TestBoardPicture::rotations()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("rotate.png"), QSize(400, 200));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(file);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(picture);
    const QPointF centre = QRectF(picture->pos(), picture->size()).center();
    QTRY_VERIFY(picture->hasImage());
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::red));
    QSignalSpy modified(picture, &BoardStandardObject::modified);

    const int angles[] = {90, 180, 270, 0};
    const QColor topLeft[] = {Qt::blue, Qt::yellow, Qt::green, Qt::red};
    QSizeF size = picture->size();
    for (int i = 0; i < 4; ++i) {
        picture->rotate();
        QCOMPARE(picture->angle(), angles[i]);
        size.transpose();
        QCOMPARE(picture->size(), size);
        QCOMPARE(picture->image().size(), i % 2 == 0 ? QSize(200, 400) : QSize(400, 200));
        // Turned from the file each time, not from the last turn.
        QCOMPARE(pixelAt(picture, 0, 0), topLeft[i]);
        const QPointF now = QRectF(picture->pos(), picture->size()).center();
        QVERIFY(qAbs(now.x() - centre.x()) < 1e-6 && qAbs(now.y() - centre.y()) < 1e-6);
        QCOMPARE(modified.count(), i + 1);
    }
    BoardScene::forgetUploads(picture);
}

void TestBoardPicture::rotateNeedsSelectionAndImage()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("unselected.png"), QSize(300, 100));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(file);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    picture->setSelected(false);
    picture->rotate();
    QCOMPARE(picture->angle(), 0);
    QCOMPARE(picture->size(), QSizeF(300, 100));

    auto *empty = new BoardPictureObject(board.scene()->objectLayer());
    empty->setCreatorUid(board.context.localUid());
    empty->show();
    empty->setSelected(true);
    empty->rotate();
    QCOMPARE(empty->angle(), 0);
    BoardScene::forgetUploads(picture);
}

void TestBoardPicture::cacheNames_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("photo.final.png") << "http://127.0.0.1/a/photo.final.png" << ".png";
    QTest::newRow("no dot") << "http://127.0.0.1/a/photo" << "";
    QTest::newRow("query not in name") << "https://127.0.0.1/a/b.JPG?sig=1" << ".jpg";
    QTest::newRow("long suffix dropped") << "http://127.0.0.1/a/b.verylongsuffix" << "";
    QTest::newRow("separator in suffix") << "http://127.0.0.1/a/b.p%2Fng" << "";
}

void TestBoardPicture::cacheNames()
{
    QFETCH(QString, url);
    QFETCH(QString, suffix);
    BoardPictureLoader loader(url, nullptr);
    const QString digest = FileUtility::GetDataMd5(url.toUtf8());
    QCOMPARE(digest.size(), 32);
    QCOMPARE(loader.cachePath(), CurrentUserSession::instance()->coursewareCacheDir() + digest + suffix);
    QVERIFY(loader.hasDownloader());
}

void TestBoardPicture::cachedUrlLoadsWithoutDownload()
{
    // Nothing listens there: a download would end in an error.
    const QString url = QStringLiteral("http://127.0.0.1:9/cached/picture.png");
    const QString cache = boardCoursewareCachePath(url);
    QFile::remove(cache);
    QVERIFY(!writePicture(m_dir.path(), QStringLiteral("cached.png"), QSize(640, 360)).isEmpty());
    QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("cached.png")), cache));

    Board board;
    auto *picture = new BoardPictureObject(board.scene()->objectLayer());
    picture->setCreatorUid(board.context.localUid());
    picture->show();
    QSignalSpy created(picture, &BoardStandardObject::created);
    picture->setUrl(url);
    QCOMPARE(picture->size(), QSizeF(640, 360));
    QTRY_VERIFY(picture->hasImage());
    QCOMPARE(created.count(), 1);
    QSignalSpy errors(picture->loader(), &BoardPictureLoader::loadedError);
    QSignalSpy oks(picture->loader(), &BoardPictureLoader::loadedOk);
    // Read from the cache: no download was started, so none can report.
    QVERIFY(!picture->loader()->isDownloading());
    QCOMPARE(errors.count(), 0);
    QCOMPARE(oks.count(), 0);
    // A second URL changes the address only.
    picture->setUrl(QStringLiteral("http://127.0.0.1:9/other.png"));
    QCOMPARE(picture->url(), QStringLiteral("http://127.0.0.1:9/other.png"));
    QCOMPARE(picture->size(), QSizeF(640, 360));
}

void TestBoardPicture::receivedGeometry()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/received/turned.png");
    const QString cache = boardCoursewareCachePath(url);
    QFile::remove(cache);
    QVERIFY(QFile::copy(writePicture(m_dir.path(), QStringLiteral("turned.png"), QSize(800, 400)), cache));

    Board board;
    auto *picture = new BoardPictureObject(board.scene()->objectLayer());
    picture->setCreatorUid(4242);
    // Scene units are layer units on a 1920 wide view.
    picture->applySync(QPointF(100, 50), QSizeF(300, 600), 90);
    picture->show();
    picture->applyUrl(url);
    QCOMPARE(picture->angle(), 90);
    QCOMPARE(picture->size(), QSizeF(300, 600));
    QCOMPARE(picture->pos(), QPointF(100, 50));
    // The 800 x 400 file turned and decoded at the received size.
    QTRY_COMPARE(picture->image().size(), QSize(300, 600));
    // A quarter turn clockwise puts the bottom-left quarter (blue) at the top left.
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::blue));
    QVERIFY(!picture->isSelected());

    // A later angle turns the shown image on; an angle off the quarter turns is ignored.
    picture->applySync(QPointF(100, 50), QSizeF(600, 300), 180);
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::yellow));
    QTRY_COMPARE(picture->image().size(), QSize(600, 300));
    QTRY_VERIFY(!picture->isDecoding());
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::yellow));
    picture->applySync(QPointF(100, 50), QSizeF(600, 300), 45);
    QCOMPARE(picture->angle(), 180);
    QCOMPARE(picture->image().size(), QSize(600, 300));
}

void TestBoardPicture::receivedOutOfView()
{
    const QString url = QStringLiteral("http://127.0.0.1:9/received/below.png");
    const QString cache = boardCoursewareCachePath(url);
    QFile::remove(cache);
    QVERIFY(QFile::copy(writePicture(m_dir.path(), QStringLiteral("below.png"), QSize(800, 400)), cache));

    Board board(QSize(1920, 1080));
    board.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.view));
    board.view.setSceneSize(QSize(1920, 3240));
    board.view.setAspect(3, 16.0 / 9);
    auto *picture = new BoardPictureObject(board.scene()->objectLayer());
    picture->setCreatorUid(4242);
    picture->applySync(QPointF(100, 2300), QSizeF(300, 600), 90);
    picture->show();
    picture->applyUrl(url);
    QVERIFY(!picture->hasImage());
    QCOMPARE(picture->size(), QSizeF(300, 600));

    board.view.setYOffset(2160);
    QTRY_VERIFY(picture->hasImage());
    QCOMPARE(picture->image().size(), QSize(300, 600));
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::blue));
    QCOMPARE(picture->size(), QSizeF(300, 600));
}

void TestBoardPicture::progress_data()
{
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("percent");
    QTest::newRow("512 of 1024") << qint64(512) << qint64(1024) << 50;
    QTest::newRow("truncated") << qint64(2) << qint64(3) << 66;
    QTest::newRow("all") << qint64(1024) << qint64(1024) << 100;
    QTest::newRow("unknown total") << qint64(10) << qint64(0) << -1;
}

void TestBoardPicture::progress()
{
    QFETCH(qint64, sent);
    QFETCH(qint64, total);
    QFETCH(int, percent);
    BoardPictureLoader loader(QStringLiteral("http://127.0.0.1:9/p.png"), nullptr);
    QSignalSpy spy(&loader, &BoardPictureLoader::loadedProgress);
    loader.onDownloadProgress(QStringLiteral("p.png"), sent, total);
    if (percent < 0) {
        QCOMPARE(spy.count(), 0);
    } else {
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toInt(), percent);
    }
}

void TestBoardPicture::localInsertCreatedAfterUpload()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("local.png"), QSize(320, 240));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    const int id = board.view.insertPicture(file);
    QVERIFY(id > 0);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(picture);
    QCOMPARE(picture->uploadId(), id);
    QVERIFY(!picture->hasUrl());
    QTRY_VERIFY(picture->hasImage());
    QSignalSpy created(picture, &BoardStandardObject::created);
    // Only an address (set or uploaded) announces the picture, and it has none yet.
    QVERIFY(!picture->hasUrl());
    QCOMPARE(created.count(), 0);
    // The local image also went to the clipboard.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(320, 240));

    const QString url = QStringLiteral("http://127.0.0.1:9/store/files/local.png");
    board.view.notifyUploadFinished(id, url);
    QCOMPARE(created.count(), 1);
    QCOMPARE(picture->url(), url);
    QFile cached(boardCoursewareCachePath(url));
    QFile original(file);
    QVERIFY(cached.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(cached.readAll(), original.readAll());
    QVERIFY(!BoardScene::isUploadPending(id));
}

void TestBoardPicture::uploadIdsAreProgramWide()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("ids.png"), QSize(64, 64));
    Board first;
    Board second;
    QSignalSpy added(second.scene(), &BoardScene::elementAdded);
    const int a = first.scene()->insertPicture(file);
    const int b = second.scene()->insertPicture(file);
    QCOMPARE(b, a + 1);
    QCOMPARE(first.scene()->insertPicture(QStringLiteral("http://127.0.0.1:9/web.png")), 0);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QSignalSpy created(picture, &BoardStandardObject::created);
    BoardScene::notifyUploaded(b, QStringLiteral("http://127.0.0.1:9/b.png"));
    BoardScene::notifyUploaded(b, QStringLiteral("http://127.0.0.1:9/b2.png"));
    QCOMPARE(created.count(), 1);
    QCOMPARE(picture->url(), QStringLiteral("http://127.0.0.1:9/b.png"));
    QVERIFY(BoardScene::isUploadPending(a));
    BoardScene::notifyUploaded(12345678, QStringLiteral("http://127.0.0.1:9/none.png"));
}

void TestBoardPicture::deletedPictureIsNotTold()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("deleted.png"), QSize(64, 64));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    // Deleted with the key while selected.
    const int byKey = board.scene()->insertPicture(file);
    auto *keyed = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(keyed->isSelected());
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(board.scene(), &release);
    QVERIFY(!BoardScene::isUploadPending(byKey));

    // Removed by someone else and freed: the report reaches nothing.
    const int byPeer = board.scene()->insertPicture(file);
    QPointer<BoardPictureObject> peer =
        qobject_cast<BoardPictureObject *>(added.at(1).at(0).value<BoardStandardObject *>());
    board.scene()->discardObject(peer);
    QTRY_VERIFY(!peer);
    BoardScene::notifyUploaded(byPeer, QStringLiteral("http://127.0.0.1:9/gone.png"));
    QVERIFY(!BoardScene::isUploadPending(byPeer));
    QVERIFY(!QFile::exists(boardCoursewareCachePath(QStringLiteral("http://127.0.0.1:9/gone.png"))));
}

void TestBoardPicture::refusedSources_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("local path") << "/etc/passwd";
    QTest::newRow("file url") << "file:///etc/passwd";
    QTest::newRow("http without host") << "http:///etc/passwd";
    QTest::newRow("other scheme") << "ftp://127.0.0.1/a.png";
    QTest::newRow("empty") << "";
}

void TestBoardPicture::refusedSources()
{
    QFETCH(QString, source);
    Board board;
    auto *picture = new BoardPictureObject(board.scene()->objectLayer());
    picture->setCreatorUid(4242);
    picture->applySync(QPointF(0, 0), QSizeF(100, 100), 0);
    picture->show();
    picture->applyUrl(source);
    QVERIFY(!picture->loader());
    QVERIFY(!picture->hasUrl());
    QVERIFY(!picture->hasImage());
}

void TestBoardPicture::oversizedFiles_data()
{
    QTest::addColumn<quint32>("width");
    QTest::addColumn<quint32>("height");
    QTest::newRow("a side over 16384") << quint32(16385) << quint32(10);
    QTest::newRow("over 100 megapixels") << quint32(12000) << quint32(9000);
}

void TestBoardPicture::oversizedFiles()
{
    QFETCH(quint32, width);
    QFETCH(quint32, height);
    const QString path = m_dir.filePath(QStringLiteral("huge_%1x%2.png").arg(width).arg(height));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pngHeaderOnly(width, height));
    file.close();
    QImage image;
    QString error;
    QVERIFY(!readBoardPicture(path, &image, &error));
    QVERIFY2(error.contains(QLatin1String("limit")), qPrintable(error));
    QVERIFY(image.isNull());

    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(path);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(!picture->hasImage());
    QVERIFY(picture->size().isEmpty());
    BoardScene::forgetUploads(picture);
}

void TestBoardPicture::corruptFileStaysEmpty()
{
    const QString path = m_dir.filePath(QStringLiteral("corrupt.png"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    file.close();
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(path);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(!picture->hasImage());
    QVERIFY(picture->boundingBox());
    picture->rotate();
    QCOMPARE(picture->angle(), 0);
    // Painting an empty picture draws nothing and does not fail.
    QImage canvas(200, 200, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    board.scene()->render(&painter);
    painter.end();
    QCOMPARE(canvas.pixelColor(100, 100), QColor(Qt::white));
    BoardScene::forgetUploads(picture);
}

void TestBoardPicture::suspendDropsImage()
{
    const QString file = writePicture(m_dir.path(), QStringLiteral("suspend.png"), QSize(400, 200));
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    board.scene()->insertPicture(file);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    picture->rotate();
    picture->suspend();
    QVERIFY(!picture->hasImage());
    QCOMPARE(picture->size(), QSizeF(200, 400));
    picture->resume();
    QTRY_COMPARE(picture->image().size(), QSize(200, 400));
    QCOMPARE(pixelAt(picture, 0, 0), QColor(Qt::blue));
    // A second resume keeps the image as it is.
    const qint64 key = picture->image().image().cacheKey();
    picture->resume();
    QVERIFY(!picture->isDecoding());
    QCOMPARE(picture->image().image().cacheKey(), key);
    BoardScene::forgetUploads(picture);
}

// Inserting a photo offers it on the clipboard without decoding it whole: the board decodes
// the shown size only, and the whole photo is decoded when something pastes it.
void TestBoardPicture::clipboardDecodesOnlyWhenPasted()
{
    const QString file = writePhoto(m_dir.path(), QStringLiteral("clip.jpg"), QSize(4000, 3000));
    QVERIFY(!file.isEmpty());
    Board board;
    QSignalSpy added(board.scene(), &BoardScene::elementAdded);
    const qint64 before = boardPictureDecodedPixels();
    QVERIFY(board.view.insertPicture(file) > 0);
    auto *picture = qobject_cast<BoardPictureObject *>(added.at(0).at(0).value<BoardStandardObject *>());
    QVERIFY(picture);
    QTRY_VERIFY(picture->hasImage());
    QCOMPARE(picture->image().size(), QSize(1440, 1080));
    QCOMPARE(boardPictureDecodedPixels() - before, qint64(1440) * 1080);
    const QMimeData *offered = QGuiApplication::clipboard()->mimeData();
    QVERIFY(offered && offered->hasImage());
    QCOMPARE(boardPictureDecodedPixels() - before, qint64(1440) * 1080);
    // Pasted: now the photo is decoded, whole.
    QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(4000, 3000));
    QCOMPARE(boardPictureDecodedPixels() - before, qint64(1440) * 1080 + qint64(4000) * 3000);
    BoardScene::forgetUploads(picture);
}

// A page holding four 12-megapixel photos scrolls into view and out again: the GUI thread
// never stalls for a frame's time (16 ms of its own work between two probe ticks), and the
// page's pixels stay under 40 MB while it shows.
void TestBoardPicture::pageOfLargePhotosScrollsWithoutStalls()
{
    const QString file = writePhoto(m_dir.path(), QStringLiteral("photo12mp.jpg"), QSize(4000, 3000));
    QVERIFY(!file.isEmpty());
    const QString url = QStringLiteral("http://127.0.0.1:9/received/photo12mp.jpg");
    const QString cache = boardCoursewareCachePath(url);
    QFile::remove(cache);
    QVERIFY(QFile::copy(file, cache));

    Board board(QSize(1920, 1080));
    board.view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&board.view));
    board.view.setSceneSize(QSize(1920, 3240));
    board.view.setAspect(3, 16.0 / 9);
    // The second page, two by two.
    QVector<BoardPictureObject *> pictures;
    for (int i = 0; i < 4; ++i) {
        auto *picture = new BoardPictureObject(board.scene()->objectLayer());
        picture->setCreatorUid(4242);
        picture->applySync(QPointF(960 * (i % 2), 1080 + 540 * (i / 2)), QSizeF(720, 540), 0);
        picture->show();
        picture->applyUrl(url);
        pictures << picture;
    }
    for (BoardPictureObject *picture : qAsConst(pictures))
        QVERIFY(!picture->hasImage());

    StallProbe probe;
    const auto step = [&board](int y) {
        board.view.setYOffset(y);
        board.view.viewport()->repaint();
        QCoreApplication::processEvents();
    };
    // Down onto the page, a frame's scroll at a time, and wait there for the copies.
    for (int y = 0; y <= 1080; y += 60)
        step(y);
    for (BoardPictureObject *picture : qAsConst(pictures))
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage() && !picture->isDecoding(), 10000);
    qint64 bytes = 0;
    for (BoardPictureObject *picture : qAsConst(pictures)) {
        QCOMPARE(picture->image().size(), QSize(720, 540));
        bytes += picture->image().image().sizeInBytes();
    }
    QVERIFY2(bytes < 40LL * 1024 * 1024, qPrintable(QString::number(bytes)));
    // The shown copies paint while scrolling on, off the page and back.
    for (int y = 1080; y <= 2160; y += 60)
        step(y);
    for (int y = 2160; y >= 1080; y -= 60)
        step(y);
    for (BoardPictureObject *picture : qAsConst(pictures))
        QTRY_VERIFY_WITH_TIMEOUT(picture->hasImage() && !picture->isDecoding(), 10000);
    QVERIFY(probe.ticks() > 0);
    qInfo("longest GUI-thread stretch between probe ticks: %lld ms of its own work, %lld ms wall",
          probe.maxCpuMs(), probe.maxWallMs());
    QVERIFY2(probe.maxCpuMs() < 16, qPrintable(QString::number(probe.maxCpuMs())));

    // It looks as the photo scaled to its place does.
    board.view.viewport()->repaint();
    const QImage grab = board.view.viewport()->grab().toImage();
    if (qEnvironmentVariableIsSet("OV_GRAB_DIR"))
        grab.save(qEnvironmentVariable("OV_GRAB_DIR") + QStringLiteral("/board_photos.png"));
    const QImage reference = QImage(file).scaled(720, 540, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    for (int i = 0; i < 4; ++i) {
        const QPoint origin(960 * (i % 2), 540 * (i / 2));
        for (const QPoint &at : {QPoint(10, 10), QPoint(360, 270), QPoint(700, 520), QPoint(200, 400)}) {
            const QColor got = grab.pixelColor(origin + at);
            const QColor want = reference.pixelColor(at);
            QVERIFY2(qAbs(got.red() - want.red()) < 24 && qAbs(got.green() - want.green()) < 24
                         && qAbs(got.blue() - want.blue()) < 24,
                     qPrintable(QStringLiteral("picture %1 at %2,%3: %4 against %5")
                                    .arg(i).arg(at.x()).arg(at.y()).arg(got.name(), want.name())));
        }
    }
    QFile::remove(cache);
}

QTEST_MAIN(TestBoardPicture)
#include "tst_boardpicture.moc"

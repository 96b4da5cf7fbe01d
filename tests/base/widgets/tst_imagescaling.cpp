/*
 * Checks how pictures are cut to a centred square, scaled by pool tasks and shown in a round
 * label. The source pictures are drawn in three colour bands and saved to a temporary directory
 * shared by the tests, so a green result shows that the right square was cut. Some tests run
 * ImageScalingTask directly and read its signals; others set a path on a RoundImgLabel and wait
 * for the picture. The label tests that go through setImage() clear QPixmapCache first, because
 * that cache is shared by the whole process.
 */
#include "base/widgets/imagescalingtask.h"
#include "base/widgets/labels.h"

#include <QPainter>
#include <QPixmapCache>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

using namespace OV;

namespace {

// Three bands along the long side: red, green (the centred square), blue.
QImage bandedImage(const QSize &size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    const int w = size.width();
    const int h = size.height();
    // The middle square starts at half the surplus, rounded down. For 300x200 that is x 50, with
    // blue from x 250; for 201x300 it is 99 / 2 = 49, so green covers rows 49 to 249. A square
    // size takes the other branch with y 0 and becomes green all over.
    if (w > h) {
        const int x = (w - h) / 2;
        painter.fillRect(QRect(x, 0, h, h), Qt::green);
        painter.fillRect(QRect(x + h, 0, w - x - h, h), Qt::blue);
    } else {
        const int y = (h - w) / 2;
        painter.fillRect(QRect(0, y, w, w), Qt::green);
        painter.fillRect(QRect(0, y + w, w, h - y - w), Qt::blue);
    }
    return image;
}

QPixmap shown(const QLabel &label)
{
    return label.pixmap(Qt::ReturnByValue);
}

bool isGreen(const QColor &c)
{
    // The limits leave room for small colour changes from scaling and smoothing. A fully
    // transparent pixel reads as black and so fails too.
    return c.green() > 200 && c.red() < 40 && c.blue() < 40;
}

} // namespace

class TstImageScaling : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cacheKey();
    void cropsTheCentredSquare_data();
    void cropsTheCentredSquare();
    void failedPathsAreRemembered();
    void twoTasksForOnePathBothReport();
    void roundLabelIsServedFromCache();
    void roundLabelBorderComesFromCache();
    void roundLabelClipsToEllipse();
    void lateResultDoesNotReplaceNewerPicture();
    void roundedPixmap();

private:
    QString writeImage(const QString &name, const QSize &size);
    QTemporaryDir m_dir;
};

void TstImageScaling::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

QString TstImageScaling::writeImage(const QString &name, const QSize &size)
{
    const QString path = m_dir.filePath(name);
    bandedImage(size).save(path);
    return path;
}

void TstImageScaling::cacheKey()
{
    QCOMPARE(ImageScalingTask::cacheKey(QStringLiteral("C:/img/a.png"), QSize(96, 96)),
             QStringLiteral("C:/img/a.png_96_96"));
    QCOMPARE(ImageScalingTask::cacheKey(QStringLiteral("/x/b.jpg"), QSize(120, 60)),
             QStringLiteral("/x/b.jpg_120_60"));
}

void TstImageScaling::cropsTheCentredSquare_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QSize>("result");
    QTest::newRow("300x200 to 100x100") << QSize(300, 200) << QSize(100, 100) << QSize(100, 100);
    QTest::newRow("201x300 to 96x96") << QSize(201, 300) << QSize(96, 96) << QSize(96, 96);
    QTest::newRow("square source") << QSize(50, 50) << QSize(80, 80) << QSize(80, 80);
    // A square covers a non-square target fully.
    QTest::newRow("to 120x60") << QSize(300, 200) << QSize(120, 60) << QSize(120, 120);
}

void TstImageScaling::cropsTheCentredSquare()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QSize, result);
    const QString path = writeImage(QStringLiteral("band_%1x%2.png").arg(source.width()).arg(source.height()), source);
    auto *task = new ImageScalingTask(path, target);
    // By default the pool deletes a task once it has run. That is switched off below, because this
    // test runs the task itself, compares its results and then deletes it.
    QVERIFY(task->autoDelete());
    QSignalSpy finished(task, &ImageScalingTask::taskFinished);
    QSignalSpy failed(task, &ImageScalingTask::taskFailed);
    task->setAutoDelete(false);
    task->run();
    QCOMPARE(failed.count(), 0);
    QCOMPARE(finished.count(), 1);
    // The signal carries the image first and the cache key second. The key uses the size asked
    // for, so the 120x60 row expects a key ending in _120_60 although its image is 120x120.
    const QImage image = finished.at(0).at(0).value<QImage>();
    QCOMPARE(finished.at(0).at(1).toString(), ImageScalingTask::cacheKey(path, target));
    QCOMPARE(image.size(), result);
    // Only the green square survives the cut.
    for (const QPoint p : {QPoint(0, 0), QPoint(result.width() - 1, 0), QPoint(0, result.height() - 1),
                           QPoint(result.width() - 1, result.height() - 1)})
        QVERIFY2(isGreen(image.pixelColor(p)), qPrintable(image.pixelColor(p).name()));
    delete task;

    // The cut itself, at the pixel: 300x200 from x 50, 201x300 from y 49.
    const QImage cut = ImageScalingTask::cropAndScale(bandedImage(source), QSize(source.width() < source.height() ? source.width() : source.height(),
                                                                               source.width() < source.height() ? source.width() : source.height()));
    // The target equals the shorter side, so nothing is resampled and an error of one pixel shows.
    // For 201x300 the cut holds rows 49 to 249: starting at 48 would put red in the first pixel,
    // starting at 50 would put blue in the last.
    QVERIFY(isGreen(cut.pixelColor(0, 0)));
    QVERIFY(isGreen(cut.pixelColor(cut.width() - 1, cut.height() - 1)));
}

void TstImageScaling::failedPathsAreRemembered()
{
    const QString missing = m_dir.filePath(QStringLiteral("missing.png"));
    const QString sameFileOtherSpelling = m_dir.path() + QStringLiteral("/./missing.png");
    QVERIFY(!ImageScalingTask::isFailedPath(missing));
    ImageScalingTask task(missing, QSize(40, 40));
    task.setAutoDelete(false);
    QSignalSpy finished(&task, &ImageScalingTask::taskFinished);
    QSignalSpy failed(&task, &ImageScalingTask::taskFailed);
    // Must be set before run(): it swallows the expected warning, and the test fails if that
    // warning never comes.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("image could not be loaded")));
    task.run();
    QCOMPARE(failed.count(), 1);
    QCOMPARE(finished.count(), 0);
    QVERIFY(ImageScalingTask::isFailedPath(missing));
    // The record compares the text of the path, not the file it leads to.
    QVERIFY(!ImageScalingTask::isFailedPath(sameFileOtherSpelling));

    // Not an image at all.
    const QString text = m_dir.filePath(QStringLiteral("notes.png"));
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();
    ImageScalingTask bad(text, QSize(40, 40));
    bad.setAutoDelete(false);
    QSignalSpy badFailed(&bad, &ImageScalingTask::taskFailed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("image could not be loaded")));
    bad.run();
    QCOMPARE(badFailed.count(), 1);
    QVERIFY(ImageScalingTask::isFailedPath(text));
}

void TstImageScaling::twoTasksForOnePathBothReport()
{
    const QString path = writeImage(QStringLiteral("twice.png"), QSize(64, 48));
    QStringList keys;
    // Declared after keys, so it is destroyed first and a late queued call cannot write to a dead
    // list. As the context of the connection it also brings the lambda to the test thread, so keys
    // needs no lock.
    QObject receiver;
    for (int i = 0; i < 2; ++i) {
        auto *task = new ImageScalingTask(path, QSize(32, 32));
        connect(task, &ImageScalingTask::taskFinished, &receiver,
                [&keys](const QImage &, const QString &key) { keys << key; }, Qt::QueuedConnection);
        // From here the pool owns the task and may delete it at any moment, so the connection has
        // to exist already.
        QThreadPool::globalInstance()->start(task);
    }
    QTRY_COMPARE(keys.size(), 2);
    QCOMPARE(keys.at(0), keys.at(1));
}

void TstImageScaling::roundLabelIsServedFromCache()
{
    QPixmapCache::clear();
    const QString path = writeImage(QStringLiteral("avatar.png"), QSize(300, 200));
    RoundImgLabel first;
    // Sized before setImage(), because the request is made for twice the label's size at that
    // moment: 48x48 asks for 96x96.
    first.resize(48, 48);
    first.setImage(path);
    QCOMPARE(first.cacheKey(), ImageScalingTask::cacheKey(path, QSize(96, 96)));
    // The picture arrives from the pool, later.
    QVERIFY(shown(first).isNull());
    QTRY_VERIFY(!shown(first).isNull());
    QCOMPARE(shown(first).size(), QSize(96, 96));
    QVERIFY(first.hasScaledContents());
    QPixmap cached;
    QVERIFY(QPixmapCache::find(first.cacheKey(), &cached));

    // The second label of the same size has it at once: no task was needed.
    RoundImgLabel second;
    second.resize(48, 48);
    second.setImage(path);
    // No events have been processed since setImage(), so a queued task result could not have
    // arrived yet.
    QVERIFY(!shown(second).isNull());

    // Another size is another entry.
    RoundImgLabel third;
    third.resize(30, 30);
    third.setImage(path);
    QVERIFY(shown(third).isNull());
    QTRY_VERIFY(!shown(third).isNull());
    QCOMPARE(shown(third).size(), QSize(60, 60));

    // An empty path keeps what is shown.
    third.setImage(QString());
    QCOMPARE(third.cacheKey(), ImageScalingTask::cacheKey(path, QSize(60, 60)));
}

void TstImageScaling::roundLabelBorderComesFromCache()
{
    QPixmapCache::clear();
    const QString path = writeImage(QStringLiteral("bordered.png"), QSize(100, 100));
    RoundImgLabel label;
    label.resize(50, 50);
    label.setRadius(6, 6);
    label.setImage(path);
    QTRY_VERIFY(!shown(label).isNull());
    QVERIFY(isGreen(shown(label).toImage().pixelColor(4, 50)));
    // Corners outside the rounding stay transparent.
    QCOMPARE(shown(label).toImage().pixelColor(0, 0).alpha(), 0);

    // The file goes away: the border is still applied, from the cache.
    QVERIFY(QFile::remove(path));
    label.setBorder(Qt::white, 5);
    const QImage bordered = shown(label).toImage();
    const QColor edge = bordered.pixelColor(1, 50);
    QVERIFY2(edge.red() > 220 && edge.green() > 220 && edge.blue() > 220, qPrintable(edge.name()));
    QVERIFY(isGreen(bordered.pixelColor(50, 50)));
}

// With no radius set, the picture is clipped to the ellipse that fills it. In the 80x80 picture
// the centre is (40, 40): (8, 8) is about 45 away, beyond the radius of 40, while (40, 2) is 38
// away and still inside.
void TstImageScaling::roundLabelClipsToEllipse()
{
    QPixmapCache::clear();
    const QString path = writeImage(QStringLiteral("round.png"), QSize(80, 80));
    RoundImgLabel label;
    label.resize(40, 40);
    label.setImage(path);
    QTRY_VERIFY(!shown(label).isNull());
    const QImage image = shown(label).toImage();
    QCOMPARE(image.pixelColor(8, 8).alpha(), 0);
    QVERIFY(isGreen(image.pixelColor(40, 40)));
    QVERIFY(isGreen(image.pixelColor(40, 2)));
}

void TstImageScaling::lateResultDoesNotReplaceNewerPicture()
{
    QPixmapCache::clear();
    const QString oldPath = writeImage(QStringLiteral("old.png"), QSize(40, 40));
    const QString newPath = writeImage(QStringLiteral("new.png"), QSize(40, 40));
    RoundImgLabel label;
    label.resize(20, 20);
    label.setImage(newPath);
    const QString wanted = label.cacheKey();
    QTRY_VERIFY(!shown(label).isNull());
    // QPixmap::cacheKey() changes with the pixmap's contents, so an equal value later proves that
    // the label kept its picture.
    const qint64 shownKey = shown(label).cacheKey();

    QImage red(40, 40, QImage::Format_RGB32);
    red.fill(Qt::red);
    // Calls the slot as a slow task for the earlier path would, with a key other than the one the
    // label now holds.
    label.onScalingTaskFinished(red, ImageScalingTask::cacheKey(oldPath, QSize(40, 40)));
    QCOMPARE(label.cacheKey(), wanted);
    QCOMPARE(shown(label).cacheKey(), shownKey);
    // The result is still kept for whoever asks for it.
    QPixmap cached;
    QVERIFY(QPixmapCache::find(ImageScalingTask::cacheKey(oldPath, QSize(40, 40)), &cached));
}

void TstImageScaling::roundedPixmap()
{
    QPixmap source(30, 30);
    source.fill(Qt::green);
    const QPixmap rounded = RoundImgLabel::makeRoundedPixmap(source, QRect(0, 0, 25, 20));
    // The result is twice the rectangle, 25x20 giving 50x40, and does not take the 30x30 of the
    // source.
    QCOMPARE(rounded.size(), QSize(50, 40));
    const QImage image = rounded.toImage();
    QCOMPARE(image.pixelColor(0, 0).alpha(), 0);
    QVERIFY(isGreen(image.pixelColor(25, 20)));
    QVERIFY(isGreen(image.pixelColor(25, 0)));
}

QTEST_MAIN(TstImageScaling)
#include "tst_imagescaling.moc"

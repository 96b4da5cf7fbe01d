// The cloud table on its own, fed listings straight into its model: what a status push
// repaints, and the busy frame of converting rows over pushes, filters and new listings.

#include "base/locale.h"
#include "orvane/http/filesystemhttphelper.h"
#include "orvane/mainwindow/filesystem/filesystemitem.h"
#include "orvane/mainwindow/filesystem/filesystemnotifier.h"
#include "orvane/mainwindow/filesystem/filesystemtablemodel.h"
#include "orvane/mainwindow/filesystem/filesystemtableview.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace OV;
using Table = OV::FileSystemTableModel;

namespace {

// The body goes through readFSListing() as a service reply would, so the model gets a parsed
// response and not a hand-filled one. "dirs" stays empty, which makes row numbers count files
// alone.
QSharedPointer<FSCDResponse> listing(const QJsonArray &files, const QString &dir = QStringLiteral("/Lessons/"))
{
    const QJsonObject body{{"code", 0}, {"msg", "ok"}, {"cd_dir", dir}, {"dirs", QJsonArray()}, {"files", files},
                           {"public", false}};
    auto resp = QSharedPointer<FSCDResponse>::create();
    readFSListing(QJsonDocument(body).toJson(QJsonDocument::Compact), resp.data());
    return resp;
}

QJsonObject fileEntry(const QString &path, int trans, qint64 created)
{
    return {{"filepath", path}, {"fileurl", "https://cdn.example.com/x"}, {"transurl", ""},
            {"trans_status", trans}, {"create_time", double(created)}, {"file_size", 4096},
            {"upload_status", 2}, {"trans_result_code", 0}, {"trans_zip_url", ""}, {"public", false}};
}

// Newest first: "slides 0" is the top row.
QJsonArray slides(int count, int convertingRow = -1)
{
    // Creation times fall by 60 seconds per index: "slides 0" gets 1765000000 and "slides 3" gets
    // 1764999820. With the newest first, the number in the name is the row number, and the tests
    // rely on that. The default -1 matches no index, so no row is converting.
    QJsonArray files;
    for (int i = 0; i < count; ++i)
        files.append(fileEntry(QStringLiteral("/Lessons/slides %1.pptx").arg(i), i == convertingRow ? 1 : 2,
                               1765000000 - i * 60));
    return files;
}

// Just the path and the two states are filled in; the other fields keep the defaults of
// FileStatusInfo. The path has to match a listed file in full, folder included.
FileStatusInfo status(const QString &path, int trans)
{
    FileStatusInfo info;
    info.filepath = path;
    info.trans_status = trans;
    info.upload_status = 2;
    return info;
}

// Collects what the viewport is asked to paint.
class PaintLog final : public QObject
{
public:
    // A union over the paint events seen so far, so several small repaints add up to one region.
    // It grows until a test resets it.
    QRegion painted;
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            painted += static_cast<QPaintEvent *>(event)->region();
            ++paints;
        }
        // False lets the event go on to the viewport, which still paints as usual while it is
        // being watched.
        return false;
    }
};

// A cell shows something beside the plain background.
bool cellHasMarks(const QImage &image, const QRect &cell)
{
    // The corner pixel stands for the background, so the cell needs a bare top left corner. One
    // differing pixel is enough to count as a mark.
    const QColor background = image.pixelColor(cell.topLeft());
    for (int y = cell.top(); y <= cell.bottom(); ++y) {
        for (int x = cell.left(); x <= cell.right(); ++x) {
            if (image.pixelColor(x, y) != background)
                return true;
        }
    }
    return false;
}

} // namespace

// The view is new for each test, while the model is the one global instance and outlives them.
// That is why cleanup() has to empty the model as well as delete the view.
class TestFileSystemTable final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void statusPushRepaintsItsCells();
    void busyFrameFollowsRows_data();
    void busyFrameFollowsRows();

private:
    FileSystemTableView *m_view = nullptr;
};

void TestFileSystemTable::initTestCase()
{
    // Test mode moves the standard paths to separate locations, so a run leaves the user's own
    // settings and data alone.
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
}

void TestFileSystemTable::init()
{
    m_view = new FileSystemTableView;
    m_view->resize(1000, 500);
    m_view->show();
    // The repaint checks need a window that is really on screen; a hidden or unexposed one gets no
    // paint events.
    QVERIFY(QTest::qWaitForWindowExposed(m_view));
}

void TestFileSystemTable::cleanup()
{
    // The view goes before the model is emptied, so the reset below has no view of this test left
    // to update.
    delete m_view;
    m_view = nullptr;
    // The shared model keeps no rows, filter or busy entry into the next test.
    GlobalFileSystemModel::instance()->setFilter(QString());
    GlobalFileSystemModel::instance()->slotCdReply(listing(QJsonArray()));
}

void TestFileSystemTable::statusPushRepaintsItsCells()
{
    Table *model = GlobalFileSystemModel::instance();
    model->slotCdReply(listing(slides(40)));
    QCOMPARE(model->rowCount(), 40);
    QCOMPARE(model->itemAt(3)->name, QStringLiteral("slides 3.pptx"));
    PaintLog log;
    m_view->viewport()->installEventFilter(&log);
    // Whatever the window system still has to paint is painted before the push.
    m_view->viewport()->repaint();
    // Waits for a pause: the loop ends at the first 100 ms in which no paint arrived, and after 50
    // rounds, about 5 seconds, in any case. A late paint of the whole window would otherwise be
    // counted as the work of the push.
    for (int round = 0; round < 50; ++round) {
        const int before = log.paints;
        QTest::qWait(100);
        if (log.paints == before)
            break;
    }
    log.painted = QRegion();
    log.paints = 0;
    // Created before the push, so that an announcement made during the update would be counted.
    QSignalSpy counts(m_view, &FileSystemTableView::selectedCountChanged);
    model->slotFileStatusUpdated(status(QStringLiteral("/Lessons/slides 3.pptx"), 3));
    QTRY_VERIFY_WITH_TIMEOUT(log.paints > 0, 10000);
    // Lets paints that are still queued reach the log, so a second, wider repaint would show up in
    // the region too.
    QCoreApplication::processEvents();
    m_view->viewport()->removeEventFilter(&log);

    QCOMPARE(model->index(3, Table::StateColumn).data().toString(),
             Locale::instance().GetStringFromID("IDS_CONVERT_FAILED"));
    // The state and icon cells of that row, not the folder around them.
    const QRect cells = m_view->visualRect(model->index(3, Table::StateColumn))
                            .united(m_view->visualRect(model->index(3, Table::Spare1Column)));
    // Two checks together: the first proves that the cells were touched at all, the second that
    // nothing outside them was. Subtracting the cells leaves an empty region just when the painted
    // part lies within them.
    QVERIFY(log.painted.intersects(cells));
    QVERIFY2((log.painted - QRegion(cells)).isEmpty(),
             qPrintable(QStringLiteral("painted %1,%2 %3x%4 for the cells at %5,%6 %7x%8")
                            .arg(log.painted.boundingRect().x()).arg(log.painted.boundingRect().y())
                            .arg(log.painted.boundingRect().width()).arg(log.painted.boundingRect().height())
                            .arg(cells.x()).arg(cells.y()).arg(cells.width()).arg(cells.height())));
    // No check mark changed: the count is not announced again.
    QCOMPARE(counts.count(), 0);
    // Setting a mark does announce the count, once and with the value 1. This also shows that the
    // spy was connected, so the zero above means something.
    QVERIFY(model->setData(model->index(5, Table::CheckColumn), true, Table::CheckedRole));
    QCOMPARE(counts.count(), 1);
    QCOMPARE(counts.at(0).at(0).toInt(), 1);
}

void TestFileSystemTable::busyFrameFollowsRows_data()
{
    // The word selects the branch in busyFrameFollowsRows(). "error" has no comparison of its own
    // there and takes the final else.
    QTest::addColumn<QString>("end");
    QTest::newRow("converted by a push") << "push";
    QTest::newRow("filtered out") << "filter";
    QTest::newRow("new listing") << "listing";
    QTest::newRow("listing lost") << "error";
}

void TestFileSystemTable::busyFrameFollowsRows()
{
    QFETCH(QString, end);
    Table *model = GlobalFileSystemModel::instance();
    FileSystemMovie *movie = m_view->delegate()->movie();
    // Row 2 of six gets trans_status 1 and the others 2, so exactly one row should hold the movie.
    model->slotCdReply(listing(slides(6, 2)));
    m_view->viewport()->repaint();
    QTRY_COMPARE(movie->useCount(), 1);
    QCOMPARE(movie->state(), QMovie::Running);

    // The frame is in the converting row's icon cell, beside the state text; other rows' cells
    // stay empty.
    const QImage image = m_view->viewport()->grab().toImage();
    // Row 1 is the counter-check: it is laid out the same but converted, so marks in row 2 come
    // from the busy frame and not from the cell's ordinary look.
    QVERIFY(cellHasMarks(image, m_view->visualRect(model->index(2, Table::Spare1Column))));
    QVERIFY(!cellHasMarks(image, m_view->visualRect(model->index(1, Table::Spare1Column))));
    // Another paint is not another use of the movie.
    m_view->viewport()->repaint();
    QCOMPARE(movie->useCount(), 1);

    // Four ways for the converting row to go: it turns to status 2, the filter "slides 4" hides
    // it, a listing of another folder replaces it, or the listing fails. The movie has to be
    // released in each case.
    if (end == QLatin1String("push"))
        model->slotFileStatusUpdated(status(QStringLiteral("/Lessons/slides 2.pptx"), 2));
    else if (end == QLatin1String("filter"))
        m_view->setFilter(QStringLiteral("slides 4"));
    else if (end == QLatin1String("listing"))
        model->slotCdReply(listing(slides(3), QStringLiteral("/Other/")));
    else
        model->slotCDNetError(7, QStringLiteral("lost"));
    m_view->viewport()->repaint();
    // Polled, as the release may come a little after the repaint. A count of zero must also stop
    // the movie, or it would keep ticking for rows that are no longer there.
    QTRY_COMPARE(movie->useCount(), 0);
    QCOMPARE(movie->state(), QMovie::NotRunning);
}

QTEST_MAIN(TestFileSystemTable)
#include "tst_filesystemtable.moc"

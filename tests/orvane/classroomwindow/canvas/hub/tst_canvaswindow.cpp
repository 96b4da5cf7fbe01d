// The class window with its canvas, as the program opens it: the canvas in place of the
// window's canvas area, its bars, a board and a PDF open; grabbed at two screen sizes.

#include "orvane/classroomwindow/canvas/base/coursewarebasewidget.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/canvas/pdf/pdfpluginloader.h"
#include "orvane/classroomwindow/canvas/toolbar/mainbottombarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintoolbarview.h"
#include "orvane/common/protocol/vocabulary.h"
#include "tests/orvane/classroomwindow/classroomtestsupport.h"
#include "tests/support/testpdf.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoom = 7301;

} // namespace

// Each row logs in, opens the window, checks it and closes it again, so the two sizes do not
// influence each other. The setup and teardown slots run once around both rows.
class TestCanvasWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsTheCanvas_data();
    void windowShowsTheCanvas();

private:
    // A member and not a local, so the PDF stays on disk while a window has it open. The folder is
    // deleted with the test object.
    QTemporaryDir m_dir;
};

void TestCanvasWindow::initTestCase()
{
    setUpClassroomTests();
    // Has to be set before a PDF is opened. OV_BIN_DIR must expand to a string literal, as
    // QStringLiteral accepts nothing else.
    PDFPluginLoader::setLibraryFolder(QStringLiteral(OV_BIN_DIR));
    // A reporter that ignores its arguments replaces whatever was set, so plugin messages do not
    // disturb the run.
    PDFPluginLoader::setReporter([](const QString &, const QString &) {});
    QVERIFY(m_dir.isValid());
}

void TestCanvasWindow::cleanupTestCase()
{
    CurrentUserSession::destroy();
    tearDownClassroomTests();
}

void TestCanvasWindow::windowShowsTheCanvas_data()
{
    QTest::addColumn<QSize>("screen");
    QTest::newRow("1920x1080") << QSize(1920, 1080);
    QTest::newRow("1366x768") << QSize(1366, 768);
}

void TestCanvasWindow::windowShowsTheCanvas()
{
    QFETCH(QSize, screen);
    // The identity is set before the login and the opening, so the user already counts as a
    // teacher on entering the room.
    RoomWire::Control::setIdentity(kTeacherUid, RoomWire::kIdentityTeacher);
    logIn(kTeacherUid);
    ClassroomWindow::open(course(QStringLiteral("c-canvas"), kRoom), QStringLiteral("identity=9"), kClassModeLive);
    ClassroomWindow *window = ClassroomWindow::current();
    QVERIFY(window);
    QVERIFY(waitForLocalUser(kTeacherUid));
    auto *frame = qobject_cast<CanvasBGView *>(window->canvasFrame());
    QVERIFY(frame);
    CanvasView *canvas = frame->canvasView();
    // The cast gives both sides the same pointer type, which QCOMPARE requires. It proves that the
    // frame's canvas is the very widget the window reports.
    QCOMPARE(static_cast<QWidget *>(canvas), window->canvas());
    window->setGeometry(QRect(QPoint(0, 0), screen));
    // The snapshot and courseware 1 must be there before the PDF is opened. Otherwise the order of
    // ids checked below, 1 before 11, would depend on timing.
    QTRY_VERIFY(canvas->isSnapshotApplied());
    QTRY_VERIFY(canvas->courseware(1));

    const QString pdf = m_dir.filePath(QStringLiteral("lesson.pdf"));
    QVERIFY(writeTestPdf(pdf, {{a4Landscape(), QColor(0xDD, 0xEE, 0xFF), QStringLiteral("第1页"), true},
                               {a4Landscape(), QColor(0xFF, 0xEE, 0xDD), QStringLiteral("第2页"), true}}));
    CoursewareInfo info;
    info.type = CoursewarePDF;
    info.name = QStringLiteral("lesson.pdf");
    info.netPath = QStringLiteral("/课件/lesson.pdf");
    info.originUrl = QStringLiteral("http://127.0.0.1:9/lesson.pdf");
    canvas->openAsCourseware(info);
    // The opened document is found under id 11, the same number that its tab carries below.
    CoursewareBaseWidget *doc = canvas->courseware(11);
    QVERIFY(doc);
    // The local file is handed over as if its download had just finished, so nothing has to be
    // served under originUrl.
    doc->OpenFileOnDownloadSucceed(pdf);
    QCOMPARE(canvas->frontCourseware(), doc);
    QTRY_VERIFY(doc->isVisible());

    // The bars where they belong: toolbar at the right edge, bottom bar bottom right, tabs at (0, 5).
    QWidget *bg = frame;
    QTRY_VERIFY(canvas->mainToolbar()->isVisible());
    // QRect::right() is left + width - 1, so in a frame 1000 wide the last column is 999. The same
    // holds for the bottom right corner below.
    QCOMPARE(canvas->mainToolbar()->geometry().right(), bg->width() - 1);
    QVERIFY(canvas->bottomBar()->isVisible());
    QCOMPARE(canvas->bottomBar()->geometry().bottomRight(), QPoint(bg->width() - 1, bg->height() - 1));
    QVERIFY(canvas->tabBar()->isVisible());
    QCOMPARE(canvas->tabBar()->pos(), QPoint(0, 5));
    QCOMPARE(canvas->tabBar()->tabIds(), QVector<short>({1, 11}));
    QVERIFY(canvas->tabBar()->width() <= canvas->width());
    QCOMPARE(canvas->geometry(), CanvasBGView::canvasRectFor(bg->size()));

    // Both tabs laid out side by side once their slide-in ends.
    MainTabView *boardTab = canvas->tabBar()->tab(1);
    MainTabView *docTab = canvas->tabBar()->tab(11);
    QVERIFY(boardTab && docTab);
    // Both edges are mapped into canvas coordinates, as each tab's own coordinates start at 0. The
    // width limit of 40 keeps a tab that is still sliding in from passing the test early.
    QTRY_VERIFY(boardTab->width() > 40 && docTab->width() > 40
                && boardTab->mapTo(canvas, QPoint(boardTab->width(), 0)).x() <= docTab->mapTo(canvas, QPoint()).x());
    QTest::qWait(300); // let the page render for the look
    const QImage grab = window->grab().toImage();
    QVERIFY(!grab.isNull());
    // The picture is saved only when this variable names a folder. A normal run checks that the
    // grab is not null and writes nothing.
    const QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    if (!dir.isEmpty())
        grab.save(QDir(dir).filePath(QStringLiteral("canvaswindow_%1x%2.png").arg(screen.width()).arg(screen.height())));
    // The window has to be gone before the next row, which opens its own and fetches it through
    // current().
    QVERIFY(closeCurrentWindow());
}

QTEST_MAIN(TestCanvasWindow)
#include "tst_canvaswindow.moc"

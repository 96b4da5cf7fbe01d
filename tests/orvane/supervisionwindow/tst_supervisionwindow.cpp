// The supervision window against the sandbox: the running classes as tiles, the subject filter,
// the page selector, clicks, failures; the grid's picture conversion; and grabs of the window
// with live pictures of two teacher processes over a redis-server of its own.

#include "base/widgets/custommsgbox.h"
#include "orvane/supervisionwindow/peeker/supervisionpeekerservice.h"
#include "orvane/supervisionwindow/supervisioncoursedata.h"
#include "orvane/supervisionwindow/supervisionlistview.h"
#include "orvane/supervisionwindow/supervisionwindow.h"
#include "tests/orvane/http/clienttestsupport.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/support/logcapture.h"
#include "tests/support/classroomwindowclose.h"
#include "tests/support/programlook.h"
#include "base/widgets/toastwidget.h"
#include "orvane/classroomwindow/classroomwindow.h"
#include "orvane/classroomwindow/launcher/classroomlauncher.h"
#include "orvane/http/roomservice.h"
#include "orvane/websocket/globalwebsocketmanager.h"
#include "orvane/websocket/websocketlistener.h"
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <thread>
#include <vector>

using namespace OV;
using namespace OV::Test;

namespace {

// Joined with an endpoint name to say which request a fault applies to: kPrefix + "get_rtclass"
// gives /api/v1/course/get_rtclass.
const QString kPrefix = QStringLiteral("/api/v1/course/");
const QString kSupervisorPhone = QStringLiteral("13800000003");
const QString kSupervisorPassword = QStringLiteral("monitor-pass");

// One entry of a class list reply. The uid is cast to qint64 because QJsonValue has no constructor
// for unsigned and the call would be ambiguous.
QJsonObject record(unsigned uid, int room, const QString &course, const QString &name, int subject = 2)
{
    return QJsonObject{{"host_uid", qint64(uid)}, {"room_id", room}, {"course_id", course},
                       {"nick_name", name},       {"subject", subject}, {"course_time", 1765800000}};
}

// Derives every identifying field from n, so different numbers never share a teacher, room or
// course: info(3) is uid 2003, room 703, course "K3".
SupervisionCourseInfo info(int n)
{
    SupervisionCourseInfo c;
    c.host_uid = 2000u + unsigned(n);
    c.room_id = 700 + n;
    c.course_id = QString("K%1").arg(n);
    c.nick_name = QString("Teacher %1").arg(n);
    c.subject = 2;
    c.course_time = 1765800000u;
    return c;
}

// An I420 picture of one flat colour.
struct Picture {
    // The frame holds raw pointers into these vectors, so it is valid only while the Picture lives
    // and the vectors are not resized.
    std::vector<uint8_t> y, u, v;
    RoomWire::VideoFrame frame;
    // The chroma planes have half the size rounded up, so odd sizes keep their last column and
    // row: 161 x 97 gives a Y plane of 15617 bytes and U and V planes of 81 x 49 = 3969 bytes
    // each.
    Picture(int w, int h, uint8_t Y, uint8_t U, uint8_t V)
        : y(size_t(w) * h, Y)
        , u(size_t((w + 1) / 2) * ((h + 1) / 2), U)
        , v(size_t((w + 1) / 2) * ((h + 1) / 2), V)
    {
        frame.y = y.data();
        frame.u = u.data();
        frame.v = v.data();
        frame.width = w;
        frame.height = h;
        frame.y_stride = w;
        frame.u_stride = (w + 1) / 2;
        frame.v_stride = (w + 1) / 2;
    }
    // A frame over the same planes, as the SDK hands one to the frame callback.
    RoomWire::VideoFrame view() const
    {
        // Built from the current fields of frame, so a fault a case puts into frame is carried
        // along. The planes are shared, not copied, and the Picture has to outlive the result.
        RoomWire::VideoFrame f;
        f.y = frame.y;
        f.u = frame.u;
        f.v = frame.v;
        f.width = frame.width;
        f.height = frame.height;
        f.y_stride = frame.y_stride;
        f.u_stride = frame.u_stride;
        f.v_stride = frame.v_stride;
        return f;
    }
};

// Paint regions of a widget, to see which tiles were asked to repaint.
class PaintWatch : public QObject
{
public:
    // Item views paint on their viewport, so that is the widget to pass here, not the view itself.
    explicit PaintWatch(QWidget *w) { w->installEventFilter(this); }
    QRegion region;
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Regions add up over several paint events until the owner clears them. Returning false
        // lets the event go on, so the widget still paints.
        if (event->type() == QEvent::Paint)
            region += static_cast<QPaintEvent *>(event)->region();
        return false;
    }
};

// A grid of its own, shown with a page, its repaints watched from a settled state on.
struct WatchedGrid {
    // The order of the members matters: the peeker takes a pointer to courses, and the view takes
    // pointers to both. Destruction runs the other way, with the watch going before the viewport
    // it filters.
    SupervisionCourseManager courses;
    SupervisionPeekerService peeker{&courses, nullptr};
    SupervisionListView view{&courses, &peeker, nullptr};
    std::unique_ptr<PaintWatch> watch;
    // Returns false if the view never gets exposed. The watch is still null then, so callers have
    // to check the result before using it.
    bool show(const QList<SupervisionCourseInfo> &page)
    {
        view.resize(supervisionGrid().window.width(), 600);
        view.pageChanged(page);
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return false;
        // Installed only once the view is exposed. The wait lets the paints caused by showing run
        // out, and clearing the region afterwards means that what is collected later comes from
        // the case's own pictures.
        watch = std::make_unique<PaintWatch>(view.viewport());
        QTest::qWait(50);
        watch->region = QRegion();
        return true;
    }
};

// A box may be a top-level window, a child of the supervision window, or both at once. Both places
// are searched and duplicates left out, so that the size of the list can be compared with an exact
// count.
QList<CustomMsgBox *> visibleBoxes()
{
    QList<CustomMsgBox *> boxes;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *box = qobject_cast<CustomMsgBox *>(w);
        if (box && box->isVisible())
            boxes << box;
    }
    if (SupervisionWindow *window = SupervisionWindow::instance()) {
        for (CustomMsgBox *box : window->findChildren<CustomMsgBox *>()) {
            if (box->isVisible() && !boxes.contains(box))
                boxes << box;
        }
    }
    return boxes;
}

void closeWindow()
{
    if (SupervisionWindow *window = SupervisionWindow::instance()) {
        // The QPointer turns null when the window is deleted, which may take a pass of the event
        // loop after close(). A failed QTRY_VERIFY returns from this helper only: the case is
        // marked as failed, but its caller runs on.
        QPointer<SupervisionWindow> gone(window);
        window->close();
        QTRY_VERIFY(gone.isNull());
    }
}

// The sandbox's seeded course hosted by the teacher, in its room.
const QString kSeededCourse = QStringLiteral("2026121500000000000001");
constexpr int kSeededRoom = 60001;

// Looks among the window's children and the top-level widgets. A toast that is both is listed
// twice and hidden ones count too, so use this to ask whether a text is present, not how often.
QStringList toastTexts(QWidget *window)
{
    QStringList texts;
    for (ToastWidget *toast : window->findChildren<ToastWidget *>())
        texts << toast->text();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *toast = qobject_cast<ToastWidget *>(w))
            texts << toast->text();
    }
    return texts;
}

// The point is in viewport coordinates, so mouse events using it go to view->viewport(). The row
// has to exist in the model, or the rectangle is empty.
QPoint tileCentre(SupervisionListView *view, int row)
{
    return view->visualRect(view->listModel()->index(row)).center();
}

} // namespace

// All cases share one sandbox process. Qt Test runs init() and cleanup() around each data row, not
// just each function, so every row starts with a fresh login and no window left open.
class TestSupervisionWindow : public QObject
{
    Q_OBJECT

    ClientTestEnvironment m_env;

    // showWindow() returns nothing, so the window is fetched from instance(), which may be null.
    // Faults, delays and the screen size have to be set before this call, because opening the
    // window sends the requests and lays out the grid.
    SupervisionWindow *openWindow()
    {
        SupervisionWindow::showWindow();
        SupervisionWindow *window = SupervisionWindow::instance();
        if (window)
            QTest::qWaitForWindowExposed(window);
        return window;
    }

private slots:
    void initTestCase()
    {
        QString error;
        // Port 0 asks for any free port, so runs side by side do not collide. The case that needs
        // the port reads it back with pushPort().
        QVERIFY2(m_env.start(&error, {QStringLiteral("--push-port"), QStringLiteral("0")}), qPrintable(error));
        loadProgramLook();
        // The list type has to be known to the meta-object system before it can travel through a
        // queued connection or be recorded by a signal spy.
        qRegisterMetaType<QList<OV::SupervisionCourseInfo>>();
    }
    void cleanupTestCase() { m_env.stop(); }
    void init()
    {
        // The default screen for all cases. Those with a screen column set their own size over it
        // before they open the window.
        setSupervisionScreenForTest(QSize(1366, 728));
        QVERIFY(m_env.resetAndLogin(kSupervisorPhone, kSupervisorPassword));
    }
    void cleanup()
    {
        // This also runs after a failed case, so neither a supervision window nor a classroom
        // leaks into the next one. With no window open closeWindow() does nothing.
        closeWindow();
        QVERIFY(closeCurrentWindow());
    }

    void theRunningClassesShowAsTiles()
    {
        SupervisionWindow *window = openWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), QStringLiteral("课堂监控"));
        // Loading until the first page list.
        QVERIFY(window->loadingMask() && window->loadingMask()->isVisible());
        QVERIFY(!window->pageSelector()->isVisible());
        SupervisionListModel *model = window->listView()->listModel();
        // Waiting for the second row rather than the first means both seeded classes, C100 and
        // C101, have arrived before the rest is checked.
        QTRY_COMPARE(model->data(model->index(1), SupervisionListModel::ValidRole).toBool(), true);
        QVERIFY(!window->loadingMask()->isVisible());
        QVERIFY(window->pageSelector()->isVisible());
        // The model always fills a whole page: rows past the last class are placeholders whose
        // ValidRole is false. With two classes, row 2 is the first of them.
        QCOMPARE(model->rowCount(), supervisionPageSize());
        QCOMPARE(model->data(model->index(0), SupervisionListModel::CourseIdRole).toString(), QString("C100"));
        QCOMPARE(model->data(model->index(2), SupervisionListModel::ValidRole).toBool(), false);
        QCOMPARE(window->contentFrame()->size(), supervisionGrid().window);
        QCOMPARE(window->pageSelector()->text(),
                 QString("<font color=\"white\">1</font><font color=\"#4A5059\">/ 1</font>"));
        // Subjects: "全部学科" first.
        QTRY_VERIFY(window->subjectFilter()->isEnabled());
        QCOMPARE(window->subjectFilter()->count(), 3);
        QCOMPARE(window->subjectFilter()->itemText(0), QStringLiteral("全部学科"));
        // A second showWindow only raises the same window.
        SupervisionWindow::showWindow();
        QCOMPARE(SupervisionWindow::instance(), window);
        keepGrab(window, "supervision_tiles_1366");
    }

    void theSubjectFilterNarrowsTheTiles()
    {
        SupervisionWindow *window = openWindow();
        SupervisionListModel *model = window->listView()->listModel();
        QTRY_VERIFY(window->subjectFilter()->isEnabled());
        QTRY_COMPARE(model->data(model->index(1), SupervisionListModel::ValidRole).toBool(), true);
        // The compares that follow do not wait, so the filter has to work at once on the classes
        // already held. C101 drops out and its row becomes a placeholder. The combo box's object
        // name changes along with the choice.
        window->subjectFilter()->setCurrentIndex(1); // 数学, subject 2
        QCOMPARE(window->subjectFilter()->objectName(), QString("SupervisionSubjectBtnV2"));
        QCOMPARE(model->data(model->index(0), SupervisionListModel::CourseIdRole).toString(), QString("C100"));
        QCOMPARE(model->data(model->index(1), SupervisionListModel::ValidRole).toBool(), false);
        window->subjectFilter()->setCurrentIndex(0);
        QCOMPARE(window->subjectFilter()->objectName(), QString("SupervisionSubjectBtn"));
        // Going back to all subjects has to bring C101 back without a new request being waited
        // for.
        QCOMPARE(window->subjectFilter()->lineEdit()->text(), QStringLiteral("全部学科"));
        QCOMPARE(model->data(model->index(1), SupervisionListModel::CourseIdRole).toString(), QString("C101"));
    }

    void anEmptySubjectListLeavesTheFilterOff()
    {
        // A successful reply, code 0, with nothing in it, as distinct from a failed request, which
        // closes the window.
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_subject", {{"body", QJsonObject{{"code", 0}, {"infos", QJsonArray()}}}}));
        SupervisionWindow *window = openWindow();
        SupervisionListModel *model = window->listView()->listModel();
        QTRY_COMPARE(model->data(model->index(0), SupervisionListModel::ValidRole).toBool(), true);
        QVERIFY(!window->subjectFilter()->isEnabled());
        QCOMPARE(window->subjectFilter()->lineEdit()->text(), QStringLiteral("全部学科"));
    }

    void noClassesShowTheEmptyState_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920x1080") << QSize(1920, 1040);
        QTest::newRow("1366x768") << QSize(1366, 728);
    }
    void noClassesShowTheEmptyState()
    {
        QFETCH(QSize, screen);
        setSupervisionScreenForTest(screen);
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"body", QJsonObject{{"code", 0}, {"infos", QJsonArray()}}}}));
        SupervisionWindow *window = openWindow();
        QTRY_VERIFY(window->emptyState() && window->emptyState()->isVisible());
        QVERIFY(!window->loadingMask()->isVisible());
        QVERIFY(!window->pageSelector()->isVisible());
        // With no class on the page there is nobody to watch, so the peeker must not be running.
        QVERIFY(!window->peekerService()->isRunning());
        // The empty state takes the place of the grid: as high as the list view and within the
        // content frame, on both screen sizes.
        QCOMPARE(window->emptyState()->height(), window->listView()->height());
        QVERIFY(window->contentFrame()->geometry().contains(window->emptyState()->geometry()));
        keepGrab(window, QString("supervision_empty_%1").arg(screen.width()));
    }

    void eachNetworkFailureClosesTheWindow_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("monitor address") << "get_monitor_addr";
        QTest::newRow("class list") << "get_rtclass";
    }
    void eachNetworkFailureClosesTheWindow()
    {
        QFETCH(QString, endpoint);
        // The dropped request is one of the two that opening the window depends on. The data rows
        // take them one at a time, so each has to be enough on its own to bring up the box.
        QVERIFY(m_env.sandbox().setFault(kPrefix + endpoint, {{"drop", true}}));
        // A QPointer, because confirming the box deletes the window and a plain pointer would then
        // dangle.
        QPointer<SupervisionWindow> window = openWindow();
        // Exactly one box: a failure must not stack up several messages.
        QTRY_COMPARE_WITH_TIMEOUT(visibleBoxes().size(), 1, 15000);
        CustomMsgBox *box = visibleBoxes().first();
        QVERIFY(box->findChildren<QLabel *>().size() > 0);
        bool saysNetError = false;
        // The message may be in any of the box's labels, so all of them are searched instead of
        // relying on their order.
        for (QLabel *label : box->findChildren<QLabel *>())
            saysNetError = saysNetError || label->text() == QStringLiteral("网络错误，请检查网络");
        QVERIFY(saysNetError);
        QPushButton *confirm = box->findChild<QPushButton *>("CommonBtn1");
        QVERIFY(confirm);
        QTest::mouseClick(confirm, Qt::LeftButton);
        QTRY_VERIFY(window.isNull());
    }

    void tilesAndPlaceholdersTakeTheMouse()
    {
        // Starts from an empty list so that the only classes on the page are the five started by
        // hand below.
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"body", QJsonObject{{"code", 0}, {"infos", QJsonArray()}}}}));
        SupervisionWindow *window = openWindow();
        QTRY_VERIFY(window->emptyState() && window->emptyState()->isVisible());
        SupervisionListView *view = window->listView();
        // Five classes start.
        for (int i = 1; i <= 5; ++i)
            window->courseManager()->onCourseStarted(info(i));
        // A started class has to hide the empty state at once; nothing here waits for an event.
        QVERIFY(!window->emptyState()->isVisible());
        int valid = 0;
        for (int row = 0; row < view->listModel()->rowCount(); ++row)
            valid += view->listModel()->data(view->listModel()->index(row), SupervisionListModel::ValidRole).toBool();
        // The classes fill rows 0 to 4 and the rest of the page stays placeholders. Rows 7 and 8,
        // used below, are therefore placeholders and row 2 is a class.
        QCOMPARE(valid, 5);
        QCOMPARE(view->listModel()->rowCount() - valid, supervisionPageSize() - 5);
        QSignalSpy selected(view, &SupervisionListView::courseSelected);
        QTest::mouseMove(view->viewport(), tileCentre(view, 7));
        QTRY_COMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tileCentre(view, 7));
        QCOMPARE(selected.size(), 0);
        QTest::mouseMove(view->viewport(), tileCentre(view, 2));
        QTRY_COMPARE(view->viewport()->cursor().shape(), Qt::PointingHandCursor);
        // Moving from a class to a placeholder proves that the hand is taken back. The first arrow
        // check alone could not, since the arrow is also the cursor a widget starts with.
        QTest::mouseMove(view->viewport(), tileCentre(view, 8));
        QTRY_COMPARE(view->viewport()->cursor().shape(), Qt::ArrowCursor);
    }

    void framesBecomeTileImages_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("tile size, not scaled") << 160 << 120;
        QTest::newRow("camera size, box-scaled") << 320 << 240;
        QTest::newRow("odd size") << 161 << 97;
        // 4096 is the largest side still accepted; badFramesAreDropped takes 4097. With a height
        // of 16 this row also has to be stretched to 120.
        QTest::newRow("largest side") << 4096 << 16;
    }
    void framesBecomeTileImages()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        // Y 81, U 90, V 240: a red of (255, 0, 0) give or take the conversion.
        Picture picture(width, height, 81, 90, 240);
        const QImage image = SupervisionListView::snapshotOf(picture.frame, QSize(160, 120));
        QCOMPARE(image.size(), QSize(160, 120));
        QCOMPARE(image.format(), QImage::Format_ARGB32);
        // The two corners catch a row or column that scaling leaves unfilled: (159, 119) is the
        // last pixel of a 160 x 120 image.
        for (const QPoint &p : {QPoint(0, 0), QPoint(80, 60), QPoint(159, 119)}) {
            const QColor c = image.pixelColor(p);
            // By the usual BT.601 video-range formula, red is 1.164 * (81 - 16) + 1.596 * (240 -
            // 128), about 254, while green and blue come out near 0. The margin of 20 allows for
            // rounding and scaling.
            QVERIFY2(c.red() > 235 && c.green() < 20 && c.blue() < 20,
                     qPrintable(QString("%1,%2,%3").arg(c.red()).arg(c.green()).arg(c.blue())));
        }
    }

    void badFramesAreDropped_data()
    {
        // The number picks the case in the switch of the test function, so the two lists have to
        // be kept in step.
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("why");
        QTest::newRow("no Y plane") << 0 << "a plane is missing";
        QTest::newRow("no V plane") << 1 << "a plane is missing";
        QTest::newRow("zero width") << 2 << "no size";
        QTest::newRow("negative height") << 3 << "no size";
        QTest::newRow("wider than 4096") << 4 << "larger than 4096 x 4096";
        QTest::newRow("short Y stride") << 5 << "strides shorter than the picture";
        QTest::newRow("short U stride") << 6 << "strides shorter than the picture";
    }
    void badFramesAreDropped()
    {
        QFETCH(int, fault);
        QFETCH(QString, why);
        Picture picture(32, 16, 81, 90, 240);
        // A reference, so that the fault is also in what picture.view() returns further down.
        RoomWire::VideoFrame &f = picture.frame;
        switch (fault) {
        case 0: f.y = nullptr; break;
        case 1: f.v = nullptr; break;
        case 2: f.width = 0; break;
        case 3: f.height = -4; break;
        case 4: f.width = 4097; break; // nothing is read: the size is refused first
        // One byte less than the 32 pixels of a row, the smallest stride that has to be refused.
        case 5: f.y_stride = 31; break;
        // A width of 32 needs chroma rows of (32 + 1) / 2 = 16 bytes, so 8 is too short.
        case 6: f.u_stride = 8; f.width = 32; break;
        }
        QString reason;
        QVERIFY(SupervisionListView::snapshotOf(f, QSize(160, 120), &reason).isNull());
        QCOMPARE(reason, why);
        // Through the frame callback: logged, and no image handed on.
        SupervisionCourseManager courses;
        SupervisionPeekerService peeker(&courses, nullptr);
        SupervisionListView view(&courses, &peeker, nullptr);
        QSignalSpy images(&view, &SupervisionListView::writeImage);
        LogCapture::clear();
        // The callback returns 0 even for a picture it drops. Uid 7 is what the log line is
        // searched for, and the log was cleared just before so that exactly one line can be
        // expected.
        QCOMPARE(view.on_peek_video_frame(7, 8, picture.view()), 0);
        QCOMPARE(images.size(), 0);
        QCOMPARE(view.listDelegate()->cachedImages(), 0);
        QCOMPARE(LogCapture::lines().filter("dropped a picture of uid 7").size(), 1);
    }

    void aPictureRepaintsEveryTileOfThatTeachersRoom()
    {
        WatchedGrid grid;
        SupervisionListView &view = grid.view;
        // One teacher in two rooms, one of them twice on the page (a class listed under two ids).
        QList<SupervisionCourseInfo> page{info(1), info(2), info(3), info(4)};
        // Rows 0, 1 and 3 now belong to teacher 2001, in rooms 701, 702 and 702. Rows 1 and 3 thus
        // share one key of uid and room, while row 0 differs from them by its room only.
        page[0].host_uid = page[1].host_uid = page[3].host_uid = 2001;
        page[3].room_id = page[1].room_id;
        QVERIFY(grid.show(page));
        PaintWatch &watch = *grid.watch;
        QImage red(160, 120, QImage::Format_ARGB32);
        red.fill(Qt::red);
        // Emitting the view's own signal stands in for a converted frame, so this case tests the
        // caching and repainting without the conversion.
        emit view.writeImage(2001, quint32(page[1].room_id), red);
        QTRY_VERIFY(!watch.region.isEmpty());
        for (int row : {1, 3})
            QVERIFY2(watch.region.intersects(view.visualRect(view.listModel()->index(row))), qPrintable(QString::number(row)));
        // The tiles of the teacher's other room and of others stay as they are.
        QVERIFY(!watch.region.contains(view.visualRect(view.listModel()->index(0)).center()));
        QVERIFY(!watch.region.contains(view.visualRect(view.listModel()->index(2)).center()));
        QCOMPARE(view.listDelegate()->roomImage(2001, quint32(page[1].room_id)), red);
        // A picture of a teacher off the page is kept under its key only.
        emit view.writeImage(9999, 1, red);
        // Two images, not three: rows 1 and 3 share the one under (2001, 702), and the other is
        // under (9999, 1), which has no tile.
        QCOMPARE(view.listDelegate()->cachedImages(), 2);
    }

    // Pictures from an SDK thread: each tile shows its teacher's newest, only the tiles that got
    // one repaint, and a copy of a tile's picture keeps its pixels when the buffers go round.
    void picturesFromTheSdkRepaintOnlyTheirTiles()
    {
        WatchedGrid grid;
        SupervisionListView &view = grid.view;
        const QList<SupervisionCourseInfo> page{info(1), info(2), info(3), info(4)};
        QVERIFY(grid.show(page));
        PaintWatch &watch = *grid.watch;
        // Y, U, V of a red and of a blue.
        const Picture red(320, 240, 81, 90, 240);
        // By the same formula as for red, blue is 1.164 * (41 - 16) + 2.017 * (240 - 128), about
        // 255, with red and green near 0.
        const Picture blue(320, 240, 41, 240, 110);
        auto send = [&](int row, const Picture &picture) {
            view.on_peek_video_frame(page[row].host_uid, unsigned(page[row].room_id), picture.view());
        };
        // Without a picture this gives an invalid colour whose components are 0, so the checks for
        // more than 235 fail rather than pass by accident.
        auto colour = [&](int row) {
            const QImage image = view.listDelegate()->roomImage(page[row].host_uid, quint32(page[row].room_id));
            return image.isNull() ? QColor() : image.pixelColor(80, 60);
        };
        std::thread sdk([&] {
            for (int round = 0; round < 5; ++round) {
                send(0, red);
                // Row 2 gets four reds and then a blue. Ending on blue shows that the newest
                // picture wins over those before it.
                send(2, round < 4 ? red : blue);
            }
        });
        // This thread runs no event loop while it joins, so the frame callback must not wait for
        // the GUI thread, or both would hang. The repaints can only come afterwards, in the
        // QTRY_VERIFY below.
        sdk.join();
        QTRY_VERIFY(!watch.region.isEmpty());
        for (int row : {0, 2})
            QVERIFY2(watch.region.intersects(view.visualRect(view.listModel()->index(row))), qPrintable(QString::number(row)));
        for (int row : {1, 3})
            QVERIFY2(!watch.region.contains(view.visualRect(view.listModel()->index(row)).center()),
                     qPrintable(QString::number(row)));
        QVERIFY2(colour(0).red() > 235 && colour(0).blue() < 20, qPrintable(colour(0).name()));
        QVERIFY2(colour(2).blue() > 235 && colour(2).red() < 20, qPrintable(colour(2).name()));
        // The frames were 320 x 240; the cache holds them already reduced to the size of a tile.
        QCOMPARE(view.listDelegate()->roomImage(page[0].host_uid, quint32(page[0].room_id)).size(), QSize(160, 120));

        // A QImage copy shares its pixels with the original. Pictures written later into a reused
        // buffer must not show through here, which the further rounds put to the test.
        const QImage held = view.listDelegate()->roomImage(page[0].host_uid, quint32(page[0].room_id));
        std::thread more([&] {
            for (int round = 0; round < 4; ++round) {
                send(0, blue);
                send(2, red);
            }
        });
        more.join();
        QVERIFY2(held.pixelColor(80, 60).red() > 235 && held.pixelColor(80, 60).blue() < 20,
                 qPrintable(held.pixelColor(80, 60).name()));
        // No event has been processed since the thread ended, so a new picture has to be readable
        // from the delegate as soon as the frame callback has returned.
        QVERIFY2(colour(0).blue() > 235, qPrintable(colour(0).name()));
        QVERIFY2(colour(2).red() > 235, qPrintable(colour(2).name()));
        // Eighteen pictures were sent, ten and then eight, but there is one entry for each key of
        // uid and room.
        QCOMPARE(view.listDelegate()->cachedImages(), 2);
    }

    void aStopReportForAnUnknownKeyOnlyLogs()
    {
        SupervisionCourseManager courses;
        SupervisionPeekerService peeker(&courses, nullptr);
        SupervisionListView view(&courses, &peeker, nullptr);
        // The pixels are left uninitialised, since only the presence of the image is checked.
        QImage image(160, 120, QImage::Format_ARGB32);
        view.onWriting(5, 6, image);
        LogCapture::clear();
        // Same uid, other room: the pair is the key, so the picture of room 6 has to survive this
        // report. The second report names the right room and removes it.
        emit peeker.singleUserPeekStopped(5, 7);
        QCOMPARE(LogCapture::lines().filter("removeRoomImage: remove id failed").size(), 1);
        QCOMPARE(view.listDelegate()->cachedImages(), 1);
        emit peeker.singleUserPeekStopped(5, 6);
        QCOMPARE(view.listDelegate()->cachedImages(), 0);
    }

    void aLongNameIsElided()
    {
        QFont font = QApplication::font();
        font.setPixelSize(14);
        const QString name = QStringLiteral("一位名字非常非常长的老师");
        const QString elided = QFontMetrics(font).elidedText(name, Qt::ElideRight, 88);
        // The precondition of the case: if the name fitted into 88 px in this font, the pixel
        // check below would prove nothing.
        QVERIFY(elided != name);
        // Painted: the name's pixels stay inside the 88 px box from x + 8.
        SupervisionCourseManager courses;
        SupervisionPeekerService peeker(&courses, nullptr);
        SupervisionListView view(&courses, &peeker, nullptr);
        SupervisionCourseInfo c = info(1);
        c.nick_name = name;
        view.resize(400, 300);
        view.pageChanged({c});
        // On a black picture the only bright pixels in the strip of the name are those of its
        // text.
        QImage black(160, 120, QImage::Format_ARGB32);
        black.fill(Qt::black);
        view.onWriting(c.host_uid, quint32(c.room_id), black);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QRect tile = view.visualRect(view.listModel()->index(0));
        const QImage shot = view.viewport()->grab().toImage();
        // Scans the lowest 25 rows of the tile, y + 95 to y + 119, for pixels brighter than 200.
        // The tile's coordinates are used directly as pixels of the grab, which holds at a device
        // pixel ratio of 1.
        int rightmost = -1;
        for (int x = tile.x(); x < tile.x() + 160; ++x) {
            for (int y = tile.y() + 95; y < tile.y() + 120; ++y) {
                if (qGray(shot.pixel(x, y)) > 200)
                    rightmost = std::max(rightmost, x);
            }
        }
        // The start value of -1 fails here, so a name that was not painted at all does not pass as
        // one that stays in its box.
        QVERIFY(rightmost > tile.x() + 8);
        QVERIFY2(rightmost <= tile.x() + 8 + 88, qPrintable(QString::number(rightmost - tile.x())));
    }

    void aClickEntersThatClassroom()
    {
        // Given with the higher room first, so that the order on the page shows the sorting and
        // not the order of the reply.
        const QJsonArray classes{record(10001, kSeededRoom, kSeededCourse, "Sandbox Teacher"),
                                 record(10001, 5002, "C101", "Sandbox Teacher", 3)};
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"body", QJsonObject{{"code", 0}, {"infos", classes}}}}));
        SupervisionWindow *window = openWindow();
        // Has to come before the click, so that entering the room goes to the sandbox.
        window->launcher()->roomClient()->setServiceHost(m_env.sandbox().baseUrl(0));
        SupervisionListView *view = window->listView();
        QTRY_COMPARE(view->listModel()->data(view->listModel()->index(0), SupervisionListModel::CourseIdRole).toString(),
                     QString("C101"));
        // Sorted by room: the seeded course's room 60001 comes second.
        QCOMPARE(view->listModel()->data(view->listModel()->index(1), SupervisionListModel::CourseIdRole).toString(),
                 kSeededCourse);
        QVERIFY(!view->listDelegate()->selectedIndex().isValid());
        QTest::mouseMove(view->viewport(), tileCentre(view, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tileCentre(view, 1));
        // The mask while the course is fetched and the room entered, then the classroom.
        QVERIFY(window->loadingMask()->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(ClassroomWindow::current(), 15000);
        QCOMPARE(ClassroomWindow::current()->courseInfo().course_id, kSeededCourse);
        QTRY_VERIFY(!window->loadingMask()->isVisible());
        // The classroom's teacher is framed once the page is shown again.
        view->pageChanged(window->courseManager()->getPageData());
        QVERIFY(view->listDelegate()->selectedIndex().isValid());
        // Both classes on this page have uid 10001, so this tells whose tile is framed, not which
        // of the two rooms.
        QCOMPARE(view->listDelegate()->selectedIndex().data(SupervisionListModel::HostUidRole).toUInt(), 10001u);
        // A page without that teacher frames no tile.
        view->pageChanged({info(1)});
        QVERIFY(!view->listDelegate()->selectedIndex().isValid());
        // Puts the two classes back, so that the next click on row 1 meets the seeded course
        // again.
        view->pageChanged(window->courseManager()->getPageData());

        // A second click on the open class raises it, without the mask.
        ClassroomWindow::current()->showMinimized();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tileCentre(view, 1));
        QVERIFY(!window->loadingMask()->isVisible());
        QTRY_VERIFY(!ClassroomWindow::current()->isMinimized());
    }

    // The sandbox pushes a class's start and end to the supervisors: the tile comes and goes.
    void pushedStartsAndEndsReachTheGrid()
    {
        GlobalWebSocketManager *push = GlobalWebSocketManager::instance();
        push->setServerAddress(QStringLiteral("127.0.0.1:%1/").arg(m_env.sandbox().pushPort()));
        // The spy is set up before connectServer(), so the signal cannot be missed. The window is
        // opened only once the connection stands, so that no push is lost in between.
        QSignalSpy connected(push->listener(), &WebSocketListener::connected);
        push->connectServer();
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 10000);
        SupervisionWindow *window = openWindow();
        SupervisionListModel *model = window->listView()->listModel();
        QTRY_COMPARE(model->data(model->index(1), SupervisionListModel::ValidRole).toBool(), true);
        // Row 2 has to be free now, as it is where the new class is expected: the page is sorted
        // by room.
        QCOMPARE(model->data(model->index(2), SupervisionListModel::ValidRole).toBool(), false);

        // The teacher enters the room of a course not over yet.
        QNetworkAccessManager network;
        QNetworkRequest request(QUrl(m_env.sandbox().baseUrl(0) + QStringLiteral("connectRoom")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        const QJsonObject device{{"brand", "b"}, {"model", "m"}, {"ver", "1"}, {"net_type", 5}, {"sys_type", 10}};
        // The device description travels as a string: it is turned into compact JSON first and
        // then put into the body as text, not as a nested object.
        const QJsonObject body{{"uid", 10001},
                               {"roomid", 60002},
                               {"data", QString::fromUtf8(QJsonDocument(device).toJson(QJsonDocument::Compact))}};
        QNetworkReply *reply = network.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        // Created after the post but still in time, since finished() is emitted from the event
        // loop, which runs only in done.wait().
        QSignalSpy done(reply, &QNetworkReply::finished);
        QVERIFY(done.wait(10000));
        reply->deleteLater();
        QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(2), SupervisionListModel::RoomIdRole).toInt(), 60002, 10000);
        QCOMPARE(model->data(model->index(2), SupervisionListModel::HostUidRole).toUInt(), 10001u);
        QCOMPARE(model->data(model->index(2), SupervisionListModel::NickNameRole).toString(), QString("Sandbox Teacher"));

        // Two days later its course is over.
        m_env.sandbox().control(QStringLiteral("set"), {{"course_clock_offset", 2 * 86400}});
        QTRY_COMPARE_WITH_TIMEOUT(model->data(model->index(2), SupervisionListModel::ValidRole).toBool(), false, 10000);
        QCOMPARE(model->data(model->index(1), SupervisionListModel::ValidRole).toBool(), true);
        // The manager is shared by the whole process, so its session is ended here rather than
        // carried into the next case.
        push->logout();
    }

    void aClickWhileHostingOnlyTells()
    {
        SupervisionWindow *window = openWindow();
        SupervisionListView *view = window->listView();
        QTRY_COMPARE(view->listModel()->data(view->listModel()->index(0), SupervisionListModel::ValidRole).toBool(), true);
        // The supervisor hosts a class of its own.
        CourseInfo own;
        own.course_id = QStringLiteral("OWN");
        own.room_id = 9100;
        own.host_uid = 10003;
        // Opened directly, without a click or a request, so that a class is already current when
        // the tile is clicked.
        ClassroomWindow::open(own, QStringLiteral("t"), kClassModeLive);
        QVERIFY(ClassroomWindow::current());
        QTest::mouseMove(view->viewport(), tileCentre(view, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, tileCentre(view, 0));
        QTRY_VERIFY(toastTexts(window).contains(QStringLiteral("请先退出课堂")));
        QVERIFY(!window->loadingMask()->isVisible());
        // The click must leave the open class alone: the same course is still current and nothing
        // is being loaded.
        QCOMPARE(ClassroomWindow::current()->courseInfo().course_id, QStringLiteral("OWN"));
    }

    void theLoadingMaskCoversTheWindow_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920x1080") << QSize(1920, 1040);
        QTest::newRow("1366x768") << QSize(1366, 728);
    }
    void theLoadingMaskCoversTheWindow()
    {
        QFETCH(QSize, screen);
        setSupervisionScreenForTest(screen);
        // Holds the class list back for 3 seconds, so the mask is still up when it is checked and
        // after the 300 ms before the grab.
        QVERIFY(m_env.sandbox().setFault(kPrefix + "get_rtclass", {{"delay_ms", 3000}}));
        SupervisionWindow *window = openWindow();
        QVERIFY(window->loadingMask()->isVisible());
        QCOMPARE(window->loadingMask()->geometry(), QRect(QPoint(0, 0), window->size()));
        QTest::qWait(300);
        keepGrab(window, QString("supervision_loading_%1").arg(screen.width()));
    }

    // Two classes of one teacher, each sent by a teacher process in its room on a room server
    // of the test's own; the grid shows each room's colour.
    void liveTilesOverTheRoomServer_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::newRow("1920x1080") << QSize(1920, 1040);
        QTest::newRow("1366x768") << QSize(1366, 728);
    }
    void liveTilesOverTheRoomServer()
    {
        QFETCH(QSize, screen);
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        // Declared before the teachers, so on an early return from a failed check the processes
        // are destroyed first and the server last.
        RedisServer server;
        QVERIFY2(server.start(), server.output().constData());
        // Has to be set before the teachers start, as child processes inherit the environment at
        // that moment.
        qputenv("ROOMWIRE_SERVER", server.url());
        qputenv("ROOMWIRE_PASSWORD", server.password());
        // A destructor, because a failed check returns from the middle of the function and the
        // variables would otherwise stay set for later cases.
        struct Unset {
            ~Unset()
            {
                qunsetenv("ROOMWIRE_SERVER");
                qunsetenv("ROOMWIRE_PASSWORD");
            }
        } unset;
        QProcess teachers[2];
        const int rooms[2] = {5001, 5002};
        const char *colours[2] = {"color 81 90 240", "color 145 54 34"};
        for (int i = 0; i < 2; ++i) {
            teachers[i].setProgram(QStringLiteral(ROOMPARTICIPANT_PATH));
            teachers[i].setArguments({QString::number(rooms[i]), "10001", "9", "Sandbox Teacher"});
            teachers[i].setProcessChannelMode(QProcess::ForwardedErrorChannel);
            teachers[i].start();
            // QProcess keeps what is written until the process runs, so there is no need to wait
            // for the start. The colour goes first, so that the camera comes on with it.
            teachers[i].write(QByteArray(colours[i]) + "\ncamera on\n");
        }
        setSupervisionScreenForTest(screen);
        // Points the window at the same server the teachers use, whose port is known only after
        // start().
        QVERIFY(m_env.sandbox().setFault(
            kPrefix + "get_monitor_addr",
            {{"body", QJsonObject{{"code", 0}, {"service_addr", QString("127.0.0.1:%1").arg(server.port())}}}}));
        SupervisionWindow *window = openWindow();
        SupervisionListDelegate *tiles = window->listView()->listDelegate();
        auto colourOf = [&](int room) {
            // Both rooms have the same teacher, uid 10001, so only the room number keeps the two
            // pictures apart.
            const QImage image = tiles->roomImage(10001, quint32(room));
            return image.isNull() ? QColor() : image.pixelColor(80, 60);
        };
        QTRY_VERIFY_WITH_TIMEOUT(colourOf(5001).isValid() && colourOf(5002).isValid(), 20000);
        QVERIFY2(colourOf(5001).red() > 200 && colourOf(5001).blue() < 60, qPrintable(colourOf(5001).name()));
        // Y 145, U 54, V 34 is a green: 1.164 * 129 + 0.392 * 74 + 0.813 * 94 is about 255, with
        // red and blue near 0. The limits are wider than in the conversion cases.
        QVERIFY2(colourOf(5002).green() > 150 && colourOf(5002).red() < 60, qPrintable(colourOf(5002).name()));
        QTest::qWait(200);
        keepGrab(window, QString("supervision_live_%1").arg(screen.width()));
        // The room server's password never reaches the log.
        for (const QString &line : LogCapture::lines())
            QVERIFY2(!line.contains(QString::fromUtf8(server.password())), "the room password was logged");
        // Closed while the teachers and the server still run, so the window's end is not mixed up
        // with lost connections. The closeWindow() in cleanup() then finds nothing to do.
        closeWindow();
        for (QProcess &teacher : teachers) {
            // Each teacher is asked to quit and gets 10 seconds before it is killed.
            teacher.write("quit\n");
            if (!teacher.waitForFinished(10000))
                teacher.kill();
        }
    }

    void pageSelectorEnds()
    {
        SupervisionPageSelector selector;
        QSignalSpy next(&selector, &SupervisionPageSelector::nextPage);
        QSignalSpy prev(&selector, &SupervisionPageSelector::previousPage);
        // Before the first update there are no pages, shown as 0 / 0 with both buttons off.
        QCOMPARE(selector.text(), QString("<font color=\"white\">0</font><font color=\"#4A5059\">/ 0</font>"));
        QVERIFY(!selector.prevButton()->isEnabled() && !selector.nextButton()->isEnabled());
        // The page index counts from 0 and the text from 1, so index 0 of 3 pages is the first
        // page and has no previous one.
        selector.updatePageSelector(0, 3);
        QVERIFY(!selector.prevButton()->isEnabled());
        QVERIFY(selector.nextButton()->isEnabled());
        selector.onNextBtnClicked();
        selector.onNextBtnClicked();
        QCOMPARE(next.size(), 2);
        // The selector moves its own index on each click, from 0 to 2, without another
        // updatePageSelector() call. Index 2 reads as 3 / 3 and turns the next button off.
        QCOMPARE(selector.text(), QString("<font color=\"white\">3</font><font color=\"#4A5059\">/ 3</font>"));
        QVERIFY(selector.prevButton()->isEnabled());
        QVERIFY(!selector.nextButton()->isEnabled());
        selector.onPrevBtnClicked();
        QCOMPARE(prev.size(), 1);
        // One step back leads to the middle page, the only one of the three with both neighbours.
        QVERIFY(selector.prevButton()->isEnabled() && selector.nextButton()->isEnabled());
    }
};

QTEST_MAIN(TestSupervisionWindow)
#include "tst_supervisionwindow.moc"

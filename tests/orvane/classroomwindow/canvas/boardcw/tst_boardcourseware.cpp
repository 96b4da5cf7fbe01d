// The board courseware of a teacher and two students (one allowed to operate the board), each
// with a canvas of its own size, the room's entries handed to the windows as the canvas will:
// the shared scroll position in logical units, who writes it, states of other kinds, a
// restored position, and strokes and objects on every board. Grabs of the board with its
// page bar at both screen sizes.

#include "base/locale.h"
#include "orvane/classroomwindow/board/boardeventhandler.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardpagetoolbar.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardplainview.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardstickerobject.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardwritinglayer.h"
#include "orvane/classroomwindow/board/boardwritingunit.h"
#include "orvane/classroomwindow/canvas/boardcw/boardcwview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/protocol/vocabulary.h"
#include "tests/support/coursewareharness.h"
#include "tests/support/logcapture.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStandardPaths>
#include <QtTest>

#include <memory>

using namespace OV;
using namespace OV::Test;

namespace {

// Ids of the three seats that init() fills; the order teacher, Ana, Ben is also the order of the
// expected position lists.
constexpr uint kTeacher = 1000;
constexpr uint kAna = 2001; // may operate and write on the board
constexpr uint kBen = 2002;

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QString::fromLatin1(key));
}

// The same board for everybody except for the two rights. The zOrder of 2 set here is what a
// written scroll entry must carry as cw_zorder.
CoursewareInfo mainBoard(bool operable, bool writable)
{
    CoursewareInfo info;
    info.id = kMainBoardCoursewareId;
    info.zOrder = 2;
    info.operable = operable;
    info.writable = writable;
    info.flags = CWFlagMainBoard;
    info.uid = int(kTeacher);
    info.type = CoursewareWhiteboard;
    info.name = ids("IDS_MAIN_BOARD");
    return info;
}

// The state entries one participant saw, in order.
class StateLog final : public QObject
{
public:
    explicit StateLog(CoursewareParticipant *p)
    {
        // The log is the context object of the connection, so destroying it disconnects the
        // lambda. Only notifications with op 1 count: states of the main board are appended, while
        // a marker replaces the one before it.
        connect(p->wrapper(), &ZoneFrameWrapper::signal_on_kv_op_notify, this,
                [this](uint op, uint key, const QByteArray &value) {
                    if (op == 1 && key == coursewareStateKey(kMainBoardCoursewareId))
                        states << value;
                    if (op == 1 && key == 0x00000FFEu)
                        marker = value;
                });
    }
    QList<QByteArray> states;
    QByteArray marker;
};

} // namespace

// QtTest runs init() and cleanup() around each data row, so every row starts with a new class of
// three participants and boards at the top; only the marker count and the application-wide
// settings carry over.
class TestBoardCourseware final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void sharedScrollPosition_data();
    void sharedScrollPosition();
    void stateOfAnotherKind();
    void restoredPosition();
    void strokesAndObjectsReachEveryBoard();
    void grabs_data();
    void grabs();

private:
    BoardCWView *window(uint uid) const { return m_windows.value(uid); }
    // Every entry written so far has reached every participant.
    bool drain();
    // The teacher draws a pen stroke and puts a sticker on the board.
    bool drawStrokeAndSticker(qint16 *stickerId);

    std::unique_ptr<CoursewareHarness> m_class;
    // Plain pointers for lookup by uid; m_owned holds the ownership, so this map must be emptied
    // before the windows are destroyed.
    QMap<uint, BoardCWView *> m_windows;
    std::vector<std::unique_ptr<BoardCWView>> m_owned;
    std::unique_ptr<StateLog> m_log; // Ben's
    // Counts on through all rows, so each drain() waits for a value that has not been used before
    // and cannot be satisfied by an earlier marker.
    int m_marker = 0;
};

void TestBoardCourseware::initTestCase()
{
    QStandardPaths::setTestModeEnabled(true);
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QApplication::setFont(QFont(ids("IDS_MICROSOFT_YAHEI")));
    QFile css(QStringLiteral(":/skin.css"));
    QVERIFY(css.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(css.readAll()));
    LogCapture::install();
}

void TestBoardCourseware::init()
{
    m_class = std::make_unique<CoursewareHarness>();
    struct Seat
    {
        uint uid;
        QSize canvas;
        bool operable;
        bool writable;
    };
    const Seat seats[] = {{kTeacher, QSize(1920, 1080), true, true},
                          {kAna, QSize(1280, 720), true, true},
                          {kBen, QSize(1366, 768), false, false}};
    for (const Seat &seat : seats) {
        CoursewareParticipant *p = seat.uid == kTeacher
                                       ? m_class->joinTeacher(seat.uid, seat.canvas)
                                       : m_class->joinStudent(seat.uid, QStringLiteral("S%1").arg(seat.uid), seat.canvas,
                                                              seat.operable, seat.writable);
        QVERIFY(p);
        auto board = std::make_unique<BoardCWView>(p->context.get(), kClassModeLive,
                                                   mainBoard(seat.operable, seat.writable));
        // The size is set before the window is shown and handed to the router, so entries that
        // arrive later are scaled to this seat's own canvas.
        board->SetCanvasSize(seat.canvas);
        board->show();
        QVERIFY(QTest::qWaitForWindowExposed(board.get()));
        p->router->addWindow(board.get());
        p->router->bringToFront(board.get());
        m_windows.insert(seat.uid, board.get());
        m_owned.push_back(std::move(board));
    }
    m_log = std::make_unique<StateLog>(m_class->find(kBen));
    // Lets whatever joining wrote go round before a test begins. The log already listens here, and
    // the tests count from zero, so seating the windows must not write a board state.
    QVERIFY(drain());
    // Leaves only lines logged by the test itself, which stateOfAnotherKind() counts.
    LogCapture::clear();
}

void TestBoardCourseware::cleanup()
{
    // The order matters: the log listens to a wrapper and the windows use contexts that belong to
    // the participants of m_class, so the class goes last.
    m_log.reset();
    m_windows.clear();
    m_owned.clear();
    m_class.reset();
}

// Writes a numbered marker as the teacher and lets the room settle until Ben's log shows it. As
// the marker is written last, earlier entries are taken to have arrived before it. Gives false
// when the write is refused or the marker is still missing after 100 rounds.
bool TestBoardCourseware::drain()
{
    const QByteArray marker = QByteArray::number(++m_marker);
    if (m_class->find(kTeacher)->wrapper()->KVSet(0x00000FFEu, marker) != 0)
        return false;
    for (int i = 0; i < 100; ++i) {
        m_class->settle();
        if (m_log->marker == marker)
            return true;
    }
    return false;
}

bool TestBoardCourseware::drawStrokeAndSticker(qint16 *stickerId)
{
    // Comes first because the sticker below needs an id that the room has granted to the teacher.
    if (!m_class->grantIdRange(m_class->find(kTeacher)))
        return false;
    for (uint uid : {kTeacher, kAna, kBen})
        m_class->find(uid)->manager->setToolMode(BoardToolPen);
    BoardScene *scene = window(kTeacher)->plainBoard()->boardScene();
    // The writing layer gets its canvas only after some event processing; the pen events wait for
    // it.
    if (!QTest::qWaitFor([scene] { return scene->writingLayer()->canvas() != nullptr; }))
        return false;

    // A smart-pen stroke, in logical units as the canvas hands it on.
    const PenEvent down(PenEvent::PenDown, QPointF(), QPointF());
    window(kTeacher)->DispatchPenEvent(&down);
    // The pen-down event carries no position, so the stroke begins at the start point of the first
    // move. Twelve steps of 400 lead from x 4800 to 9600, the limits that
    // strokesAndObjectsReachEveryBoard() measures, while y swings between 2700 and 3000.
    QPointF last(4800, 2700);
    for (int i = 1; i <= 12; ++i) {
        const QPointF p(4800 + 400 * i, 2700 + (i % 3) * 150);
        const PenEvent move(PenEvent::PenMove, last, p, 0, 1.0);
        window(kTeacher)->DispatchPenEvent(&move);
        last = p;
    }
    const PenEvent up(PenEvent::PenUp, QPointF(), QPointF());
    window(kTeacher)->DispatchPenEvent(&up);

    // A sticker.
    auto *star = new BoardStickerObject(BoardStickerStar, boardColor(1), scene->objectLayer());
    star->setPos(800, 420);
    star->setStickerSize(QSizeF(200, 190));
    // Position and size are set before the scene adopts the sticker and created() is emitted, so
    // the object is complete when it is announced. Its id is read only afterwards.
    if (!scene->adoptLocalObject(star))
        return false;
    emit star->created();
    *stickerId = qint16(star->id());
    return drain();
}

// The canvas is 10800 logical units high, so logical = pixels * 10800 / height. Ana's 1800 on 720
// pixels gives 27000, which comes back as 2700 on the teacher's 1080 and 1920 on Ben's 768.
void TestBoardCourseware::sharedScrollPosition_data()
{
    QTest::addColumn<uint>("scroller");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("logical"); // -1: nothing written
    QTest::addColumn<QList<int>>("positions"); // teacher, Ana, Ben afterwards
    // Half the canvas height on each board, whatever its size.
    QTest::newRow("teacher to 5400") << kTeacher << 540 << 5400 << QList<int>{540, 360, 384};
    QTest::newRow("teacher two pages down") << kTeacher << 2160 << 21600 << QList<int>{2160, 1440, 1536};
    QTest::newRow("authorised student") << kAna << 1800 << 27000 << QList<int>{2700, 1800, 1920};
    // Scrolling a board one may not operate moves only one's own view.
    QTest::newRow("student without the right") << kBen << 1000 << -1 << QList<int>{0, 0, 1000};
}

void TestBoardCourseware::sharedScrollPosition()
{
    QFETCH(uint, scroller);
    QFETCH(int, pixels);
    QFETCH(int, logical);
    QFETCH(QList<int>, positions);
    window(scroller)->plainBoard()->setBoardPosition(pixels);
    // The scroller's own view moves at once, before any entry has gone round the room.
    QCOMPARE(window(scroller)->plainBoard()->boardPosition(), pixels);
    QVERIFY(drain());
    // One entry, and applying it wrote nothing back anywhere.
    QCOMPARE(m_log->states.size(), logical < 0 ? 0 : 1);
    if (logical >= 0) {
        const auto state = cmdCast<MainViewSyncCommand>(parseCmd(m_log->states.first()));
        QVERIFY(state);
        QCOMPARE(state->cw_cmd_type, 2);
        QCOMPARE(state->cw_id, 1);
        QCOMPARE(state->cw_zorder, 2);
        QCOMPARE(state->pos, logical);
    }
    const uint order[] = {kTeacher, kAna, kBen};
    for (int i = 0; i < 3; ++i)
        QCOMPARE(window(order[i])->plainBoard()->boardPosition(), positions.at(i));
    // Everyone's page bar follows the position.
    for (int i = 0; i < 3; ++i) {
        PlainBoardView *board = window(order[i])->plainBoard();
        // Integer division gives the page that holds the top edge: Ana's 1800 with pages of 720 is
        // two and a half pages down, so 1800 / 720 + 1 makes page 3.
        QCOMPARE(board->toolbar()->currentPage(), positions.at(i) / board->pageHeight() + 1);
    }
    // The writer's own entry came back to it and was not applied.
    const int dropped = m_class->find(scroller)->router->echoesDropped();
    QCOMPARE(dropped, logical < 0 ? 0 : 1);
}

// Puts a PDF state under the board's own key. Each window must take the stacking order from it and
// leave its scroll position alone.
void TestBoardCourseware::stateOfAnotherKind()
{
    // Scrolls away from the top first; at position 0 a window that wrongly reset itself would go
    // unnoticed.
    window(kTeacher)->plainBoard()->setBoardPosition(1080);
    QVERIFY(drain());
    QCOMPARE(window(kBen)->plainBoard()->boardPosition(), 768);
    PDFSyncCommand page;
    page.cw_id = 1;
    page.cw_zorder = 9;
    page.page = 3;
    // Written through the wrapper and not by the teacher's window, so the teacher's window applies
    // it like the others; that is why three windows change and three log lines are expected.
    QCOMPARE(m_class->find(kTeacher)->wrapper()->KVSet(coursewareStateKey(1), &page), 0);
    QVERIFY(drain());
    // Taken after the PDF entry has arrived, so it includes that entry. The second drain() then
    // shows that applying it made no window write a state in return.
    const int before = m_log->states.size();
    const QList<int> positions{1080, 720, 768};
    const uint order[] = {kTeacher, kAna, kBen};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(int(window(order[i])->ZOrder()), 9);
        QCOMPARE(window(order[i])->plainBoard()->boardPosition(), positions.at(i));
    }
    QCOMPARE(LogCapture::lines().filter(QStringLiteral("a state of kind 4 carries no position")).size(), 3);
    QVERIFY(drain());
    QCOMPARE(m_log->states.size(), before);
}

void TestBoardCourseware::restoredPosition()
{
    CoursewareParticipant *ben = m_class->find(kBen);
    // A second window on Ben's context, not given to the router, so the state reaches it only
    // through the direct call. It is operable on purpose: a window without that right would write
    // nothing anyway and prove nothing.
    auto restored = std::make_unique<BoardCWView>(ben->context.get(), kClassModeLive, mainBoard(true, false));
    restored->SetCanvasSize(QSize(1366, 768));
    restored->show();
    QVERIFY(QTest::qWaitForWindowExposed(restored.get()));
    auto state = std::make_shared<MainViewSyncCommand>();
    state->cw_id = 1;
    state->cw_zorder = 4;
    state->pos = 5400;
    restored->RestoreStateSyncCmd(state);
    // 5400 * 768 / 10800 = 384, the same scaling as for a live entry.
    QCOMPARE(restored->plainBoard()->boardPosition(), 384);
    QCOMPARE(int(restored->ZOrder()), 4);
    // Operable, yet the restored position is not written back.
    QVERIFY(drain());
    QVERIFY(m_log->states.isEmpty());
    // The canvas sizing it again keeps every page: it still scrolls to the last one.
    restored->SetCanvasSize(QSize(1366, 768));
    // The top of page 50 at 768 pixels a page, position 37632. Had the second sizing shortened the
    // board, the position would be held back at a smaller value.
    restored->plainBoard()->setBoardPosition(49 * 768);
    QCOMPARE(restored->plainBoard()->boardPosition(), 49 * 768);
    QCOMPARE(restored->plainBoard()->toolbar()->currentPage(), 50);
}

void TestBoardCourseware::strokesAndObjectsReachEveryBoard()
{
    CoursewareParticipant *teacher = m_class->find(kTeacher);
    qint16 starId = 0;
    QVERIFY(drawStrokeAndSticker(&starId));
    for (uint uid : {kAna, kBen}) {
        PlainBoardView *board = window(uid)->plainBoard();
        const QList<BoardAbstractWritingUnit *> units = board->boardScene()->writingLayer()->units();
        // All twelve moves between one pen down and one pen up arrive as a single unit.
        QCOMPARE(units.size(), 1);
        // The stroke lies where it was drawn, on this board's scale: x from a quarter of the
        // canvas width to half of it.
        const QRectF drawn = units.first()->mapRectToScene(units.first()->path().boundingRect());
        // The canvas is 19200 logical units wide, so the stroke spans 320 to 640 on Ana's 1280
        // pixels and 341.5 to 683 on Ben's 1366. Two pixels are allowed either way.
        const double width = board->width();
        QVERIFY2(qAbs(drawn.left() - width * 4800 / 19200) < 2.0, qPrintable(QString::number(drawn.left())));
        QVERIFY2(qAbs(drawn.right() - width * 9600 / 19200) < 2.0, qPrintable(QString::number(drawn.right())));
        QVERIFY(board->eventHandler()->object(starId));
    }
    // The teacher's own stroke also comes back from the room and must not be added a second time.
    QCOMPARE(window(kTeacher)->plainBoard()->boardScene()->writingLayer()->units().size(), 1);

    // The teacher takes the sticker away: it goes from every board.
    QCOMPARE(teacher->wrapper()->KVDelete(boardObjectKey(starId)), 0);
    QVERIFY(drain());
    for (uint uid : {kTeacher, kAna, kBen})
        QVERIFY(!window(uid)->plainBoard()->eventHandler()->object(starId));
}

void TestBoardCourseware::grabs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<uint>("uid");
    QTest::newRow("teacher 1920") << QSize(1920, 1080) << kTeacher;
    QTest::newRow("teacher 1366") << QSize(1366, 768) << kTeacher;
    QTest::newRow("student 1920") << QSize(1920, 1080) << kBen;
    QTest::newRow("student 1366") << QSize(1366, 768) << kBen;
}

void TestBoardCourseware::grabs()
{
    QFETCH(QSize, size);
    QFETCH(uint, uid);
    qint16 starId = 0;
    QVERIFY(drawStrokeAndSticker(&starId));
    BoardCWView *board = window(uid);
    // Context and window both get the new size, so they agree on the scale. This happens after the
    // drawing, so existing content has to follow the resize.
    m_class->find(uid)->context->setCanvasSize(size);
    board->SetCanvasSize(size);
    QCoreApplication::processEvents();
    QCOMPARE(board->size(), size);
    QCOMPARE(board->plainBoard()->geometry(), board->rect());
    PageToolbarView *bar = board->plainBoard()->toolbar();
    const bool operable = board->Info().operable;
    // The page bar belongs to those who may operate the board; the others see the icon label in
    // its place.
    QCOMPARE(!bar->isHidden(), operable);
    if (operable) {
        // The page bar sits centred at the bottom, inside the board.
        QVERIFY(board->plainBoard()->rect().contains(bar->geometry()));
        QCOMPARE(bar->x(), (size.width() - bar->width()) / 2);
        // QRect::bottom() is the last row inside the rectangle, so the margin is measured from
        // height - 1, for example 1079 on a canvas of 1080.
        QCOMPARE(bar->geometry().bottom(), size.height() - 1 - PlainBoardView::kToolbarBottomMargin);
    } else {
        QLabel *badge = board->plainBoard()->iconLabel();
        QVERIFY(badge && !badge->isHidden());
    }
    const QImage image = board->grab().toImage();
    // A grab is made in device pixels, so on a scaled screen the picture is larger than the
    // widget.
    QCOMPARE(image.size(), size * board->devicePixelRatioF());
    QString dir = qEnvironmentVariable("OV_GRAB_DIR");
    if (dir.isEmpty())
        dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("grabs"));
    QDir().mkpath(dir);
    QVERIFY(image.save(QDir(dir).filePath(QStringLiteral("boardcourseware_%1_%2.png")
                                              .arg(uid == kTeacher ? "teacher" : "student")
                                              .arg(size.width()))));
    // The board's own colour fills the rest.
    QCOMPARE(QColor(image.pixel(image.width() / 2, image.height() * 3 / 4)), QColor(QStringLiteral("#F6F7F8")));
    QVERIFY(board->plainBoard()->eventHandler()->object(starId));
}

QTEST_MAIN(TestBoardCourseware)
#include "tst_boardcourseware.moc"

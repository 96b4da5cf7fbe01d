/*
 * Plays small classes through a CanvasHarness and checks what one participant's canvas action does
 * to the other participants. A case joins a teacher or students, acts through a toolbar id, a
 * signal or a slot, and calls settle() so that the room delivers before anything is checked.
 * Shared state travels as entries under KV keys: the acting canvas writes or deletes an entry, it
 * arrives in the others' stores, and their canvases follow it. The cases therefore look at the
 * receiving side's store first and then at its widgets, which may appear or vanish a few event
 * loop turns later. Locale and courseware registration are done once, before the first harness
 * exists.
 */
#include "base/locale.h"
#include "orvane/classroomwindow/camera/canvaspeerviewhost.h"
#include "orvane/classroomwindow/camera/cameracontext.h"
#include "orvane/classroomwindow/camera/peerview.h"
#include "orvane/classroomwindow/camera/peerviewmanager.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/classroomwindow/camera/praiserankingwidget.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheethost.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheetview.h"
#include "orvane/classroomwindow/canvas/hub/canvasstandard.h"
#include "orvane/classroomwindow/canvas/hub/canvasview.h"
#include "orvane/classroomwindow/canvas/toolbar/maintabbarview.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/classroomwindow/canvas/pk/pkcanvaslink.h"
#include "orvane/classroomwindow/canvas/pk/pkgrouptable.h"
#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"
#include "orvane/classroomwindow/canvas/pk/pkmainwidget.h"
#include "orvane/classroomwindow/score/student/scorestudentobject.h"
#include "orvane/classroomwindow/score/teacher/scoreteacherobject.h"
#include "tests/support/canvasharness.h"

#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Tool ids are passed straight to onToolbarButtonClicked(), so these cases need no toolbar button
// on screen.
constexpr int kToolAnswerSheet = 105;
constexpr int kToolPraiseRanking = 502;

} // namespace

// Qt Test runs initTestCase() first and feeds the rows of a slot ending in _data to the slot of
// the same name. The class has no members, and each case makes its harness as a local, so neither
// stores nor counters carry over from one case or row to the next.
class TestCanvasTools : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void answerSheetByStudentCount_data();
    void answerSheetByStudentCount();
    void answerSheetReachesStudentsOnce();
    void rankingClosedByTeacherClosesEverywhere();
    void rankingClosedByStudentStaysElsewhere();
    void tileLayoutWrittenByTheTeacherOnly();
    void boardPictureWaitsForItsOwnUpload();
    void scoreObjectByCourseAndIdentity_data();
    void scoreObjectByCourseAndIdentity();
    void competitionOncePerClass();
    void competitionNeedsTwoStudents();
};

namespace {

// A camera tile of the participant's own context, registered with its tile manager.
PeerView *makeTile(CanvasParticipant *p, uint uid)
{
    // The tile has to belong to the context of the participant whose canvas is under test. Two
    // participants can each have a tile for the same uid, as the layout test does with 2001,
    // without sharing a widget.
    CameraContext *cameras = p->context->cameras();
    auto *tile = new PeerView(false, cameras->peerViews()->nextIndex(), 0, p->window.get(), cameras);
    RoomWire::UserInfo info;
    // The uid goes in twice: here as the tile's user and below as its key in the manager. Both
    // must agree, because the layout test looks for this uid in the written entry.
    info.uid = uid;
    info.identity = RoomWire::kIdentityStudent;
    info.name = "S";
    tile->setUserInfo(info);
    cameras->peerViews()->addPeerView(uid, tile);
    // A known place away from the corner. The layout test later shifts the tile by 200, from x 40
    // to x 240, and expects the written x to grow.
    tile->move(40, 40);
    tile->show();
    return tile;
}

} // namespace

void TestCanvasTools::initTestCase()
{
    // The notices checked further down are compared with their Chinese wording, so this table is
    // loaded before any case runs.
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    registerCanvasCoursewares();
}

void TestCanvasTools::answerSheetByStudentCount_data()
{
    // The rows sit on both sides of each limit: 0 and 31 students are refused, 1 and 30 are
    // accepted, which pins the range to 1 to 30 inclusive.
    QTest::addColumn<int>("students");
    QTest::addColumn<bool>("opens");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("one") << 1 << true;
    QTest::newRow("thirty") << 30 << true;
    QTest::newRow("thirty-one") << 31 << false;
}

void TestCanvasTools::answerSheetByStudentCount()
{
    QFETCH(int, students);
    QFETCH(bool, opens);
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    // The uids run from 2001 to 2000 + students, so the row with thirty ends at 2030 and the row
    // with none skips the loop. Every join has to succeed, or the limit would be tested with the
    // wrong class size.
    for (int i = 1; i <= students; ++i)
        QVERIFY(h.room().joinStudent(uint(2000 + i), QStringLiteral("S%1").arg(i)));
    // The joins must be delivered before the click, since the outcome depends on how many students
    // the teacher's side knows of.
    h.settle();
    CanvasView *canvas = t->canvas();
    // Establishes that the bar is shown beforehand. Without this the last check could pass on a
    // bar that had been hidden from the start.
    QVERIFY(canvas->tabBar()->isVisible());
    // A refused click leaves answerSheet() null, an accepted one makes it available at once; no
    // settle() is needed on the teacher's own canvas.
    canvas->onToolbarButtonClicked(kToolAnswerSheet);
    QCOMPARE(canvas->answerSheet() != nullptr, opens);
    // The tab bar stays away while the sheet covers the canvas.
    QCOMPARE(canvas->tabBar()->isVisible(), !opens);
}

void TestCanvasTools::answerSheetReachesStudentsOnce()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    // Rules out a sheet that was there from the beginning, so the one found later must have come
    // from the teacher's start.
    QVERIFY(!s->canvas()->answerSheet());
    t->canvas()->onToolbarButtonClicked(kToolAnswerSheet);
    QVERIFY(t->canvas()->answerSheet());
    t->canvas()->answerSheet()->onStartButtonClicked();
    h.settle();
    // The sheet's entries reached the student's host through the canvas alone: one sheet,
    // with the student among its users once.
    QTRY_VERIFY(s->canvas()->answerSheet());
    const AnswerSheetUsers users = s->canvas()->answerSheetHost()->students();
    // Counts every match instead of stopping at the first. A student entered twice would give 2
    // and fail, where a plain search would pass.
    int mine = 0;
    for (const AnswerSheetUser &u : users)
        mine += u.uid == int(s->uid()) ? 1 : 0;
    QCOMPARE(mine, 1);
    // answerSheet() yields a single pointer and could hide a second view. The recursive child
    // search finds a duplicate left inside the container.
    QCOMPARE(s->canvas()->coursewareContainer()->findChildren<AnswerSheetView *>().size(), 1);
}

void TestCanvasTools::rankingClosedByTeacherClosesEverywhere()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    t->canvas()->onToolbarButtonClicked(kToolPraiseRanking);
    h.settle();
    // The entry is checked before the widget, so a failure tells delivery apart from display: here
    // the store lacks the key, on the next line the canvas did not react to it.
    QVERIFY(s->store.contains(KVKeyPraiseRanking));
    QTRY_VERIFY(s->canvas()->peerViewHost()->praiseRanking());
    QVERIFY(s->canvas()->peerViewHost()->praiseRanking()->isVisible());

    // Emitting the widget's own signal stands for the user closing the ranking. Unlike the student
    // case below, this has to delete the shared entry.
    emit t->canvas()->peerViewHost()->praiseRanking()->closed();
    h.settle();
    QVERIFY(!s->store.contains(KVKeyPraiseRanking));
    QTRY_VERIFY(!s->canvas()->peerViewHost()->praiseRanking());
}

void TestCanvasTools::rankingClosedByStudentStaysElsewhere()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);
    t->canvas()->openPraiseRanking();
    h.settle();
    QTRY_VERIFY(s->canvas()->peerViewHost()->praiseRanking());
    // The slot is called on the student's host, so the closing is local: the entry stays in the
    // store, and the teacher's ranking must still exist and be visible.
    s->canvas()->peerViewHost()->onPraiseRankingWidgetClosed();
    h.settle();
    QVERIFY(s->store.contains(KVKeyPraiseRanking));
    QVERIFY(t->canvas()->peerViewHost()->praiseRanking());
    QVERIFY(t->canvas()->peerViewHost()->praiseRanking()->isVisible());
}

void TestCanvasTools::tileLayoutWrittenByTheTeacherOnly()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s = h.joinStudent(2001, QStringLiteral("S1"));
    QVERIFY(t && s);

    // A student's canvas never writes the layout.
    PeerView *own = makeTile(s, 2001);
    s->canvas()->reservePeerView(own, false);
    h.settle();
    // Looked up in the teacher's store, because that is where a write by the student would have
    // arrived.
    QVERIFY(!t->store.contains(KVKeyCameraLayout));

    PeerView *tile = makeTile(t, 2001);
    // Joining may already have changed the store, so later counts are relative to this one.
    // Reserving, moving and removing must add exactly one change each: before + 1, + 2 and + 3.
    const int before = s->storeChanges;
    t->canvas()->reservePeerView(tile, false);
    h.settle();
    QVERIFY(s->store.contains(KVKeyCameraLayout));
    QCOMPARE(s->storeChanges, before + 1);
    // cmdCast gives null when the entry does not parse to a camera layout, so the result is
    // checked before its data is read.
    auto layout = cmdCast<UserCameraStateCmd>(parseCmd(s->store.value(KVKeyCameraLayout)));
    QVERIFY(layout);
    QCOMPARE(layout->data.size(), 1);
    QCOMPARE(layout->data.at(0).uid, 2001);

    // A move writes the entry again, at the new place.
    const int x = layout->data.at(0).x;
    // Moving a widget from code emits no signal of its own, so moved() is emitted by hand with the
    // new position. Without it the canvas would not learn of the move.
    tile->move(tile->x() + 200, tile->y());
    emit tile->moved(tile->pos());
    h.settle();
    QCOMPARE(s->storeChanges, before + 2);
    layout = cmdCast<UserCameraStateCmd>(parseCmd(s->store.value(KVKeyCameraLayout)));
    QVERIFY(layout);
    // Compared as larger and not as an exact number, so the test does not depend on how widget
    // pixels are turned into layout coordinates.
    QVERIFY(layout->data.at(0).x > x);

    // The last tile leaving deletes the entry instead of writing it empty.
    emit tile->removed();
    h.settle();
    QVERIFY(!s->store.contains(KVKeyCameraLayout));
    // The deletion counts as one store change as well, so a write of an empty list followed by a
    // delete would show up here as + 4.
    QCOMPARE(s->storeChanges, before + 3);
}

void TestCanvasTools::boardPictureWaitsForItsOwnUpload()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(t);
    CanvasView *canvas = t->canvas();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board_11_7.png"));
    // A real picture of 8 by 8 pixels is saved first, so the path handed to the upload names an
    // existing file.
    QImage(8, 8, QImage::Format_RGB32).save(path);
    canvas->uploadBoardPicture(7, 1, path);
    QCOMPARE(canvas->pendingPictureCount(), 1);
    // An answer for another file must leave the waiting picture alone: the count stays at 1.
    FSFileResponse other;
    other.filepath = QStringLiteral("/课堂/other.png");
    other.fileurl = QStringLiteral("http://127.0.0.1:9/other.png");
    canvas->OnUploadSuccess(other);
    QCOMPARE(canvas->pendingPictureCount(), 1);
    FSFileResponse mine;
    // The answer's folder differs from the temporary folder and the file name is the same, so
    // comparing it with the full local path would not find the waiting picture. The count falls
    // from 1 to 0.
    mine.filepath = QStringLiteral("/课堂/board_11_7.png");
    mine.fileurl = QStringLiteral("http://127.0.0.1:9/board_11_7.png");
    canvas->OnUploadSuccess(mine);
    QCOMPARE(canvas->pendingPictureCount(), 0);
}

void TestCanvasTools::scoreObjectByCourseAndIdentity_data()
{
    QTest::addColumn<int>("canGiveScore");
    QTest::addColumn<uint>("identity");
    // An empty kind means that no score object is expected. The flag 0 gives none to teacher or
    // student; with 1 the identity decides, and an assistant still gets none.
    QTest::addColumn<QString>("kind");
    QTest::newRow("no cards, teacher") << 0 << uint(RoomWire::kIdentityTeacher) << QString();
    QTest::newRow("no cards, student") << 0 << uint(RoomWire::kIdentityStudent) << QString();
    QTest::newRow("cards, teacher") << 1 << uint(RoomWire::kIdentityTeacher) << "OV::ScoreTeacherObject";
    QTest::newRow("cards, student") << 1 << uint(RoomWire::kIdentityStudent) << "OV::ScoreStudentObject";
    QTest::newRow("cards, assistant") << 1 << uint(RoomWire::kIdentityAssistant) << QString();
}

void TestCanvasTools::scoreObjectByCourseAndIdentity()
{
    QFETCH(int, canGiveScore);
    QFETCH(uint, identity);
    QFETCH(QString, kind);
    CanvasHarness h;
    CanvasParticipant *p = h.join(1000, identity, QStringLiteral("P"));
    QVERIFY(p);
    CourseInfo course;
    course.course_id = QStringLiteral("c-score");
    course.can_give_score = canGiveScore;
    // The course has to be in place before createPKButton(), so that the call works with this
    // row's flag.
    p->canvas()->SetCourseInfo(course);
    p->canvas()->createPKButton();
    ScoreBaseObject *score = p->canvas()->scoreObject();
    // className() includes the namespace, hence the OV:: in the rows. A null object becomes an
    // empty string, which lets one comparison serve all rows.
    QCOMPARE(score ? QString::fromLatin1(score->metaObject()->className()) : QString(), kind);
    // Asked again (a rejoin), the canvas keeps the one object it has.
    p->canvas()->createPKButton();
    QCOMPARE(p->canvas()->scoreObject(), score);
    // Without a score object the score panel's tool does nothing.
    if (!score)
        p->canvas()->onToolbarButtonClicked(501);
}

void TestCanvasTools::competitionOncePerClass()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    CanvasParticipant *s1 = h.joinStudent(2001, QStringLiteral("S1"));
    CanvasParticipant *s2 = h.joinStudent(2002, QStringLiteral("S2"));
    QVERIFY(t && s1 && s2);
    CanvasView *canvas = t->canvas();
    canvas->createPKButton();
    QPushButton *button = canvas->pkButton();
    QVERIFY(button);
    // The button's object name tells its state: BottomPKButton offers a start, BottomPKButtonClose
    // offers the end. The checks below read it after each click.
    QCOMPARE(button->objectName(), QStringLiteral("BottomPKButton"));
    QVERIFY(!s1->canvas()->pkButton());

    // The start reaches the students through the store and the canvas.
    QSignalSpy notices(canvas, &CanvasView::noticeShown);
    button->click();
    h.settle();
    QCOMPARE(button->objectName(), QStringLiteral("BottomPKButtonClose"));
    QVERIFY(canvas->pkLink()->object());
    QVERIFY(s1->store.contains(KVKeyPK));
    QTRY_VERIFY(s1->canvas()->pkLink()->object());
    QTRY_VERIFY(s2->canvas()->pkLink()->object());

    // The second click ends it: the entry goes, on every client.
    button->click();
    h.settle();
    QCOMPARE(button->objectName(), QStringLiteral("BottomPKButton"));
    QVERIFY(!s1->store.contains(KVKeyPK));
    QVERIFY(notices.isEmpty());

    // Once the class's competition is closed for the lesson (the entry says so, as the award
    // writes it), another start is refused on the teacher's canvas.
    PKMetaSyncCmd closed = defaultPKMeta();
    closed.available = false;
    QCOMPARE(t->wrapper()->KVSet(KVKeyPK, &closed), 0);
    h.settle();
    // The second click ended the previous competition, so this waits until the written entry has
    // produced an object again before asking whether it is available.
    QTRY_VERIFY(canvas->pkLink()->object());
    QVERIFY(!canvas->pkLink()->object()->isAvailable());
    button->click();
    h.settle();
    // The spy was empty until now, so one entry means that this click alone gave a notice. The
    // button must also keep its start name, since nothing was started.
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("一节课只能开启一次PK"));
    QCOMPARE(button->objectName(), QStringLiteral("BottomPKButton"));
    QVERIFY(!canvas->pkLink()->object()->isAvailable());
}

void TestCanvasTools::competitionNeedsTwoStudents()
{
    CanvasHarness h;
    CanvasParticipant *t = h.joinTeacher();
    QVERIFY(h.joinStudent(2001, QStringLiteral("S1")));
    QVERIFY(t);
    t->canvas()->createPKButton();
    QSignalSpy notices(t->canvas(), &CanvasView::noticeShown);
    t->canvas()->pkButton()->click();
    h.settle();
    QCOMPARE(notices.size(), 1);
    QCOMPARE(notices.at(0).at(0).toString(), QStringLiteral("学生人数太少，无法开始PK"));
    // A refusal must leave nothing behind: no competition object on the canvas and no entry that
    // students could pick up.
    QVERIFY(!t->canvas()->pkLink()->object());
    QVERIFY(!t->store.contains(KVKeyPK));
}

// Supplies main() with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestCanvasTools)
#include "tst_canvastools.moc"

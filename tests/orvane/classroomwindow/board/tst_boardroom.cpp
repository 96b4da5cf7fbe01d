// Boards of a teacher and two students in one hub room: user questions, edit rights, object-id
// ranges with their tags, and z values.

#include "tests/support/crossthreadspy.h"
#include "orvane/classroomwindow/board/boardboundingbox.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardlayers.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "tests/orvane/classroomwindow/board/boardtestobjects.h"
#include "tests/support/boardharness.h"

#include "sdk/roomwire/roomwirecontrol.h"

#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

// Every test builds its own BoardHarness, joins participants to it and asks each one's
// BoardGlobalData what that person would see. The hub and the switched-on failures live in
// RoomWire::Control, outside the harness, so they outlast a test and cleanup() has to reset them.
// Rights and z values travel through the room: a test changes them through one participant's
// wrapper, calls settle(), and then reads the boards of the others.
class TestBoardRoom : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void usersFollowTheRoom();
    void failedRoomCallsAnswerNo();
    void editRights_data();
    void editRights();
    void idRangesNeverOverlap();
    void zValuesRiseRoomWide();
};

// Qt Test calls this after each test function and after each data row, also when a QVERIFY has
// returned early. A failure left switched on halfway through failedRoomCallsAnswerNo() therefore
// cannot reach the next test.
void TestBoardRoom::cleanup()
{
    RoomWire::Control::clearFailures();
    RoomWire::Control::resetHub();
}

void TestBoardRoom::usersFollowTheRoom()
{
    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher(1000, QStringLiteral("Ms Li"));
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *s2 = boards.joinStudent(2002, QStringLiteral("Ben"));
    // QVERIFY leaves the test function when it fails, so the pointers are not null in the lines
    // that follow.
    QVERIFY(teacher && s1 && s2);
    BoardGlobalData *t = teacher->context->globalData();
    BoardGlobalData *a = s1->context->globalData();
    BoardGlobalData *b = s2->context->globalData();

    QCOMPARE(a->localUid(), 2001);
    QVERIFY(a->isSelf(2001));
    QVERIFY(!a->isSelf(2002));
    // The uid -1 asks about the local user: it is true on the teacher's board and, three lines
    // down, false on Ana's. 4242 is nobody in the room and simply gets a no.
    QVERIFY(t->isTeacher(-1));
    QVERIFY(t->isTeacher(1000));
    QVERIFY(a->isTeacher(1000));
    QVERIFY(!a->isTeacher(-1));
    QVERIFY(!a->isTeacher(2002));
    QVERIFY(!a->isTeacher(4242));

    QCOMPARE(a->userName(1000), QStringLiteral("Ms Li"));
    QCOMPARE(t->userName(2002), QStringLiteral("Ben"));
    // Ana did join with a name, yet her own uid gives an empty string on her own board, just like
    // the unknown 4242. Callers cannot use userName() to tell these two cases apart.
    QCOMPARE(a->userName(2001), QString());
    QCOMPARE(a->userName(4242), QString());

    QVERIFY(!a->isBoardAuthorised(2001));
    QVERIFY(!b->isBoardAuthorised(2001));
    // The teacher's wrapper gives the right and returns 0; the three boards learn of it during
    // settle(). The right belongs to one uid, so Ben's stays off while everyone sees Ana's.
    QCOMPARE(teacher->room->wrapper->setUserAuthorized(2001, true), 0);
    boards.settle();
    QVERIFY(a->isBoardAuthorised(2001));
    QVERIFY(a->isBoardAuthorised(-1));
    QVERIFY(b->isBoardAuthorised(2001));
    QVERIFY(t->isBoardAuthorised(2001));
    QVERIFY(!b->isBoardAuthorised(2002));
    QCOMPARE(teacher->room->wrapper->setUserAuthorized(2001, false), 0);
    boards.settle();
    QVERIFY(!a->isBoardAuthorised(2001));
    QVERIFY(!t->isBoardAuthorised(2001));

    // Once Ben has left, his uid is treated like an unknown one: empty name, no right.
    boards.room().leave(s2->room);
    QCOMPARE(a->userName(2002), QString());
    QVERIFY(!t->isBoardAuthorised(2002));
}

void TestBoardRoom::failedRoomCallsAnswerNo()
{
    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher();
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && s1);
    BoardGlobalData *t = teacher->context->globalData();
    BoardGlobalData *a = s1->context->globalData();

    // With both lookups of other users failing, Ana cannot recognise the teacher. The teacher
    // still knows her own role, because -1 takes the separate local-user call, which fails only
    // from the next setFailure() on.
    RoomWire::Control::setFailure(RoomWire::Control::Failure::RemoteUsers, true);
    RoomWire::Control::setFailure(RoomWire::Control::Failure::FindUser, true);
    QCOMPARE(a->userName(1000), QString());
    QVERIFY(!a->isTeacher(1000));
    QVERIFY(t->isTeacher(-1));
    RoomWire::Control::setFailure(RoomWire::Control::Failure::LocalUser, true);
    QVERIFY(!t->isTeacher(-1));
    // The teacher's right to edit others' objects needs the room's word.
    QVERIFY(!t->canEditObjectsOf(2001));
    // 1000 is the teacher's own uid. One's own objects are settled by comparing uids, so the
    // failing room does not matter here.
    QVERIFY(t->canEditObjectsOf(1000));
    // The answer turns to yes as soon as the failures are lifted, so an earlier no must not be
    // remembered.
    RoomWire::Control::clearFailures();
    QVERIFY(t->canEditObjectsOf(2001));

    // Who someone is takes a lookup of that one user, not the room's whole list.
    RoomWire::Control::setFailure(RoomWire::Control::Failure::RemoteUsers, true);
    QCOMPARE(a->userName(1000), teacher->room->name);
    QVERIFY(a->isTeacher(1000));
    QCOMPARE(a->userName(2001), QString());
    RoomWire::Control::clearFailures();

    // Without a wrapper every question is answered no.
    BoardGlobalData lonely(nullptr, 5);
    QVERIFY(!lonely.isTeacher(-1));
    QVERIFY(!lonely.isBoardAuthorised(5));
    QCOMPARE(lonely.userName(1000), QString());
    // 5 is the uid given to the constructor, so its own objects stay editable without a room. For
    // 6 the teacher role would be needed, and there is no wrapper to confirm it.
    QVERIFY(lonely.canEditObjectsOf(5));
    QVERIFY(!lonely.canEditObjectsOf(6));
}

// The expected right is "own object or viewer is the teacher", so one of the four combinations is
// refused.
void TestBoardRoom::editRights_data()
{
    QTest::addColumn<bool>("viewerIsTeacher");
    QTest::addColumn<bool>("own");
    QTest::addColumn<bool>("editable");

    QTest::newRow("teacher, own object") << true << true << true;
    QTest::newRow("teacher, a student's object") << true << false << true;
    QTest::newRow("student, own object") << false << true << true;
    QTest::newRow("student, the teacher's object") << false << false << false;
}

void TestBoardRoom::editRights()
{
    QFETCH(bool, viewerIsTeacher);
    QFETCH(bool, own);
    QFETCH(bool, editable);

    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *student = boards.joinStudent(2001, QStringLiteral("Ana"));
    QVERIFY(teacher && student);
    BoardParticipant *viewer = viewerIsTeacher ? teacher : student;
    // Picks the viewer's own uid or that of the other participant. In the last row the student
    // 2001 views and the creator becomes 1000.
    const int creator = int(own ? viewer->uid() : (viewerIsTeacher ? student : teacher)->uid());

    auto *object = new RectObject(viewer->scene()->objectLayer(), QRectF(10, 10, 100, 60));
    // The frame is built before the creator is known, so setCreatorUid() has to update a frame
    // that already exists. The second object below takes the opposite order.
    object->buildBoundingBox();
    object->setCreatorUid(creator);
    QCOMPARE(object->creatorUid(), creator);
    QCOMPARE(object->isOwn(), own);
    QCOMPARE(object->isEditable(), editable);
    const QGraphicsItem::GraphicsItemFlags rights = QGraphicsItem::ItemIsMovable
                                                    | QGraphicsItem::ItemIsSelectable
                                                    | QGraphicsItem::ItemIsFocusable
                                                    | QGraphicsItem::ItemSendsGeometryChanges;
    // The mask leaves other item flags out of the comparison. The four bits are movable,
    // selectable, focusable and sends-geometry-changes, together 0x807; without the right all four
    // must be off.
    QCOMPARE(int(object->flags() & rights), editable ? 0x1 | 0x2 | 0x4 | 0x800 : 0);
    QCOMPARE(object->isEnabled(), editable);
    QCOMPARE(object->acceptHoverEvents(), editable);
    // Without the right the frame still exists but is fully transparent, so the pointer can be
    // used without a null check.
    QCOMPARE(object->boundingBox()->opacity(), editable ? 1.0 : 0.0);

    // On an object that may not be edited the action is dropped, which leaves ensureToolBar()
    // nothing to build and toolBar() null.
    object->addToolAction({QStringLiteral("RotateButton"), QStringLiteral("tip"), [] {}});
    QCOMPARE(object->toolActions().size(), editable ? 1 : 0);
    object->ensureToolBar();
    QCOMPARE(object->toolBar() != nullptr, editable);

    // A frame made after the rights follows them too.
    auto *late = new RectObject(viewer->scene()->objectLayer(), QRectF(300, 10, 50, 50));
    late->setCreatorUid(creator);
    late->buildBoundingBox();
    QCOMPARE(late->boundingBox()->opacity(), editable ? 1.0 : 0.0);
}

void TestBoardRoom::idRangesNeverOverlap()
{
    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *s2 = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && s1 && s2);
    // Ben's wrapper is watched from before the first grant, so it hears the announcements of all
    // four ranges, his own included.
    OV::Test::CrossThreadSpy stored(s2->room->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);

    QVector<QPair<uint, uint>> ranges;
    // Ana is granted a second range at the end. It must not touch her first one, and her board
    // must switch to the newer range.
    for (BoardParticipant *p : {teacher, s1, s2, s1}) {
        QVERIFY(boards.grantIdRange(p));
        const QPair<uint, uint> range = p->room->idRanges.last();
        ranges.append(range);
        BoardGlobalData *data = p->context->globalData();
        QCOMPARE(data->objectIdCurrent(), int(range.first));
        QCOMPARE(data->objectIdLimit(), int(range.second));
        // The base itself is never handed out: a range runs from base + 1 up to and including its
        // limit.
        QCOMPARE(data->nextObjectId(), int(range.first) + 1);
    }
    QCOMPARE(ranges.at(0).second - ranges.at(0).first, 5000u);
    QCOMPARE(ranges.at(1).second - ranges.at(1).first, 1000u);
    for (int i = 0; i < ranges.size(); ++i) {
        for (int j = i + 1; j < ranges.size(); ++j) {
            // Because the base is excluded, ranges may touch. For 0..5000 and 5000..6000 the test
            // is 5000 < 5001, which is apart: the ids are 1 to 5000 and 5001 to 6000.
            const bool apart = ranges[i].second < ranges[j].first + 1
                               || ranges[j].second < ranges[i].first + 1;
            QVERIFY2(apart, qPrintable(QStringLiteral("%1..%2 and %3..%4")
                                           .arg(ranges[i].first + 1).arg(ranges[i].second)
                                           .arg(ranges[j].first + 1).arg(ranges[j].second)));
        }
    }

    // Every range is announced under the key of its base, by its owner.
    QCOMPARE(stored.count(), ranges.size());
    // Same order as the grants above, so entry i of the spy, of ranges and of owners belong
    // together.
    const uint owners[] = {1000, 2001, 2002, 2001};
    for (int i = 0; i < stored.count(); ++i) {
        QCOMPARE(stored.at(i).at(0).toUInt(), 1u);
        QCOMPARE(stored.at(i).at(1).toUInt(), boardObjectKey(int(ranges[i].first)));
        const auto tag = cmdCast<BoardTagSyncEvent>(parseCmd(stored.at(i).at(2).toByteArray()));
        QVERIFY(tag);
        QCOMPARE(tag->creator_id, qint32(owners[i]));
        QCOMPARE(tag->base, qint32(ranges[i].first));
        QCOMPARE(tag->limit, qint32(ranges[i].second));
        QCOMPARE(tag->cw_id, 0);
    }
}

void TestBoardRoom::zValuesRiseRoomWide()
{
    BoardHarness boards;
    BoardParticipant *teacher = boards.joinTeacher(1000);
    BoardParticipant *s1 = boards.joinStudent(2001, QStringLiteral("Ana"));
    BoardParticipant *s2 = boards.joinStudent(2002, QStringLiteral("Ben"));
    QVERIFY(teacher && s1 && s2);

    // Each participant queues two objects and asks once per object, in turns.
    QVector<RectObject *> order;
    QVector<BoardParticipant *> askers;
    for (int round = 0; round < 2; ++round) {
        for (BoardParticipant *p : {teacher, s1, s2}) {
            auto *object = new RectObject(p->scene()->objectLayer(), QRectF(0, 0, 20, 20));
            // The object has to be waiting before its number is asked for. The requests go out as
            // teacher, Ana, Ben, teacher, Ana, Ben, so number i of the room should land on
            // order[i], whoever asked.
            p->context->globalData()->requestZValue(object);
            p->room->wrapper->requestZOrderId();
            order.append(object);
            askers.append(p);
        }
    }
    // The spies are attached before settle(), which is when the answers arrive and each object
    // reports its one change.
    QVector<QSignalSpy *> spies;
    for (RectObject *object : order)
        spies.append(new QSignalSpy(object, &BoardStandardObject::modified));
    boards.settle();

    for (int i = 0; i < order.size(); ++i) {
        QVERIFY2(order[i]->zOrder() >= 0, qPrintable(QString::number(i)));
        QCOMPARE(order[i]->zValue(), double(order[i]->zOrder()));
        QCOMPARE(spies[i]->count(), 1);
        // Strictly greater, so two objects of different participants can never share a place in
        // the stack.
        if (i > 0)
            QVERIFY(order[i]->zOrder() > order[i - 1]->zOrder());
        QCOMPARE(askers[i]->context->globalData()->zWaitingCount(), 0);
    }
    qDeleteAll(spies);
}

QTEST_MAIN(TestBoardRoom)
#include "tst_boardroom.moc"

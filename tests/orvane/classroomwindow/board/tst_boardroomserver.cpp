// Boards of a class on the room server: a student whose connection is lost for five seconds
// while the teacher draws, erases, changes the store and moves her off stage ends, once back,
// with the board, store and user states of a student who never left.

#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boarditemtypes.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/board/boardshapeobject.h"
#include "orvane/classroomwindow/board/boardviewmanager.h"
#include "orvane/common/protocol/kvkeys.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/sdk/roomwire/redisserver.h"
#include "tests/sdk/roomwire/tcprelay.h"
#include "tests/orvane/classroomwindow/board/boardscenetools.h"
#include "tests/support/boardharness.h"

#include <QSignalSpy>
#include <QtTest>

#include <map>

using namespace OV;
using namespace OV::Test;

namespace {

// The harness and both renderings at the end use this size, so the pictures can be compared pixel
// by pixel.
const QSize kCanvas(1280, 720);
// Upper limit for the waits on the connection; the QTRY macros return as soon as their condition
// holds.
constexpr int kWaitMs = 30000;




// (id, class, z, creator, place) of every object of a board, by id.
QStringList objectSummary(BoardScene *scene)
{
    QStringList out;
    for (QGraphicsItem *item : scene->objectLayer()->childItems()) {
        // Children of the layer that are not standard objects give null here and are left out.
        // Strokes do not show up in this list either; the test compares them through strokeIds().
        auto *o = boardItemCast<BoardStandardObject>(item);
        if (!o)
            continue;
        out.append(QStringLiteral("%1 %2 z%3 by %4 at %5,%6")
                       .arg(o->id())
                       .arg(QString::fromLatin1(o->metaObject()->className()))
                       .arg(o->zOrder())
                       .arg(o->creatorUid())
                       .arg(o->pos().x())
                       .arg(o->pos().y()));
    }
    // The lines are sorted as text, so id 10 comes before id 9. That is enough, since both sides
    // of a comparison are sorted the same way and the order of the children no longer matters.
    out.sort();
    return out;
}


// The store's changes one participant has heard since it began listening: each key's last
// value, or that it was deleted.
struct StoreView {
    std::map<uint, QByteArray> entries;
    // The connection keeps a pointer to this StoreView, so it must stay in place while it listens.
    // The wrapper is the context object, so the connection ends with it.
    void listen(RoomParticipant *p)
    {
        QObject::connect(p->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, p->wrapper.get(),
                         [this](uint op, uint key, const QByteArray &value) {
                             // A deletion is kept as an entry instead of removing the key. A
                             // participant who missed the deletion then differs from one who heard
                             // it, and a key set and deleted still counts in entries.size().
                             entries[key] = op == 1 ? value : QByteArray("(deleted)");
                         });
    }
};

} // namespace

// One room server serves the whole class. Participants find it through environment variables,
// which is how a single one of them can be sent through a relay while the others connect directly.
// Ben, who stays connected, is the measure for what Ana must have after her return.
class TestBoardRoomServer : public QObject
{
    Q_OBJECT

    RedisServer m_server;

private slots:
    // Runs once before the tests; if a QVERIFY fails here, Qt Test does not run them. The password
    // is published after the start, before anyone joins.
    void initTestCase()
    {
        QVERIFY2(RedisServer::available(), "redis-server is not installed");
        QVERIFY2(m_server.start(), m_server.output().constData());
        qputenv("ROOMWIRE_PASSWORD", m_server.password());
    }
    // Environment variables belong to the process, so they are removed once the tests are done.
    void cleanupTestCase()
    {
        qunsetenv("ROOMWIRE_SERVER");
        qunsetenv("ROOMWIRE_PASSWORD");
    }

    void aStudentAwayFiveSecondsEndsWithTheSameBoard()
    {
        // The relay is declared before the boards and so outlives them. It must be running before
        // its URL is handed to Ana.
        TcpRelay relay(m_server.port());
        QVERIFY(relay.start());
        BoardHarness boards(kCanvas, 7301);
        BoardHarnessOptions options;
        options.routeRoomEvents = true;
        options.boardId = 1;
        boards.setOptions(options);
        // The address is taken when a participant joins, so it is set before the joins, switched
        // for Ana, and switched back afterwards.
        qputenv("ROOMWIRE_SERVER", m_server.url());
        BoardParticipant *teacher = boards.joinTeacher(1000);
        BoardParticipant *ben = boards.joinStudent(2002, QStringLiteral("Ben"));
        // Ana's link to the room server runs through the relay.
        qputenv("ROOMWIRE_SERVER", relay.url());
        BoardParticipant *ana = boards.joinStudent(2001, QStringLiteral("Ana"));
        qputenv("ROOMWIRE_SERVER", m_server.url());
        QVERIFY(teacher && ben && ana);
        QVERIFY(boards.grantIdRange(teacher));
        for (BoardParticipant *p : {teacher, ben, ana}) {
            // A scene that is not shown in an active window counts as inactive; this event makes
            // it active without one.
            QEvent activate(QEvent::WindowActivate);
            QCoreApplication::sendEvent(p->scene(), &activate);
        }
        // Ana starts on stage so that taking her off during the absence is a real change of state.
        QCOMPARE(teacher->room->wrapper->setUserStage(2001, true, false), 0);
        teacher->context->globalData()->setStrokeSerial(0);
        stroke(teacher, line(QPointF(30, 600), QPointF(20, 2), 6)); // before Ana goes
        boards.settle();
        // Shows that the relayed link works before it is cut: the first stroke has reached Ana.
        QCOMPARE(strokeIds(ana->scene()).size(), 1);

        // Both begin to listen after the opening changes and before the cut, so the two views hold
        // the same stretch of store changes.
        StoreView anaStore, benStore;
        anaStore.listen(ana->room);
        benStore.listen(ben->room);
        QSignalSpy lost(ana->room->wrapper.get(), &ZoneFrameWrapper::signal_on_disconnect_notify);
        QSignalSpy back(ana->room->wrapper.get(), &ZoneFrameWrapper::signal_on_reconnect_notify);
        QElapsedTimer away;
        relay.setCut(true);
        away.start();
        // The teacher starts to draw once Ana's own wrapper has noticed the loss, not merely after
        // the relay was cut.
        QTRY_COMPARE_WITH_TIMEOUT(lost.count(), 1, kWaitMs);

        // 200 strokes in 10 rows, then an eraser area around a row of 20.
        for (int row = 0; row < 10; ++row) {
            for (int column = 0; column < 20; ++column)
                stroke(teacher, line(QPointF(20 + column * 60, 20 + row * 50), QPointF(8, 3), 4));
        }
        teacher->manager->setToolMode(BoardToolAreaErase);
        // Rows start at y = 20 + row * 50. The area spans y 115 to 137, which takes in row 2 at
        // 120 and leaves out rows 1 and 3 at 70 and 170. The early stroke at y 600 survives too: 1
        // + 200 - 20 = 181.
        drag(teacher->scene(), {QPointF(5, 115), QPointF(600, 130), QPointF(1275, 137)});
        QCOMPARE(strokeIds(teacher->scene()).size(), 1 + 200 - 20);
        // Ten store entries: six board objects and four teacher-side entries, one deleted again.
        teacher->manager->setToolMode(BoardToolShape);
        setShapeToolType(BoardShapeRectangle);
        for (int i = 0; i < 6; ++i)
            drag(teacher->scene(), {QPointF(300 + i * 120, 560), QPointF(340 + i * 120, 600), QPointF(380 + i * 120, 650)});
        for (uint i = 1; i <= 4; ++i) {
            const QByteArray value = "rank " + QByteArray::number(i);
            QCOMPARE(teacher->room->frame->kvSet(kvKey(KVKeyPraiseRanking, i), value.data(), unsigned(value.size())), 0);
        }
        QCOMPARE(teacher->room->frame->kvDelete(kvKey(KVKeyPraiseRanking, 2)), 0);
        QCOMPARE(teacher->room->wrapper->setUserStage(2001, false, false), 0);
        boards.settle();
        QCOMPARE(strokeIds(ben->scene()), strokeIds(teacher->scene()));
        // All changes must fit into the five seconds, and Ana must not have come back in between,
        // or she might have heard some of them live. The wait after this fills up the rest.
        QVERIFY2(away.elapsed() < 5000, qPrintable(QString::number(away.elapsed())));
        QVERIFY(back.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(away.elapsed() >= 5000, kWaitMs); // five seconds away
        relay.setCut(false);
        QTRY_COMPARE_WITH_TIMEOUT(back.count(), 1, kWaitMs);
        boards.settle();

        // Object by object.
        QCOMPARE(strokeIds(ana->scene()), strokeIds(ben->scene()));
        QCOMPARE(strokeIds(ana->scene()).size(), 181);
        QCOMPARE(objectSummary(ana->scene()), objectSummary(ben->scene()));
        QCOMPARE(objectSummary(ana->scene()).size(), 6);
        QVERIFY(anaStore.entries == benStore.entries);
        // Six objects and four rank entries make ten keys; the deleted rank 2 is among them
        // because StoreView keeps deletions.
        QCOMPARE(anaStore.entries.size(), size_t(6 + 4));
        QCOMPARE(anaStore.entries.at(kvKey(KVKeyPraiseRanking, 2)), QByteArray("(deleted)"));
        QCOMPARE(anaStore.entries.at(kvKey(KVKeyPraiseRanking, 4)), QByteArray("rank 4"));
        for (uint uid : {1000u, 2001u, 2002u}) {
            RoomWire::UserInfo atAna, atBen;
            QCOMPARE(ana->room->frame->findUser(uid, atAna), 0);
            QCOMPARE(ben->room->frame->findUser(uid, atBen), 0);
            QCOMPARE(atAna.state, atBen.state);
        }
        RoomWire::UserInfo anaAtBen;
        QCOMPARE(ben->room->frame->findUser(2001, anaAtBen), 0);
        // Equal states alone would also hold if neither had heard of the stage change. Ben's copy
        // without the stage bit, together with the equality above, shows that Ana caught up.
        QCOMPARE(anaAtBen.state & RoomWire::kStateStage, 0u);
        // And as drawn.
        const QImage atAna = renderBoardContent(ana->scene(), kCanvas);
        const QImage atBen = renderBoardContent(ben->scene(), kCanvas);
#ifdef OV_TEST_OUTPUT_DIR
        atAna.save(QStringLiteral(OV_TEST_OUTPUT_DIR "/tst_boardroomserver_away.png"));
#endif
        QVERIFY(atAna == atBen);
        QVERIFY(atAna != QImage(atAna.size(), atAna.format()));
    }

private:
    // Selects the pen on every call, since the test switches to the eraser and shape tools in
    // between.
    static void stroke(BoardParticipant *p, const QVector<QPointF> &path)
    {
        p->manager->setToolMode(BoardToolPen);
        drag(p->scene(), path);
    }
};

QTEST_MAIN(TestBoardRoomServer)
#include "tst_boardroomserver.moc"

// The answer sheet over one hub room: the board ids, what the teacher's start, picks, check
// and finish write to the store, who builds which view from the entries (also from the
// snapshot), who may write, the page an answering student is held on, and the teacher's
// QML panel.

#include "tests/support/crossthreadspy.h"
#include "orvane/classroomwindow/board/boardcontext.h"
#include "orvane/classroomwindow/board/boardglobaldata.h"
#include "orvane/classroomwindow/board/boardpenevent.h"
#include "orvane/classroomwindow/board/boardscene.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheethost.h"
#include "orvane/classroomwindow/canvas/answersheet/answersheetview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "base/locale.h"
#include "base/widgets/toastwidget.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QQuickItem>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWheelEvent>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Every test has a room of its own: the hub keeps a room's mode and store.
uint g_nextRoom = 7801;
const QSize kCanvas(1000, 700);

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// One participant: its board context, canvas and sheet host, and the store notices it got.
struct Desk
{
    RoomParticipant *p = nullptr;
    std::unique_ptr<BoardContext> context;
    std::unique_ptr<QWidget> canvas;
    std::unique_ptr<AnswerSheetHost> host;
    QStringList notices; // "set <key hex> <data>" / "delete <key hex>"

    AnswerSheetView *view() const { return host->view(); }
};

QString keyText(uint key)
{
    return QString::number(key, 16);
}

} // namespace

class TestAnswerSheet final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void boardIds();
    void studentsAreRemoteStudentsInUidOrder();
    void openingIsRefusedWithoutStudents();
    void closingBeforeTheStartWritesNothing();
    void startWritesEntriesBoardFlagAndAction();
    void everyoneBuildsTheSheet();
    void pickingAStudent();
    void answeringStudentIsHeldOnTheOwnPage();
    void whoMayWrite();
    void checkingDropsStudentsPens();
    void studentsWriteOnTheirOwnPages();
    void lateJoinerIsAnObserver();
    void finishClearsTheStoreAndKeepsChat();
    void badEntriesAreDropped();
    void panelFollowsTheState();

private:
    Desk *desk(RoomParticipant *p);
    void startSheet();
    static QStringList sheetNotices(const Desk *d);

    RoomHarness *m_room = nullptr;
    std::vector<std::unique_ptr<Desk>> m_desks;
    Desk *m_teacher = nullptr;
    Desk *m_ann = nullptr;
    Desk *m_bob = nullptr;
    Desk *m_cy = nullptr;
    std::unique_ptr<QWidget> m_window;
};

void TestAnswerSheet::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
}

void TestAnswerSheet::cleanupTestCase() {}

Desk *TestAnswerSheet::desk(RoomParticipant *p)
{
    auto d = std::make_unique<Desk>();
    d->p = p;
    d->context = std::make_unique<BoardContext>(p->wrapper.get(), int(p->uid));
    d->context->setCanvasSize(kCanvas);
    d->canvas = std::make_unique<QWidget>(m_window.get());
    d->canvas->resize(kCanvas);
    d->host = std::make_unique<AnswerSheetHost>(d->context.get(), d->canvas.get());
    Desk *raw = d.get();
    connect(p->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify, d->host.get(),
            [raw](uint op, uint key, const QByteArray &data) {
                raw->notices << (op == 1 ? QStringLiteral("set %1 %2").arg(keyText(key), QString::fromUtf8(data))
                                         : QStringLiteral("delete %1").arg(keyText(key)));
            });
    m_desks.push_back(std::move(d));
    return raw;
}

void TestAnswerSheet::init()
{
    setAnswerSheetBoardIdCounter(-1);
    m_window = std::make_unique<QWidget>();
    m_window->resize(1400, 900);
    m_window->show();
    m_room = new RoomHarness(g_nextRoom++);
    m_room->setAtomicIdHook([this](RoomParticipant *p, uint type, uint base, uint limit) {
        for (const auto &d : m_desks) {
            if (d->p == p)
                d->context->handleAtomicIdNotice(type, base, limit);
        }
    });
    m_teacher = desk(m_room->joinTeacher(1000, QStringLiteral("Teacher")));
    m_cy = desk(m_room->joinStudent(2003, QStringLiteral("Cy")));
    m_ann = desk(m_room->joinStudent(2001, QStringLiteral("Ann")));
    m_bob = desk(m_room->joinStudent(2002, QStringLiteral("Bob")));
    QVERIFY(m_teacher->p && m_ann->p && m_bob->p && m_cy->p);
}

void TestAnswerSheet::cleanup()
{
    m_room->setAtomicIdHook(nullptr);
    m_desks.clear();
    m_window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete m_room;
    m_room = nullptr;
}

QStringList TestAnswerSheet::sheetNotices(const Desk *d)
{
    QStringList out;
    for (const QString &n : d->notices) {
        if (n.contains(" 8000") || n.contains(" 80003e"))
            out << n;
    }
    return out;
}

void TestAnswerSheet::startSheet()
{
    QVERIFY(m_teacher->host->openForTeacher());
    m_teacher->view()->onStartButtonClicked();
    m_room->settle();
}

void TestAnswerSheet::boardIds()
{
    setAnswerSheetBoardIdCounter(-1);
    QCOMPARE(takeNextAnswerSheetBoardId(), 1000);
    QCOMPARE(takeNextAnswerSheetBoardId(), 1001);
    setAnswerSheetBoardIdCounter(1003);
    QCOMPARE(takeNextAnswerSheetBoardId(), 1004);
    // Objects are keyed by 12 bits of the board id: past 4095 the ids start again.
    setAnswerSheetBoardIdCounter(4095);
    QCOMPARE(takeNextAnswerSheetBoardId(), 1000);

    // A teacher who rejoins a class whose store holds board 1003 goes on with 1004.
    AnswerSheetBoardCmd board;
    board.boardId = 1003;
    QMap<uint, QByteArray> store;
    store.insert(answerSheetBoardKey(), serializeCmd(&board));
    m_teacher->host->restoreFromSnapshot(store);
    QVERIFY(!m_teacher->view()); // no action entry: no sheet running
    QCOMPARE(answerSheetBoardIdCounter(), 1003);
    startSheet();
    QCOMPARE(m_teacher->view()->boardViewId(), 1004);
    m_teacher->host->restoreFromSnapshot({});
    QCOMPARE(answerSheetBoardIdCounter(), -1);
}

void TestAnswerSheet::studentsAreRemoteStudentsInUidOrder()
{
    RoomParticipant *helper = m_room->joinAssistant(3001, QStringLiteral("Helper"));
    QVERIFY(helper);
    const AnswerSheetUsers users = collectAnswerSheetUsers(m_teacher->p->wrapper.get());
    QCOMPARE(users.size(), 3);
    QCOMPARE(users.at(0).uid, 2001);
    QCOMPARE(users.at(0).index, 0);
    QCOMPARE(users.at(0).name, QStringLiteral("Ann"));
    QCOMPARE(users.at(2).uid, 2003);
    QCOMPARE(users.at(2).index, 2);
    // A student's own list leaves the student out.
    const AnswerSheetUsers fromAnn = collectAnswerSheetUsers(m_ann->p->wrapper.get());
    QCOMPARE(fromAnn.size(), 2);
    QCOMPARE(fromAnn.at(0).uid, 2002);
    QCOMPARE(getLocalUserId(m_ann->p->wrapper.get()), 2001);
    RoomWire::Control::setFailure(RoomWire::Control::Failure::RemoteUsers, true);
    QVERIFY(collectAnswerSheetUsers(m_teacher->p->wrapper.get()).isEmpty());
    RoomWire::Control::setFailure(RoomWire::Control::Failure::RemoteUsers, false);
}

void TestAnswerSheet::openingIsRefusedWithoutStudents()
{
    QVERIFY(!m_teacher->host->openForTeacher(true)); // courseware that cannot take a sheet
    bool toast = false;
    for (ToastWidget *t : m_teacher->canvas->findChildren<ToastWidget *>())
        toast = toast || t->text() == ids("IDS_CURRENT_CW_CANNOT_USE_ANSWER_SHEET");
    QVERIFY(toast);
    for (Desk *d : {m_ann, m_bob, m_cy})
        m_room->leave(d->p);
    m_room->settle();
    QVERIFY(!m_teacher->host->openForTeacher());
    QVERIFY(!m_teacher->view());
    toast = false;
    for (ToastWidget *t : m_teacher->canvas->findChildren<ToastWidget *>())
        toast = toast || t->text() == ids("IDS_ANSWER_SHEET_LOWER_BOUND");
    QVERIFY(toast);
}

void TestAnswerSheet::closingBeforeTheStartWritesNothing()
{
    QVERIFY(m_teacher->host->openForTeacher());
    QVERIFY(m_teacher->view()->mainView());
    QVERIFY(!m_teacher->view()->board());
    QCOMPARE(m_teacher->view()->mainView()->userCount(), 3);
    m_teacher->view()->onCloseButtonClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_room->settle();
    QVERIFY(!m_teacher->view());
    QCOMPARE(sheetNotices(m_ann), QStringList());
    QVERIFY(!m_ann->p->wrapper->isAnswerSheetMode());
}

void TestAnswerSheet::startWritesEntriesBoardFlagAndAction()
{
    // Ann may write on the ordinary board before the sheet.
    QCOMPARE(m_teacher->p->wrapper->setUserPenAuthorized(2001, true), 0);
    QCOMPARE(m_teacher->p->wrapper->setUserAuthorized(2001, true), 0);
    m_room->settle();
    startSheet();
    const QStringList expected{
        "set 8000000 {\"type\":40,\"to_uid\":0,\"ver\":1,\"data\":{\"id\":2001,\"page\":0}}",
        "set 8000001 {\"type\":40,\"to_uid\":0,\"ver\":1,\"data\":{\"id\":2002,\"page\":1}}",
        "set 8000002 {\"type\":40,\"to_uid\":0,\"ver\":1,\"data\":{\"id\":2003,\"page\":2}}",
        "set 80003e8 {\"type\":41,\"to_uid\":0,\"ver\":1,\"data\":{\"boardId\":1000}}",
        "set 80003e9 {\"type\":42,\"to_uid\":0,\"ver\":1,\"data\":{\"page\":0,\"action\":1}}"};
    const QStringList seen = sheetNotices(m_bob);
    QCOMPARE(seen.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const auto a = parseCmd(seen.at(i).section(' ', 2).toUtf8());
        const auto b = parseCmd(expected.at(i).section(' ', 2).toUtf8());
        QVERIFY2(a && b && serializeCmd(a.get()) == serializeCmd(b.get()), qPrintable(seen.at(i)));
        QCOMPARE(seen.at(i).section(' ', 0, 1), expected.at(i).section(' ', 0, 1));
    }
    QVERIFY(m_bob->p->wrapper->isAnswerSheetMode());
    RoomWire::UserInfo ann;
    QVERIFY(m_bob->p->wrapper->findUser(2001, ann));
    QCOMPARE(ann.state & (RoomWire::kStatePen | RoomWire::kStateBoard), 0u);
    QVERIFY(ann.state & RoomWire::kStateChat);
    // While the sheet runs no right can be given.
    OV::Test::CrossThreadSpy refused(m_teacher->p->wrapper.get(), &ZoneFrameWrapper::signal_answer_sheet_authorization_error);
    QCOMPARE(m_teacher->p->wrapper->setUserPenAuthorized(2001, true), -1);
    QCOMPARE(refused.count(), 1);
}

void TestAnswerSheet::everyoneBuildsTheSheet()
{
    startSheet();
    AnswerSheetView *teacher = m_teacher->view();
    QCOMPARE(teacher->role(), int(AnswerSheetTeacher));
    QCOMPARE(teacher->mainView()->userCount(), 3); // its own entries came back, not listed twice
    QVERIFY(teacher->isAnswering());
    QCOMPARE(teacher->currentPage(), 0);
    for (Desk *d : {m_ann, m_bob, m_cy}) {
        QVERIFY(d->view());
        QCOMPARE(d->view()->role(), int(AnswerSheetStudent));
        QCOMPARE(d->view()->boardViewId(), 1000);
        QCOMPARE(d->view()->board()->pageCount(), 3);
        QVERIFY(d->view()->isAnswering());
        QVERIFY(d->view()->maskView()->isVisibleTo(d->view()));
        QCOMPARE(d->view()->nameView()->text(), ids("IDS_ANSWER_SHEET_ANSWERING_TIP"));
        QVERIFY(!d->view()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(d->context->globalData()->hasObjectIdRange());
    }
    QCOMPARE(m_ann->view()->ownPage(), 0);
    QCOMPARE(m_bob->view()->ownPage(), 1);
    QCOMPARE(m_cy->view()->ownPage(), 2);
    QCOMPARE(m_bob->view()->users().at(2).name, QStringLiteral("Cy"));
}

void TestAnswerSheet::pickingAStudent()
{
    startSheet();
    m_bob->notices.clear();
    m_teacher->view()->onUserChanged(1);
    m_room->settle();
    QCOMPARE(sheetNotices(m_bob).size(), 1);
    const auto action = cmdCast<AnswerSheetActionCmd>(parseCmd(sheetNotices(m_bob).at(0).section(' ', 2).toUtf8()));
    QVERIFY(action);
    QCOMPARE(action->page, 1);
    QCOMPARE(action->action, 1);
    QCOMPARE(m_teacher->view()->nameView()->text(), ids("IDS_ANSWER_SHEET_NAME_TIP").replace("%1", "Bob"));
    QCOMPARE(m_teacher->view()->board()->currentPage(), 1);
    // The students keep their own pages.
    QCOMPARE(m_ann->view()->board()->currentPage(), 0);
    QCOMPARE(m_cy->view()->board()->currentPage(), 2);
    QCOMPARE(m_ann->view()->currentPage(), 1);

    m_bob->notices.clear();
    m_teacher->view()->onUserChanged(1); // already picked
    m_teacher->view()->onUserChanged(9); // no such page
    m_room->settle();
    QCOMPARE(sheetNotices(m_bob), QStringList());
}

void TestAnswerSheet::answeringStudentIsHeldOnTheOwnPage()
{
    startSheet();
    AnswerSheetBoardView *board = m_bob->view()->board();
    board->show();
    QCOMPARE(board->currentPage(), 1);
    QCOMPARE(board->heldPage(), 1);
    QWheelEvent wheel(QPointF(10, 10), board->mapToGlobal(QPoint(10, 10)), QPoint(), QPoint(0, -480), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(board->viewport(), &wheel);
    QCOMPARE(board->currentPage(), 1);
    for (int key : {Qt::Key_PageDown, Qt::Key_End, Qt::Key_Home, Qt::Key_Up}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QCoreApplication::sendEvent(board, &press);
        QCOMPARE(board->currentPage(), 1);
    }
    board->verticalScrollBar()->setValue(0);
    board->setYOffset(0);
    QCOMPARE(board->currentPage(), 1);

    // Checking lets the board follow the teacher's page.
    m_teacher->view()->onUserChanged(2);
    m_teacher->view()->onCheckButtonClicked();
    m_room->settle();
    QCOMPARE(board->heldPage(), -1);
    QCOMPARE(board->currentPage(), 2);
    QCOMPARE(m_bob->view()->nameView()->text(), ids("IDS_ANSWER_SHEET_NAME_TIP").replace("%1", "Cy"));
}

void TestAnswerSheet::whoMayWrite()
{
    startSheet();
    RoomParticipant *late = m_room->joinStudent(2010, QStringLiteral("Late"));
    Desk *lateDesk = desk(late);
    lateDesk->host->restoreFromSnapshot(late->storeSnapshot);
    QVERIFY(lateDesk->view());
    struct Row
    {
        Desk *who;
        bool answering;
        bool checking;
    };
    const QVector<Row> rows{{m_teacher, false, true}, {m_ann, true, false}, {lateDesk, false, false}};
    for (const Row &r : rows)
        QCOMPARE(r.who->view()->mayWrite(), r.answering);
    m_teacher->view()->onCheckButtonClicked();
    m_room->settle();
    for (const Row &r : rows)
        QCOMPARE(r.who->view()->mayWrite(), r.checking);
}

void TestAnswerSheet::checkingDropsStudentsPens()
{
    startSheet();
    auto stroke = [](AnswerSheetView *view) {
        const int before = view->board()->boardScene()->items().size();
        PenEvent down(PenEvent::PenDown, QPointF(), QPointF(), 0, 0.5);
        view->forwardPenEvent(&down);
        for (int i = 1; i <= 5; ++i) {
            PenEvent move(PenEvent::PenMove, QPointF(1000.0 * i, 1000), QPointF(1000.0 * (i + 1), 1200), 0, 0.5);
            view->forwardPenEvent(&move);
        }
        PenEvent up(PenEvent::PenUp, QPointF(), QPointF(), 0, 0.0);
        view->forwardPenEvent(&up);
        return view->board()->boardScene()->items().size() - before;
    };
    QVERIFY(stroke(m_ann->view()) > 0);     // answering: her pen reaches the board
    QCOMPARE(stroke(m_teacher->view()), 0); // the teacher only watches
    m_teacher->view()->onCheckButtonClicked();
    m_room->settle();
    QCOMPARE(stroke(m_bob->view()), 0);
    QVERIFY(stroke(m_teacher->view()) > 0);
    bool toast = false;
    for (ToastWidget *t : m_bob->canvas->findChildren<ToastWidget *>())
        toast = toast || t->text() == ids("IDS_ANSWER_SHEET_FINISH");
    QVERIFY(toast);
}

void TestAnswerSheet::studentsWriteOnTheirOwnPages()
{
    startSheet();
    m_teacher->view()->onUserChanged(0); // the teacher watches Ann; Cy still writes on page 2
    m_room->settle();
    AnswerSheetView *cy = m_cy->view();
    const int pageHeight = cy->board()->pageHeight();
    QVERIFY(pageHeight > 0);
    const QList<QGraphicsItem *> before = cy->board()->boardScene()->items();
    PenEvent down(PenEvent::PenDown, QPointF(), QPointF(), 0, 0.5);
    cy->forwardPenEvent(&down);
    for (int i = 1; i <= 5; ++i) {
        PenEvent move(PenEvent::PenMove, QPointF(2000.0 * i, 3000), QPointF(2000.0 * (i + 1), 3500), 0, 0.5);
        cy->forwardPenEvent(&move);
    }
    PenEvent up(PenEvent::PenUp, QPointF(), QPointF(), 0, 0.0);
    cy->forwardPenEvent(&up);
    QRectF drawn;
    for (QGraphicsItem *item : cy->board()->boardScene()->items()) {
        if (!before.contains(item) && item->parentItem() && !item->boundingRect().isEmpty())
            drawn |= item->sceneBoundingRect();
    }
    QVERIFY(!drawn.isEmpty());
    // The whole stroke lies on page 2 (the third page) of the board.
    QVERIFY2(drawn.top() >= 2 * pageHeight && drawn.bottom() <= 3 * pageHeight,
             qPrintable(QStringLiteral("%1..%2").arg(drawn.top()).arg(drawn.bottom())));
}

void TestAnswerSheet::lateJoinerIsAnObserver()
{
    startSheet();
    m_teacher->view()->onUserChanged(2);
    m_room->settle();
    RoomParticipant *late = m_room->joinStudent(2010, QStringLiteral("Late"));
    RoomParticipant *helper = m_room->joinAssistant(3001, QStringLiteral("Helper"));
    for (RoomParticipant *p : {late, helper}) {
        Desk *d = desk(p);
        d->host->restoreFromSnapshot(p->storeSnapshot);
        QVERIFY(d->view());
        QCOMPARE(d->view()->role(), int(AnswerSheetObserver));
        QCOMPARE(d->view()->users().size(), 3);
        QCOMPARE(d->view()->currentPage(), 2);
        QCOMPARE(d->view()->board()->currentPage(), 2);
        QCOMPARE(d->view()->board()->heldPage(), -1);
        QVERIFY(!d->view()->mayWrite());
    }
    QCOMPARE(answerSheetBoardIdCounter(), 1000);
}

void TestAnswerSheet::finishClearsTheStoreAndKeepsChat()
{
    startSheet();
    m_teacher->view()->onCheckButtonClicked();
    m_room->settle();
    m_bob->notices.clear();
    m_teacher->view()->onFinishButtonClicked();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_room->settle();
    QCOMPARE(sheetNotices(m_bob),
             (QStringList{"delete 8000000", "delete 8000001", "delete 8000002", "delete 80003e9"}));
    for (Desk *d : {m_teacher, m_ann, m_bob, m_cy}) {
        QVERIFY(!d->view());
        QVERIFY(!d->p->wrapper->isAnswerSheetMode());
    }
    // Nobody lost chat with the flag going on and off.
    for (uint uid : {2001u, 2002u, 2003u}) {
        RoomWire::UserInfo who;
        QVERIFY(m_teacher->p->wrapper->findUser(uid, who));
        QVERIFY(who.state & RoomWire::kStateChat);
    }
    // The board entry stays: a later joiner continues the ids from it.
    RoomParticipant *late = m_room->joinStudent(2010, QStringLiteral("Late"));
    QVERIFY(late->storeSnapshot.contains(answerSheetBoardKey()));
    QVERIFY(!late->storeSnapshot.contains(answerSheetActionKey()));
    Desk *lateDesk = desk(late);
    setAnswerSheetBoardIdCounter(-1);
    lateDesk->host->restoreFromSnapshot(late->storeSnapshot);
    QVERIFY(!lateDesk->view());
    QCOMPARE(answerSheetBoardIdCounter(), 1000);
}

void TestAnswerSheet::badEntriesAreDropped()
{
    startSheet();
    AnswerSheetView *bob = m_bob->view();
    const QString before = bob->nameView()->text();
    // A page beyond the list: no scroll, no name, no out-of-range read.
    bob->setState(7, AnswerSheetAnswering);
    QCOMPARE(bob->board()->currentPage(), 1);
    QCOMPARE(bob->nameView()->text(), before);
    m_teacher->view()->onCheckButtonClicked();
    m_room->settle();
    bob->setState(42, AnswerSheetChecking);
    QCOMPARE(bob->nameView()->text(), ids("IDS_ANSWER_SHEET_NAME_TIP").replace("%1", "Ann"));
    // Entries that do not read are logged and dropped.
    AnswerSheetActionCmd odd;
    odd.page = 0;
    odd.action = 9;
    QCOMPARE(m_teacher->p->wrapper->KVSet(answerSheetActionKey(), &odd), 0);
    QCOMPARE(m_teacher->p->wrapper->KVSet(answerSheetUserKey(5), &odd), 0);
    m_room->settle();
    QVERIFY(m_bob->view());
    QCOMPARE(m_bob->view()->action(), int(AnswerSheetChecking));
    // A student cannot write the sheet's keys: the room refuses.
    AnswerSheetActionCmd forged;
    forged.page = 0;
    forged.action = 1;
    m_ann->p->wrapper->KVSet(answerSheetActionKey(), &forged);
    m_ann->p->wrapper->KVDelete(answerSheetActionKey());
    m_room->settle();
    QVERIFY(m_bob->view());
    QCOMPARE(m_bob->view()->action(), int(AnswerSheetChecking));
}

void TestAnswerSheet::panelFollowsTheState()
{
    QVERIFY(m_teacher->host->openForTeacher());
    AnswerSheetMainView *panel = m_teacher->view()->mainView();
    QVERIFY(panel && panel->rootObject());
    auto visible = [panel](const char *name) {
        const QList<QObject *> found = panel->findChildrenByName(QLatin1String(name));
        return !found.isEmpty() && found.first()->property("visible").toBool();
    };
    QVERIFY(visible("startButton"));
    QVERIFY(!visible("checkButton"));
    QVERIFY(visible("closeButton"));
    QSignalSpy start(panel, &AnswerSheetMainView::startButtonClicked);
    QVERIFY(QMetaObject::invokeMethod(panel->rootObject(), "startButtonClicked"));
    QCOMPARE(start.count(), 1);
    m_room->settle();
    QCOMPARE(panel->rootObject()->property("action").toInt(), 1);
    QCOMPARE(panel->rootObject()->property("page").toInt(), 0);
    QVERIFY(visible("checkButton"));
    QVERIFY(!visible("closeButton")); // while answering only check, then finish, ends it
    QSignalSpy picked(panel, &AnswerSheetMainView::userChanged);
    QVERIFY(QMetaObject::invokeMethod(panel->rootObject(), "userChanged", Q_ARG(int, 2)));
    QCOMPARE(picked.count(), 1);
    QCOMPARE(panel->rootObject()->property("page").toInt(), 2);
    // Placed 132 px inside the sheet's right edge, centred on it.
    const QRect sheet(m_teacher->view()->mapTo(panel->parentWidget(), QPoint()), m_teacher->view()->size());
    QCOMPARE(panel->x(), sheet.right() + 1 - panel->width() - 132);
    QCOMPARE(panel->y(), sheet.y() + (sheet.height() - panel->height()) / 2);
    const QPoint at = panel->pos();
    panel->onDragging(-10, 5);
    QCOMPARE(panel->pos(), at + QPoint(-10, 5));
    panel->onDragging(0, -5000); // would leave the window
    QCOMPARE(panel->pos(), at + QPoint(-10, 5));
    panel->grab().save(QDir::temp().filePath("answersheet_panel.png"));
}

QTEST_MAIN(TestAnswerSheet)
#include "tst_answersheet.moc"

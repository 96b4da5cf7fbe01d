// The roster: row order, the teacher header, re-adds, the case-sensitive search, which cells
// act and the request each click sends, who may operate it, the stage rotation switch, what
// it paints, and bad room input.
#define QTEST_QPA_MOUSE_HANDLING
#include "tests/support/crossthreadspy.h"
#include "base/locale.h"
#include "base/widgets/commontitlebar.h"
#include "base/widgets/customeditbox.h"
#include "orvane/classroomwindow/userlist/userlistitemmodel.h"
#include "orvane/classroomwindow/userlist/userlisttable.h"
#include "orvane/classroomwindow/userlist/userlistview.h"
#include "orvane/common/protocol/cmdcodec.h"
#include "orvane/common/protocol/kvkeys.h"
#include "orvane/common/room/rotatestagemanager.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

// Room members have uids from 1000 up. Tests that fill a list by hand mostly use small uids such
// as 1 or 11, so their rows cannot be mistaken for somebody in the room.
constexpr uint kRoomId = 7321;
constexpr uint kTeacher = 1000;
constexpr uint kAnn = 2001;
constexpr uint kBob = 2002;
constexpr uint kHelper = 3001;

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// The parameters follow the order tests like to write them in, while UserInfo is an aggregate
// filled as uid, state, identity, name. State and identity are both uint, so swapping them in the
// braces would still compile.
RoomWire::UserInfo record(uint uid, uint identity, const std::string &name, uint state = RoomWire::kStateChat)
{
    return RoomWire::UserInfo{uid, state, identity, name};
}

// A student may chat unless the caller passes a state. A passed state replaces that default, so 0
// means a student with no bits set.
RoomWire::UserInfo student(uint uid, const std::string &name, uint state = RoomWire::kStateChat)
{
    return record(uid, RoomWire::kIdentityStudent, name, state);
}

RoomWire::UserInfo assistant(uint uid, const std::string &name)
{
    return record(uid, RoomWire::kIdentityAssistant, name);
}

// Reads the rows through rowCount() and userAt(), so the result is what the list shows in row
// order: users hidden by a search are left out.
QStringList names(const UserListItemModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << QString::fromStdString(model.userAt(row).name);
    return out;
}

// rfind with position 0 matches only at the start of the string, which makes it a prefix test.
// Calls of other kinds are dropped, so an exact comparison of the result is not upset by them.
QStringList stateCalls(RoomWire::IZoneFrame *frame)
{
    QStringList out;
    for (const std::string &c : RoomWire::Control::callLog(frame)) {
        if (c.rfind("setUserState", 0) == 0 || c.rfind("kv", 0) == 0)
            out << QString::fromStdString(c);
    }
    return out;
}

// The image has one pixel per widget unit, so a rectangle in the widget's coordinates can index it
// directly. The white fill is needed because a new QImage holds undefined pixels.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

// Slack applies to each channel separately: with 10, a wanted value of 0x4a accepts 0x40 to 0x54.
// QRect's bottom() and right() are the last pixels inside it, hence the <= in both loops. The area
// must lie inside the image.
int countColour(const QImage &image, const QRect &area, QRgb colour, int slack = 10)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (qAbs(qRed(p) - qRed(colour)) <= slack && qAbs(qGreen(p) - qGreen(colour)) <= slack
                && qAbs(qBlue(p) - qBlue(colour)) <= slack)
                ++n;
        }
    }
    return n;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds each test from the slot of
// the same name ending in _data. All tests share one room, so a test that changes a member, the
// room mode or the rotation has to put it back; lists and views are built anew in each test.
class TestUserList final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void assistantsFirstStudentsInArrivalOrder();
    void teacherHeader();
    void reAddReplacesInPlace();
    void searchIsCaseSensitive_data();
    void searchIsCaseSensitive();
    void stateChangeUpdatesOnlyItsRow();
    void joinsAndLeavesMoveOnlyTheirRows();
    void actionableCells_data();
    void actionableCells();
    void clickSendsItsRequest_data();
    void clickSendsItsRequest();
    void notOperableOnAStudentsClient();
    void rotationSwitch();
    void receivedRotationEntries_data();
    void receivedRotationEntries();
    void paintsDashBadgeAndHover();
    void unknownUidsAndBadNames();

private:
    // The participants are handed out by the harness and are not deleted here. Bob has no pointer
    // because the tests refer to him by uid alone.
    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_assistant = nullptr;
    RoomParticipant *m_ann = nullptr;
};

// A failed check here makes Qt Test skip the test functions, so they can use the participant
// pointers without checking them. The texts and the style sheet are loaded before any view exists,
// since the tests compare Chinese labels and painted colours.
void TestUserList::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    // Ann joins before Bob, which gives the roster taken from the room its order: Helper, Ann,
    // Bob. Tests that click row 0 or row 1 of an unmodified view depend on it.
    m_ann = m_room->joinStudent(kAnn, QStringLiteral("Ann"));
    QVERIFY(m_room->joinStudent(kBob, QStringLiteral("Bob")));
    m_assistant = m_room->joinAssistant(kHelper, QStringLiteral("Helper"));
    QVERIFY(m_teacher && m_ann && m_assistant);
    // Short rotation seconds: nothing here waits for a rotation step.
    m_teacher->wrapper->setRotateStageSecondMs(1000);
}

void TestUserList::cleanupTestCase()
{
    delete m_room;
}

// Users are added with the identities mixed, to separate the ordering rules: a student goes to the
// end, an assistant goes to the top, so the later a2 stands before a1. The teacher and the record
// with identity 0 get no row.
void TestUserList::assistantsFirstStudentsInArrivalOrder()
{
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    model.OnUserAdd(student(1, "s1"));
    model.OnUserAdd(student(2, "s2"));
    model.OnUserAdd(assistant(11, "a1"));
    model.OnUserAdd(record(kTeacher, RoomWire::kIdentityTeacher, "Teacher"));
    model.OnUserAdd(record(99, 0, "nobody"));
    model.OnUserAdd(student(3, "s3"));
    model.OnUserAdd(assistant(12, "a2"));
    QCOMPARE(names(model), QStringList({"a2", "a1", "s1", "s2", "s3"}));
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("学生姓名"));
    QCOMPARE(model.headerData(5, Qt::Horizontal).toString(), QString::fromUtf8("移出"));
    // 132 is Qt::AlignCenter, the sum of AlignHCenter (4) and AlignVCenter (128).
    QCOMPARE(model.data(model.index(0, 3), Qt::TextAlignmentRole).toInt(), 132);
    QCOMPARE(model.data(model.index(0, 3), Qt::ForegroundRole).value<QBrush>().color().rgba(), 0xff2e3d4bu);
    // The default role returns the whole user record instead of a text. Row 2 is s1, the first
    // student after the two assistants.
    QCOMPARE(model.data(model.index(2, 1)).value<RoomWire::UserInfo>().uid, 1u);
    model.OnUserLeave(student(2, "s2"));
    QCOMPARE(names(model), QStringList({"a2", "a1", "s1", "s3"}));
}

// No user is added by hand, so the header and the rows come from the people already in the room
// when the view is built. The count is 2 for three rows because the assistant is not counted.
void TestUserList::teacherHeader()
{
    UserListView view(nullptr, m_ann->wrapper.get());
    // The teacher was in the room before the list was made.
    QCOMPARE(view.toolBar()->teacherLabel()->text(), QString::fromUtf8("教师: Teacher"));
    QCOMPARE(names(*view.model()), QStringList({"Helper", "Ann", "Bob"}));
    QCOMPARE(view.toolBar()->countLabel()->text(), QString::fromUtf8("当前人数: 2"));
    QCOMPARE(view.size(), QSize(632, 430));
    QCOMPARE(view.titleBar()->title(), QString::fromUtf8("用户列表"));
    // The teacher has no row, so leaving changes the label and must not remove anybody from the
    // list.
    view.OnUserLeave(record(kTeacher, RoomWire::kIdentityTeacher, "Teacher"));
    QCOMPARE(view.toolBar()->teacherLabel()->text(), QString::fromUtf8("教师: 未进入"));
    QCOMPARE(names(*view.model()), QStringList({"Helper", "Ann", "Bob"}));
}

// Adding a uid that is already listed replaces its record and keeps its row. The new state is
// taken as it is, not merged: the chat bit that student() set at first is gone afterwards.
void TestUserList::reAddReplacesInPlace()
{
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    for (uint uid : {1u, 2u, 3u})
        model.OnUserAdd(student(uid, "s" + std::to_string(uid)));
    model.OnUserAdd(student(2, "renamed", RoomWire::kStateStage | RoomWire::kStateMic));
    QCOMPARE(names(model), QStringList({"s1", "renamed", "s3"}));
    QCOMPARE(model.userAt(1).state, uint(RoomWire::kStateStage | RoomWire::kStateMic));
    QCOMPARE(model.allUsers().size(), 3);
}

// The expected names stand in list order, with the assistant Lia first. "Li" is found anywhere in
// a name, so it matches "Bob Li" but not "lily"; "li" matches "lily" alone.
void TestUserList::searchIsCaseSensitive_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("Li") << "Li" << QStringList{"Lia", "Li Na", "Bob Li"};
    QTest::newRow("li") << "li" << QStringList{"lily"};
    QTest::newRow("empty") << "" << QStringList{"Lia", "Li Na", "lily", "Bob Li"};
    QTest::newRow("nobody") << "zz" << QStringList();
    QTest::newRow("a") << "a" << QStringList{"Lia", "Li Na"};
}

void TestUserList::searchIsCaseSensitive()
{
    QFETCH(QString, search);
    QFETCH(QStringList, shown);
    UserListView view(nullptr, m_teacher->wrapper.get());
    // The view starts with the members of the room, who would otherwise mix with the four names
    // below.
    view.clearUsers();
    view.OnUserAdd(student(1, "Li Na"));
    view.OnUserAdd(student(2, "lily"));
    view.OnUserAdd(student(3, "Bob Li"));
    view.OnUserAdd(assistant(4, "Lia"));
    // Created after the adds, so it counts resets caused by the searches alone.
    QSignalSpy reset(view.model(), &QAbstractItemModel::modelReset);
    // Typed into the search box, as a user would.
    view.toolBar()->searchBox()->setEditDelay(0);
    emit view.toolBar()->searchBox()->signal_textEdited(search);
    // The rows are read without returning to the event loop, so the search has to reach the model
    // during the emit.
    QCOMPARE(names(*view.model()), shown);
    QCOMPARE(reset.count(), search.isEmpty() ? 0 : 1);
    // Setting the text that is already in force must not reset the model again. For the empty row
    // even the first call changes nothing, because a new model has an empty search.
    view.model()->setSearchText(search);
    QCOMPARE(reset.count(), search.isEmpty() ? 0 : 1);
    view.model()->setSearchText(QString());
    QCOMPARE(view.model()->rowCount(), 4);
}

void TestUserList::stateChangeUpdatesOnlyItsRow()
{
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    model.OnUserAdd(student(1, "Li Na"));
    model.OnUserAdd(student(2, "lily"));
    model.OnUserAdd(student(3, "Bob Li"));
    model.setSearchText("Li");
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // With the search "Li" the model shows uid 1 at row 0 and uid 3 at row 1; uid 2, "lily", is
    // hidden. The change to uid 3 must therefore be announced for row 1, across columns 0 to 5, in
    // one signal and without a reset.
    model.OnUserMicStateChange(3, true);
    QCOMPARE(reset.count(), 0);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).toModelIndex(), model.index(1, 0));
    QCOMPARE(changed.first().at(1).toModelIndex(), model.index(1, 5));
    QCOMPARE(names(model), QStringList({"Li Na", "Bob Li"}));
    QVERIFY(model.userAt(1).state & RoomWire::kStateMic);
    // A user the search hides is updated too, and shows so once the search is cleared.
    model.OnUserStageStateChange(2, true);
    // Still 1: a hidden user has no row, so there is nothing to announce.
    QCOMPARE(changed.count(), 1);
    model.setSearchText(QString());
    QCOMPARE(names(model), QStringList({"Li Na", "lily", "Bob Li"}));
    // Row 1 is now lily, uid 2; while the search was on, the same row was Bob Li.
    QVERIFY(model.userAt(1).state & RoomWire::kStateStage);
}

// Two hundred students arrive one by one and some leave: each is one row inserted or removed,
// never the whole roster again, so the row a teacher selected stays selected where it went.
void TestUserList::joinsAndLeavesMoveOnlyTheirRows()
{
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    // It works on the model without a view and follows the rows through the model's insert and
    // remove signals. A model reset would clear it, so the selection checks fail if the roster is
    // ever rebuilt.
    QItemSelectionModel selection(&model);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    for (uint uid = 1; uid <= 200; ++uid)
        model.OnUserAdd(student(uid, "s" + std::to_string(uid)));
    QCOMPARE(model.rowCount(), 200);
    QCOMPARE(inserted.count(), 200);
    // Argument 1 of rowsInserted and rowsRemoved is the first row concerned. The last student, uid
    // 200, lands at row 199.
    QCOMPARE(inserted.last().at(1).toInt(), 199);
    // Uids start at 1 and rows at 0, so row 150 holds uid 151. The persistent index made next
    // follows that student as rows above come and go.
    selection.select(model.index(150, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    const QPersistentModelIndex held = model.index(150, 0);

    // Uid 10 is at row 9, above the held row, so the held student moves from 150 to 149.
    model.OnUserLeave(student(10, "s10"));
    QCOMPARE(removed.count(), 1);
    QCOMPARE(removed.last().at(1).toInt(), 9);
    QCOMPARE(held.row(), 149);
    // An assistant is inserted at row 0 and pushes the held student back from 149 to 150. Row and
    // uid then match the start again, though two changes happened in between.
    model.OnUserAdd(assistant(500, "helper"));
    QCOMPARE(inserted.count(), 201);
    QCOMPARE(inserted.last().at(1).toInt(), 0);
    QCOMPARE(held.row(), 150);
    QCOMPARE(model.userAt(held.row()).uid, 151u);
    QVERIFY(selection.isRowSelected(150, QModelIndex()));
    QCOMPARE(selection.selectedRows().size(), 1);
    // A click asks the room, the rows stay as they are until the room answers.
    model.onCellClicked(model.index(5, UserListItemModel::MicColumn));
    // The spy has been listening since before the first add, so 0 covers the joins, the leave and
    // the click together.
    QCOMPARE(reset.count(), 0);
    QCOMPARE(model.userAt(held.row()).uid, 151u);
}

void TestUserList::actionableCells_data()
{
    QTest::addColumn<uint>("identity");
    QTest::addColumn<bool>("onStage");
    QTest::addColumn<QString>("columns");
    // One character per column 0 to 5: x acts, - does not.
    QTest::newRow("student off stage") << uint(RoomWire::kIdentityStudent) << false << "-xxxxx";
    QTest::newRow("student on stage") << uint(RoomWire::kIdentityStudent) << true << "-xxxxx";
    QTest::newRow("assistant off stage") << uint(RoomWire::kIdentityAssistant) << false << "-x----";
    // Being on stage opens columns 2 and 3 for an assistant, while 4 and 5 stay closed. For a
    // student the stage makes no difference.
    QTest::newRow("assistant on stage") << uint(RoomWire::kIdentityAssistant) << true << "-xxx--";
}

void TestUserList::actionableCells()
{
    QFETCH(uint, identity);
    QFETCH(bool, onStage);
    QFETCH(QString, columns);
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    model.OnUserAdd(record(5, identity, "u", onStage ? RoomWire::kStateStage : 0u));
    QString acts;
    for (int column = 0; column < 6; ++column)
        acts += model.isCellActionable(model.index(0, column)) ? 'x' : '-';
    QCOMPARE(acts, columns);
    // The model has one row, so this index is invalid. The check has to answer false for it,
    // without looking up a user.
    QVERIFY(!model.isCellActionable(model.index(1, 1)));
}

// Each call string reads operation, uid, bits: requests that switch something on carry 3, those
// that switch it off carry 4. The log is decimal, so the 0x73 below is expected as 115.
void TestUserList::clickSendsItsRequest_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<uint>("state");
    QTest::addColumn<uint>("roomMode");
    QTest::addColumn<QString>("call");
    const QString on = QStringLiteral("setUserState(3,%1,%2)");
    const QString off = QStringLiteral("setUserState(4,%1,%2)");
    QTest::newRow("1 off stage") << 1 << 0u << 0u << on.arg(kAnn).arg(2);
    // The same click as in the row before, but this room mode adds the microphone bit to the stage
    // bit: 2 + 1 = 3.
    QTest::newRow("1 off stage, 0x200") << 1 << 0u << uint(RoomWire::kRoomAutoMicOnStage) << on.arg(kAnn).arg(3);
    // Leaving the stage clears several bits in one request. 0x73 lacks bit 4, so the right to
    // chat, which column 4 toggles, is left alone.
    QTest::newRow("1 on stage") << 1 << uint(RoomWire::kStateStage) << 0u << off.arg(kAnn).arg(0x73);
    // A dash can be clicked as well: it sends the bit of its own column, 16 here and 1 for column
    // 3, without the stage bit.
    QTest::newRow("2 off stage (dash)") << 2 << 0u << 0u << on.arg(kAnn).arg(16);
    QTest::newRow("2 authorised") << 2 << uint(RoomWire::kStateStage | RoomWire::kStateBoard) << 0u
                                  << off.arg(kAnn).arg(16);
    QTest::newRow("3 off stage (dash)") << 3 << 0u << 0u << on.arg(kAnn).arg(1);
    QTest::newRow("3 speaking") << 3 << uint(RoomWire::kStateStage | RoomWire::kStateMic) << 0u
                                << off.arg(kAnn).arg(1);
    QTest::newRow("4 may chat") << 4 << uint(RoomWire::kStateChat) << 0u << off.arg(kAnn).arg(4);
    QTest::newRow("4 muted") << 4 << 0u << 0u << on.arg(kAnn).arg(4);
    QTest::newRow("5 move out") << 5 << 0u << 0u << on.arg(kAnn).arg(8);
}

void TestUserList::clickSendsItsRequest()
{
    QFETCH(int, column);
    QFETCH(uint, state);
    QFETCH(uint, roomMode);
    QFETCH(QString, call);
    // Set and settled before the view is built and clicked, because the mode decides which bits a
    // click on column 1 asks for.
    RoomWire::Control::setRoomMode(kRoomId, roomMode);
    m_room->settle();
    UserListView view(nullptr, m_teacher->wrapper.get());
    QVERIFY(view.table()->isOperable());
    // Leaves Ann alone at row 0 with the state from the data row, whatever her state in the room
    // is. The request is worked out from that state.
    view.clearUsers();
    view.OnUserAdd(student(kAnn, "Ann", state));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Cleared after the window is up, so the log holds only what the click causes.
    RoomWire::Control::clearCallLog(m_teacher->frame);
    QTableView *table = view.table();
    const QRect cell = table->visualRect(view.model()->index(0, column));
    // visualRect() answers in viewport coordinates, so the click is sent to the viewport and not
    // to the table.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    QCOMPARE(stateCalls(m_teacher->frame), QStringList({call}));
    // The row changes when the room reports the change.
    QTRY_VERIFY(view.model()->userAt(0).state != state);
    // Ann as she joined, for the next rows.
    m_teacher->frame->setUserState(RoomWire::kOpClear, kAnn, 0x7f);
    // The order matters: the clear before it takes away the chat bit too, so setting chat first
    // would leave Ann muted.
    m_teacher->frame->setUserState(RoomWire::kOpSet, kAnn, RoomWire::kStateChat);
    RoomWire::Control::setRoomMode(kRoomId, 0);
    // Waits for the room to settle, so that these changes do not reach the view of the next data
    // row.
    m_room->settle();
}

void TestUserList::notOperableOnAStudentsClient()
{
    UserListView view(nullptr, m_ann->wrapper.get());
    QVERIFY(!view.table()->isOperable());
    QVERIFY(!view.table()->hasMouseTracking());
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    RoomWire::Control::clearCallLog(m_ann->frame);
    QTableView *table = view.table();
    // Columns 1 to 5 are the ones that act on a student's row on the teacher's client. Row 1 is
    // Ann, below the assistant.
    for (int column = 1; column < 6; ++column) {
        const QRect cell = table->visualRect(view.model()->index(1, column));
        QTest::mouseMove(table->viewport(), cell.center());
        QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
    }
    // An empty list rules out stored entries as well as state requests.
    QCOMPARE(stateCalls(m_ann->frame), QStringList());
    QVERIFY(!view.table()->itemDelegate()->hoverCell().isValid());
    // Clicking the assistant's chat cell does nothing on the teacher's client either.
    UserListView teacherView(nullptr, m_teacher->wrapper.get());
    teacherView.show();
    QVERIFY(QTest::qWaitForWindowExposed(&teacherView));
    RoomWire::Control::clearCallLog(m_teacher->frame);
    // Nothing was cleared from this view, so row 0 is Helper, and column 4 is closed for an
    // assistant.
    const QRect chat = teacherView.table()->visualRect(teacherView.model()->index(0, 4));
    QTest::mouseClick(teacherView.table()->viewport(), Qt::LeftButton, Qt::NoModifier, chat.center());
    QCOMPARE(stateCalls(m_teacher->frame), QStringList());
}

void TestUserList::rotationSwitch()
{
    UserListView view(nullptr, m_teacher->wrapper.get());
    // Tells the view who the local user is; the switch is shown or hidden by that identity.
    view.OnLocalUserAdded(record(kTeacher, RoomWire::kIdentityTeacher, "Teacher"));
    QVector<uint> order{kBob, kAnn};
    view.setCameraOrderProvider([&order] { return order; });
    QPushButton *rotation = view.toolBar()->rotationSwitch();
    // The view itself is not shown, so isVisible() would be false in any case. isVisibleTo() tells
    // whether the switch would appear along with the view.
    QVERIFY(rotation->isVisibleTo(&view));
    RoomWire::Control::clearCallLog(m_teacher->frame);
    OV::Test::CrossThreadSpy stored(m_teacher->wrapper.get(), &ZoneFrameWrapper::signal_on_kv_op_notify);

    rotation->click();
    QVERIFY(rotation->isChecked());
    QVERIFY(m_teacher->wrapper->rotateStageManager() && m_teacher->wrapper->rotateStageManager()->isRunning());
    // The test sets no interval; 12 is what a click on the switch uses, and the stored entry must
    // carry the same number.
    QCOMPARE(m_teacher->wrapper->rotateStageManager()->interval(), 12);
    // The notice arrives some time after the click, so the count is polled.
    QTRY_COMPARE(stored.count(), 1);
    // The first argument is 1 after an entry is stored and 2 after it is deleted, as the second
    // click shows further down.
    QCOMPARE(stored.first().at(0).toUInt(), 1u);
    QCOMPARE(stored.first().at(1).toUInt(), uint(KVKeyRotateStage));
    // The bytes are parsed into a command and then cast. The cast gives nothing for another kind
    // of command, so the check after it must come before any field is read.
    const auto entry = cmdCast<RotateStageData>(parseCmd(stored.first().at(2).toByteArray()));
    QVERIFY(entry);
    QVERIFY(entry->is_on);
    QCOMPARE(entry->time, 12);
    QCOMPARE(entry->to_uid, 0);
    QCOMPARE(entry->ver, 1);

    rotation->click();
    QVERIFY(!rotation->isChecked());
    // Switching off drops the manager altogether; it is not kept in a stopped state.
    QVERIFY(!m_teacher->wrapper->rotateStageManager());
    QTRY_COMPARE(stored.count(), 2);
    QCOMPARE(stored.last().at(0).toUInt(), 2u);
    // The filter drops any setUserState calls from the log. The expected length is taken by
    // serializing the received entry again, so it follows the format when fields change.
    QCOMPARE(stateCalls(m_teacher->frame).filter("kv"),
             QStringList({"kvSet(0x06000000," + QString::number(serializeCmd(entry.get()).size()) + ")",
                          "kvDelete(0x06000000)"}));

    // Shown to the teacher only.
    UserListView helperView(nullptr, m_assistant->wrapper.get());
    helperView.OnLocalUserAdded(record(kHelper, RoomWire::kIdentityAssistant, "Helper"));
    QVERIFY(!helperView.toolBar()->rotationSwitch()->isVisibleTo(&helperView));
    QVERIFY(!helperView.toolBar()->rotationLabel()->isVisibleTo(&helperView));
}

// The column runs is the interval of the rotation this client runs, or 0 when it runs none. An
// assistant shows the switch as checked but runs nothing. Times 0 and 3601 are refused as a whole:
// the switch stays unchecked too.
void TestUserList::receivedRotationEntries_data()
{
    QTest::addColumn<bool>("teacher");
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<int>("runs");
    RotateStageData on20;
    on20.is_on = true;
    on20.time = 20;
    RotateStageData off;
    off.is_on = false;
    off.time = 20;
    RotateStageData zero;
    zero.is_on = true;
    zero.time = 0;
    RotateStageData tooLong;
    tooLong.is_on = true;
    tooLong.time = 3601;
    RotateStageData plain;
    QByteArray otherCommand = serializeCmd(&plain);
    // Turns a rotation command into one of another type. It depends on the exact serialized text:
    // replace() changes nothing when "type":10 does not occur.
    otherCommand.replace("\"type\":10", "\"type\":2");
    QTest::newRow("teacher, time 20") << true << serializeCmd(&on20) << true << 20;
    QTest::newRow("assistant, time 20") << false << serializeCmd(&on20) << true << 0;
    QTest::newRow("teacher, time 0") << true << serializeCmd(&zero) << false << 0;
    QTest::newRow("teacher, time 3601") << true << serializeCmd(&tooLong) << false << 0;
    QTest::newRow("teacher, not JSON") << true << QByteArray("{is_on") << false << 0;
    QTest::newRow("teacher, another command") << true << otherCommand << false << 0;
    QTest::newRow("teacher, is_on false") << true << serializeCmd(&off) << false << 0;
}

void TestUserList::receivedRotationEntries()
{
    QFETCH(bool, teacher);
    QFETCH(QByteArray, entry);
    QFETCH(bool, checked);
    QFETCH(int, runs);
    RoomParticipant *who = teacher ? m_teacher : m_assistant;
    UserListView view(nullptr, who->wrapper.get());
    view.applyRotateStageEntry(entry);
    QCOMPARE(view.toolBar()->rotationSwitch()->isChecked(), checked);
    RotateStageManager *rotation = who->wrapper->rotateStageManager();
    // There may be no manager at all, so the pointer is tested first; none and a stopped one both
    // count as 0.
    QCOMPARE(rotation && rotation->isRunning() ? rotation->interval() : 0, runs);

    // The entry's deletion (or is_on false) unchecks and stops the rotation this client runs.
    view.setRotateStage(false, 0);
    QVERIFY(!view.toolBar()->rotationSwitch()->isChecked());
    // The wrapper outlives the view and serves the following rows as well. A rotation left running
    // would break the rows that expect 0.
    QVERIFY(!who->wrapper->rotateStageManager());
}

void TestUserList::paintsDashBadgeAndHover()
{
    UserListView view(nullptr, m_teacher->wrapper.get());
    // Leaves two known rows: the assistant at row 0 and Ann, off stage, at row 1.
    view.clearUsers();
    view.OnUserAdd(assistant(kHelper, "Helper"));
    view.OnUserAdd(student(kAnn, "Ann"));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    UserListTable *table = view.table();
    // The image shows the whole view, while visualRect() counts from the viewport. cellRect adds
    // this offset for reading pixels; mouse positions are used without it.
    const QPoint offset = table->viewport()->mapTo(&view, QPoint());
    const auto cellRect = [&](int row, int column) {
        return table->visualRect(view.model()->index(row, column)).translated(offset);
    };
    QImage image = render(view);
    image.save(QStringLiteral(OV_TEST_NAME "-list.png"));

    // Off stage: dashes in columns 2 and 3, in the dash colour, centred.
    for (int column : {2, 3}) {
        const QRect cell = cellRect(1, column);
        const QRect dash(cell.x() + (cell.width() - 16) / 2, cell.y() + (cell.height() - 2) / 2, 16, 2);
        // A 16 px line, 2 px wide: all of it near that spot and nothing else in the cell.
        const int inCell = countColour(image, cell, UserListItemDelegate::kDashColor, 2);
        // A full dash has 16 x 2 = 32 pixels. Half of them is enough, as pixels softened at the
        // edges may fall outside the slack of 2.
        QVERIFY2(inCell >= 16, qPrintable(QString::number(inCell)));
        // The spot is widened to 20 x 6 pixels. Finding the same count there as in the whole cell
        // proves that no dash colour lies elsewhere in it.
        QCOMPARE(countColour(image, dash.adjusted(-2, -2, 2, 2), UserListItemDelegate::kDashColor, 2), inCell);
    }
    // The assistant's badge at its spot beside the name.
    const QRect badge = UserListItemDelegate::badgeRect(cellRect(0, 0));
    QVERIFY(countColour(image, badge, qRgb(0x4a, 0x90, 0xe2)) > 100);
    QCOMPARE(countColour(image, cellRect(1, 0), qRgb(0x4a, 0x90, 0xe2)), 0);

    // The hovered cell, and only that one, shows its hover icon.
    const QRect stage = table->visualRect(view.model()->index(1, 1));
    QTest::mouseMove(table->viewport(), stage.center());
    QTRY_COMPARE(table->itemDelegate()->hoverCell(), view.model()->index(1, 1));
    QCOMPARE(table->viewport()->cursor().shape(), Qt::PointingHandCursor);
    const QImage hovered = render(view);
    // The hovered cell changed to its hover icon; its neighbours did not.
    QVERIFY(hovered.copy(cellRect(1, 1)) != image.copy(cellRect(1, 1)));
    // The cell above and the cell to the right are compared, so a hover that spread along the
    // column or the row would be noticed.
    QCOMPARE(hovered.copy(cellRect(0, 1)), image.copy(cellRect(0, 1)));
    QCOMPARE(hovered.copy(cellRect(1, 2)), image.copy(cellRect(1, 2)));
    const QRect icon(cellRect(1, 1).center() - QPoint(9, 9), QSize(18, 18));
    QVERIFY(countColour(hovered, icon, qRgb(0xc5, 0xcc, 0xd4), 30) > 10);
    const QRect name = table->visualRect(view.model()->index(1, 0));
    QTest::mouseMove(table->viewport(), name.center());
    // The name column does not act, so the hand cursor has to go away again.
    QCOMPARE(table->viewport()->cursor().shape(), Qt::ArrowCursor);
    QTest::mouseMove(table->viewport(), QPoint(table->viewport()->width() - 2, table->viewport()->height() - 2));
    QVERIFY(!table->itemDelegate()->hoverCell().isValid());
}

// Uid 77 was never added. Changes and a leave for such a uid must be ignored: no row appears, and
// the one user present keeps exactly the state it had.
void TestUserList::unknownUidsAndBadNames()
{
    UserListItemModel model(nullptr, m_teacher->wrapper.get());
    model.OnUserAdd(student(1, "s1"));
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.OnUserMicStateChange(77, true);
    model.OnUserStageStateChange(77, true);
    model.OnUserChatStateChange(77, false);
    model.OnUserKickStateChange(77, true);
    model.OnUserAuthStateChange(77, true);
    model.OnUserLeave(student(77, "ghost"));
    QCOMPARE(reset.count(), 0);
    QCOMPARE(names(model), QStringList({"s1"}));
    QCOMPARE(model.userAt(0).state, uint(RoomWire::kStateChat));

    // A name with broken UTF-8 and one of 1,000 characters are painted, cut to the cell.
    UserListView view(nullptr, m_teacher->wrapper.get());
    view.clearUsers();
    // None of the first three bytes can begin a UTF-8 character. The space also ends the last
    // escape: without it the b of "broken" would be read as another hex digit.
    view.OnUserAdd(student(5, std::string("\xff\xfe\x80 broken")));
    view.OnUserAdd(student(6, std::string(1000, 'W')));
    view.OnUserAdd(record(kTeacher, RoomWire::kIdentityTeacher, "<b>" + std::string(1000, 'T')));
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage image = render(view);
    UserListTable *table = view.table();
    const QPoint offset = table->viewport()->mapTo(&view, QPoint());
    // Row 1 is the name of 1,000 characters, and column 1 is the cell right beside it.
    const QRect stageCell = table->visualRect(view.model()->index(1, 1)).translated(offset);
    // Nothing of the long name spills into the next column beside its icon.
    const QRect beside(stageCell.left() + 2, stageCell.top() + 2, (stageCell.width() - 20) / 2 - 4, stageCell.height() - 4);
    // The strip lies left of a centred 20 px icon: in a cell 80 px wide it covers 26 px from
    // offset 2, and the icon starts at 30. The wide slack of 40 lets softened letter edges count
    // as text too.
    QCOMPARE(countColour(image, beside, UserListItemModel::kTextColor, 40), 0);
    // The text must begin with the literal tag, so the name reaches the label without its markup
    // being removed.
    QVERIFY(view.toolBar()->teacherLabel()->text().startsWith(QString::fromUtf8("教师: <b>")));
    QVERIFY(view.toolBar()->teacherLabel()->width() <= view.width());
}

// Builds a main() with a QApplication, which widgets need. The .moc file is included after it
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestUserList)
#include "tst_userlist.moc"

// The raise-hand list: one row per uid, its heights, scroll and drop-down, the fades one at a
// time with the hold while hovered and the clear after leaving, the row's button and who sees
// the list. Intervals are shortened.
#define QTEST_QPA_MOUSE_HANDLING
#include "base/locale.h"
#include "orvane/classroomwindow/canvas/handup/handupview.h"
#include "orvane/common/room/zoneframewrapper.h"
#include "sdk/roomwire/roomwirecontrol.h"
#include "tests/support/roomharness.h"

#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;
using namespace OV::Test;

namespace {

constexpr uint kRoomId = 7311;
constexpr uint kTeacher = 1000;
constexpr uint kStudent = 2001;
constexpr uint kOther = 2002;

QString ids(const char *key)
{
    return Locale::instance().GetStringFromID(QLatin1String(key));
}

// Builds a student record. The default state is chat, so a row made from it starts without the
// microphone; pass kStateMic to start with it.
RoomWire::UserInfo user(uint uid, uint state = RoomWire::kStateChat, const std::string &name = "Stu")
{
    return RoomWire::UserInfo{uid, state, RoomWire::kIdentityStudent, name};
}

// Returns -1 when the row has no opacity effect, so a missing effect can't be mistaken for a row
// that is still fully faded out (0).
qreal opacityOf(HandupItem *row)
{
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(row->graphicsEffect());
    return effect ? effect->opacity() : -1;
}

// True only between the two fades: opacity has reached 1 and the hold is running. A null row gives
// false, which lets QTRY_VERIFY poll with it.
bool fullyShown(HandupItem *row)
{
    return row && opacityOf(row) == 1.0 && row->isHolding();
}

// Delivers a synthetic enter or leave without moving the real cursor. sendEvent is synchronous, so
// the widget's handler has finished when this returns and its effects can be checked on the next
// line.
void sendCrossing(QWidget *widget, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

// Renders onto a transparent image with DrawChildren alone. Leaving out DrawWindowBackground keeps
// the window's own fill out of the picture, so the alpha read from a pixel is the widget's own.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

// QtTest runs initTestCase once, then init and cleanup around every test and every data row. The
// room and its participants are therefore shared by all tests, while the canvas is new each time;
// a test that changes room state has to put it back.
class TestHandup final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void oneRowPerUid();
    void heights_data();
    void heights();
    void scrollingMovesOneRowPerPress();
    void rowsFadeInOneAtATimeAndOut();
    void hoverHoldsEveryRowAndLeavingClears();
    void newHandWhileClearingStartsAFreshList();
    void buttonTextFollowsTheMicrophoneOnly();
    void pressCallsOnStageAndDropsTheTile_data();
    void pressCallsOnStageAndDropsTheTile();
    void onlyTheTeacherSeesKnownUsers();
    void rowColours();

private:
    HandupView *makeView(ZoneFrameWrapper *room);

    RoomHarness *m_room = nullptr;
    RoomParticipant *m_teacher = nullptr;
    RoomParticipant *m_student = nullptr;
    std::unique_ptr<QWidget> m_canvas;
};

// The skin is set on the application before any view exists, so the sizes, text widths and colours
// checked later are those of the styled widgets. Bob is joined without keeping a pointer, since
// only his uid is used.
void TestHandup::initTestCase()
{
    Locale::instance().Load(QStringLiteral(":/Locales/zh-CN.txt"));
    QFile skin(QStringLiteral(":/skin.css"));
    QVERIFY(skin.open(QIODevice::ReadOnly));
    qApp->setStyleSheet(QString::fromUtf8(skin.readAll()));
    m_room = new RoomHarness(kRoomId, this);
    m_teacher = m_room->joinTeacher(kTeacher, QStringLiteral("Teacher"));
    m_student = m_room->joinStudent(kStudent, QStringLiteral("Ann"));
    QVERIFY(m_teacher && m_student);
    QVERIFY(m_room->joinStudent(kOther, QStringLiteral("Bob")));
}

void TestHandup::cleanupTestCase()
{
    // Still null if the skin could not be opened, because the failed check returns before the room
    // is created; deleting null does nothing.
    delete m_room;
}

void TestHandup::init()
{
    m_canvas = std::make_unique<QWidget>();
    // Tall enough for the unfolded list of 564 pixels. The canvas has to be shown, as a child of a
    // hidden window never reports isVisible().
    m_canvas->resize(800, 700);
    m_canvas->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas.get()));
}

void TestHandup::cleanup()
{
    m_canvas.reset();
}

// Gives a view short intervals so a whole fade, hold and fade cycle fits in a QTRY wait. Tests
// that need a row or a pending clear to stay put call setTiming again before adding rows.
HandupView *TestHandup::makeView(ZoneFrameWrapper *room)
{
    auto *view = new HandupView(m_canvas.get(), room);
    HandupView::Timing timing;
    timing.row.holdMs = 150;
    timing.row.animationMs = 20;
    timing.clearMs = 100;
    view->setTiming(timing);
    return view;
}

void TestHandup::oneRowPerUid()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    HandupView::Timing slow;
    // A one-minute hold keeps the row from starting its fade-out while the checks below compare
    // its state.
    slow.row.holdMs = 60000;
    slow.row.animationMs = 20;
    view->setTiming(slow);
    view->show();
    view->addHandup(user(kStudent));
    HandupItem *row = view->row(kStudent);
    QTRY_VERIFY(fullyShown(row));
    // The spies are attached after the first fade-in, so they count only what the repeated adds
    // cause.
    QSignalSpy applied(row, &HandupItem::applyStartShow);
    QSignalSpy finished(row, &HandupItem::animationFinished);
    const int remaining = row->holdRemainingMs();

    // Both ways of adding are tried with a uid that is already listed: the same row object must
    // stay, with nothing new queued.
    view->addHandup(user(kStudent));
    view->addUser(user(kStudent));
    QCOMPARE(view->rowCount(), 1);
    QCOMPARE(view->row(kStudent), row);
    QCOMPARE(view->rowsInOrder().size(), 1);
    QCOMPARE(applied.count(), 0);
    QCOMPARE(view->sequence()->queued(), 0);
    // The hold was not started again.
    QVERIFY(row->holdRemainingMs() <= remaining);
    QCOMPARE(finished.count(), 0);
}

// A row is 32 high with a gap of 6, so n rows take 38n - 6: 70 for two, 222 for six. From seven on
// the height stays at 222 and the list scrolls. 15 and 16 sit on either side of the point where
// the drop-down button appears.
void TestHandup::heights_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("dropDown");
    QTest::newRow("1") << 1 << 32 << false;
    QTest::newRow("2") << 2 << 70 << false;
    QTest::newRow("6") << 6 << 222 << false;
    QTest::newRow("7") << 7 << 222 << false;
    QTest::newRow("15") << 15 << 222 << false;
    QTest::newRow("16") << 16 << 222 << true;
}

void TestHandup::heights()
{
    QFETCH(int, rows);
    QFETCH(int, height);
    QFETCH(bool, dropDown);
    HandupView *view = makeView(m_teacher->wrapper.get());
    QCOMPARE(view->size(), QSize(230, 32));
    view->show();
    for (int i = 0; i < rows; ++i)
        view->addUser(user(3000 + uint(i)));
    QCOMPARE(view->height(), height);
    QCOMPARE(view->width(), 230);
    QCOMPARE(view->dropDownButton()->isVisibleTo(view), dropDown);
    // The count is kept up to date even while the button is hidden.
    QCOMPARE(view->dropDownButton()->text(), QString::number(rows));
    if (rows > 6)
        QTRY_VERIFY(view->scrollDownButton()->isVisibleTo(view));
    else
        QVERIFY(!view->scrollDownButton()->isVisibleTo(view));
    QVERIFY(!view->scrollUpButton()->isVisibleTo(view));
    if (!dropDown)
        return;
    QTest::mouseClick(view->dropDownButton(), Qt::LeftButton);
    QVERIFY(view->dropDownButton()->isChecked());
    // Unfolded, the list shows fifteen rows: 15 * 38 - 6 = 564. A seventeenth user must not make
    // it grow further.
    QCOMPARE(view->height(), 564);
    view->addUser(user(4000));
    QCOMPARE(view->height(), 564);
    QTest::mouseClick(view->dropDownButton(), Qt::LeftButton);
    QCOMPARE(view->height(), 222);
    // Closing the list folds it too.
    QTest::mouseClick(view->dropDownButton(), Qt::LeftButton);
    view->close();
    QVERIFY(!view->dropDownButton()->isChecked());
}

void TestHandup::scrollingMovesOneRowPerPress()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    view->show();
    for (int i = 0; i < 15; ++i)
        view->addUser(user(3000 + uint(i)));
    QScrollBar *bar = view->scrollArea()->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    // Content height minus visible height: 564 - 222 = 342, which is exactly nine steps of 38.
    QCOMPARE(bar->maximum(), 15 * 38 - 6 - 222);
    QCOMPARE(bar->value(), 0);
    QTest::mouseClick(view->scrollDownButton(), Qt::LeftButton);
    // Read straight after the click, so a press has to move the bar at once and not through an
    // animation.
    QCOMPARE(bar->value(), 38);
    QVERIFY(view->scrollUpButton()->isVisible() && view->scrollDownButton()->isVisible());
    QTest::mouseClick(view->scrollDownButton(), Qt::LeftButton);
    QCOMPARE(bar->value(), 76);
    QTest::mouseClick(view->scrollUpButton(), Qt::LeftButton);
    QCOMPARE(bar->value(), 38);
    // From 38 it takes eight more presses to reach 342. The loop ends when the button hides at the
    // bottom; the limit of 20 keeps it from running forever if it does not.
    for (int i = 0; i < 20 && view->scrollDownButton()->isVisible(); ++i)
        QTest::mouseClick(view->scrollDownButton(), Qt::LeftButton);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view->scrollUpButton()->isVisible());
    QVERIFY(!view->scrollDownButton()->isVisible());
}

void TestHandup::rowsFadeInOneAtATimeAndOut()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    view->show();
    QStringList order;
    for (uint uid : {3001u, 3002u, 3003u}) {
        view->addHandup(user(uid));
        HandupItem *row = view->row(uid);
        // Records, as each row finishes fading in, the opacity of the row after it. All three rows
        // are already added by then, since the animations advance only in the event loop.
        connect(row->animations(), &HandupItemAnimations::showAnimationFinished, this, [&order, view, uid] {
            // When one row has faded in, the next has not begun yet.
            const HandupItem *next = view->row(uid + 1);
            order << QStringLiteral("%1:%2").arg(uid).arg(next ? opacityOf(const_cast<HandupItem *>(next)) : -1);
        });
    }
    QCOMPARE(view->rowsInOrder().size(), 3);
    QCOMPARE(view->rowsInOrder().first()->userInfo().uid, 3001u);
    // "3001:0" means 3002 was still at opacity 0 when 3001 was done. 3003 has no successor, which
    // gives the -1.
    QTRY_COMPARE(order, QStringList({"3001:0", "3002:0", "3003:-1"}));
    // Each fades out after its hold, and the list closes with the last.
    QSignalSpy destroyed(view->row(3001), &QObject::destroyed);
    QTRY_VERIFY(!destroyed.isEmpty());
    QTRY_COMPARE(view->rowCount(), 0);
    QVERIFY(!view->isVisible());
}

// Hovering holds back fade-outs but not fade-ins: 3002 is added while the list is held and still
// reaches full opacity. Leaving then clears all rows after clearMs and releases the hold.
void TestHandup::hoverHoldsEveryRowAndLeavingClears()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    // Long enough for the mouse to arrive before the first row's hold ends.
    HandupView::Timing timing;
    timing.row.holdMs = 600;
    timing.row.animationMs = 20;
    timing.clearMs = 100;
    view->setTiming(timing);
    view->show();
    view->addHandup(user(3001));
    QTRY_VERIFY(fullyShown(view->row(3001)));
    sendCrossing(view, QEvent::Enter);
    QVERIFY(view->sequence()->isHeld());
    view->addHandup(user(3002));
    // Both rows reach the end of their hold and ask to fade out; neither does.
    QTRY_COMPARE(view->sequence()->queued(), 2);
    QVERIFY(!view->row(3001)->isHolding() && !view->row(3002)->isHolding());
    QCOMPARE(opacityOf(view->row(3001)), 1.0);
    QCOMPARE(opacityOf(view->row(3002)), 1.0);
    QCOMPARE(view->rowCount(), 2);

    sendCrossing(view, QEvent::Leave);
    QVERIFY(view->isClearPending());
    QTRY_COMPARE(view->rowCount(), 0);
    QTRY_VERIFY(!view->isVisible());
    QVERIFY(!view->sequence()->isHeld());
}

void TestHandup::newHandWhileClearingStartsAFreshList()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    HandupView::Timing timing;
    timing.row.holdMs = 60000;
    timing.row.animationMs = 20;
    // With a one-minute delay the clear can't finish by itself, so the drop from two rows to one
    // below can only come from the new hand.
    timing.clearMs = 60000;
    view->setTiming(timing);
    view->show();
    view->addHandup(user(3001));
    view->addHandup(user(3002));
    sendCrossing(view, QEvent::Enter);
    sendCrossing(view, QEvent::Leave);
    QVERIFY(view->isClearPending());
    HandupItem *old = view->row(3001);
    QSignalSpy gone(old, &QObject::destroyed);
    // The same user again, within the second: a fresh row of its own.
    view->addHandup(user(3001));
    QVERIFY(!view->isClearPending());
    QCOMPARE(view->rowCount(), 1);
    QVERIFY(view->row(3001) != old);
    // The old row is destroyed in its own time. Its end must not take away the new row, which has
    // the same uid.
    QTRY_COMPARE(gone.count(), 1);
    QCOMPARE(view->rowCount(), 1);
    QVERIFY(view->isVisible());
    QCOMPARE(view->rowsInOrder().size(), 1);
}

void TestHandup::buttonTextFollowsTheMicrophoneOnly()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    view->addUser(user(kStudent));
    QPushButton *button = view->row(kStudent)->actionButton();
    QCOMPARE(button->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
    QVERIFY(button->isEnabled());
    // Stage and microphone are switched in an overlapping order, so each text check follows
    // exactly one change. Both stage changes leave the text as it was.
    view->OnUserStageStateChange(kStudent, true);
    QCOMPARE(button->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
    view->OnUserMicStateChange(kStudent, true);
    QCOMPARE(button->text(), ids("IDS_ALREADY_SPEAK"));
    view->OnUserStageStateChange(kStudent, false);
    QCOMPARE(button->text(), ids("IDS_ALREADY_SPEAK"));
    view->OnUserMicStateChange(kStudent, false);
    QCOMPARE(button->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
    // Unknown uids change nothing.
    view->OnUserMicStateChange(9999, true);
    QCOMPARE(view->rowCount(), 1);

    // The starting text comes from the state in the user record, with no change report needed.
    view->addUser(user(kOther, RoomWire::kStateMic));
    QCOMPARE(view->row(kOther)->actionButton()->text(), ids("IDS_ALREADY_SPEAK"));
}

// The room mode decides the last argument of the logged call: 2 without the flag, 3 with it. With
// the uid filled in, the first row expects "setUserState(3,2001,2)".
void TestHandup::pressCallsOnStageAndDropsTheTile_data()
{
    QTest::addColumn<uint>("roomMode");
    QTest::addColumn<QString>("call");
    QTest::newRow("stage only") << 0u << QStringLiteral("setUserState(3,%1,2)").arg(kStudent);
    QTest::newRow("with the microphone (0x200)") << uint(RoomWire::kRoomAutoMicOnStage)
                                                 << QStringLiteral("setUserState(3,%1,3)").arg(kStudent);
}

void TestHandup::pressCallsOnStageAndDropsTheTile()
{
    QFETCH(uint, roomMode);
    QFETCH(QString, call);
    RoomWire::Control::setRoomMode(kRoomId, roomMode);
    // The wrapper has to have taken in the new mode before the press, which the next check
    // confirms.
    m_room->settle();
    QCOMPARE(m_teacher->wrapper->isAutoMicOnStage(), roomMode != 0);
    HandupView *view = makeView(m_teacher->wrapper.get());
    QVector<uint> fell;
    view->setTileFallHook([&fell](uint uid) { fell << uid; });
    view->show();
    view->addHandup(user(kStudent));
    // Emptied just before the press, so the log holds only calls made from here on.
    RoomWire::Control::clearCallLog(m_teacher->frame);
    view->row(kStudent)->actionButton()->click();
    const std::vector<std::string> calls = RoomWire::Control::callLog(m_teacher->frame);
    QStringList stateCalls;
    for (const std::string &c : calls) {
        // A prefix test; other calls in the log are ignored.
        if (c.rfind("setUserState", 0) == 0)
            stateCalls << QString::fromStdString(c);
    }
    QCOMPARE(stateCalls, QStringList({call}));
    QCOMPARE(fell, QVector<uint>({kStudent}));
    // The text waits for the room's report.
    QCOMPARE(view->row(kStudent)->actionButton()->text(), ids("IDS_GO_ON_STAGE_AND_SPEAK"));
    // Takes the student off the stage and resets the mode, because later data rows and tests use
    // the same room.
    m_teacher->wrapper->setUserStage(kStudent, false, true);
    RoomWire::Control::setRoomMode(kRoomId, 0);
    m_room->settle();
}

// A student's view ignores even a known user. The teacher's view ignores a uid that is not in the
// room, and for a known one it shows itself and takes the name from the room, as only the uid is
// passed in.
void TestHandup::onlyTheTeacherSeesKnownUsers()
{
    HandupView *studentView = makeView(m_student->wrapper.get());
    studentView->hide();
    studentView->OnUserHandup(kStudent);
    QCOMPARE(studentView->rowCount(), 0);
    QVERIFY(studentView->isHidden());

    HandupView *teacherView = makeView(m_teacher->wrapper.get());
    teacherView->hide();
    teacherView->OnUserHandup(9999);
    QCOMPARE(teacherView->rowCount(), 0);
    QVERIFY(teacherView->isHidden());
    teacherView->OnUserHandup(kStudent);
    QCOMPARE(teacherView->rowCount(), 1);
    QVERIFY(teacherView->isVisible());
    QCOMPARE(teacherView->row(kStudent)->userInfo().name, std::string("Ann"));
}

void TestHandup::rowColours()
{
    HandupView *view = makeView(m_teacher->wrapper.get());
    view->show();
    view->addHandup(user(kStudent, RoomWire::kStateChat, "<img src=x>" + std::string(1000, 'n')));
    HandupItem *row = view->row(kStudent);
    // Sampling waits for full opacity, as a running fade would scale the alpha measured below.
    QTRY_VERIFY(fullyShown(row));
    // A name is plain text, cut to its label.
    QCOMPARE(row->nameLabel()->textFormat(), Qt::PlainText);
    QVERIFY2(row->nameLabel()->text().startsWith("<im"), qPrintable(row->nameLabel()->text()));
    QVERIFY(row->nameLabel()->text().endsWith(QChar(0x2026)));
    QVERIFY(row->nameLabel()->fontMetrics().horizontalAdvance(row->nameLabel()->text()) <= HandupItem::kNameWidth);

    const QPoint sample(5, HandupItem::kHeight / 2);
    const QColor plain = render(*row).pixelColor(sample);
    // 0.7 * 255 is 178.5, so the tolerance of 1 accepts 178 or 179. Hovered, 0.8 * 255 is 204.
    QVERIFY2(qAbs(plain.alpha() - 0.7 * 255) <= 1, qPrintable(QString::number(plain.alpha())));
    // QColor::rgb() always reports an opaque alpha, so it is masked off to leave just the colour,
    // which must be black.
    QCOMPARE(plain.rgb() & 0xffffff, 0u);
    sendCrossing(row, QEvent::Enter);
    const QColor hovered = render(*row).pixelColor(sample);
    QVERIFY2(qAbs(hovered.alpha() - 0.8 * 255) <= 1, qPrintable(QString::number(hovered.alpha())));
    sendCrossing(row, QEvent::Leave);
    QCOMPARE(render(*row).pixelColor(sample).alpha(), plain.alpha());
    view->addHandup(user(kOther, RoomWire::kStateMic, "Bob"));
    QTRY_VERIFY(fullyShown(view->row(kOther)));
    // The second row starts one row height and one gap down; polled because the layout places it
    // later.
    QTRY_COMPARE(view->row(kOther)->mapTo(view, QPoint()).y(), HandupItem::kHeight + HandupView::kRowGap);
    render(*view).save(QStringLiteral(OV_TEST_NAME "-list.png"));
}

// The test class is declared in this source file, so its moc output has to be included after it.
QTEST_MAIN(TestHandup)
#include "tst_handup.moc"

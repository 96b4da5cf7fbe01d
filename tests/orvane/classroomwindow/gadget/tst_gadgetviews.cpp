// The gadget views on a canvas: the dice lands on its face, a drag is no click, a drag that
// would leave the canvas keeps that axis, the timer flashes and chimes once at zero, the race
// runs through its faces, observers see no buttons, and the first placement.
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/player/shortsound.h"
#include "orvane/classroomwindow/gadget/gadgetsview.h"

#include <QPointer>
#include <QQuickItem>
#include <QSignalSpy>
#include <QtTest>

using namespace OV;

namespace {

// The same URL is registered with the fake backend in initTestCase() and compared with the timer's
// sound source, so it has to match the path the timer view plays.
const QString kTimerSound = QStringLiteral("qrc:/sound/Timer.wav");

// Callers use the result straight away without a null check, so each name passed here must exist
// in the view's QML.
QObject *item(GadgetsView &view, const QString &name)
{
    return view.qmlItem(name);
}

// Grabs go to OV_GADGET_GRABS when it names a folder, for a look by eye.
void keepGrab(QWidget &widget, const QString &name)
{
    // An unset variable reads as an empty string, so a normal run writes nothing. The folder must
    // already exist, because saving a pixmap creates no directories.
    const QString folder = qEnvironmentVariable("OV_GADGET_GRABS");
    if (!folder.isEmpty())
        widget.grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Presses in the view's middle, drags by `by` with the left button held and releases, as a
// mouse would: the positions follow the pointer while the view moves under it.
void dragBy(QWidget *view, const QPoint &by)
{
    const QPoint startLocal = view->rect().center();
    // The global start is taken once, before the press. Local coordinates shift as soon as the
    // view moves, so every later position is derived from this fixed point.
    const QPoint startGlobal = view->mapToGlobal(startLocal);
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, startLocal);
    const int steps = 5;
    for (int i = 1; i <= steps; ++i) {
        // Multiplying before dividing makes the last step land exactly on `by`. A drag of 30 px
        // visits 6, 12, 18, 24 and 30.
        const QPoint global = startGlobal + by * i / steps;
        // For a move, the changed button is NoButton while the left one is listed as held. The
        // local position is computed anew at each step from where the view is now.
        QMouseEvent move(QEvent::MouseMove, view->mapFromGlobal(global), global, Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        // sendEvent() delivers at once, so the view has already reacted when the next step calls
        // mapFromGlobal().
        QCoreApplication::sendEvent(view, &move);
    }
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, view->mapFromGlobal(startGlobal + by));
}

} // namespace

// Every value a QML property takes, as its change signal reports it.
class PropertyLog final : public QObject
{
    Q_OBJECT

public:
    // The change signal is found by name at run time, so the property must exist and have a notify
    // signal. The value held at construction is not recorded, only those reported by later
    // changes.
    PropertyLog(QObject *item, const char *name)
        : m_name(name)
    {
        const QMetaObject *meta = item->metaObject();
        const QMetaProperty property = meta->property(meta->indexOfProperty(name));
        connect(item, property.notifySignal(), this, metaObject()->method(metaObject()->indexOfSlot("record()")));
    }
    QVector<double> values;

public slots:
    // sender() is set only while a signal is calling the slot, so record() must not be called
    // directly.
    void record() { values << sender()->property(m_name).toDouble(); }

private:
    // Borrowed, not copied: the name must outlive the log, which a string literal does.
    const char *m_name;
};

// Qt Test runs initTestCase() once, then init() and cleanup() around every data row, with each
// `_data` slot supplying the rows for the test of the same name. The tests build their views as
// children of a fresh canvas, drive them through C++ calls or synthetic events, and read the
// outcome from the view, its signals and its QML objects. Animated or timed results are polled
// with the QTRY macros, while plain comparisons mark what must hold at once.
class TestGadgetViews final : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void diceEndsOnTheFace_data();
    void diceEndsOnTheFace();
    void modifyDiceShowsAtOnce_data();
    void modifyDiceShowsAtOnce();
    void dragOrClick_data();
    void dragOrClick();
    void dragAtTheEdgeKeepsThatAxis_data();
    void dragAtTheEdgeKeepsThatAxis();
    void firstPlacement_data();
    void firstPlacement();
    void timerAtZeroFlashesAndChimesOnce();
    void timerStartsFromTheDefaultLength();
    void ownerRaceRunsToTheFinish();
    void participantRaceStartsAfterPreparation();
    void observerShowsNoButtons();
    void ownerHoverShowsTheCloseButton();
    void closeEndsInDeletion_data();
    void closeEndsInDeletion();

private:
    // Parent and owner of the views a test creates on the heap. It is valid only between init()
    // and cleanup().
    QWidget *m_canvas = nullptr;
};

void TestGadgetViews::initTestCase()
{
    registerGadgetQmlTypes();
    // A throw in a tenth of a second instead of more than one.
    setDiceTumbleMs(8);
    // With the fake backend in place the timer test can count how often a sound was opened. It
    // must be installed before any view plays something.
    Media::AVPlayer::setBackendFactory(Media::FakeBackend::factory());
    Media::FakeBackend::Media sound;
    sound.durationMs = 550;
    Media::FakeBackend::addMedia(kTimerSound, sound);
}

void TestGadgetViews::init()
{
    m_canvas = new QWidget;
    // firstPlacement() repeats 800 and 600 when it works out the centre, so the two places have to
    // change together.
    m_canvas->resize(800, 600);
    m_canvas->setStyleSheet(QStringLiteral("background: #F4F6F9"));
    m_canvas->show();
    // A child widget counts as visible only when its parent is shown, and the tests wait for
    // isVisible() on their views.
    QVERIFY(QTest::qWaitForWindowExposed(m_canvas));
    // These settings outlive a test, so they are set again for every row.
    // timerStartsFromTheDefaultLength() changes the default to 150, while the zero test expects
    // 60.
    setRaceTotalTime(1);
    setRacePreparationTime(1);
    setTimerDefaultLength(60);
}

void TestGadgetViews::cleanup()
{
    // Deletes the remaining child views too, so a test that returns early from a failed check
    // still leaves none behind for the next row.
    delete m_canvas;
    m_canvas = nullptr;
}

void TestGadgetViews::diceEndsOnTheFace_data()
{
    QTest::addColumn<int>("face");
    for (int face = 1; face <= 6; ++face)
        QTest::addRow("face %d", face) << face;
}

void TestGadgetViews::diceEndsOnTheFace()
{
    QFETCH(int, face);
    auto *dice = new DiceGadgetsView(m_canvas);
    dice->setOwner(true);
    dice->show();
    QTRY_VERIFY(dice->isVisible());
    dice->playDice(face);
    QObject *main = item(*dice, QStringLiteral("main"));
    // Shows that the value given to setDiceTumbleMs() in initTestCase() has reached the QML side.
    QCOMPARE(main->property("tumbleMs").toInt(), 8);
    QVERIFY(main->property("rolling").toBool());
    // While it tumbles it shows the animation frames, not the face.
    QTRY_VERIFY(main->property("frame").toInt() > 0);
    QTRY_VERIFY_WITH_TIMEOUT(!main->property("rolling").toBool(), 5000);
    // The result is held in three places, the main item, the drawn face and the C++ getter, and
    // all must agree once the roll is over.
    QCOMPARE(main->property("face").toInt(), face);
    QCOMPARE(item(*dice, QStringLiteral("face"))->property("shown").toInt(), face);
    QCOMPARE(dice->face(), face);
    keepGrab(*dice, QStringLiteral("dice-%1").arg(face));
}

void TestGadgetViews::modifyDiceShowsAtOnce_data()
{
    // The test starts from face 3, so a row expecting 3 means the given value was ignored. Zero is
    // not ignored: it turns the face to 1.
    QTest::addColumn<int>("given");
    QTest::addColumn<int>("shown");
    QTest::newRow("0 shows 1") << 0 << 1;
    QTest::newRow("4") << 4 << 4;
    QTest::newRow("7 keeps the face") << 7 << 3;
    QTest::newRow("-2 keeps the face") << -2 << 3;
}

void TestGadgetViews::modifyDiceShowsAtOnce()
{
    QFETCH(int, given);
    QFETCH(int, shown);
    // Lives on the stack and is never shown. It is destroyed before cleanup() and leaves the
    // canvas's child list then, so it is not deleted twice.
    DiceGadgetsView dice(m_canvas);
    dice.modifyDice(3);
    dice.modifyDice(given);
    QObject *main = item(dice, QStringLiteral("main"));
    // Unlike playDice(), modifyDice() starts no roll, so the face is compared without waiting.
    QVERIFY(!main->property("rolling").toBool());
    QCOMPARE(main->property("face").toInt(), shown);
}

void TestGadgetViews::dragOrClick_data()
{
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<bool>("click");
    // The pixel labels give |x| + |y|, not the straight-line length: (5, 4) makes 9 and is still a
    // click, while (6, 4) makes 10 and is a drag.
    QTest::newRow("still") << QPoint(0, 0) << true;
    QTest::newRow("9 px") << QPoint(5, 4) << true;
    QTest::newRow("10 px") << QPoint(6, 4) << false;
    QTest::newRow("30 px") << QPoint(-20, 10) << false;
}

void TestGadgetViews::dragOrClick()
{
    QFETCH(QPoint, by);
    QFETCH(bool, click);
    auto *dice = new DiceGadgetsView(m_canvas);
    dice->setOwner(true);
    dice->show();
    QTRY_VERIFY(dice->isVisible());
    // Waits until the holder has reached full size, so the press does not fall into the opening
    // animation.
    QTRY_COMPARE(item(*dice, QStringLiteral("holder"))->property("scale").toDouble(), 1.0);
    const QPoint before = dice->pos();
    QSignalSpy clicked(dice, &DiceGadgetsView::diceClicked);
    dragBy(dice, by);
    // The view follows the pointer by the full distance even when the gesture counts as a click,
    // as in the 9 px row.
    QCOMPARE(dice->pos() - before, by);
    QCOMPARE(dice->isClick(), click);
    QCOMPARE(clicked.count(), click ? 1 : 0);
}

void TestGadgetViews::dragAtTheEdgeKeepsThatAxis_data()
{
    QTest::addColumn<QPoint>("start");
    QTest::addColumn<QPoint>("by");
    QTest::addColumn<QPoint>("moved");
    // A step that would cross the edge is refused on that axis, not shortened. Here the gap is 5
    // px and the first of five steps is already 8 px, so x never changes while y travels its 20
    // px.
    QTest::newRow("right edge") << QPoint(-5, 100) << QPoint(40, 20) << QPoint(0, 20);
    QTest::newRow("left edge") << QPoint(3, 100) << QPoint(-20, 30) << QPoint(0, 30);
    QTest::newRow("bottom edge") << QPoint(100, -5) << QPoint(25, 40) << QPoint(25, 0);
    QTest::newRow("top edge") << QPoint(100, 0) << QPoint(30, -10) << QPoint(30, 0);
    // The y steps are 2 px each: the first goes from 2 to 0 and is accepted, the next would reach
    // -2 and is refused. The total is -2, and x still moves 30. The result depends on dragBy()
    // using five steps.
    QTest::newRow("steps up to the edge") << QPoint(100, 2) << QPoint(30, -10) << QPoint(30, -2);
    QTest::newRow("inside") << QPoint(100, 100) << QPoint(30, -10) << QPoint(30, -10);
}

void TestGadgetViews::dragAtTheEdgeKeepsThatAxis()
{
    QFETCH(QPoint, start);
    QFETCH(QPoint, by);
    QFETCH(QPoint, moved);
    auto *dice = new DiceGadgetsView(m_canvas);
    dice->setOwner(true);
    dice->show();
    QTRY_VERIFY(dice->isVisible());
    // Negative start coordinates count from the far edge.
    const QPoint at(start.x() < 0 ? m_canvas->width() - dice->width() + start.x() : start.x(),
                    start.y() < 0 ? m_canvas->height() - dice->height() + start.y() : start.y());
    // Moved only after the view is visible, because the first show chooses a position itself.
    dice->move(at);
    dragBy(dice, by);
    QCOMPARE(dice->pos() - at, moved);
    QVERIFY(m_canvas->rect().contains(dice->geometry()));
}

void TestGadgetViews::firstPlacement_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("observer");
    QTest::addColumn<QPoint>("expected"); // (-1, -1): centred
    QTest::newRow("timer owner") << 1 << true << false << QPoint(15, 35);
    QTest::newRow("timer participant") << 1 << false << false << QPoint(15, 15);
    // The owner flag is set here as well, but the observer flag wins: the view goes to y 15, not
    // to the owner's 35.
    QTest::newRow("timer observer") << 1 << true << true << QPoint(15, 15);
    QTest::newRow("dice") << 5 << true << false << QPoint(-1, -1);
    QTest::newRow("race") << 2 << false << false << QPoint(-1, -1);
}

void TestGadgetViews::firstPlacement()
{
    QFETCH(int, kind);
    QFETCH(bool, owner);
    QFETCH(bool, observer);
    QFETCH(QPoint, expected);
    // The casts give the three branches one common pointer type. Kinds other than 1 and 2 make a
    // dice.
    GadgetsView *view = kind == 1 ? static_cast<GadgetsView *>(new TimerGadgetsView(m_canvas))
                      : kind == 2 ? static_cast<GadgetsView *>(new RaceGadgetsView(m_canvas))
                                  : static_cast<GadgetsView *>(new DiceGadgetsView(m_canvas));
    // Both roles are set before show(), since the first position depends on them.
    view->setOwner(owner);
    view->setObserver(observer);
    view->show();
    QTRY_VERIFY(view->isVisible());
    // The centre can be worked out only now, from the size the view has once shown.
    if (expected == QPoint(-1, -1))
        expected = QPoint((800 - view->width()) / 2, (600 - view->height()) / 2);
    QCOMPARE(view->pos(), expected);
    // Later shows keep the position.
    view->move(40, 50);
    // The qualified name calls QWidget's own hide() directly, bypassing a function of that name in
    // the view's class.
    view->QWidget::hide();
    view->show();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->pos(), QPoint(40, 50));
}

void TestGadgetViews::timerAtZeroFlashesAndChimesOnce()
{
    auto *timer = new TimerGadgetsView(m_canvas);
    timer->setOwner(true);
    timer->show();
    QTRY_VERIFY(timer->isVisible());
    // The default length arrives some time after show(). Waiting for it first keeps it from being
    // confused with the 1 set next.
    QTRY_COMPARE(timer->currentTime(), 60);
    timer->setValue(1);
    QCOMPARE(timer->currentTime(), 1);
    timer->startCountingDown();
    QCOMPARE(timer->clockStatus(), int(TimerGadgetsView::Running));
    QObject *indicator = item(*timer, QStringLiteral("indicator"));
    // Attached before the countdown ends, so that no part of the flash is missed.
    PropertyLog opacity(indicator, "opacity");
    QTRY_COMPARE_WITH_TIMEOUT(timer->clockStatus(), int(TimerGadgetsView::Finished), 5000);
    QCOMPARE(timer->currentTime(), 0);
    QVERIFY(timer->sound());
    QCOMPARE(timer->sound()->source(), kTimerSound);
    QTRY_VERIFY(timer->sound()->isPlaying());
    // The dot blinks twice (up, down, up, down) and stays on.
    auto turns = [&opacity] {
        // Counts the peaks and troughs in the log. The values 0.5, 1, 0.5, 0, 0.5 give 2, one at
        // the 1 and one at the 0. The loose comparison with the following value counts a repeated
        // peak once, and a log of fewer than three values gives 0.
        int count = 0;
        for (int i = 1; i + 1 < opacity.values.size(); ++i) {
            const double before = opacity.values.at(i - 1), now = opacity.values.at(i), after = opacity.values.at(i + 1);
            if ((now > before && now >= after) || (now < before && now <= after))
                ++count;
        }
        return count;
    };
    // The order of the conditions matters: last() must not be called on an empty list, and three
    // turns guarantee that there are values.
    QTRY_VERIFY_WITH_TIMEOUT(turns() >= 3 && opacity.values.last() == 1.0, 10000);
    const QList<Media::FakeBackend *> fakes = Media::FakeBackend::instances();
    // One backend opened once means a single chime. The count is checked again after the restart,
    // which must not open the sound a second time.
    QCOMPARE(fakes.size(), 1);
    QCOMPARE(fakes.first()->openCount(), 1);
    keepGrab(*timer, QStringLiteral("timer-finished"));

    // Restart goes back to the last started length and stops the chime.
    timer->setQmlProperty(QString(), "$hovered", true);
    QObject *restart = item(*timer, QStringLiteral("restartButton"));
    // The button shows because the hover flag was set just before, without a real pointer over the
    // view.
    QVERIFY(restart->property("visible").toBool());
    auto *restartItem = qobject_cast<QQuickItem *>(restart);
    // The button's centre in scene coordinates is used unchanged as the widget position of the
    // click.
    const QPointF centre = restartItem->mapToScene(QPointF(restartItem->width() / 2, restartItem->height() / 2));
    QTest::mouseClick(timer, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    QTRY_COMPARE(timer->clockStatus(), int(TimerGadgetsView::Default));
    // The time returns to 1, the length that was started, and not to the default of 60.
    QCOMPARE(timer->currentTime(), 1);
    QVERIFY(!timer->sound()->isPlaying());
    QCOMPARE(indicator->property("opacity").toDouble(), 0.0);
    QCOMPARE(fakes.first()->openCount(), 1);
}

void TestGadgetViews::timerStartsFromTheDefaultLength()
{
    // Set before the three views are built: an owner left alone, an owner given a value early and
    // a participant.
    setTimerDefaultLength(150);
    TimerGadgetsView owner(m_canvas);
    owner.setOwner(true);
    TimerGadgetsView started(m_canvas);
    started.setOwner(true);
    started.setValue(42);
    TimerGadgetsView participant(m_canvas);
    QTRY_COMPARE(owner.currentTime(), 150);
    QCOMPARE(owner.qmlProperty(QStringLiteral("main"), "$clockTime").toInt(), 150);
    // A value set before the first initialisation stays.
    QCOMPARE(started.currentTime(), 42);
    // The default length is given to owners only, so a participant stays at 0.
    QCOMPARE(participant.currentTime(), 0);
    QSignalSpy startPressed(&owner, &TimerGadgetsView::startButtonClicked);
    // Calls the QML side by name in place of a mouse click, and checks that the view passes it on
    // as its own signal.
    QMetaObject::invokeMethod(owner.qmlItem(QStringLiteral("buttons")), "startButtonClicked");
    QCOMPARE(startPressed.count(), 1);
}

void TestGadgetViews::ownerRaceRunsToTheFinish()
{
    auto *race = new RaceGadgetsView(m_canvas);
    race->setOwner(true);
    race->show();
    QTRY_VERIFY(race->isVisible());
    QCOMPARE(race->face(), QStringLiteral("start"));
    QTRY_COMPARE(item(*race, QStringLiteral("holder"))->property("scale").toDouble(), 1.0);
    keepGrab(*race, QStringLiteral("race-start"));
    QSignalSpy started(race, &RaceGadgetsView::raceStarted);
    QSignalSpy finished(race, &RaceGadgetsView::raceFinished);
    QSignalSpy chosen(race, &RaceGadgetsView::raceChosen);
    // A drag by nothing is a press and release in the middle of the view, which counts as a click.
    dragBy(race, QPoint(0, 0));
    QCOMPARE(started.count(), 1);
    // The start face takes one press.
    dragBy(race, QPoint(0, 0));
    QCOMPARE(started.count(), 1);

    // The press only emitted raceStarted. The test then calls startRacing() itself, which brings
    // up the preparation face.
    race->startRacing();
    race->setTotalPeople(2);
    QCOMPARE(race->face(), QStringLiteral("preparation"));
    QTRY_COMPARE_WITH_TIMEOUT(race->face(), QStringLiteral("process"), 4000);
    race->increaseCurrentPeople();
    QCOMPARE(race->currentPeople(), 1);
    // One of the two people has entered and the race is still open. This check also matters for
    // the wait below, which succeeds only on a signal emitted after it begins.
    QCOMPARE(finished.count(), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.count(), 1);

    // The winner is set before finishRacing() shows the last face. The markup in the name proves
    // that it appears as typed and is not rendered as bold text.
    race->setWinnerId(2001);
    race->setWinnerName(QStringLiteral("<b>Ann</b>"));
    race->finishRacing();
    QCOMPARE(race->face(), QStringLiteral("finish"));
    QCOMPARE(item(*race, QStringLiteral("winnerText"))->property("textFormat").toInt(), int(Qt::PlainText));
    QCOMPARE(item(*race, QStringLiteral("winnerText"))->property("text").toString(), QStringLiteral("<b>Ann</b>"));
    keepGrab(*race, QStringLiteral("race-finish"));
    dragBy(race, QPoint(0, 0));
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(race->winnerId(), 2001);

    // A restart clears the winner and the number of people as well as the face, so nothing carries
    // over into another race.
    race->restartRacing();
    QCOMPARE(race->face(), QStringLiteral("start"));
    QCOMPARE(race->winnerId(), 0);
    QCOMPARE(race->currentPeople(), 0);
}

void TestGadgetViews::participantRaceStartsAfterPreparation()
{
    auto *race = new RaceGadgetsView(m_canvas);
    race->show();
    QTRY_VERIFY(race->isVisible());
    // A view is a participant unless setOwner() says otherwise, and it begins with the preparation
    // face where an owner begins with the start face.
    QCOMPARE(race->face(), QStringLiteral("preparation"));
    QSignalSpy started(race, &RaceGadgetsView::raceStarted);
    // Not interactive while it prepares.
    dragBy(race, QPoint(0, 0));
    QCOMPARE(started.count(), 0);
    QTRY_COMPARE_WITH_TIMEOUT(race->face(), QStringLiteral("start"), 4000);
    dragBy(race, QPoint(0, 0));
    QCOMPARE(started.count(), 1);
    race->startRacing();
    // The same startRacing() call that takes an owner to preparation takes a participant to
    // waiting.
    QCOMPARE(race->face(), QStringLiteral("waiting"));
    race->finishRacing();
    QCOMPARE(race->face(), QStringLiteral("finish"));
    // No winner was set before finishRacing(), so the face says that nobody won.
    QVERIFY(item(*race, QStringLiteral("nobodyText"))->property("visible").toBool());
    QVERIFY(!item(*race, QStringLiteral("againText"))->property("visible").toBool());
    // Only owners confirm.
    QVERIFY(!item(*race, QStringLiteral("main"))->property("interactive").toBool());
}

void TestGadgetViews::observerShowsNoButtons()
{
    auto *timer = new TimerGadgetsView(m_canvas);
    // Owner and observer are both set, to show that the observer role takes the owner's buttons
    // away.
    timer->setOwner(true);
    timer->setObserver(true);
    timer->show();
    QTRY_VERIFY(timer->isVisible());
    QVERIFY(timer->isObserver());
    QVERIFY(!timer->rootObject()->isEnabled());
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(timer, &enter);
    QVERIFY(!timer->qmlProperty(QString(), "$hovered").toBool());
    QVERIFY(!item(*timer, QStringLiteral("buttons"))->property("visible").toBool());
    // The opacity is already 0, so polling would pass at once. The fixed wait gives a wrongly
    // started fade time to become visible.
    QTest::qWait(250);
    QCOMPARE(item(*timer, QStringLiteral("closeButton"))->property("opacity").toDouble(), 0.0);
    keepGrab(*timer, QStringLiteral("timer-observer"));

    // The widget itself can still be dragged.
    const QPoint before = timer->pos();
    // Four steps of 6 px remain after the anchoring one, hence 24. An owner's view covers the full
    // distance, as dragOrClick() checks.
    dragBy(timer, QPoint(30, 0));
    // The first move only anchors the pointer (dragBy's first step is 6 px).
    QCOMPARE(timer->pos(), before + QPoint(24, 0));
}

void TestGadgetViews::ownerHoverShowsTheCloseButton()
{
    auto *dice = new DiceGadgetsView(m_canvas);
    dice->setOwner(true);
    dice->show();
    QTRY_VERIFY(dice->isVisible());
    QObject *close = item(*dice, QStringLiteral("closeButton"));
    QCOMPARE(close->property("opacity").toDouble(), 0.0);
    QEvent enter(QEvent::Enter);
    // Enter and Leave are sent by hand, so the result does not depend on where the real pointer
    // is. The button fades, so its opacity is polled.
    QCoreApplication::sendEvent(dice, &enter);
    QVERIFY(dice->qmlProperty(QString(), "$hovered").toBool());
    QTRY_COMPARE(close->property("opacity").toDouble(), 1.0);
    keepGrab(*dice, QStringLiteral("dice-hovered"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(dice, &leave);
    QTRY_COMPARE(close->property("opacity").toDouble(), 0.0);
    // A press on the close button asks to close.
    QSignalSpy closed(dice, &GadgetsView::closed);
    // Invokes the root object's function by name, with no mouse press, and expects the view to
    // emit closed() before the call returns.
    QMetaObject::invokeMethod(dice->rootObject(), "aboutToClose");
    QCOMPARE(closed.count(), 1);
}

void TestGadgetViews::closeEndsInDeletion_data()
{
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("observer");
    QTest::newRow("owner bends away") << true << false;
    QTest::newRow("participant shrinks") << false << false;
    QTest::newRow("observer shrinks") << true << true;
}

void TestGadgetViews::closeEndsInDeletion()
{
    QFETCH(bool, owner);
    QFETCH(bool, observer);
    // The QPointer turns null when the view is destroyed, which lets the test watch a deletion it
    // does not carry out itself.
    QPointer<DiceGadgetsView> dice = new DiceGadgetsView(m_canvas);
    dice->setOwner(owner);
    dice->setObserver(observer);
    dice->show();
    QTRY_VERIFY(dice->isVisible());
    dice->close();
    // The view must outlive close() so that its closing animation can play. Only afterwards does
    // it delete itself, within the 3 seconds allowed.
    QVERIFY(dice);
    QTRY_VERIFY_WITH_TIMEOUT(!dice, 3000);
}

// The moc output is included below because classes with Q_OBJECT are defined in this source file
// and not in a header.
QTEST_MAIN(TestGadgetViews)
#include "tst_gadgetviews.moc"

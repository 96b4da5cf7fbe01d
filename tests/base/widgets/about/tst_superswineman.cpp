// The runner game's rules, driven tick by tick with an injected clock and a seeded generator.
#include "base/locale.h"
#include "base/player/avplayer.h"
#include "base/player/fakebackend.h"
#include "base/widgets/about/superswineman.h"

#include <QLabel>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <vector>

using OV::SuperSwineMan;
using OV::SuperSwineManResult;
using namespace OV::Media;

namespace {

// Asks for the pixmap by value and converts it, because images compare by their pixels. A label
// without a pixmap gives a null image.
QImage labelImage(const QLabel *label)
{
    return label->pixmap(Qt::ReturnByValue).toImage();
}

} // namespace

// Each test builds a game with makeGame(), places obstacles or the pig by hand, calls gameTick()
// or checkCollisions() itself and then reads the state. An obstacle has two positions: target,
// which a tick moves and which decides the score, and drawn, which follows it and which the
// collision check uses. Tests therefore set whichever of the two the rule under test reads.
class TestSuperSwineMan : public QObject
{
    Q_OBJECT

private:
    // The game's time in milliseconds. The clock given to a game reads this field at each call, so
    // adding to it lets time pass without waiting.
    qint64 m_now = 0;
    // Every score the game stores, in order, while m_stored keeps the latest. The list shows a
    // store that comes too often or too late.
    QList<int> m_saved;
    int m_stored = 0;
    // The game borrows its generator.
    std::vector<std::unique_ptr<QRandomGenerator>> m_generators;

    // A shown game whose timers stay off; the test moves time and ticks by hand.
    QPointer<SuperSwineMan> makeGame(quint32 seed = 7)
    {
        // Timers, clock and generator are set before show(), so the game is under the test's
        // control from its first visible moment.
        auto *game = new SuperSwineMan;
        game->setAutoRun(false);
        game->setClock([this] { return m_now; });
        // Held by pointer, so a generator keeps its address when the vector grows, and it outlives
        // the game that borrows it.
        m_generators.push_back(std::make_unique<QRandomGenerator>(seed));
        game->setRandomGenerator(m_generators.back().get());
        game->show();
        return game;
    }

private slots:
    void initTestCase()
    {
        OV::Locale::instance().Load(":/Locales/zh-CN.txt");
        QVERIFY(!OV::Locale::instance().GetStringFromID("IDS_NEXT_ROUND").isEmpty());
        AVPlayer::setBackendFactory(FakeBackend::factory());
        // The first function loads the best score and the second saves it. The store is static and
        // serves the games of all the tests, so both work on fields that init() resets.
        SuperSwineMan::setScoreStore({[this] { return m_stored; },
                                      [this](int score) {
                                          m_stored = score;
                                          m_saved << score;
                                      }});
    }

    void init()
    {
        // Runs before every test and every data row. As the clock does not start at zero, a game
        // must measure from its own start: with no time elapsed the speed has to be 14, although
        // the clock already says 100 seconds.
        m_now = 100000;
        m_saved.clear();
        m_stored = 0;
    }

    void speedFormula_data()
    {
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<int>("speed");
        // The rows fit 14 plus one for each full 4000 ms: 39999 / 4000 is 9 in whole numbers and
        // gives 23, and one millisecond more gives 24.
        QTest::newRow("start") << qint64(0) << 14;
        QTest::newRow("3.999 s") << qint64(3999) << 14;
        QTest::newRow("4 s") << qint64(4000) << 15;
        QTest::newRow("39 s") << qint64(39999) << 23;
        QTest::newRow("40 s") << qint64(40000) << 24;
    }

    void speedFormula()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, speed);
        QCOMPARE(SuperSwineMan::speedForElapsed(elapsedMs), speed);
        QPointer<SuperSwineMan> game = makeGame();
        // Moved after the game was made, so this is exactly the time the run has lasted.
        m_now += elapsedMs;
        QCOMPARE(game->speed(), speed);
        // One tick moves an obstacle by exactly that speed.
        game->spawnObstacle(game->width());
        const int before = game->obstacles().first().target.x();
        game->gameTick();
        QCOMPARE(game->obstacles().first().target.x(), before - speed);
        // The drawn position lags behind: after the tick it is still where the obstacle stood
        // before it.
        QCOMPARE(game->obstacles().first().drawn.x(), before);
        delete game;
    }

    void spawnRanges_data()
    {
        QTest::addColumn<int>("lastX");
        QTest::addColumn<int>("lowest");
        QTest::addColumn<int>("highest");
        // Each range holds 700 positions. The first and third begin 600 past lastX, while the
        // second begins at 2000 although the last obstacle is at 400.
        QTest::newRow("nothing on screen") << 1000 << 1600 << 2299;
        QTest::newRow("last still visible") << 400 << 2000 << 2699;
        QTest::newRow("last beyond the edge") << 1800 << 2400 << 3099;
    }

    void spawnRanges()
    {
        QFETCH(int, lastX);
        QFETCH(int, lowest);
        QFETCH(int, highest);
        QPointer<SuperSwineMan> game = makeGame(12345);
        // Starting from the opposite extremes lets the first obstacle set both limits.
        int minX = INT_MAX;
        int maxX = INT_MIN;
        QSet<int> heights;
        for (int i = 0; i < 400; ++i) {
            // Emptied each time, so first() is the obstacle just made.
            game->obstacles().clear();
            game->spawnObstacle(lastX);
            const SuperSwineMan::Sprite &o = game->obstacles().first();
            minX = qMin(minX, o.target.x());
            maxX = qMax(maxX, o.target.x());
            QVERIFY(!o.image.isNull());
            // The bottom pixel row lies on the ground line whatever the height: an image 60 high
            // starts at GroundY - 59.
            QCOMPARE(o.target.y() + o.image.height() - 1, SuperSwineMan::GroundY);
            heights << o.image.height();
        }
        QVERIFY2(minX >= lowest && maxX <= highest, qPrintable(QString("%1..%2").arg(minX).arg(maxX)));
        QVERIFY(maxX - minX > 600); // the whole range is used
        // A set drops repeats, so this asks that each of the three heights turns up in the 400
        // spawns and that no other does.
        QCOMPARE(heights, (QSet<int>{60, 58, 84}));
        delete game;
    }

    // Two games with the same seed must place their clouds alike, which holds as long as both draw
    // their random numbers in the same order.
    void cloudsAndSeededDeterminism()
    {
        QPointer<SuperSwineMan> a = makeGame(99);
        QPointer<SuperSwineMan> b = makeGame(99);
        QCOMPARE(a->clouds().size(), 4); // a run starts with four clouds
        int invisible = 0;
        for (int i = 0; i < 200; ++i) {
            a->spawnCloud();
            b->spawnCloud();
            const SuperSwineMan::Sprite &c = a->clouds().last();
            QCOMPARE(c.target, b->clouds().last().target);
            QVERIFY(c.target.x() >= 1000 && c.target.x() < 1350);
            QVERIFY(c.target.y() >= 150 && c.target.y() < 270);
            // Some clouds have no image and leave a gap in the sky. The flag adds 0 or 1, and of
            // 200 clouds between 21 and 89 must be such gaps.
            invisible += c.image.isNull();
        }
        QVERIFY(invisible > 20 && invisible < 90);
        delete a;
        delete b;
    }

    void collisionLimits_data()
    {
        QTest::addColumn<QRect>("obstacle");
        QTest::addColumn<bool>("hit");
        // The pig is (56, 504) 90 x 72.
        QTest::newRow("3 px wide") << QRect(56 + 90 - 3, 520, 60, 60) << false;
        QTest::newRow("4 px wide") << QRect(56 + 90 - 4, 520, 60, 60) << true;
        // The pig's last row is 575. From y = 571 five rows are shared, a miss; from 570 six are,
        // a hit. The 60 shared columns are well over the other limit.
        QTest::newRow("5 px high") << QRect(80, 504 + 72 - 5, 60, 60) << false;
        QTest::newRow("6 px high") << QRect(80, 504 + 72 - 6, 60, 60) << true;
        QTest::newRow("apart") << QRect(300, 520, 60, 60) << false;
        QTest::newRow("empty image") << QRect(80, 520, 0, 0) << false;
    }

    void collisionLimits()
    {
        QFETCH(QRect, obstacle);
        QFETCH(bool, hit);
        QCOMPARE(SuperSwineMan::collides(obstacle, QRect(SuperSwineMan::PigHome, QSize(90, 72))), hit);
    }

    void easingNeverOvershoots()
    {
        // The step shrinks with the distance but is at least one: 14 away moves 2, while 2 away
        // and 1 away both move 1. Without that minimum the value would stop short of its goal.
        QCOMPARE(SuperSwineMan::easeToward(100, 86), 98);
        QCOMPARE(SuperSwineMan::easeToward(88, 86), 87);
        QCOMPARE(SuperSwineMan::easeToward(87, 86), 86);
        QCOMPARE(SuperSwineMan::easeToward(86, 86), 86);
    }

    void landingVersusRunningInto_data()
    {
        QTest::addColumn<QPoint>("pigPos");
        QTest::addColumn<QPoint>("obstacleAt");
        QTest::addColumn<bool>("dizzy");
        // At home the pig's feet are at row 575, deep beside an obstacle whose top is at 520. In
        // the second row the pig stands 44 higher, so its feet are at 531 and just 12 rows
        // overlap. Both end the game, but the first alone makes the pig dizzy.
        QTest::newRow("runs into it") << SuperSwineMan::PigHome << QPoint(130, 520) << true;
        QTest::newRow("lands on it") << QPoint(56, 460) << QPoint(40, 520) << false;
    }

    void landingVersusRunningInto()
    {
        QFETCH(QPoint, pigPos);
        QFETCH(QPoint, obstacleAt);
        QFETCH(bool, dizzy);
        QPointer<SuperSwineMan> game = makeGame();
        const QImage running = labelImage(game->pig());
        QVERIFY(!running.isNull());
        game->pig()->move(pigPos);
        game->spawnObstacle(game->width());
        // Only the drawn position is moved into the pig's way; the target stays far to the right,
        // where the obstacle was spawned.
        game->obstacles().first().drawn = obstacleAt;
        game->checkCollisions();
        QVERIFY(game->isGameOver());
        QCOMPARE(labelImage(game->pig()) == game->dizzyImage().toImage(), dizzy);
        QVERIFY(game->resultPanel());
        QVERIFY(game->resultPanel()->isVisible());
        // Frozen: ticks move nothing any more.
        const QPoint target = game->obstacles().first().target;
        game->gameTick();
        QCOMPARE(game->obstacles().first().target, target);
        delete game;
    }

    void bestScoreIsStoredAtOnce()
    {
        // Set before the game is made, since the hint and the best score it starts with depend on
        // it.
        m_stored = 1;
        QPointer<SuperSwineMan> game = makeGame();
        QVERIFY(!game->hintLabel()); // somebody has scored before
        QVERIFY(game->bestLabel()->text().contains("1"));
        for (int point = 1; point <= 3; ++point) {
            game->obstacles().clear();
            game->spawnObstacle(game->width());
            // No time has passed, so the speed is 14 and one tick takes the obstacle just out of
            // view on the left: one 60 wide goes from -46 to -60. That is the moment it scores.
            game->obstacles().first().target.setX(-game->obstacles().first().image.width() + 14);
            game->gameTick();
            QCOMPARE(game->score(), point);
        }
        // The first point only equals the old best; each later one is stored as it comes.
        QCOMPARE(m_saved, (QList<int>{2, 3}));
        QCOMPARE(game->best(), 3);
        QVERIFY(game->bestLabel()->text().endsWith("3"));
        QVERIFY(game->scoreLabel()->text().endsWith("3"));
        delete game;
    }

    // The stored best is 0 here, so the game begins with the hint. The jump hides the label
    // without deleting it, and it can still be asked afterwards.
    void hintGoesWithFirstJump()
    {
        QPointer<SuperSwineMan> game = makeGame();
        QVERIFY(game->hintLabel());
        QVERIFY(game->hintLabel()->isVisible());
        QTest::keyPress(game.data(), Qt::Key_Space);
        QVERIFY(!game->hintLabel()->isVisible());
        QCOMPARE(labelImage(game->pig()), game->jumpImage().toImage());
        QPropertyAnimation *jump = game->jumpAnimation();
        QCOMPARE(jump->state(), QAbstractAnimation::Running);
        QCOMPARE(jump->duration(), 500);
        jump->pause();
        // Puts the jump at a known point in the air. A second start would set the time back to
        // zero, which the check for at least 120 would catch; a running animation may have gone
        // further.
        jump->setCurrentTime(120);
        // Holding Space does not start a second jump in the air.
        jump->resume();
        QTest::keyPress(game.data(), Qt::Key_Space);
        QVERIFY(jump->currentTime() >= 120);
        // Half of the 500 ms: the pig is 504 - 314 = 190 above its home, and its x has not
        // changed.
        jump->setCurrentTime(250);
        QCOMPARE(game->pig()->pos(), QPoint(56, 314));

        // Each player has a backend of its own, so the sources of all the fakes together show
        // which sounds the jump and the game have loaded.
        const auto fakes = FakeBackend::instances();
        QStringList sources;
        for (FakeBackend *fake : fakes)
            sources << fake->source();
        QVERIFY(sources.contains("qrc:/sound/jump.wav"));
        QVERIFY(std::any_of(sources.begin(), sources.end(),
                            [](const QString &s) { return s.endsWith("/Assets/Sound/background.mp3"); }));
        QCOMPARE(game->music()->repeat(), -1);
        delete game;
    }

    // Space is also the jump key, so a release just after the crash must not start the next round.
    // The delay is static and is put back to 500 at the end for the tests that follow.
    void resultPanelWaitsBeforeSpace()
    {
        SuperSwineManResult::setSpaceDelayMs(80);
        QWidget host;
        host.resize(1000, 700);
        auto *result = new SuperSwineManResult(4, 9, &host);
        QVERIFY(result->scoreLabel()->text().endsWith("4"));
        QVERIFY(result->bestLabel()->text().endsWith("9"));
        QSignalSpy next(result, &SuperSwineManResult::nextRound);
        QSignalSpy closeWanted(result, &SuperSwineManResult::needClose);
        host.show();
        result->show();
        QTest::keyRelease(result, Qt::Key_Space);
        QCOMPARE(next.count(), 0);
        QTRY_VERIFY(result->isSpaceEnabled());
        QTest::keyRelease(result, Qt::Key_A);
        QCOMPARE(next.count(), 0);
        QTest::keyRelease(result, Qt::Key_Space);
        QCOMPARE(next.count(), 1);
        result->closeButton()->click();
        QCOMPARE(closeWanted.count(), 1);
        SuperSwineManResult::setSpaceDelayMs(500);
    }

    void nextRoundAndClose()
    {
        SuperSwineManResult::setSpaceDelayMs(0);
        QPointer<SuperSwineMan> game = makeGame();
        game->spawnObstacle(game->width());
        // Shares columns 100 to 145 with the pig, far more than the four a hit needs.
        game->obstacles().first().drawn = QPoint(100, 520);
        game->checkCollisions();
        QPointer<SuperSwineManResult> result = game->resultPanel();
        QVERIFY(result);
        emit result->nextRound();
        // The panel goes away later, through the event loop. By then the game must have cleared
        // its score, its obstacles and the pig's position.
        QTRY_VERIFY(!result);
        QVERIFY(!game->isGameOver());
        QCOMPARE(game->score(), 0);
        QVERIFY(game->obstacles().isEmpty());
        QCOMPARE(game->pig()->pos(), SuperSwineMan::PigHome);

        game->checkCollisions(); // nothing there any more
        QVERIFY(!game->isGameOver());
        game->spawnObstacle(game->width());
        game->obstacles().first().drawn = QPoint(100, 520);
        game->checkCollisions();
        QVERIFY(game->isGameOver());
        emit game->resultPanel()->needClose();
        QTRY_VERIFY(!game); // closing deletes the game
        SuperSwineManResult::setSpaceDelayMs(500);
    }

    void imagesAreInTheResources()
    {
        // A pixmap is null when its path is missing from the resources or its data cannot be read.
        // The name doubles as the failure message.
        for (const char *name : {"pig_jump", "pig_giddiness", "pig_running_1", "baffle4", "cloud2",
                                 "close_btn", "remind", "result", "declaration", "our_name"}) {
            QVERIFY2(!QPixmap(QString(":/Image/OurPelora/%1.png").arg(name)).isNull(), name);
        }
    }
};

QTEST_MAIN(TestSuperSwineMan)
#include "tst_superswineman.moc"

/*
 * Runs a jumping game in a fixed-size panel, together with the box that shows its result. startRun
 * resets the round and starts three timers: gameTick moves the sprites' targets and scores,
 * repaintBands asks for paints, and nextPigFrame animates the pig. paintEvent is part of the game
 * logic, since it eases the drawn positions towards the targets and then tests for collisions. A
 * hit leads to gameOver, which stops the timers and opens SuperSwineManResult, whose signals
 * either start another round or close the game. The keyboard grab passes between the two widgets
 * along the way.
 */
#include "base/widgets/about/superswineman.h"

#include "base/locale.h"
#include "base/player/avplayer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <QVBoxLayout>
#include <QtDebug>

namespace OV {

const QPoint SuperSwineMan::PigHome(56, 504);

namespace {

const QSize PigSize(90, 72);
// The bands share the rows from 325 to 399, and each must hold the full height of its sprites, as
// only these areas are repainted during a run. The lowest cloud starts at 269 and is 53 high, so
// it ends well inside its band.
const QRect ObstacleBand(0, 325, SuperSwineMan::PanelWidth, 250);
const QRect CloudBand(0, 150, SuperSwineMan::PanelWidth, 250);
const QString ImageDir = QStringLiteral(":/Image/OurPelora/");
int g_resultSpaceDelayMs = 500;

// Until setScoreStore replaces it, the store keeps the best score in a static variable, so the
// record lasts as long as the process.
SuperSwineScoreStore &scoreStore()
{
    static int sessionBest = 0;
    static SuperSwineScoreStore store{[] { return sessionBest; },
                                      [](int score) { sessionBest = score; }};
    return store;
}

// A missing image comes back as a null pixmap of size 0 by 0. Such an obstacle is invisible and
// cannot be hit, but still scores when it leaves.
QPixmap loadImage(const QString &name, const QSize &size)
{
    const QPixmap image(ImageDir + name);
    if (image.isNull()) {
        qWarning() << "SuperSwineMan::loadImage, missing image:" << name;
        return image;
    }
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// Counts from its own first call, so only the difference between two readings has a meaning.
qint64 monotonicMs()
{
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return timer.elapsed();
}

// Moves one sprite's drawn x towards its target, as painting does.
void easeSprite(SuperSwineMan::Sprite &sprite)
{
    sprite.drawn.setX(SuperSwineMan::easeToward(sprite.drawn.x(), sprite.target.x()));
}

} // namespace

// Puts the number in the place marked %1, or appends it after a full-width colon when the text has
// no such place: with 7, "Score %1" gives "Score 7" and "Score" gives "Score：7".
QString textWithNumber(const QString &key, int n)
{
    const QString text = Locale::instance().GetStringFromID(key);
    if (text.contains(QLatin1String("%1")))
        return text.arg(n);
    return text + QStringLiteral("：") + QString::number(n);
}

// A store that lacks either function is ignored and the current one stays. A game loads its best
// score in its constructor, so the store has to be set before the game is created.
void SuperSwineMan::setScoreStore(SuperSwineScoreStore store)
{
    if (store.load && store.save)
        scoreStore() = std::move(store);
}

// Pixels per tick, growing by one every 4 seconds because whole seconds are used and the result is
// cut to an integer. At 10 seconds it is 10 * 0.25 + 14 = 16.5, so 16.
int SuperSwineMan::speedForElapsed(qint64 elapsedMs)
{
    const qint64 seconds = elapsedMs / 1000;
    return int(double(seconds) * 0.25 + 14);
}

// Forgives grazing contact: the overlap must be at least 4 pixels wide and 6 high. The rectangles
// are compared, not the visible shapes in the pictures.
bool SuperSwineMan::collides(const QRect &obstacle, const QRect &pig)
{
    const QRect overlap = obstacle.intersected(pig);
    return overlap.isValid() && overlap.width() > 3 && overlap.height() > 5;
}

// Covers a fifth of the distance, cut to whole pixels, but at least 1 so that it always arrives,
// and never passes the target. From 100 towards 86 the fifth is 2.8, so the result is 98, then 96.
int SuperSwineMan::easeToward(int drawnX, int targetX)
{
    if (drawnX == targetX)
        return drawnX;
    const int step = qMax(1, qAbs(int((drawnX - targetX) * 0.2)));
    return drawnX > targetX ? qMax(targetX, drawnX - step) : qMin(targetX, drawnX + step);
}

SuperSwineMan::SuperSwineMan(QWidget *parent)
    : QFrame(parent)
    , m_tickTimer(new QTimer(this))
    , m_repaintTimer(new QTimer(this))
    , m_pigFrameTimer(new QTimer(this))
    , m_best(scoreStore().load())
    , m_jumpSound(new Media::AVPlayer(this))
    , m_music(new Media::AVPlayer(this))
    , m_clock(monotonicMs)
    , m_random(QRandomGenerator::global())
{
    m_tickTimer->setInterval(TickMs);
    m_repaintTimer->setInterval(10);
    // Four running pictures at 50 ms each give one full stride in 200 ms.
    m_pigFrameTimer->setInterval(50);

    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(PanelWidth, PanelHeight);
    setObjectName(QStringLiteral("SuperSwineMan"));
    if (parent)
        move(parent->width() / 2 - PanelWidth / 2, parent->height() / 2 - PanelHeight / 2);
    setStyleSheet(QStringLiteral(
        "QFrame#SuperSwineMan{border:1px solid black;border-radius: 4px;background:white;}"));

    connect(m_tickTimer, &QTimer::timeout, this, &SuperSwineMan::gameTick);
    connect(m_pigFrameTimer, &QTimer::timeout, this, &SuperSwineMan::nextPigFrame);
    connect(m_repaintTimer, &QTimer::timeout, this, &SuperSwineMan::repaintBands);

    m_pig = new QLabel(this);
    m_pig->setFixedSize(PigSize);
    m_pig->setScaledContents(true);
    m_pig->move(PigHome);
    m_jump = new QPropertyAnimation(m_pig, "pos", this);
    m_jump->setEasingCurve(QEasingCurve::OutInCubic);
    // The end of a jump swaps the jump picture for a running one at once, without waiting for the
    // frame timer.
    connect(m_jump, &QPropertyAnimation::finished, this, &SuperSwineMan::nextPigFrame);

    auto *ground = new QLabel(this);
    ground->setStyleSheet(QStringLiteral("QLabel{background: #2A3554;}"));
    ground->setGeometry(0, GroundY, width(), 4);

    m_scoreLabel = new QLabel(this);
    m_scoreLabel->setStyleSheet(QStringLiteral("QLabel{color: #2A3554; font-size: 36px;}"));
    m_scoreLabel->move(797, 64);
    m_scoreLabel->setMinimumWidth(200);
    showScore();

    m_bestLabel = new QLabel(this);
    m_bestLabel->setStyleSheet(QStringLiteral("QLabel{color: #2A3554; font-size: 16px;}"));
    m_bestLabel->move(799, 114);
    m_bestLabel->setMinimumWidth(200);
    showBest();

    m_closeButton = new QPushButton(this);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/Image/OurPelora/close_btn.png);}"));
    m_closeButton->setFixedSize(40, 40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->move(940, 20);
    connect(m_closeButton, &QPushButton::clicked, this, &QWidget::close);

    // The hint is only for players without a record; the first press of Space hides it.
    if (m_best < 1) {
        m_hint = new QLabel(this);
        m_hint->setStyleSheet(
            QStringLiteral("QLabel{border-image:url(:/Image/OurPelora/remind.png);}"));
        m_hint->setFixedSize(210, 34);
        m_hint->move(395, 616);
    }

    m_jumpSound->setFile(QStringLiteral("qrc:/sound/jump.wav"));
    m_music->setRepeat(-1);
    m_music->setFile(QCoreApplication::applicationDirPath()
                     + QStringLiteral("/Assets/Sound/background.mp3"));
    // A sound that cannot play is only logged; the game goes on without it.
    for (Media::AVPlayer *player : {m_jumpSound, m_music}) {
        connect(player, &Media::AVPlayer::error, this, [](const Media::AVError &error) {
            qInfo() << "SuperSwineMan, sound unavailable:" << error.string();
        });
    }
}

SuperSwineMan::~SuperSwineMan()
{
    releaseKeyboard();
    if (m_jumpSound->isPlaying())
        m_jumpSound->stop();
    if (m_music->isPlaying())
        m_music->stop();
}

// An empty function restores the built-in clock. Set it before a run starts, because startRun
// stores a reading that elapsedMs later subtracts from the same clock.
void SuperSwineMan::setClock(std::function<qint64()> nowMs)
{
    m_clock = nowMs ? std::move(nowMs) : std::function<qint64()>(monotonicMs);
}

// The generator is borrowed, not owned, so it must outlive its use here. Null selects the global
// one.
void SuperSwineMan::setRandomGenerator(QRandomGenerator *generator)
{
    m_random = generator ? generator : QRandomGenerator::global();
}

qint64 SuperSwineMan::elapsedMs() const
{
    return m_clock() - m_runStartMs;
}

int SuperSwineMan::speed() const
{
    return speedForElapsed(elapsedMs());
}

void SuperSwineMan::showEvent(QShowEvent *event)
{
    // A finished game that is shown again keeps its result box instead of starting a new round
    // behind it.
    if (!m_gameOver && !m_running)
        startRun();
    QFrame::showEvent(event);
}

void SuperSwineMan::hideEvent(QHideEvent *event)
{
    releaseKeyboard();
    QFrame::hideEvent(event);
}

void SuperSwineMan::loadImages()
{
    if (m_imagesLoaded)
        return;
    // Set before loading, so images are tried once per game and a missing one is not looked for
    // again.
    m_imagesLoaded = true;
    m_obstacleImages[0] = loadImage(QStringLiteral("baffle1.png"), QSize(60, 60));
    m_obstacleImages[1] = loadImage(QStringLiteral("baffle2.png"), QSize(48, 58));
    m_obstacleImages[2] = loadImage(QStringLiteral("baffle3.png"), QSize(47, 84));
    m_obstacleImages[3] = loadImage(QStringLiteral("baffle4.png"), QSize(83, 58));
    m_cloudImages[0] = loadImage(QStringLiteral("cloud1.png"), QSize(45, 29));
    m_cloudImages[1] = loadImage(QStringLiteral("cloud2.png"), QSize(117, 53));
    m_cloudImages[2] = loadImage(QStringLiteral("cloud3.png"), QSize(74, 48));
    m_jumpImage = loadImage(QStringLiteral("pig_jump.png"), PigSize);
    m_dizzyImage = loadImage(QStringLiteral("pig_giddiness.png"), PigSize);
    for (int i = 1; i <= 4; ++i)
        m_runningFrames.append(loadImage(QStringLiteral("pig_running_%1.png").arg(i), PigSize));
}

void SuperSwineMan::startRun()
{
    m_gameOver = false;
    m_running = true;
    // The speed depends on the time since this reading, so each round begins at 14 pixels per
    // tick.
    m_runStartMs = m_clock();
    // Without m_autoRun no timer runs, and the game advances only when ticks and paints are
    // triggered from elsewhere.
    if (m_autoRun) {
        m_tickTimer->start();
        m_repaintTimer->start();
        m_pigFrameTimer->start();
    }
    m_pig->move(PigHome);
    // Qt lets only visible widgets grab the keyboard.
    if (isVisible())
        grabKeyboard();
    m_obstacles.clear();
    // Must come before the clouds are spawned, because each sprite takes its picture at that
    // moment.
    loadImages();
    // Clouds of an earlier round are kept and these four join them; gameTick adds new ones only
    // when fewer than four are left.
    for (int i = 0; i < 4; ++i)
        spawnCloud();
    m_frameIndex = 0;
    m_pig->setPixmap(m_runningFrames.value(0));
    m_score = 0;
    showScore();
    if (!m_music->isPlaying())
        m_music->play();
}

void SuperSwineMan::showScore()
{
    m_scoreLabel->setText(textWithNumber(QStringLiteral("IDS_CURRENT_SCORE_V2"), m_score));
    m_scoreLabel->adjustSize();
}

void SuperSwineMan::showBest()
{
    m_bestLabel->setText(textWithNumber(QStringLiteral("IDS_HIGHEST_SCORE_V1"), m_best));
    m_bestLabel->adjustSize();
}

void SuperSwineMan::gameTick()
{
    if (m_gameOver)
        return;
    // Read once, so obstacles and clouds move by the same amount within a tick.
    const int step = speed();
    for (auto it = m_obstacles.begin(); it != m_obstacles.end();) {
        const int x = it->target.x() - step;
        if (x > -it->image.width()) {
            // Painting starts from the old target and eases to the new one. With a step of 14, an
            // obstacle at 500 gets drawn x 500 and target 486, and the next paints show it at 498
            // and 496.
            it->drawn = it->target;
            it->target.setX(x);
            ++it;
            continue;
        }
        // The obstacle has left completely on the left side, which is what earns the point.
        it = m_obstacles.erase(it);
        ++m_score;
        showScore();
        if (m_score > m_best) {
            // Stored at once: a crash or a close mid-run keeps the record.
            m_best = m_score;
            scoreStore().save(m_best);
            showBest();
        }
    }
    // At most one obstacle is added per tick. Each is placed to the right of the one before, so
    // the last in the list is the rightmost and the next gap is measured from it.
    if (m_obstacles.size() < 5)
        spawnObstacle(m_obstacles.isEmpty() ? width() : m_obstacles.last().target.x());

    if (m_gameOver)
        return;
    for (auto it = m_clouds.begin(); it != m_clouds.end();) {
        const int x = it->target.x() - step;
        if (x > -it->image.width()) {
            it->drawn = it->target;
            it->target.setX(x);
            ++it;
        } else {
            it = m_clouds.erase(it);
        }
    }
    if (m_clouds.size() < 4)
        spawnCloud();
}

void SuperSwineMan::spawnObstacle(int lastX)
{
    const QPixmap &image = m_obstacleImages[m_random->bounded(4)];
    // The gap is random between 0.6 and just under 1.3 panel widths.
    const int gap = m_random->bounded(int(0.6 * width()), int(1.3 * width()));
    // A new obstacle must start outside the panel. If the last one is already in view, another
    // full width is added: in a panel 1000 wide, a last x of 400 and a gap of 600 give 2000.
    int x = lastX + gap;
    if (lastX < width())
        x += width();
    // The added 1 lets the bottom row of the picture lie on the top row of the ground line.
    const int y = GroundY - image.height() + 1;
    m_obstacles.append(Sprite{image, QPoint(0, 0), QPoint(x, y)});
}

void SuperSwineMan::spawnCloud()
{
    const int pick = m_random->bounded(4);
    // The fourth choice is an invisible cloud: a wider gap in the sky.
    const QPixmap image = pick < 3 ? m_cloudImages[pick] : QPixmap();
    const int x = width() + m_random->bounded(350);
    const int y = 150 + m_random->bounded(120);
    m_clouds.append(Sprite{image, QPoint(0, 0), QPoint(x, y)});
}

void SuperSwineMan::nextPigFrame()
{
    // The jump picture stays until the pig has landed. The check for an empty list also protects
    // the modulo below from a division by zero.
    if (m_jump->state() == QAbstractAnimation::Running || m_runningFrames.isEmpty())
        return;
    m_frameIndex = (m_frameIndex + 1) % m_runningFrames.size();
    m_pig->setPixmap(m_runningFrames.at(m_frameIndex));
}

void SuperSwineMan::keyPressEvent(QKeyEvent *event)
{
    if (!m_gameOver && event->key() == Qt::Key_Space) {
        // Space is ignored in mid-air, so there is no double jump. Key repeats are not filtered,
        // so holding Space jumps again after landing.
        if (m_jump->state() != QAbstractAnimation::Running) {
            m_jump->setDuration(500);
            m_jump->setStartValue(PigHome);
            // The top is 504 - 314 = 190 pixels above the home position. OutInCubic slows down
            // towards the middle and speeds up after it, so the pig hangs near the top.
            m_jump->setKeyValueAt(0.5, QPoint(56, 314));
            m_jump->setEndValue(PigHome);
            m_pig->setPixmap(m_jumpImage);
            m_jump->start();
            m_jumpSound->play();
        }
        if (m_hint)
            m_hint->hide();
    }
    QFrame::keyPressEvent(event);
}

void SuperSwineMan::repaintBands()
{
    // Qt joins both requests into one paint event whose rectangle covers the two bands.
    update(ObstacleBand);
    update(CloudBand);
}

void SuperSwineMan::checkCollisions()
{
    if (m_gameOver)
        return;
    const QRect pigRect = m_pig->geometry();
    for (const Sprite &obstacle : qAsConst(m_obstacles)) {
        // Uses the drawn position rather than the target, so a hit matches what the player sees.
        if (!collides(QRect(obstacle.drawn, obstacle.image.size()), pigRect))
            continue;
        // Coming from the left the pig ran into it; from above it landed on it.
        const bool ranInto = pigRect.x() < obstacle.drawn.x();
        // gameOver stops the jump and the frame timer, so the dizzy picture set afterwards stays
        // until the next round.
        gameOver();
        if (ranInto)
            m_pig->setPixmap(m_dizzyImage);
        return;
    }
}

void SuperSwineMan::paintEvent(QPaintEvent *event)
{
    // The frame and its white background first, the moving pictures over it.
    QFrame::paintEvent(event);
    // A group of sprites is drawn only when the rectangle to repaint covers its whole band.
    const bool obstacles = event->rect().contains(ObstacleBand);
    const bool clouds = event->rect().contains(CloudBand);
    {
        // The block ends the painter before checkCollisions, which may open the result box.
        QPainter painter(this);
        if (obstacles) {
            for (Sprite &obstacle : m_obstacles) {
                if (obstacle.target.x() >= width())
                    continue;
                // After the game is over the sprites are still painted, but stay frozen where they
                // were.
                if (!m_gameOver)
                    easeSprite(obstacle);
                painter.drawPixmap(obstacle.drawn.x(), obstacle.target.y(), obstacle.image);
            }
        }
        if (clouds) {
            for (Sprite &cloud : m_clouds) {
                if (cloud.target.x() >= width())
                    continue;
                if (!m_gameOver)
                    easeSprite(cloud);
                painter.drawPixmap(cloud.drawn.x(), cloud.target.y(), cloud.image);
            }
        }
    }
    if (obstacles)
        checkCollisions();
}

void SuperSwineMan::gameOver()
{
    // Set first, so that later paints neither move the sprites nor report the same hit again.
    m_gameOver = true;
    m_running = false;
    update();
    m_tickTimer->stop();
    m_repaintTimer->stop();
    m_pigFrameTimer->stop();
    m_jump->stop();
    releaseKeyboard();

    auto *result = new SuperSwineManResult(m_score, m_best, this);
    m_result = result;
    result->move((width() - result->width()) / 2, (height() - result->height()) / 2);
    connect(result, &SuperSwineManResult::needClose, this, &QWidget::close);
    connect(result, &SuperSwineManResult::nextRound, this, [this, result] {
        // Closing makes the result give up the keyboard before startRun grabs it. Its deletion
        // waits for the event loop, so it outlives its own signal.
        result->close();
        startRun();
    });
    result->raise();
    result->show();
}

void SuperSwineManResult::setSpaceDelayMs(int delayMs)
{
    g_resultSpaceDelayMs = qMax(0, delayMs);
}

SuperSwineManResult::SuperSwineManResult(int score, int best, QWidget *parent)
    : MaskLayerWidget(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(350, 420);
    setObjectName(QStringLiteral("SuperSwineManResult"));
    setStyleSheet(QStringLiteral(
        "QFrame#SuperSwineManResult{border-radius: 12px; background: white;}"));

    auto *image = new QLabel(this);
    image->setStyleSheet(QStringLiteral("QLabel{border-image:url(:/Image/OurPelora/result.png);}"));
    image->setFixedSize(160, 174);

    const QString textStyle = QStringLiteral("QLabel{color: #2A3554; font-size: 16px;}");
    m_scoreLabel = new QLabel(textWithNumber(QStringLiteral("IDS_CURRENT_SCORE_V3"), score), this);
    m_scoreLabel->setStyleSheet(textStyle);
    m_bestLabel = new QLabel(textWithNumber(QStringLiteral("IDS_HIGHEST_SCORE_V2"), best), this);
    m_bestLabel->setStyleSheet(textStyle);

    m_nextButton = new QPushButton(Locale::instance().GetStringFromID(QStringLiteral("IDS_NEXT_ROUND")), this);
    m_nextButton->setStyleSheet(QStringLiteral(
        "QPushButton{border-radius: 23px; background: #2A3554; color: white;}"));
    m_nextButton->setFixedSize(160, 46);
    m_nextButton->setCursor(Qt::PointingHandCursor);
    connect(m_nextButton, &QPushButton::clicked, this, &SuperSwineManResult::nextRound);

    m_closeButton = new QPushButton(this);
    m_closeButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image: url(:/Image/OurPelora/close_btn.png);}"));
    m_closeButton->setFixedSize(40, 40);
    m_closeButton->setCursor(Qt::PointingHandCursor);
    m_closeButton->move(300, 10);
    connect(m_closeButton, &QPushButton::clicked, this, &SuperSwineManResult::needClose);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 51, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(image, 0, Qt::AlignHCenter);
    layout->addSpacing(24);
    layout->addWidget(m_scoreLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(3);
    layout->addWidget(m_bestLabel, 0, Qt::AlignHCenter);
    layout->addSpacing(33);
    layout->addWidget(m_nextButton, 0, Qt::AlignHCenter);
    layout->addStretch();
}

SuperSwineManResult::~SuperSwineManResult() = default;

void SuperSwineManResult::showEvent(QShowEvent *event)
{
    MaskLayerWidget::showEvent(event);
    // From here on key events reach this box instead of the game, including the release of a Space
    // that was pressed for the last jump.
    grabKeyboard();
    if (maskFrame())
        maskFrame()->lower();
    // That late release must not start a new round, so Space is accepted only after the delay. The
    // timer is bound to this object and does nothing once it is gone.
    QTimer::singleShot(g_resultSpaceDelayMs, this, [this] { m_spaceEnabled = true; });
}

void SuperSwineManResult::keyReleaseEvent(QKeyEvent *event)
{
    // Acts on the release of a real press; a repeated release from a held key goes to the base
    // class.
    if (m_spaceEnabled && event->key() == Qt::Key_Space && !event->isAutoRepeat())
        emit nextRound();
    else
        MaskLayerWidget::keyReleaseEvent(event);
}

void SuperSwineManResult::closeEvent(QCloseEvent *event)
{
    // Every way of closing the box passes here, so the grab does not stay with a closed widget.
    releaseKeyboard();
    MaskLayerWidget::closeEvent(event);
}

} // namespace OV

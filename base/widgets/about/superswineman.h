#pragma once

#include "base/widgets/masklayerdlg.h"

#include <QFrame>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QVector>

#include <functional>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class QRandomGenerator;
class QTimer;

namespace OV {

namespace Media {
class AVPlayer;
}

class SuperSwineManResult;

// Where the best score lives. The program wires it to the settings store; until then the
// score is kept for the session only.
struct SuperSwineScoreStore
{
    std::function<int()> load;
    std::function<void(int)> save;
};

// The hidden runner game: a pig jumps with Space over obstacles that come ever faster.
class SuperSwineMan final : public QFrame
{
    Q_OBJECT

public:
    // An obstacle or a cloud: where it was painted last and where the game has moved it.
    struct Sprite
    {
        QPixmap image;
        QPoint drawn;
        QPoint target;
    };

    static constexpr int PanelWidth = 1000;
    static constexpr int PanelHeight = 700;
    static constexpr int GroundY = 575;
    static constexpr int TickMs = 20;
    static const QPoint PigHome;

    explicit SuperSwineMan(QWidget *parent = nullptr);
    ~SuperSwineMan() override;

    static void setScoreStore(SuperSwineScoreStore store);

    // Pixels per tick after elapsedMs of play: 14 at the start, one more every 4 s.
    static int speedForElapsed(qint64 elapsedMs);
    // A touch counts only when the overlap is more than 3 px wide and more than 5 px high.
    static bool collides(const QRect &obstacle, const QRect &pig);
    // One painting step of a sprite towards its target: a fifth of the way, at least 1 px.
    static int easeToward(int drawnX, int targetX);

    // Test seams: the clock gives milliseconds on any fixed base, the generator draws the
    // spawns, and without auto-run the timers stay off so a test drives gameTick().
    void setClock(std::function<qint64()> nowMs);
    void setRandomGenerator(QRandomGenerator *generator);
    void setAutoRun(bool on) { m_autoRun = on; }

    void startRun();
    void gameTick();
    // The collision test of painting, without the painting.
    void checkCollisions();
    void spawnObstacle(int lastX);
    void spawnCloud();

    int speed() const;
    int score() const { return m_score; }
    int best() const { return m_best; }
    bool isGameOver() const { return m_gameOver; }
    QList<Sprite> &obstacles() { return m_obstacles; }
    QVector<Sprite> &clouds() { return m_clouds; }
    QLabel *pig() const { return m_pig; }
    QLabel *hintLabel() const { return m_hint; }
    QLabel *scoreLabel() const { return m_scoreLabel; }
    QLabel *bestLabel() const { return m_bestLabel; }
    QPropertyAnimation *jumpAnimation() const { return m_jump; }
    QPixmap dizzyImage() const { return m_dizzyImage; }
    QPixmap jumpImage() const { return m_jumpImage; }
    SuperSwineManResult *resultPanel() const { return m_result; }
    Media::AVPlayer *music() const { return m_music; }
    Media::AVPlayer *jumpSound() const { return m_jumpSound; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void nextPigFrame();
    void repaintBands();
    void gameOver();
    void loadImages();
    void showScore();
    void showBest();
    qint64 elapsedMs() const;

    QLabel *m_pig = nullptr;
    QTimer *m_tickTimer = nullptr;
    QTimer *m_repaintTimer = nullptr;
    QTimer *m_pigFrameTimer = nullptr;
    QPropertyAnimation *m_jump = nullptr;
    qint64 m_runStartMs = 0;
    bool m_gameOver = false;
    bool m_running = false;
    QPixmap m_jumpImage;
    QPixmap m_dizzyImage;
    QVector<QPixmap> m_runningFrames;
    int m_frameIndex = 0;
    QPixmap m_obstacleImages[4];
    QList<Sprite> m_obstacles;
    QPixmap m_cloudImages[3];
    QVector<Sprite> m_clouds;
    QLabel *m_scoreLabel = nullptr;
    QLabel *m_bestLabel = nullptr;
    int m_score = 0;
    int m_best = 0;
    QPushButton *m_closeButton = nullptr;
    QLabel *m_hint = nullptr;
    Media::AVPlayer *m_jumpSound = nullptr;
    Media::AVPlayer *m_music = nullptr;
    QPointer<SuperSwineManResult> m_result;
    std::function<qint64()> m_clock;
    QRandomGenerator *m_random = nullptr;
    bool m_autoRun = true;
    bool m_imagesLoaded = false;

    Q_DISABLE_COPY(SuperSwineMan)
};

// The result of a run: score, best, play again, close. Space plays again, but only once
// the start delay has passed, so a Space press that ended the run does not restart it.
class SuperSwineManResult final : public MaskLayerWidget
{
    Q_OBJECT

public:
    SuperSwineManResult(int score, int best, QWidget *parent = nullptr);
    ~SuperSwineManResult() override;

    static void setSpaceDelayMs(int delayMs);
    bool isSpaceEnabled() const { return m_spaceEnabled; }
    QLabel *scoreLabel() const { return m_scoreLabel; }
    QLabel *bestLabel() const { return m_bestLabel; }
    QPushButton *nextButton() const { return m_nextButton; }
    QPushButton *closeButton() const { return m_closeButton; }

signals:
    void nextRound();
    void needClose();

protected:
    void keyReleaseEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    bool m_spaceEnabled = false;
    QLabel *m_scoreLabel = nullptr;
    QLabel *m_bestLabel = nullptr;
    QPushButton *m_nextButton = nullptr;
    QPushButton *m_closeButton = nullptr;

    Q_DISABLE_COPY(SuperSwineManResult)
};

// A string-table text with its %1 replaced by n; a text without %1 gets n after a colon.
QString textWithNumber(const QString &key, int n);

} // namespace OV

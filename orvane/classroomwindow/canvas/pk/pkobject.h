#pragma once

#include "base/widgets/masklayerdlg.h"
#include "orvane/classroomwindow/canvas/pk/pkkvhandler.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QTimer;

namespace OV {

class PKMainWidget;
class ScoreHttpHelper;
class ZoneFrameWrapper;

// What a competition reads of its surroundings. The canvas fills these; each empty one falls
// back to the program's own source (the open classroom window's course, the server
// configuration, the screen that shows the canvas).
struct PKProviders
{
    struct Course
    {
        bool windowOpen = false;
        QString courseId;
        int canGiveScore = 0;
    };
    std::function<Course()> course;
    std::function<int()> environment;
    std::function<int()> screenWidth;

    Course courseNow() const;
    int screenWidthOf(const QWidget *canvas) const;
};

// The result banner: the winning team's picture, both scores and, where the course gives
// cards, the card line. Closes itself kDisplayMs after it is shown.
class PKResultWidget final : public MaskLayerWidget
{
    Q_OBJECT

public:
    enum Kind { RedWon = 0, BlueWon = 1, Tie = 2 };
    static constexpr int kDisplayMs = 3000;

    PKResultWidget(int kind, int red, int blue, QWidget *parent, const PKProviders::Course &course);
    ~PKResultWidget() override;

    QTimer *closeTimer() const { return m_timer; }

signals:
    void resultTimeout();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTimer *m_timer;

    Q_DISABLE_COPY(PKResultWidget)
};

// One competition on a classroom canvas: its state, its panel and, when it ends, the banner.
class PKObject : public QObject
{
    Q_OBJECT

public:
    PKObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers);
    ~PKObject() override;

    virtual void start();
    virtual void finish();
    virtual void onUserPraised(uint uid);

    bool isAvailable() const;
    void relayout();
    void applyMeta(const PKMetaSyncCmd &meta);
    void applyUserInfo(int packageIndex, const QByteArray &value);

    PKKVHandler *handler() const { return m_handler; }
    PKMainWidget *panel() const { return m_panel.data(); }
    QWidget *canvas() const { return m_canvas; }
    // The banner of the last finish (null once it closed).
    PKResultWidget *resultWidget() const { return m_result.data(); }
    const PKProviders &providers() const { return m_providers; }

protected:
    bool parentIsCanvas() const { return m_canvas && parent() == m_canvas; }
    void placePanel();
    void showPanel();

    QWidget *m_canvas;
    ZoneFrameWrapper *m_room;
    PKProviders m_providers;
    PKKVHandler *m_handler;
    QPointer<PKMainWidget> m_panel;
    QPointer<PKResultWidget> m_result;

    Q_DISABLE_COPY(PKObject)
};

// A student's (or an assistant's) view of the competition: follows the store, and shows the
// student's team badge beside the panel.
class PKStudentObject final : public PKObject
{
    Q_OBJECT

public:
    static constexpr int kBadgeGap = 10;

    PKStudentObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers = {});
    ~PKStudentObject() override;

    void onLocalUserInfoUpdated(const OV::PKUserInfo &info);
    QLabel *badge() const { return m_badge.data(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeBadge(const QPoint &panelPos);

    QPointer<QLabel> m_badge;

    Q_DISABLE_COPY(PKStudentObject)
};

// The cards for a competition's winners. Lives on the canvas, apart from the competition
// object (which the canvas deletes right after the end): a failed award is asked again a few
// times, and the competition is closed for the lesson only once the cards were given.
class PKAward final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kAttempts = 3;
    static constexpr int kDefaultRetryMs = 2000;

    PKAward(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers, const QString &courseId,
            const QVector<int> &winners);
    ~PKAward() override;

    void start();
    void setRetryMs(int ms) { m_retryMs = ms; }
    QVector<int> winners() const { return m_winners; }
    int attempts() const { return m_attempts; }
    ScoreHttpHelper *scoreClient() const { return m_score; }

signals:
    // true: the cards were given; false: the last attempt failed. The award deletes itself after.
    void finished(bool given);

private:
    void send();
    void onSucceeded();
    void onFailed();

    QWidget *m_canvas;
    ZoneFrameWrapper *m_room;
    PKProviders m_providers;
    ScoreHttpHelper *m_score;
    QString m_courseId;
    QVector<int> m_winners;
    int m_attempts = 0;
    int m_retryMs = kDefaultRetryMs;
    bool m_done = false;

    Q_DISABLE_COPY(PKAward)
};

// The teacher's competition: starts it, counts the praises and ends it; the winners' cards go
// out through a PKAward.
class PKTeacherObject final : public PKObject
{
    Q_OBJECT

public:
    PKTeacherObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers = {});
    ~PKTeacherObject() override;

    void start() override;
    void finish() override;
    void onUserPraised(uint uid) override;

    // Applied to the awards this object starts (test seam).
    void setAwardRetryMs(int ms) { m_awardRetryMs = ms; }
    // Between this client's start (or its taking over a running competition from the store,
    // after a rejoin) and its finish.
    bool isRunning() const { return m_running; }
    void adoptRunning() { m_running = true; }

signals:
    void awardStarted(OV::PKAward *award);

private:
    int m_awardRetryMs = PKAward::kDefaultRetryMs;
    bool m_running = false;

    Q_DISABLE_COPY(PKTeacherObject)
};

// The teacher's client gets a teacher object, everybody else a student object.
PKObject *createPKObject(QWidget *canvas, ZoneFrameWrapper *room, const PKProviders &providers = {});

} // namespace OV

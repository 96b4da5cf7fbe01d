#pragma once

#include "orvane/common/qml/qmlwidget.h"

#include <QPoint>
#include <QVariant>

#include <optional>

namespace OV {

namespace Media {
class ShortSound;
}

// The gadget kinds; the same numbers are the class-tool types of the gadget service.
enum GadgetsId : int {
    GadgetsTimer = 1,
    GadgetsRace = 2,
    GadgetsDice = 5,
};

// Read by the race and timer views when they are built; written by the restore and, for the
// timer, by a timer started from this client.
void setRaceTotalTime(int seconds);
int raceTotalTime();
void setRacePreparationTime(int seconds);
int racePreparationTime();
void setTimerDefaultLength(int seconds);
int timerDefaultLength();
// The pace of a dice throw for dice built afterwards (one tumble frame; 0: the view's own 80 ms).
// Tests quicken it.
void setDiceTumbleMs(int ms);
int diceTumbleMs();

// A gadget floating over the canvas: its QML scene, who owns or only watches it, dragging,
// and the first placement.
class GadgetsView : public QmlWidget
{
    Q_OBJECT

public:
    enum Placement { Centred = 1, TopLeft = 2 };
    static constexpr int kClickSlackPx = 10;

    GadgetsView(GadgetsId id, Placement placement, const QString &qmlFile, QWidget *parent);
    ~GadgetsView() override;

    Q_INVOKABLE void show();
    Q_INVOKABLE void close();
    void shake();
    void setOwner(bool owner);
    bool isOwner() const;
    void setObserver(bool observer);
    bool isObserver() const;
    GadgetsId id() const { return m_id; }
    // The press and release of the last drag were less than kClickSlackPx apart.
    bool isClick() const;

    // QML access: a call, a read or a write on the root or the first descendant of that name;
    // nothing happens (a read gives an invalid value) when it does not exist.
    QObject *qmlItem(const QString &name = QString()) const;
    QVariant invokeQml(const QString &item, const char *function, const QVariantList &args = {}) const;
    QVariant qmlProperty(const QString &item, const char *name) const;
    void setQmlProperty(const QString &item, const char *name, const QVariant &value) const;

signals:
    void shown();
    void closed();

public slots:
    void onAboutToShow();
    void onAboutToClose();
    void onAboutToDestroy();
    void onDragging(qreal x, qreal y);
    void onDragBegun(qreal x, qreal y);
    void onDragFinished(qreal x, qreal y);

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

    // Moves to the target, keeping each axis whose move would leave the parent.
    void moveInsideParent(const QPoint &target);

private:
    GadgetsId m_id;
    Placement m_placement;
    bool m_firstShow = true;
    std::optional<QPoint> m_dragOffset;
    QPoint m_dragBeginPos;
    QPoint m_dragFinishPos;

    Q_DISABLE_COPY(GadgetsView)
};

class DiceGadgetsView final : public GadgetsView
{
    Q_OBJECT

public:
    explicit DiceGadgetsView(QWidget *parent);

    void playDice(int face);
    // Shows the face at once; 0 shows 1.
    void modifyDice(int face);
    // The face shown once the current throw has landed.
    int face() const;

signals:
    void diceClicked();

private slots:
    void onDiceClicked();
};

class RaceGadgetsView final : public GadgetsView
{
    Q_OBJECT

public:
    explicit RaceGadgetsView(QWidget *parent);

    void startRacing();
    void finishRacing();
    void restartRacing();
    void increaseCurrentPeople();
    void setWinnerId(int uid);
    void setWinnerName(const QString &name);
    void setTotalPeople(int count);
    int winnerId() const;
    // The QML's face: "start", "preparation", "process", "waiting" or "finish".
    QString face() const;
    int currentPeople() const;

signals:
    void raceChosen();
    void raceStarted();
    void raceFinished();

private slots:
    void onRaceClicked();
};

class TimerGadgetsView final : public GadgetsView
{
    Q_OBJECT

public:
    enum TimerStatus { Default = 0, Running = 1, Finished = 2 };
    Q_ENUM(TimerStatus)

    // Also the type QML sees (with no parent); only its enumeration is used there.
    explicit TimerGadgetsView(QWidget *parent = nullptr);
    ~TimerGadgetsView() override;

    void initClock();
    void setValue(int seconds);
    void setClockStatus(int status);
    void startCountingDown();
    int currentTime() const;
    int clockStatus() const;
    Media::ShortSound *sound() const { return m_sound; }

signals:
    void startButtonClicked();

private slots:
    void onIndicatorShown();
    void onIndicatorHidden();

private:
    bool m_firstInit = true;
    Media::ShortSound *m_sound = nullptr;
};

// Makes OV.TimerGadget 1.0 known to QML (TimerGadget.Default, .Running, .Finished).
void registerGadgetQmlTypes();

} // namespace OV

#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace OV {

class ClassroomWindow;

// Warns a teacher in a live class twenty minutes before the class must end: works out that
// moment from the window's course and the server-corrected clock and signals it.
class ClassroomMonitor final : public QObject
{
    Q_OBJECT

public:
    static constexpr int kWarningSecs = 1200;
    // QTimer counts in int milliseconds: a later warning is armed in steps of at most this.
    static constexpr int kMaxStepMs = 24 * 3600 * 1000;

    // Seconds since the epoch; the server-corrected clock unless replaced.
    using Clock = std::function<qint64()>;

    explicit ClassroomMonitor(ClassroomWindow *window);
    ~ClassroomMonitor() override;

    // Arms the warning for the window's course (teachers only); a second call re-arms it.
    void start();
    void stop();

    // Test seams.
    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setMaxStepMs(int ms) { m_maxStepMs = ms; }
    bool isArmed() const;
    // When the warning is due, in seconds since the epoch (valid while armed).
    qint64 warningAt() const { return m_warningAt; }
    // Steps the timer has taken towards the warning since the last start.
    int stepsTaken() const { return m_steps; }
    QTimer *timer() const { return m_timer; }

signals:
    void showClassOverNotification(int remainingSecs);

private:
    qint64 now() const;
    void armStep();
    void onTimeout();

    ClassroomWindow *m_window = nullptr;
    QTimer *m_timer = nullptr;
    Clock m_clock;
    int m_maxStepMs = kMaxStepMs;
    qint64 m_warningAt = 0;
    int m_steps = 0;

    Q_DISABLE_COPY(ClassroomMonitor)
};

} // namespace OV

#pragma once

#include <QObject>

#include <functional>

class QTimer;

namespace OV {

// Tells the program that the computer woke from sleep.
class AppStatusListener : public QObject
{
    Q_OBJECT

public:
    // The form for this platform.
    static AppStatusListener *create(QObject *parent);

    explicit AppStatusListener(QObject *parent = nullptr);
    ~AppStatusListener() override;

signals:
    void systemResume();
};

// Timer form, for platforms without a power notification: a tick that comes much later than
// expected means the process was suspended.
class AppStatusListenerMac final : public AppStatusListener
{
    Q_OBJECT

public:
    struct Timing
    {
        int tickMs = 2000;
        qint64 resumeGapSeconds = 180;
        std::function<qint64()> nowSeconds; // empty: the wall clock
    };

    explicit AppStatusListenerMac(QObject *parent = nullptr);
    AppStatusListenerMac(const Timing &timing, QObject *parent = nullptr);

private slots:
    void onTimeout();

private:
    Timing m_timing;
    QTimer *m_timer = nullptr;
    qint64 m_lastTick = 0;
};

} // namespace OV

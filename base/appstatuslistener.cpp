/*
 * Infers a wake from sleep by comparing wall-clock readings between timer ticks. The constructor
 * starts a repeating timer, and each tick measures the time since the previous one and emits
 * systemResume when the gap is too long.
 */
#include "base/appstatuslistener.h"

#include <QDateTime>
#include <QTimer>

namespace OV {

AppStatusListener *AppStatusListener::create(QObject *parent)
{
    return new AppStatusListenerMac(parent);
}

AppStatusListener::AppStatusListener(QObject *parent)
    : QObject(parent)
{
}

AppStatusListener::~AppStatusListener() = default;

AppStatusListenerMac::AppStatusListenerMac(QObject *parent)
    : AppStatusListenerMac(Timing{}, parent)
{
}

AppStatusListenerMac::AppStatusListenerMac(const Timing &timing, QObject *parent)
    : AppStatusListener(parent)
    , m_timing(timing)
    , m_timer(new QTimer(this))
{
    if (!m_timing.nowSeconds)
        m_timing.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    connect(m_timer, &QTimer::timeout, this, &AppStatusListenerMac::onTimeout);
    m_timer->start(m_timing.tickMs);
}

void AppStatusListenerMac::onTimeout()
{
    const qint64 now = m_timing.nowSeconds();
    // Zero means no tick has come yet, so the first one only records the time. By default a gap of
    // 181 seconds emits and one of 180 does not.
    if (m_lastTick != 0 && now - m_lastTick > m_timing.resumeGapSeconds)
        emit systemResume();
    m_lastTick = now;
}

} // namespace OV
